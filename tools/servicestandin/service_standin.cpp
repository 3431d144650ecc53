// The stand-in's HTTP server: one thread accepts on loopback, one thread serves
// each connection (one request per connection, as the client asks for).

#include "service_standin.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zlib.h>

#include "platform/io_thread.h"
#include "platform/net.h"
#include "platform/thread_name.h"
#include "scene.h"

namespace standin {
namespace {

// The largest Content-Length accepted is 16 MiB (16 << 20 = 16,777,216 bytes). A larger declared
// body gets a 400 before any of it is read.
constexpr std::size_t kMaxBody = 16u << 20;

// serve passes true once it has written, or tried to write, a reply, so both directions are shut
// before the close. It passes false when the client broke off while its request was still being
// read.
void closeClient(int fd, bool shutdownFirst)
{
    if (shutdownFirst) platform::net::shutdownBoth(fd);
    platform::net::closeSocket(fd);
}

// Header names are folded with this so lookups in req.headers work whatever case the client used.
// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decodes a form or path component: "a%2Fb+c" becomes "a/b c". A '%' that is not followed by two
// hex digits, including one among the last two characters, is copied unchanged.
std::string percentDecode(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits a form body on '&' into decoded key/value pairs, in order and keeping duplicates. A part
// without '=' gets an empty value, so "querytype=live&x" gives ("querytype","live") and ("x","").
// An empty body gives no pairs.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> form;
    std::size_t start = 0;
    // The loop ends through the break below once the part running to the body's end has been
    // taken. So "a&" gives two pairs: ("a","") and ("","").
    while (start <= body.size() && !body.empty()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string part = body.substr(start, end - start);
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos)
            form.emplace_back(percentDecode(part), "");
        else
            form.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        start = end + 1;
        if (end == body.size()) break;
    }
    return form;
}

// Any status not listed still gets a phrase, so the status line stays well formed.
const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 406: return "Not Acceptable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

// Returns the first value given for the key, or an empty string when the key is absent. That is
// the same as a key given with an empty value; hasForm tells the two apart.
std::string Request::formValue(const std::string& key) const
{
    for (const auto& [k, v] : form)
        if (k == key) return v;
    return {};
}

bool Request::hasForm(const std::string& key) const
{
    return std::any_of(form.begin(), form.end(), [&key](const auto& kv) { return kv.first == key; });
}

// Maps a request to the route name that scripts, handlers and recorded requests are keyed by. On
// the traffic path, querytype=parkedtraffic wins. Otherwise the mere presence of a buffercount
// field, whatever its value, selects the buffer route. Other paths route by the path with any
// query cut off, e.g. "/downloads/a.bin?x=1" gives "/downloads/a.bin".
std::string routeOf(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form)
{
    if (path == "/v4/auth") return "auth";
    if (path == "/v4/deauth") return "deauth";
    if (path == "/v4/nearestmetar") return "nearestmetar";
    if (path == "/v4/weather") return "weather";
    if (path == "/v4/traffic") {
        std::string type;
        bool buffered = false;
        // A repeated querytype counts by its last value, since each match overwrites the one
        // before.
        for (const auto& [k, v] : form) {
            if (k == "querytype") type = v;
            if (k == "buffercount") buffered = true;
        }
        if (type == "parkedtraffic") return "traffic.parked";
        return buffered ? "traffic.buffer" : "traffic.live";
    }
    return path.substr(0, path.find('?'));
}

// Builds a body of exactly `bytes` bytes that starts "<html>". Its numbered lines alternate
// between a bare LF and a bare CR as the line break. The resize trims the last piece; under 6
// bytes the result is a prefix of "<html>".
std::string forgingText(std::size_t bytes)
{
    std::string text = "<html>";
    for (std::size_t n = 0; text.size() < bytes; ++n)
        text += n % 2 ? "\r===> forged after CR " + std::to_string(n) : "\n===> forged line " + std::to_string(n);
    text.resize(bytes);
    return text;
}

// Compresses in one deflate call. A windowBits of 15 + 16 makes zlib write a gzip header and
// trailer instead of a zlib one. The buffer is deflateBound plus 32 bytes of slack, so Z_FINISH
// can complete in a single pass. Any result but Z_STREAM_END throws.
std::string gzipCompress(const std::string& data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    // total_out is the count of bytes written, so the unused tail of the buffer is trimmed.
    out.resize(zs.total_out);
    return out;
}

// The other factories build on json, text and bytes and change only the kind or the content type.
Reply Reply::json(const nlohmann::json& j, int httpStatus) { return text(j.dump(), httpStatus); }

Reply Reply::text(std::string body, int httpStatus)
{
    Reply r;
    r.body = std::move(body);
    r.httpStatus = httpStatus;
    return r;
}

// The body stays the plain JSON text. serve compresses it only when writing and then adds
// Content-Encoding.
Reply Reply::gzip(const nlohmann::json& j)
{
    Reply r = json(j);
    r.kind = Kind::Gzip;
    return r;
}

Reply Reply::closeNoReply()
{
    Reply r;
    r.kind = Kind::CloseNoReply;
    return r;
}

// The full body is kept here. serve declares its full length but sends only the first half before
// closing.
Reply Reply::cutMidBody(const nlohmann::json& j)
{
    Reply r = json(j);
    r.kind = Kind::CutMidBody;
    return r;
}

Reply Reply::bytes(std::string body, int httpStatus)
{
    Reply r = text(std::move(body), httpStatus);
    r.contentType = "application/octet-stream";
    return r;
}

Reply Reply::cutBytes(std::string body)
{
    Reply r = bytes(std::move(body));
    r.kind = Kind::CutMidBody;
    return r;
}

// serve sends nothing for this kind and keeps reading until the client closes or the service
// stops.
Reply Reply::hang()
{
    Reply r;
    r.kind = Kind::Hang;
    return r;
}

// A live entry is a 48-slot array of nulls with the given slots filled in.
nlohmann::json makeEntry(std::initializer_list<std::pair<int, nlohmann::json>> values)
{
    nlohmann::json e = nlohmann::json::array();
    for (int i = 0; i < 48; ++i) e.push_back(nullptr);
    for (const auto& [i, v] : values) e[static_cast<std::size_t>(i)] = v;
    return e;
}

// A parked entry has 7 elements in this order: lat, lon, stand, type, registration, time, flight.
nlohmann::json makeParkedEntry(double lat, double lon, const std::string& stand, const std::string& type,
                               const std::string& registration, double time, const std::string& flight)
{
    return nlohmann::json::array({lat, lon, stand, type, registration, time, flight});
}

FakeTrafficService::FakeTrafficService() = default;

FakeTrafficService::~FakeTrafficService() { stop(); }

// Returns the port actually bound, which baseUrl then uses. stopping_ is cleared under the lock
// before the accept thread starts, so after an earlier stop the loop does not exit at once.
int FakeTrafficService::start(int port)
{
    int error = 0;
    const platform::net::Listener listener =
        platform::net::listenTcp(platform::net::Family::IPv4, static_cast<std::uint16_t>(port), &error, 64);
    if (listener.fd == platform::net::invalidSocket)
        throw std::runtime_error("cannot listen on loopback: system error " + std::to_string(error));
    listenFd_ = listener.fd;
    port_ = listener.port;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    // Named as a stand-in's: another program's load where a stall probe watches this process.
    acceptThread_ = std::thread([this] {
        platform::nameThisThread("standin-service");
        acceptLoop();
    });
    return port_;
}

// Stopping goes in this order: set the flag under the lock, then wake waiters, including delayed
// replies waiting on cv_. Next it joins the accept thread so no new worker appears, and closes the
// listening socket. Last it joins every worker outside the lock, since workers take the mutex
// while finishing. Once the socket is closed, a second stop (the destructor's, say) returns at
// once.
void FakeTrafficService::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && listenFd_ < 0) return;
        stopping_ = true;
    }
    cv_.notify_all();
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) {
        platform::net::closeSocket(listenFd_);
        listenFd_ = -1;
    }
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers)
        if (w.thread.joinable()) w.thread.join();
}

