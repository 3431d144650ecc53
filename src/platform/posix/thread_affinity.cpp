#include "platform/thread_affinity.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

bool pinThisThreadToCpu(unsigned cpu)
{
    if (cpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

}  // namespace platform
