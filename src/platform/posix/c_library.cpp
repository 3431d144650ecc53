/*
 * The POSIX forms: a reentrant UTC breakdown through gmtime_r, and binary file creation through
 * fopen.
 */
#include "platform/c_library.h"

namespace platform {

bool utcBreakDown(std::time_t t, std::tm& out) noexcept { return gmtime_r(&t, &out) != nullptr; }

std::FILE* createBinaryFile(const std::filesystem::path& path) noexcept { return std::fopen(path.c_str(), "wb"); }

}  // namespace platform
