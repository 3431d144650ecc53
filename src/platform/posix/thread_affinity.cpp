/*
 * Pins the calling thread to one CPU, and reports the CPU it runs on and the CPU time it has used
 * in nanoseconds.
 */
#include "platform/thread_affinity.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace platform {

bool pinThisThreadToCpu(unsigned cpu)
{
    // CPU numbers at or past CPU_SETSIZE do not fit a cpu_set_t, so they are refused.
    if (cpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int thisThreadCpu() { return sched_getcpu(); }

std::uint64_t thisThreadRanNs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace platform
