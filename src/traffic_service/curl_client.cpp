/*
 * Runs the traffic service's HTTP POST transfers with libcurl, and the reader threads that use
 * them. setServicePost configures an easy handle from the shared settings; performTransfer then
 * drives it through its own multi handle, waiting on the sockets libcurl reports and on a wake
 * event. Each such event and each WakeableMulti sits in the wake list, which lf_wakeTransfers,
 * registered as a stop waker, signals so a stop ends the waits at once. Readers run on detached
 * threads that are claimed through CurlClient::finished and awaited through a condition variable.
 * The rest reads JSON answer members and encodes form values.
 */
#include "traffic_service/curl_client.h"

#include <cstdint>
#include <cctype>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/socket_wait.h"
#include "platform/thread_name.h"
#include "traffic_service/handover.h"
#include "traffic_service/service_types.h"

namespace {

// The base URL and the timeouts share this mutex; the setters and getters copy under it, so a
// transfer reads each value whole.
std::mutex& lf_settingsMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::string& lf_baseUrl()
{
    static auto* s = new std::string;
    return *s;
}
ServiceTimeouts& lf_timeouts()
{
    static auto* t = new ServiceTimeouts;
    return *t;
}
// Read on each setServicePost call, so a change applies only to handles configured after it.
std::atomic<bool> lf_tlsVerify{true};

// The transfers in flight, woken by notifyStop: the downloads' multi handles
// (curl_multi_poll) and the readers' wake events (performTransfer's own wait).
struct WakeList {
    std::mutex mutex;
    std::vector<CURLM*> multis;
    std::vector<platform::net::WakeEvent*> events;
};
WakeList& lf_wakeList()
{
    static auto* w = new WakeList;  // never destroyed: detached readers may still use it at exit
    return *w;
}

// Wakes every listed multi handle and signals every listed event. The list mutex is held
// throughout, so no transfer can unregister, and destroy, its event while it is being signalled.
void lf_wakeTransfers()
{
    WakeList& w = lf_wakeList();
    std::lock_guard lock(w.mutex);
    for (CURLM* m : w.multis) curl_multi_wakeup(m);
    for (platform::net::WakeEvent* e : w.events) e->signal();
}

// A transfer's wake event in the wake list for as long as this object lives.
class WakeRegistration {
public:
    explicit WakeRegistration(platform::net::WakeEvent& event) : event_(&event)
    {
        WakeList& w = lf_wakeList();
        std::lock_guard lock(w.mutex);
        w.events.push_back(event_);
    }
    ~WakeRegistration()
    {
        WakeList& w = lf_wakeList();
        std::lock_guard lock(w.mutex);
        std::erase(w.events, event_);
    }
    WakeRegistration(const WakeRegistration&) = delete;
    WakeRegistration& operator=(const WakeRegistration&) = delete;

private:
    platform::net::WakeEvent* event_;
};

// What one transfer waits on: its sockets, as libcurl asks for them, and the
// wake event of the stop. The socket callback records here; it must not throw
// into libcurl.
struct TransferWait {
    platform::net::WakeEvent wake;
    platform::net::SocketWait sockets{wake};
    bool refused = false;  // the system refused to wait on a socket
};

// CURL_POLL_REMOVE matches neither branch and passes no interest. A refused watch or an exception
// is only recorded, and the callback always returns 0 to libcurl; performTransfer turns the record
// into CURLE_COULDNT_CONNECT.
int lf_socketChanged(CURL*, curl_socket_t s, int what, void* userp, void*)
{
    auto* wait = static_cast<TransferWait*>(userp);
    unsigned interest = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) interest |= platform::net::SocketWait::readable;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) interest |= platform::net::SocketWait::writable;
    try {
        if (!wait->sockets.watch(static_cast<platform::net::Socket>(s), interest)) wait->refused = true;
    } catch (...) {
        wait->refused = true;
    }
    return 0;
}

