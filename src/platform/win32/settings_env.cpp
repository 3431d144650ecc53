#include <stdlib.h>

#include "platform/settings.h"
#include "platform/win32/win_text.h"

// The C runtime's wide environment: _wputenv_s also sets the process's own, so
// a child process and the system's calls see the same variables.

namespace platform {

std::string setting(const char* name)
{
    const wchar_t* value = ::_wgetenv(win::wide(name).c_str());
    return value ? win::narrow(value) : std::string();
}

void setEnv(const char* name, std::string_view value)
{
    ::_wputenv_s(win::wide(name).c_str(), win::wide(value).c_str());
}

void unsetEnv(const char* name) { ::_wputenv_s(win::wide(name).c_str(), L""); }

}  // namespace platform
