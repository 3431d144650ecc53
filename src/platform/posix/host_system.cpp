/*
 * Reports, on POSIX builds, that the program never runs under Wine.
 */
#include "platform/host_system.h"

namespace platform {

bool runsUnderWine() noexcept { return false; }

}  // namespace platform