// The readiness the wait saw, as libcurl takes it.
int lf_curlSelect(unsigned what)
{
    // A socket both readable and writable gives CURL_CSELECT_IN | CURL_CSELECT_OUT; a socket with
    // neither gives 0.
    int flags = 0;
    if (what & platform::net::SocketWait::readable) flags |= CURL_CSELECT_IN;
    if (what & platform::net::SocketWait::writable) flags |= CURL_CSELECT_OUT;
    return flags;
}

// Transfers' waits that notifyStop ended (for the tests).
std::atomic<std::uint64_t> lf_transferWakeUps{0};

// The readers' finished flags are waited for on this pair.
struct FinishSignal {
    std::mutex mutex;
    std::condition_variable cv;
};
FinishSignal& lf_finishSignal()
{
    static auto* f = new FinishSignal;
    return *f;
}

// Aborts a reader's transfer once its stop flag is set or the run is closing,
// so closing down never waits for a slow or silent server.
int lf_stopAwareProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK; with a
    // null flag, only closingFlag can stop it.
    const auto* flag = static_cast<const std::atomic<bool>*>(stop);
    return ((flag && flag->load()) || closingFlag.load()) ? 1 : 0;
}

std::string lowerKind(const std::string& kind)
{
    std::string out = kind;
    // Each byte goes through unsigned char, because tolower on a negative char value is undefined;
    // "Flights" becomes "flights".
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void lf_check(CURLcode rc, const std::string& text)
{
    if (rc != CURLE_OK) throw std::runtime_error(text);
}

}  // namespace

void setServiceBaseUrl(const std::string& url)
{
    std::lock_guard lock(lf_settingsMutex());
    lf_baseUrl() = url;
}

std::string serviceBaseUrl()
{
    std::lock_guard lock(lf_settingsMutex());
    return lf_baseUrl();
}

void setServiceTimeouts(ServiceTimeouts t)
{
    std::lock_guard lock(lf_settingsMutex());
    lf_timeouts() = t;
}

ServiceTimeouts serviceTimeouts()
{
    std::lock_guard lock(lf_settingsMutex());
    return lf_timeouts();
}

void setServiceTlsVerify(bool on) { lf_tlsVerify = on; }

void initServiceTransfers()
{
    // Runs once per process: libcurl's global setup and the stop waker; every later call does
    // nothing. The entry points here call it first.
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        addStopWaker(&lf_wakeTransfers);
    });
}

// Any return other than size*count makes libcurl end the transfer with a write error, so a null
// target or a failed append stops it.
std::size_t lf_callbackwriter(char* data, std::size_t size, std::size_t count, void* target)
{
    if (!target) return 0;
    try {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    } catch (const std::exception& e) {
        serviceHandover().logLineMarked(vr::format("{}: append exception: {}", "lf_callbackwriter", e.what()));
        return 0;
    }
}

void setServicePost(CURL* handle, const std::string& tag, const std::string& path, const std::string& body,
                    std::string& answer, const std::atomic<bool>* stop)
{
    if (!handle) throw std::runtime_error(tag + " curl_easy_init() failed");
    // An empty path keeps whatever URL the handle already has, as with CurlClient::setPost.
    if (!path.empty()) {
        const std::string url = serviceBaseUrl() + path;
        lf_check(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), tag + ": failed to set URL");
    }
    lf_check(curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "deflate,gzip"),
             tag + " failed to set CURLOPT_ACCEPT_ENCODING");
    // libcurl keeps a pointer to body rather than a copy, so body, like answer, must outlive the
    // transfer.
    lf_check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str()), tag + ": failed to set POSTFIELDS");
    lf_check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())),
             tag + ": failed to set POSTFIELDSIZE");
    lf_check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &lf_callbackwriter),
             tag + " failed to set CURLOPT_WRITEFUNCTION");
    lf_check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer), tag + " failed to set CURLOPT_WRITEDATA");
    // Each POST opens a new connection and does not leave it for reuse.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    // No transfer may wait for ever.
    const ServiceTimeouts t = serviceTimeouts();
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total.count()));
    // Keeps libcurl's timeouts from using signals, which matters with transfers on several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const long verify = lf_tlsVerify ? 1L : 0L;
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify);
    // With verification off, both the peer and the host checks are off; with it on, 2 makes
    // libcurl check the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &lf_stopAwareProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
        // libcurl calls the progress function only while NOPROGRESS is 0.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
}

