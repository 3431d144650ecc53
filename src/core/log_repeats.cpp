/*
 * Keeps repeated log lines short. RepeatedLines serves one file on one thread: it lets the first
 * keep lines of each kind through and reports how many were cut at finish. RepeatedFaults is
 * shared behind mutex_: it quotes the first fault of each kind, then counts the rest and gives at
 * most one summary per kind every every_, holding at most maxKinds kinds. The Locked helpers
 * expect mutex_ to be held, and lines are written only after it is released.
 */
#include "core/log_repeats.h"

#include <algorithm>
#include <utility>

#include "core/fmt.h"
#include "core/log.h"
#include "core/outside_text.h"

RepeatedLines::RepeatedLines(std::string file, std::size_t keep) : file_(std::move(file)), keep_(keep) {}

RepeatedLines::~RepeatedLines() { finish(); }

// The count goes up before the test. With keep 5 the fifth call returns true and the sixth false,
// so finish later reports 6 - 5 = 1.
bool RepeatedLines::admit(std::string_view kind)
{
    auto it = counts_.find(kind);
    if (it == counts_.end()) it = counts_.emplace(std::string(kind), 0).first;
    return ++it->second <= keep_;
}

void RepeatedLines::logMarked(std::string_view kind, std::string_view text)
{
    if (admit(kind)) logLineMarked(text);
}

void RepeatedLines::finish()
{
    // Counts are zeroed rather than erased, so a second finish, including the one in the
    // destructor, writes nothing for a kind not seen again.
    for (auto& [kind, count] : counts_) {
        if (count > keep_)
            logLineMarked("{}: {} more '{}' lines not logged", file_, count - keep_, kind);
        count = 0;
    }
}

RepeatedFaults::RepeatedFaults(std::chrono::seconds every) : every_(every) {}

std::optional<std::string> RepeatedFaults::countLocked(std::string_view kind, Kind& k)
{
    ++k.total;
    const auto now = platform::steadyNow();
    k.lastFault = now;
    // The first fault only sets the time base and gives no summary; linesFor writes the quoted
    // text() in its place.
    if (k.total == 1) {
        k.lastLine = now;
        return std::nullopt;
    }
    ++k.unsaid;
    // With every_ at 60 s and faults at 10 s and 70 s after the first, the second fault is only
    // counted. The third gives "2 more in the last 70 s (3 in all)".
    if (now - k.lastLine < every_) return std::nullopt;
    return summaryLocked(kind, k, now);
}

std::string RepeatedFaults::summaryLocked(std::string_view kind, Kind& k, platform::Clock::TimePoint now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - k.lastLine).count();
    std::string line = vr::format("{}: {} more in the last {} s ({} in all)", kind, k.unsaid, seconds, k.total);
    k.unsaid = 0;
    k.lastLine = now;
    return line;
}

std::vector<std::string> RepeatedFaults::takeUnsaid()
{
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    const auto now = platform::steadyNow();
    for (auto& [kind, k] : kinds_)
        if (k.unsaid > 0) lines.push_back(summaryLocked(kind, k, now));
    return lines;
}

std::vector<std::string> RepeatedFaults::linesFor(std::string_view kind, const std::function<std::string()>& text)
{
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        if (kinds_.size() >= maxKinds) forgetIdleLocked(platform::steadyNow(), lines);
        // When no idle kind could be dropped, the fault goes to the shared "other faults" entry,
        // and that entry is the kind counted and quoted.
        if (kinds_.size() >= maxKinds) kind = "other faults";
        it = kinds_.try_emplace(std::string(kind)).first;
    }
    std::optional<std::string> line = countLocked(kind, it->second);
    if (it->second.total == 1) line = text();
    if (line) lines.push_back(std::move(*line));
    return lines;
}

void RepeatedFaults::forgetIdleLocked(platform::Clock::TimePoint now, std::vector<std::string>& lines)
{
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind& k = it->second;
        if (now - k.lastFault < every_) {
            ++it;
            continue;
        }
        if (k.unsaid > 0) lines.push_back(summaryLocked(it->first, k, now));
        it = kinds_.erase(it);
    }
}

void RepeatedFaults::logMarked(std::string_view kind, const std::function<std::string()>& text)
{
    // Written after the lock is left: the log takes its own.
    for (const std::string& line : linesFor(kind, text)) logLineMarked(line);
}

std::size_t RepeatedFaults::count(std::string_view kind) const
{
    std::lock_guard lock(mutex_);
    const auto it = kinds_.find(kind);
    return it == kinds_.end() ? 0 : it->second.total;
}

void RepeatedFaults::clear()
{
    std::lock_guard lock(mutex_);
    kinds_.clear();
}

RepeatedFaults& faultLines()
{
    static auto* faults = new RepeatedFaults;
    return *faults;
}

std::string faultKind(std::string_view name, std::string_view detail)
{
    detail = detail.substr(0, std::min<std::size_t>(detail.find(':'), 40));
    return vr::format("{}: {}", name, vr::outside(detail));
}
