#include "platform/timer_resolution.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> lf_held{0};
}  // namespace

// POSIX timers already have fine resolution: nothing to raise, only counted.
TimerResolutionGuard::TimerResolutionGuard() : raised_(true) { ++lf_held; }
TimerResolutionGuard::~TimerResolutionGuard()
{
    if (raised_) --lf_held;
}
int TimerResolutionGuard::held() { return lf_held.load(); }

}  // namespace platform
