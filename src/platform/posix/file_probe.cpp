/*
 * Opens a file read-only to learn its size and read it. A failed open keeps its errno in
 * openError_, and later calls then report failure without touching a descriptor.
 */
#include "platform/file_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    struct stat info {};
    // A directory opens with O_RDONLY on POSIX, so it is closed and reported as EISDIR.
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        openError_ = EISDIR;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> ReadOnlyFile::size() const
{
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadOnlyFile::read(void* into, std::size_t bytes)
{
    if (fd_ < 0) {
        readFailed_ = true;
        return 0;
    }
    auto* out = static_cast<char*>(into);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(fd_, out + got, bytes - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            readFailed_ = true;
            break;
        }
        // End of file stops with a short count but leaves readFailed_ clear, so a caller tells a
        // short file from an error.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace platform
