#include "simstandin/stall_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/thread_affinity.h"
#include "platform/thread_name.h"

namespace simstandin {
namespace {
double lf_seconds(platform::Clock::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// How long (ns) each thread of this process has waited for a CPU while ready
// to run, by thread id; empty where the system keeps no such count.
std::map<std::string, std::uint64_t> lf_cpuWaits()
{
    std::map<std::string, std::uint64_t> waits;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        std::uint64_t ran = 0, waited = 0;
        if (in >> ran >> waited) waits[it->path().filename().string()] = waited;
    }
    return waits;
}
}  // namespace

StallProbe::StallProbe(Options options) : options_(options) {}

StallProbe::~StallProbe() { stop(); }

void StallProbe::start()
{
    if (!threads_.empty()) return;
    stopping_ = false;
    const unsigned n = options_.threads > 0 ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned cpu = 0; cpu < n; ++cpu) threads_.emplace_back([this, cpu] { watch(cpu); });
    if (options_.runQueues) threads_.emplace_back([this] { watchRunQueues(); });
}

void StallProbe::stop()
{
    stopping_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

std::vector<motionjudge::Stall> StallProbe::stalls() const
{
    std::lock_guard lock(mutex_);
    return stalls_;
}

void StallProbe::clear()
{
    std::lock_guard lock(mutex_);
    stalls_.clear();
}

std::size_t StallProbe::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

double StallProbe::longestS() const
{
    std::lock_guard lock(mutex_);
    return longestS_;
}

void StallProbe::watch(unsigned cpu)
{
    using namespace std::chrono;
    platform::nameThisThread("vrmt-stallprobe");
    // Unpinned (the system refused), the probe still sees the CPUs it runs on.
    if (options_.threads == 0) platform::pinThisThreadToCpu(cpu);
    const auto period = duration_cast<platform::Clock::Duration>(duration<double>(options_.periodS));
    const auto late = duration_cast<platform::Clock::Duration>(duration<double>(options_.lateS));
    auto due = platform::steadyNow() + period;
    while (!stopping_) {
        platform::clock().sleepUntil(due);
        const auto now = platform::steadyNow();
        if (now - due > late) keep(lf_seconds(due), lf_seconds(now));
        // From now: a stall is noted once, not again by the wake-ups it swallowed.
        due = std::max(due + period, now + period / 2);
    }
}

void StallProbe::keep(double from, double to)
{
    std::lock_guard lock(mutex_);
    ++count_;
    longestS_ = std::max(longestS_, to - from);
    stalls_.push_back({from, to});
}

void StallProbe::watchRunQueues()
{
    using namespace std::chrono;
    platform::nameThisThread("vrmt-runqueues");
    std::map<std::string, std::uint64_t> before = lf_cpuWaits();
    if (before.empty()) return;  // no such statistics here
    // The waits are counted in the machine's time, the stalls kept in the
    // program clock's: the ratio of the two clocks over each look converts.
    // Looks come every period of the program clock, but no more often than
    // every 2 ms of the machine's (each reads a file a thread).
    auto lookedAt = platform::steadyNow();
    auto lookedAtReal = steady_clock::now();
    double programPerReal = 1.0;
    while (!stopping_) {
        const double sleepS = std::max(options_.periodS, 0.002 * programPerReal);
        platform::clock().sleepFor(duration_cast<platform::Clock::Duration>(duration<double>(sleepS)));
        const auto now = platform::steadyNow();
        const auto nowReal = steady_clock::now();
        const double programS = duration<double>(now - lookedAt).count();
        const double realS = duration<double>(nowReal - lookedAtReal).count();
        if (realS > 0.0 && programS > 0.0) programPerReal = programS / realS;
        std::map<std::string, std::uint64_t> waits = lf_cpuWaits();
        std::uint64_t longest = 0;
        for (const auto& [thread, waited] : waits) {
            // A thread not there at the last look (or its id taken again, its
            // count anew) was born since: all it waited falls in this look.
            const auto was = before.find(thread);
            const std::uint64_t since = was == before.end() || waited < was->second ? 0 : was->second;
            longest = std::max(longest, waited - since);
        }
        // The longest wait of one thread since the last look, in the program's
        // time: a stall that ended by now.
        const double waitedS = static_cast<double>(longest) * 1e-9 * programPerReal;
        if (waitedS > options_.lateS) keep(std::max(lf_seconds(lookedAt), lf_seconds(now) - waitedS), lf_seconds(now));
        before = std::move(waits);
        lookedAt = now;
        lookedAtReal = nowReal;
    }
}

}  // namespace simstandin
