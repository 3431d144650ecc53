/*
 * Copies a file over any existing target with std::filesystem, in a form that reports through ec
 * and a form that throws filesystem_error.
 */
#include "platform/file_copy.h"

namespace platform {

bool copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) noexcept
{
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

void copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace platform
