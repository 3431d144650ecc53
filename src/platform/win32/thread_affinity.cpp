#include "platform/thread_affinity.h"

#include <windows.h>

namespace platform {

bool pinThisThreadToCpu(unsigned cpu)
{
    if (cpu >= sizeof(DWORD_PTR) * 8) return false;
    return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(1) << cpu) != 0;
}

}  // namespace platform
