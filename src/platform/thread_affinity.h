#pragma once
// Keeps the calling thread on one CPU (a probe of that CPU's stalls). False
// when the system refused (no such CPU, or not allowed): the thread runs on
// wherever the system puts it.

namespace platform {

bool pinThisThreadToCpu(unsigned cpu);

}  // namespace platform