void prepareReaderPost(CurlHandle& handle, const std::string& tag, const std::string& path, const std::string& body,
                       std::string& answer, const std::atomic<bool>& stop)
{
    // The answer is cleared so it holds only this reply, and curl_easy_reset drops the options of
    // the reader's previous request before the new ones are set.
    answer.clear();
    ensureHandle(handle, tag);
    curl_easy_reset(handle.get());
    setServicePost(handle.get(), tag, path, body, answer, &stop);
}

WakeableMulti::WakeableMulti(CURLM* multi) : multi_(multi)
{
    // Initialised before the handle is listed, so the stop waker is in place for it.
    initServiceTransfers();
    WakeList& w = lf_wakeList();
    std::lock_guard lock(w.mutex);
    w.multis.push_back(multi_);
}

WakeableMulti::~WakeableMulti()
{
    WakeList& w = lf_wakeList();
    std::lock_guard lock(w.mutex);
    std::erase(w.multis, multi_);
}

// Returns the transfer's own result, or CURLE_ABORTED_BY_CALLBACK after a stop (the given flag,
// plus anyStopFlag when runStops is set), CURLE_COULDNT_CONNECT when a socket could not be
// watched, CURLE_RECV_ERROR when the wait failed, and CURLE_FAILED_INIT when a multi call fails.
// The easy handle stays the caller's.
CURLcode performTransfer(CURL* easy, const std::atomic<bool>* stop, bool runStops)
{
    if (!easy) return CURLE_FAILED_INIT;
    initServiceTransfers();
    const auto stopped = [&] { return (stop && stop->load()) || (runStops && anyStopFlag()); };
    // Declared before the multi handle, so it outlives it: libcurl closes the
    // transfer's sockets (and says so to the socket callback) in the cleanup.
    TransferWait wait;
    // Registered before the first look at the flags: a stop set after it wakes the wait.
    const WakeRegistration registered(wait.wake);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, &lf_socketChanged);
    curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, &wait);
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    // Destroyed before the multi handle on every return, so the easy handle is always taken out of
    // the multi before the cleanup.
    struct Added {
        CURLM* multi;
        CURL* easy;
        ~Added() { curl_multi_remove_handle(multi, easy); }
    } added{multi.get(), easy};
    std::vector<platform::net::SocketWait::Ready> ready;
    CURLcode rc = CURLE_OK;
    // The first action starts the transfer (its timer is due at once).
    bool timerDue = true;
    for (;;) {
        int running = 0;
        // Runs libcurl's expired timers; on the first pass this starts the transfer.
        if (timerDue && curl_multi_socket_action(multi.get(), CURL_SOCKET_TIMEOUT, 0, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        // Hands each ready socket to libcurl with the readiness the wait saw; a failure leaves
        // only this inner loop, and the rc check after it ends the outer loop.
        for (const auto& r : ready) {
            if (curl_multi_socket_action(multi.get(), static_cast<curl_socket_t>(r.socket), lf_curlSelect(r.what),
                                         &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
        }
        if (rc != CURLE_OK) break;
        bool done = false;
        int queued = 0;
        // Drains every queued message; only the DONE message for this easy handle sets the result.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (stopped()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (wait.refused) {
            rc = CURLE_COULDNT_CONNECT;
            break;
        }
        // libcurl's own timers (connect and total limits, its retries) bound
        // each wait; a second at most, so that a stop flag set without
        // notifyStop is still seen.
        long timerMs = -1;
        curl_multi_timeout(multi.get(), &timerMs);
        // No timer (-1) or one beyond a second waits 1000 ms, a timer due in 250 ms waits 250, and
        // 0 runs the timer actions again with no wait and no stale ready sockets.
        const int limit = timerMs < 0 || timerMs > 1000 ? 1000 : static_cast<int>(timerMs);
        timerDue = limit == 0;
        if (timerDue) {
            ready.clear();
            continue;
        }
        // A wake-up only counts; the stop flags are checked on the next pass. A timeout makes that
        // pass run the timer action.
        switch (wait.sockets.wait(limit, ready)) {
        case platform::net::SocketWait::Outcome::Ready: break;
        case platform::net::SocketWait::Outcome::Woken: ++lf_transferWakeUps; break;
        case platform::net::SocketWait::Outcome::TimedOut: timerDue = true; break;
        case platform::net::SocketWait::Outcome::Failed: rc = CURLE_RECV_ERROR; break;
        }
        if (rc != CURLE_OK) break;
        // libcurl looks at its expired timers on every action, and the
        // progress check (the stop) runs in them.
        if (ready.empty()) timerDue = true;
    }
    return rc;
}

std::uint64_t transferWakeUps() { return lf_transferWakeUps.load(); }

bool stoppedTransfer(const std::atomic<bool>& stop) { return stop.load() || anyStopFlag(); }

// The flag is set before notifyStop, so a wait woken by it sees the flag when it checks.
void stopReader(CurlClient& client)
{
    client.stop = true;
    notifyStop();
}

// The flag is set under the signal mutex, so a waiter cannot test it and then miss the notify.
void markReaderFinished(CurlClient& client)
{
    FinishSignal& f = lf_finishSignal();
    {
        std::lock_guard lock(f.mutex);
        client.finished = true;
    }
    f.cv.notify_all();
}

// True when the reader finished within the limit; the predicate is checked before any wait and
// after each wake, so a reader that has already finished returns at once.
bool waitReaderFinished(const CurlClient& client, std::chrono::milliseconds limit)
{
    FinishSignal& f = lf_finishSignal();
    std::unique_lock lock(f.mutex);
    return platform::clock().waitFor(f.cv, lock, limit, [&client] { return client.finished.load(); });
}

bool launchReaderThread(CurlClient& client, const std::string& name, std::function<void()> body)
{
    // finished true means idle: the compare-exchange claims the client, so a second launch while a
    // reader runs is refused and logged. Once launched, the client stays marked running until
    // markReaderFinished is called.
    bool expected = true;
    if (!client.finished.compare_exchange_strong(expected, false)) {
        serviceHandover().logLineMarked(name + " is still running, not started again");
        return false;
    }
    try {
        // The thread is detached, so nothing joins it; it owns its moved body and its own copy of
        // the name.
        std::thread([body = std::move(body), threadName = name] {
            platform::nameThisThread(threadName.c_str());
            body();
        }).detach();
    } catch (const std::exception& e) {
        // No thread: the client must not stay marked as running for ever.
        markReaderFinished(client);
        serviceHandover().logLineMarked(vr::format("{} not started: {}", name, e.what()));
        return false;
    }
    return true;
}

void logReaderEnd(const std::string& kind, int status)
{
    auto& h = serviceHandover();
    switch (status) {
    // 9999 ends silently; 100 is the value readerStatus gives an answer without "status".
    case 9999: return;
    case 401: h.logLineMarked(vr::format("re-authentication to RT API is needed, restart {}", kSoftwareId)); return;
    case 400: h.logLineMarked(vr::format("{} RT API: parameter fault", kind)); return;
    case 403: h.logLineMarked(vr::format("{} RT API: no {} data for this session (403)", kind, lowerKind(kind))); return;
    case 100: h.logLineMarked(vr::format("{} RT API error: {} (the answer had no \"status\")", kind, status)); return;
    default: h.logLineMarked(vr::format("{} RT API error: {}", kind, status)); return;
    }
}

// Lists at most 8 member names: an answer with 10 members shows the first 8 and then ", ...". A
// non-object or an empty object shows "none".
std::string describeAnswerWithoutStatus(const nlohmann::json& answer, std::size_t bytes)
{
    std::string members;
    std::size_t n = 0;
    if (answer.is_object()) {
        for (const auto& item : answer.items()) {
            if (++n > 8) {
                members += ", ...";
                break;
            }
            if (!members.empty()) members += ", ";
            members += vr::format("{}", vr::outside(item.key(), 40));
        }
    }
    return vr::format("an answer of {} bytes without \"status\" (members: {})", bytes,
                      members.empty() ? std::string("none") : members);
}

void logServiceFault(std::string_view kind, const std::function<std::string()>& text)
{
    for (const std::string& line : faultLines().linesFor(kind, text)) serviceHandover().logLineMarked(line);
}

void logServiceFaultCounts()
{
    for (const std::string& line : faultLines().takeUnsaid()) serviceHandover().logLineMarked(line);
}

std::string formValue(const std::string& value)
{
    // Letters, digits and -._~ stay; every other byte becomes % and two upper-case hex digits: a
    // space (0x20) gives 0x20>>4 = 2 and 0x20&15 = 0, so "%20".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void ensureHandle(CurlHandle& h, const std::string& tag)
{
    initServiceTransfers();
    // A handle is created only when there is none, and a failed creation throws rather than
    // leaving the handle null.
    if (!h) h.reset(curl_easy_init());
    if (!h) throw std::runtime_error(tag + " curl_easy_init() failed");
}

CurlClient::CurlClient()
{
    initServiceTransfers();
    handle.reset(curl_easy_init());
    // A client never exists without an easy handle: a failed creation throws from the constructor.
    if (!handle) throw std::runtime_error("aucurl_ curl_easy_init() failed");
    answer.reserve(4096);
}

CurlClient::~CurlClient() = default;

void CurlClient::setPost(const std::string& body)
{
    setServicePost(handle.get(), "aucurl_", "", body, answer, nullptr);
}

void CurlClient::reset()
{
    setSessionGuid("");
    // The old handle is replaced by a new one, and the stop, offset and ended state are cleared.
    handle.reset(curl_easy_init());
    stop = false;
    toffset = 0;
    ended = false;
    // The document is emptied but keeps its JSON type; null and other types are left unchanged.
    switch (document.type()) {
    case nlohmann::json::value_t::object: document = nlohmann::json::object(); break;
    case nlohmann::json::value_t::array: document = nlohmann::json::array(); break;
    case nlohmann::json::value_t::string: document = ""; break;
    case nlohmann::json::value_t::boolean: document = false; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: document = 0; break;
    default: break;
    }
    answer.clear();
}

// Waits ms milliseconds, returning early once stop is set.
void CurlClient::waitInterval(int ms) { sleepUnlessSet(std::chrono::milliseconds(ms), stop); }

std::string CurlClient::sessionGuid() const
{
    std::lock_guard lock(guidMutex_);
    return guid_;
}

void CurlClient::setSessionGuid(std::string guid)
{
    std::lock_guard lock(guidMutex_);
    guid_ = std::move(guid);
}

// Only an integer from 1 to 3,600,000 ms is used: 500 gives 500, while 0, -5, "500" or a missing
// key give 2000.
int serviceInterval(const nlohmann::json& answer, const char* key)
{
    if (answer.is_object()) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_number_integer()) {
            const auto v = it->get<long long>();
            // A zero or negative interval would make the loops spin without a pause.
            if (v > 0 && v <= 3'600'000) return static_cast<int>(v);
        }
    }
    return 2000;
}

// def is returned when status is missing, is not an integer, or lies outside the int range.
int serviceStatus(const nlohmann::json& answer, int def)
{
    if (answer.is_object()) {
        const auto it = answer.find("status");
        if (it != answer.end() && it->is_number_integer()) {
            const auto v = it->get<long long>();
            if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
        }
    }
    return def;
}

// A missing status gives 100, 200.7 gives 200, and a string status or one out of int range throws;
// a non-object answer throws too.
int readerStatus(const nlohmann::json& answer)
{
    if (!answer.is_object()) throw std::runtime_error("answer is not a JSON object");
    const auto it = answer.find("status");
    if (it == answer.end()) return 100;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    } else if (it->is_number_float()) {
        const double v = it->get<double>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    }
    throw std::runtime_error(vr::format("status is not a number: {}", it->dump()));
}

// def is returned when the key is missing or its value is not a string.
std::string jsonValueString(const nlohmann::json& answer, const char* key, const std::string& def)
{
    if (answer.is_object()) {
        const auto it = answer.find(key);
        if (it != answer.end() && it->is_string()) return it->get<std::string>();
    }
    return def;
}
