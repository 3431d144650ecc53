#pragma once
// The program's site settings that are not options of the window: where the
// live-traffic service and the download site are, and the service key. They are
// read from the process environment (VRMT_SERVICE_URL, VRMT_SERVICE_KEY,
// VRMT_DOWNLOAD_URL, ...), as UTF-8 (Windows keeps its environment in UTF-16).

#include <string>
#include <string_view>

namespace platform {

// The setting's text; empty when it is not set.
std::string setting(const char* name);

// Sets a variable of the process environment to a UTF-8 text (tests and tools
// that lay out a run); an empty text removes it, as Windows cannot hold an
// empty variable. Not for use while other threads read the environment.
void setEnv(const char* name, std::string_view value);
void unsetEnv(const char* name);

}  // namespace platform
