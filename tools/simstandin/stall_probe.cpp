#include "simstandin/stall_probe.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/thread_affinity.h"
#include "platform/thread_name.h"

namespace simstandin {
namespace {
double lf_seconds(platform::Clock::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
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
        if (now - due > late) {
            std::lock_guard lock(mutex_);
            ++count_;
            longestS_ = std::max(longestS_, duration<double>(now - due).count());
            stalls_.push_back({lf_seconds(due), lf_seconds(now)});
        }
        // From now: a stall is noted once, not again by the wake-ups it swallowed.
        due = std::max(due + period, now + period / 2);
    }
}

}  // namespace simstandin
