/*
 * Reads and writes settings as environment variables; an unset variable reads as empty, and
 * setting an empty value removes the variable.
 */
#include <cstdlib>

#include "platform/settings.h"

namespace platform {

std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

void setEnv(const char* name, std::string_view value)
{
    if (value.empty()) {
        unsetEnv(name);
        return;
    }
    ::setenv(name, std::string(value).c_str(), 1);
}

void unsetEnv(const char* name) { ::unsetenv(name); }

}  // namespace platform
