/*
 * Copies a file over any existing target with CopyFileW. One form reports failure as an error code
 * taken from GetLastError. The other throws filesystem_error naming both paths.
 */
#include "platform/file_copy.h"

#include <windows.h>

namespace platform {

bool copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) noexcept
{
    ec.clear();
    if (::CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return false;
}

void copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    if (!copyFileReplacing(from, to, ec)) throw std::filesystem::filesystem_error("cannot copy file", from, to, ec);
}

}  // namespace platform
