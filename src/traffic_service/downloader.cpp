/*
 * Downloads one file at a time over HTTP(S) into a ".part" file beside the target. The part file
 * replaces the target only when the transfer ended, the status was below 400, the file closed and
 * the optional check found no problem. Process-wide limits and base URL sit behind one mutex. A
 * Downloader owns an easy and a multi handle, and transfer drives the multi handle in its own loop
 * so the run's stop flags, the downloader's stop flag and a low-speed window are checked between
 * polls. downloadToFile turns exceptions into false, and downloadDataFile joins the base URL with
 * a name and logs the result.
 */
#include "traffic_service/downloader.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <curl/curl.h>

#include "core/fmt.h"
#include "core/run_state.h"
#include "platform/c_library.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "traffic_service/curl_client.h"
#include "traffic_service/handover.h"

namespace {

struct DownloadSettings {
    DownloadLimits limits;
    std::optional<std::string> baseUrl;  // nullopt: the platform setting
};

// Allocated once and never freed, so it stays usable whatever order statics are destroyed in;
// lf_settings follows the same pattern.
std::mutex& lf_settingsMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
DownloadSettings& lf_settings()
{
    static auto* s = new DownloadSettings;
    return *s;
}

std::string lf_withSlash(std::string url)
{
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// What one transfer writes to and counts. Closes its file when dropped on an exception.
struct Sink {
    std::FILE* file = nullptr;
    curl_off_t bytes = 0;
    ~Sink()
    {
        if (file) std::fclose(file);
    }
    // Needs an open file; nulling it keeps the destructor from closing it a second time.
    bool close()
    {
        const bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

// The easy handle on the multi handle for the life of one transfer.
class Attached {
public:
    // Adds the easy handle in the constructor and removes it in the destructor, so it leaves the
    // multi handle on every exit path, exceptions included.
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { curl_multi_add_handle(multi_, easy_); }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

std::size_t lf_writeToFile(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const std::size_t n = size * count;
    const std::size_t written = std::fwrite(data, 1, n, sink->file);
    // Counts only what reached the file; the low-speed window in transfer reads this total.
    sink->bytes += static_cast<curl_off_t>(written);
    return written;  // short: libcurl ends the transfer with a write error
}

std::filesystem::path lf_partPath(const std::filesystem::path& path)
{
    std::filesystem::path part = path;
    part += ".part";
    return part;
}

void lf_removeQuietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

void setDownloadLimits(DownloadLimits limits)
{
    std::lock_guard lock(lf_settingsMutex());
    lf_settings().limits = limits;
}

DownloadLimits downloadLimits()
{
    std::lock_guard lock(lf_settingsMutex());
    return lf_settings().limits;
}

void setDownloadBaseUrl(const std::string& url)
{
    std::lock_guard lock(lf_settingsMutex());
    lf_settings().baseUrl = lf_withSlash(url);
}

// A base URL set in code wins over the platform setting; the lock is released before that setting
// is read.
std::string downloadBaseUrl()
{
    {
        std::lock_guard lock(lf_settingsMutex());
        if (lf_settings().baseUrl) return *lf_settings().baseUrl;
    }
    return lf_withSlash(platform::setting("VRMT_DOWNLOAD_URL"));
}

std::string downloadSiteFolderUrl()
{
    const std::string base = downloadBaseUrl();
    // No site gives an empty folder URL rather than a bare "P3D/".
    return base.empty() ? std::string() : base + "P3D/";
}

void resetDownloadSettings()
{
    std::lock_guard lock(lf_settingsMutex());
    // Back to default limits and a nullopt base URL, so downloadBaseUrl falls back to the platform
    // setting again.
    lf_settings() = DownloadSettings{};
}

struct Downloader::Handles {
    CurlHandle easy;
    CURLM* multi = nullptr;
    ~Handles()
    {
        if (multi) curl_multi_cleanup(multi);
    }
};

// Handle creation failures do not throw here; valid() reports them, and downloadToFile refuses to
// run without both handles.
Downloader::Downloader(const std::atomic<bool>* stop) : handles_(std::make_unique<Handles>()), stop_(stop)
{
    initServiceTransfers();
    handles_->easy.reset(curl_easy_init());
    handles_->multi = curl_multi_init();
}

Downloader::~Downloader() = default;

bool Downloader::valid() const { return handles_->easy && handles_->multi; }

bool Downloader::transfer(const std::string& url, const std::filesystem::path& path, const DownloadCheck& check)
{
    lastError_.clear();
    lastStatus_ = 0;
    // A trailing slash names a folder, not a file, as when downloadDataFile is given an empty
    // name.
    if (url.empty() || url.back() == '/') {
        lastError_ = "no file to download";
        return false;
    }
    // Without a download site a file's path alone comes here ("archive/stock/EHAM.xml"),
    // which libcurl would read as a host named "archive": no request at all.
    if (url.find("://") == std::string::npos) {
        lastError_ = "no download site is set";
        return false;
    }
    const std::filesystem::path part = lf_partPath(path);
    Sink sink;
    sink.file = platform::createBinaryFile(part);
    if (!sink.file) {
        serviceHandover().logLine(vr::format("Could not open output file: {}", path.string()));
        lastError_ = "cannot write " + part.string();
        return false;
    }

    CURL* h = handles_->easy.get();
    // The easy handle is reused across calls, so options from a previous transfer are cleared
    // first.
    curl_easy_reset(h);
    const DownloadLimits limits = downloadLimits();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "VRMT");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &lf_writeToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // Makes an HTTP status of 400 or more end the transfer with an error instead of writing the
    // error page into the part file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    // The transfer runs on the multi handle, so that between two short polls the
    // stop flags and the speed are looked at on the program clock.
    CURLM* multi = handles_->multi;
    const WakeableMulti wakeable(multi);  // a close wakes the poll at once
    // Held in an optional so the easy handle can leave the multi handle before the sink is closed
    // and the result judged.
    std::optional<Attached> attached(std::in_place, multi, h);
    std::string abortReason;
    auto windowStart = platform::steadyNow();
    curl_off_t windowBytes = 0;
    const auto window = std::chrono::duration_cast<platform::Clock::Duration>(limits.lowSpeedTime);
    // With lowSpeedTime 30 s and lowSpeedBytes 1000, fewer than 30000 bytes received in one 30 s
    // window aborts; a window is only checked after a poll returns, so the check may come up to
    // one poll interval late.
    const double windowSeconds = std::chrono::duration<double>(limits.lowSpeedTime).count();
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            abortReason = curl_multi_strerror(mc);
            break;
        }
        if (running == 0) break;
        if (anyStopFlag() || (stop_ && stop_->load())) {
            abortReason = "stopped";
            break;
        }
        const auto now = platform::steadyNow();
        if (now - windowStart >= window) {
            if (static_cast<double>(sink.bytes - windowBytes) < static_cast<double>(limits.lowSpeedBytes) * windowSeconds) {
                abortReason = vr::format("fewer than {} bytes a second for {} s", limits.lowSpeedBytes, windowSeconds);
                break;
            }
            windowStart = now;
            windowBytes = sink.bytes;
        }
        // Returns on socket activity, after pollInterval, or at once when a close wakes the multi
        // handle through WakeableMulti.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(limits.pollInterval.count()), nullptr);
    }
    CURLcode rc = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // Drains every queued message; only a DONE message for this easy handle supplies the result.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            rc = msg->data.result;
            finished = true;
        }
    }
    // Read while the handle is still attached; it stays 0 when no response arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &lastStatus_);
    attached.reset();
    const bool closedWell = sink.close();

