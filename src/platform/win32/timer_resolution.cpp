#include "platform/timer_resolution.h"

#include <windows.h>
#include <timeapi.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<int> lf_held{0};
}  // namespace

// The system timer runs at 15.6 ms by default: the 100 Hz tick and the 1 ms
// dispatch loop need 1 ms for the life of the loop, and the period is given
// back when it ends. A refused raise is not counted and not given back.
TimerResolutionGuard::TimerResolutionGuard()
{
    raised_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    if (raised_) ++lf_held;
}

TimerResolutionGuard::~TimerResolutionGuard()
{
    if (raised_) {
        ::timeEndPeriod(1);
        --lf_held;
    }
}

int TimerResolutionGuard::held() { return lf_held.load(); }

}  // namespace platform
