#pragma once
// Keeps the calling thread on one CPU (a probe of that CPU's stalls). False
// when the system refused (no such CPU, or not allowed): the thread runs on
// wherever the system puts it.

#include <cstdint>

namespace platform {

bool pinThisThreadToCpu(unsigned cpu);

// The CPU the calling thread runs on now (-1: not known), and how long (ns)
// it has run on any CPU since it began (0: not known).
int thisThreadCpu();
std::uint64_t thisThreadRanNs();

}  // namespace platform