    bool ok = false;
    // The first matching reason wins: an abort outranks a transfer that never finished, which
    // outranks libcurl errors, HTTP status, write errors and the check.
    if (!abortReason.empty()) {
        lastError_ = abortReason;
    } else if (!finished) {
        lastError_ = "the transfer did not end";
    } else if (rc != CURLE_OK) {
        lastError_ = errorText[0] ? errorText : curl_easy_strerror(rc);
    } else if (lastStatus_ >= 400) {
        lastError_ = vr::format("HTTP status {}", lastStatus_);
    } else if (!closedWell) {
        lastError_ = "cannot write " + part.string();
    } else if (const std::string problem = check ? check(part) : std::string(); !problem.empty()) {
        // The site answered, but not with a file the program can read: it must
        // never replace the good one.
        lastError_ = vr::format("not a usable {} ({})", path.filename().string(), problem);
        serviceHandover().logLineMarked(vr::format("The downloaded {} is not usable ({}): deleted, the old file is kept",
                                                   path.string(), problem));
    } else {
        std::error_code ec;
        // The rename replaces an existing target; on failure the part file is removed below and
        // the old file stays in place.
        std::filesystem::rename(part, path, ec);
        if (ec)
            lastError_ = vr::format("cannot replace {}: {}", path.string(), ec.message());
        else
            ok = true;
    }
    if (!ok) {
        lf_removeQuietly(part);
        serviceHandover().logLine(vr::format("Download of '{}' failed: {}", url, lastError_));
    }
    return ok;
}

// The fourth argument is ignored.
bool downloadToFile(Downloader& downloader, const std::string& url, const std::filesystem::path& path, bool /*raw*/,
                    const DownloadCheck& check)
{
    if (!downloader.valid()) return false;
    try {
        return downloader.transfer(url, path, check);
    } catch (const std::exception& e) {
        serviceHandover().logLine(vr::format("Downloader exception: '{}', {} => {}", e.what(), url, path.string()));
        // The exception may leave a part file behind, so it is removed here just as a failing
        // transfer would remove it.
        lf_removeQuietly(lf_partPath(path));
        return false;
    }
}

bool downloadDataFile(const std::string& name, const std::filesystem::path& path, const DownloadCheck& check)
{
    const std::string base = downloadBaseUrl();
    const std::string url = base + name;
    // A fresh Downloader per call, so its handles are made and freed for each file.
    Downloader downloader;
    // With no base URL nothing is requested, and the failure is still logged below.
    const bool ok = !base.empty() && downloadToFile(downloader, url, path, true, check);
    if (ok)
        serviceHandover().logLine(vr::format("Downloaded '{}' to '{}'", url, path.string()));
    else
        serviceHandover().logLineMarked(vr::format("Downloading '{}' failed !", url));
    return ok;
}
