#pragma once
// Copying a file over another. The C++ library of the Windows build refuses
// std::filesystem::copy_file(..., overwrite_existing) for every existing target
// ("File exists": its files have no inode numbers, so every pair looks like one
// file); the system's own copy is used there.

#include <filesystem>
#include <system_error>

namespace platform {

// Copies `from` to `to`, replacing `to` when it exists. False with `ec` set
// when it failed.
bool copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) noexcept;
// The same; throws std::filesystem::filesystem_error when it failed.
void copyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