// partition moves the still-running workers to the front. Finished ones are moved out and joined
// outside the lock. acceptLoop calls this before each new connection, so threads that are done do
// not pile up in workers_.
void FakeTrafficService::reapWorkers()
{
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        auto it = std::partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.done->load(); });
        std::move(it, workers_.end(), std::back_inserter(finished));
        workers_.erase(it, workers_.end());
    }
    for (auto& w : finished)
        if (w.thread.joinable()) w.thread.join();
}

std::string FakeTrafficService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Scripted replies are queued per route, first in, first out. answerFor uses each one once, ahead
// of handlers and the default answer.
void FakeTrafficService::push(const std::string& route, Reply reply)
{
    std::lock_guard lock(mutex_);
    scripts_[route].push_back(std::move(reply));
}

// A handler replaces any earlier one for its route. It runs on the worker thread, outside the
// lock, for each request of that route whose script queue is empty.
void FakeTrafficService::setHandler(const std::string& route, std::function<Reply(const Request&)> handler)
{
    std::lock_guard lock(mutex_);
    handlers_[route] = std::move(handler);
}

void FakeTrafficService::setScene(std::shared_ptr<Scene> scene)
{
    std::lock_guard lock(mutex_);
    scene_ = std::move(scene);
}

void FakeTrafficService::setIntervals(int rrl, int wrrl)
{
    std::lock_guard lock(mutex_);
    rrl_ = rrl;
    wrrl_ = wrrl;
}

