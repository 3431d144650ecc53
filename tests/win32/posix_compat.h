#pragma once
// Included first into every test source of the Windows build (by the build
// files): the few C library calls of POSIX the tests use to set up their
// surroundings, in terms of the Microsoft C runtime.

#include <direct.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// Replaces the trailing XXXXXX with a name of a folder that did not exist, and makes it.
inline char* mkdtemp(char* templ)
{
    const size_t n = strlen(templ) + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char* copy = static_cast<char*>(malloc(n));
        memcpy(copy, templ, n);
        if (_mktemp_s(copy, n) == 0 && _mkdir(copy) == 0) {
            memcpy(templ, copy, n);
            free(copy);
            return templ;
        }
        free(copy);
    }
    return nullptr;
}
