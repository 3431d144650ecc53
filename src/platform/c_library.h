#pragma once
// The C library's calendar and file calls whose names differ by system: the
// UTC breakdown of a time (gmtime_r, gmtime_s) and a C stream opened on a
// path of any letters (fopen on the path's bytes, _wfopen on its UTF-16).

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace platform {

// The UTC calendar time of `t` into `out`; false when the system cannot break it down.
bool utcBreakDown(std::time_t t, std::tm& out) noexcept;

// A new binary file at `path` opened for writing (an existing one emptied);
// nullptr when it cannot be created. The caller closes it with std::fclose.
std::FILE* createBinaryFile(const std::filesystem::path& path) noexcept;

}  // namespace platform