void FakeTrafficService::setDownloadFolder(std::filesystem::path folder)
{
    std::lock_guard lock(mutex_);
    downloadFolder_ = std::move(folder);
}

// Only the last n requests are kept; serve drops the oldest after recording each new one.
void FakeTrafficService::setRequestLimit(std::size_t n)
{
    std::lock_guard lock(mutex_);
    requestLimit_ = n;
}

std::vector<Request> FakeTrafficService::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<Request> FakeTrafficService::requests(const std::string& route) const
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
        if (r.route == route) out.push_back(r);
    return out;
}

std::size_t FakeTrafficService::hangsEndedByClient() const
{
    std::lock_guard lock(mutex_);
    return hangsEndedByClient_;
}

std::size_t FakeTrafficService::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t FakeTrafficService::workerThreads() const
{
    std::lock_guard lock(mutex_);
    return workers_.size();
}

// Counts the kept requests matching the route (an empty route matches all) until there are at
// least n, up to `limit`. It returns false on timeout. Since at most requestLimit_ requests are
// kept, an n above that limit can only time out.
bool FakeTrafficService::waitForRequests(const std::string& route, std::size_t n, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
        const auto count = static_cast<std::size_t>(std::count_if(
            requests_.begin(), requests_.end(), [&](const Request& r) { return route.empty() || r.route == route; }));
        return count >= n;
    });
}

// Polls the listening socket in 20 ms steps, so a stop is seen within one step. connections_
// counts every connection accepted since the service was made.
void FakeTrafficService::acceptLoop()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        const int listening[] = {listenFd_};
        if (platform::net::waitReadable(listening, 20) < 0) continue;
        int error = 0;
        const int fd = platform::net::acceptClient(listenFd_, &error);
        if (fd == platform::net::invalidSocket) continue;
        reapWorkers();
        // The flag is shared by the Worker entry and its thread, since workers_ may move the entry
        // while the thread runs. The thread sets it on exit for reapWorkers.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        ++connections_;
        workers_.push_back({std::thread([this, fd, done] {
                                platform::nameThisThread("standin-answer");
                                serve(fd);
                                done->store(true);
                            }),
                            done});
    }
}

