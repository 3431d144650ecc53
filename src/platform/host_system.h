#pragma once
// What the program learns of the system it runs on, beyond its interfaces.

namespace platform {

// True when the Windows calls are answered by Wine on another system (its
// ntdll says so), not by Windows itself; false on Windows and on Linux.
// Every thread wake of a Windows program under Wine is a round trip through
// the wineserver, one process serving all of them in turn.
bool runsUnderWine() noexcept;

}  // namespace platform
