/*
 * Pins the calling thread to one CPU, reports the CPU it is running on, and sums its kernel and
 * user time in nanoseconds, returning 0 when the times cannot be read.
 */
#include "platform/thread_affinity.h"

#include <windows.h>

namespace platform {

bool pinThisThreadToCpu(unsigned cpu)
{
    // The mask has one bit per CPU, so a number at or past its width (64 on a 64-bit build) is
    // refused rather than shifted out.
    if (cpu >= sizeof(DWORD_PTR) * 8) return false;
    return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(1) << cpu) != 0;
}

int thisThreadCpu() { return static_cast<int>(GetCurrentProcessorNumber()); }

std::uint64_t thisThreadRanNs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& f) {
        return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    // For example, 3 kernel ticks plus 7 user ticks give 1000 ns.
    return (ticks(kernel) + ticks(user)) * 100;  // 100 ns ticks
}

}  // namespace platform