// Handles one request per connection in this order: read the head up to the blank line, then parse
// the request line and headers. It then reads the body by Content-Length, records the request and
// picks a reply. Last it applies the reply's delay, writes by the reply's kind and closes.
void FakeTrafficService::serve(int fd)
{
    auto stopping = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    // Reads with short polls, so a stop never waits on a silent client.
    auto readMore = [&](std::string& buf) {
        for (;;) {
            if (stopping()) return false;
            const int client[] = {fd};
            if (platform::net::waitReadable(client, 20) < 0) continue;
            std::uint8_t chunk[4096];
            int error = 0;
            const long k = platform::net::recvSome(fd, chunk, &error);
            // A return of 0 (peer closed) or an error ends reading. A failed wait only retries.
            if (k <= 0) return false;
            buf.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(k));
            return true;
        }
    };
    // Writes as much as the socket takes, with short waits while it takes
    // nothing, so a stop never waits on a client that does not read (a
    // blocking send of 2 MB to a client that stopped reading and kept its
    // connection waited for good: under Wine the stop's join then hung).
    auto sendReply = [&](const char* data, std::size_t n) {
        platform::net::setNonBlocking(fd, true);
        bool sent = true;
        while (n > 0) {
            if (stopping()) {
                sent = false;
                break;
            }
            int error = 0;
            const long k = platform::net::sendSome(
                fd, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n), &error);
            if (k > 0) {
                data += k;
                n -= static_cast<std::size_t>(k);
            } else if (k < 0 && platform::ioWouldBlock(error)) {
                // The client's close ends the wait at once; else 1 ms.
                const int client[] = {fd};
                platform::net::waitReadable(client, 1);
            } else {
                sent = false;
                break;
            }
        }
        // Blocking mode is restored because the body may still be read after a 100 Continue is
        // sent.
        platform::net::setNonBlocking(fd, false);
        return sent;
    };
    std::string buf;
    std::size_t headerEnd;
    // The head may arrive over many reads. A close, a stop, or over 1,000,000 bytes with no blank
    // line drops the client without any reply.
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(buf) || buf.size() > 1'000'000) {
            closeClient(fd, false);
            return;
        }
    }
    Request req;
    const std::string head = buf.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // Method and path are the first two space-separated fields; the HTTP version is not read.
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    req.method = requestLine.substr(0, sp1);
    req.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // Headers start after the request line's CRLF. A line without a colon is skipped, a repeated
    // name keeps its last value, and values lose surrounding spaces and tabs.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        const std::string line = head.substr(pos, e - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            req.headers[lower(line.substr(0, colon))] = value;
        }
        pos = e + 2;
    }
    // Without Content-Length the body is empty, and any bytes after the head are ignored.
    std::size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        // A length that is not a plain number, or an absurd one, is refused; it must
        // never end the server (an exception here would end the whole program).
        const std::string& v = it->second;
        // The whole value must parse as an unsigned number. So "12abc", "-5", an empty value and
        // anything over kMaxBody all get the 400.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), length);
        if (ec != std::errc() || end != v.data() + v.size() || v.empty() || length > kMaxBody) {
            const char bad[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendReply(bad, sizeof bad - 1);
            closeClient(fd, true);
            return;
        }
    }
    // A client waiting for 100 Continue gets it before its body is read; the value is compared
    // without regard to case.
    if (auto it = req.headers.find("expect"); it != req.headers.end() && lower(it->second) == "100-continue") {
        const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        sendReply(cont, sizeof cont - 1);
    }
    // Bytes already read past the head start the body. Reading goes on until `length` bytes are
    // in, and any extra bytes are dropped below.
    std::string body = buf.substr(headerEnd + 4);
    while (body.size() < length) {
        if (!readMore(body)) {
            closeClient(fd, false);
            return;
        }
    }
    req.body = body.substr(0, length);
    req.form = parseForm(req.body);
    req.route = routeOf(req.path, req.form);
    req.at = platform::steadyNow();
    {
        // The request is recorded before it is answered, so waitForRequests sees it even when its
        // reply is delayed or hangs.
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
        if (requests_.size() > requestLimit_) {
            const auto excess = static_cast<std::ptrdiff_t>(requests_.size() - requestLimit_);
            requests_.erase(requests_.begin(), requests_.begin() + excess);
        }
    }
    cv_.notify_all();

    Reply reply;
    // Throws from a script, handler or scene become a JSON 500 instead of ending the worker
    // thread.
    try {
        reply = answerFor(req);
    } catch (const std::exception& e) {
        reply = Reply::json({{"status", 500}, {"message", e.what()}}, 500);
    }
    // The wait ends early on a stop; sendReply then sends nothing, because it checks stopping
    // first.
    if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    switch (reply.kind) {
    case Reply::Kind::CloseNoReply: break;
    case Reply::Kind::Hang: {
        std::string ignored;
        while (readMore(ignored)) ignored.clear();  // until the client gives up or we stop
        // Only hangs ended by the client's close are counted, not those ended by a stop.
        if (!stopping()) {
            std::lock_guard lock(mutex_);
            ++hangsEndedByClient_;
        }
        break;
    }
    default: {
        // Content-Length always states the full payload. For CutMidBody, a 1,000-byte payload
        // declares 1000 but sends only 500.
        const std::string payload = reply.kind == Reply::Kind::Gzip ? gzipCompress(reply.body) : reply.body;
        std::string out = "HTTP/1.1 " + std::to_string(reply.httpStatus) + " " + reason(reply.httpStatus) + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\nConnection: close\r\n";
        if (reply.kind == Reply::Kind::Gzip) out += "Content-Encoding: gzip\r\n";
        out += "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n";
        if (reply.kind == Reply::Kind::CutMidBody) {
            out += payload.substr(0, payload.size() / 2);
        } else {
            out += payload;
        }
        sendReply(out.data(), out.size());
        break;
    }
    }
    // Every kind ends this way, including CloseNoReply, which sends nothing before the shutdown.
    closeClient(fd, true);
}

