/*
 * Windows forms of two C calls: UTC breakdown with gmtime_s, and binary file creation by wide
 * path.
 */
#include "platform/c_library.h"

namespace platform {

bool utcBreakDown(std::time_t t, std::tm& out) noexcept { return gmtime_s(&out, &t) == 0; }

std::FILE* createBinaryFile(const std::filesystem::path& path) noexcept { return _wfopen(path.c_str(), L"wb"); }

}  // namespace platform
