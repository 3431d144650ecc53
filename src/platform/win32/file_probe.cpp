#include "platform/file_probe.h"

#include <windows.h>

// Files are opened by their UTF-16 path, shared for reading, writing and
// deleting (a simulator or a livery tool may hold them open), and read without
// a stream's buffer. The kernel handle fits the facade's int.

namespace platform {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: access denied.
        openError_ = static_cast<int>(::GetLastError());
        return;
    }
    fd_ = static_cast<int>(::HandleToLong(h));
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (openError_ == 0) ::CloseHandle(::LongToHandle(fd_));
}

std::optional<std::uint64_t> ReadOnlyFile::size() const
{
    LARGE_INTEGER n{};
    if (openError_ != 0 || !::GetFileSizeEx(::LongToHandle(fd_), &n) || n.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n.QuadPart);
}

std::size_t ReadOnlyFile::read(void* into, std::size_t bytes)
{
    if (openError_ != 0) {
        readFailed_ = true;
        return 0;
    }
    auto* out = static_cast<char*>(into);
    std::size_t got = 0;
    while (got < bytes) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(::LongToHandle(fd_), out + got, ask, &n, nullptr)) {
            readFailed_ = true;
            break;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace platform