// A request is answered by the first of these that exists: a queued script for its route, then its
// handler, then the default answer. scripts_[r.route] adds an empty queue for a route not seen
// before.
Reply FakeTrafficService::answerFor(const Request& r)
{
    std::function<Reply(const Request&)> handler;
    {
        std::lock_guard lock(mutex_);
        auto& q = scripts_[r.route];
        if (!q.empty()) {
            Reply reply = q.front();
            q.pop_front();
            return reply;
        }
        if (auto it = handlers_.find(r.route); it != handlers_.end()) handler = it->second;
    }
    if (handler) return handler(r);
    return defaultAnswer(r);
}

// Shared settings are copied under the lock and the answer is built without it. Downloads, auth
// and deauth are answered here even when a scene is set. Every other route goes to the scene when
// there is one. Without a scene, traffic routes get empty data, nearestmetar gets one airport and
// weather a QNH of 1013; anything else gets a 404.
Reply FakeTrafficService::defaultAnswer(const Request& r)
{
    std::shared_ptr<Scene> scene;
    std::filesystem::path downloads;
    int rrl, wrrl;
    {
        std::lock_guard lock(mutex_);
        scene = scene_;
        downloads = downloadFolder_;
        rrl = rrl_;
        wrrl = wrrl_;
    }
    using nlohmann::json;
    // rfind at position 0 is a prefix test.
    if (r.route.rfind("/downloads/", 0) == 0) return downloadAnswer(r, downloads);
    if (r.route == "auth")
        return Reply::json({{"status", 200}, {"rrl", rrl}, {"wrrl", wrrl}, {"server", "rt-standin-1"},
                            {"GUID", "5f0c2a9e-0000-4000-8000-000000000001"}});
    if (r.route == "deauth") return Reply::json({{"status", 200}, {"message", "Session closed"}, {"server", "rt-standin-1"}});
    if (scene) return scene->answer(r, rrl, wrrl);
    if (r.route == "traffic.live") return Reply::json({{"status", 200}, {"rrl", rrl}, {"data", json::object()}});
    if (r.route == "traffic.buffer") return Reply::json({{"status", 200}, {"rrl", rrl}, {"data", json::object()}});
    if (r.route == "traffic.parked") return Reply::json({{"status", 200}, {"rrl", rrl}, {"data", json::object()}});
    if (r.route == "nearestmetar")
        return Reply::json({{"status", 200}, {"data", json::array({{{"ICAO", "EHAM"}, {"dist", 2.1}}})}});
    if (r.route == "weather") return Reply::json({{"status", 200}, {"wrrl", wrrl}, {"data", {{"QNH", 1013}}}});
    return Reply::json({{"status", 404}, {"message", "no such path"}}, 404);
}

}  // namespace standin

namespace standin {

// Serves a file below the download folder for GET only; no folder set, or another method, gives a
// 404. The path is decoded before it is split, so "%2E%2E/x" becomes "../x" and is refused at its
// ".." step.
Reply FakeTrafficService::downloadAnswer(const Request& r, const std::filesystem::path& folder) const
{
    const Reply notFound = Reply::text("Not Found", 404);
    if (folder.empty() || r.method != "GET") return notFound;
    const std::string relative = percentDecode(r.route.substr(std::string("/downloads/").size()));
    // Only plain names below the folder: no empty, "." or ".." step, no absolute path.
    std::filesystem::path file = folder;
    std::istringstream steps(relative);
    for (std::string step; std::getline(steps, step, '/');) {
        if (step.empty() || step == "." || step == ".." || step.find('\\') != std::string::npos ||
            step.find('\0') != std::string::npos)
            return notFound;
        file /= step;
    }
    std::error_code ec;
    // An empty path or a trailing '/' names no file. The error_code form keeps a missing or
    // unreadable file from throwing; such a file simply gives a 404.
    if (relative.empty() || relative.back() == '/' || !std::filesystem::is_regular_file(file, ec)) return notFound;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A read that fails before end of file gives a 500; otherwise the raw bytes go out as
    // octet-stream.
    if (!in && !in.eof()) return Reply::text("Internal Server Error", 500);
    return Reply::bytes(content.str());
}

}  // namespace standin
