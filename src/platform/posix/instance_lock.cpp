#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

// The lock lives in a folder only this user can write to, and its file is made
// with O_EXCL and opened with O_NOFOLLOW, then checked (a regular file of this
// user): a file another user made, or a symbolic link planted where the lock
// goes, can neither hold the lock for us nor make us write through a link. A
// lock file left by a killed program is opened again and locked: flock is
// released with its holder, the file itself means nothing.

namespace platform {

namespace {

std::string lf_errorText(int error) { return std::generic_category().message(error); }

// The folder is a real folder (not a link) of this user that no one else may
// write to; empty when it is, else why not.
std::string lf_checkFolder(const std::filesystem::path& folder)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot use its lock folder " + folder.string() + ": " + lf_errorText(errno);
    if (!S_ISDIR(st.st_mode)) return "its lock folder " + folder.string() + " is not a folder (a link is not followed)";
    if (st.st_uid != ::geteuid()) return "its lock folder " + folder.string() + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "its lock folder " + folder.string() + " may be written by other users";
    return {};
}

// Opens the lock file: made anew exclusively, or the one there opened without
// following a link; then checked. -1 with `problem` set when it cannot be used.
int lf_openLockFile(const std::filesystem::path& file, std::string& problem)
{
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), flags | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        problem = error == ELOOP ? "its lock file " + file.string() + " is a symbolic link: not followed"
                                 : "cannot open its lock file " + file.string() + ": " + lf_errorText(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = "cannot read its lock file " + file.string() + ": " + lf_errorText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        problem = "its lock file " + file.string() + " is not a plain file";
    } else if (st.st_uid != ::geteuid()) {
        problem = "its lock file " + file.string() + " belongs to another user";
    }
    if (!problem.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

InstanceLock::~InstanceLock() { ::close(fd_); }

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder, std::string* problem)
{
    std::string why;
    const auto refuse = [&](std::string text) -> std::unique_ptr<InstanceLock> {
        if (problem) *problem = std::move(text);
        return nullptr;
    };
    if (problem) problem->clear();
    std::error_code ec;
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), ec);
    // The folder itself is made for this user alone.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot make its lock folder " + folder.string() + ": " + lf_errorText(errno));
    if (why = lf_checkFolder(folder); !why.empty()) return refuse(why);
    const std::filesystem::path file = folder / instanceLockFileName;
    // Each open is its own open file description, so a second acquire in the
    // same process conflicts with the first as another process's would.
    const int fd = lf_openLockFile(file, why);
    if (fd < 0) return refuse(why);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return refuse("cannot lock its lock file " + file.string() + ": " + lf_errorText(error));
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

std::filesystem::path InstanceLock::defaultLockFolder()
{
    if (const char* d = std::getenv("VRMT_LOCK_DIR"); d && *d) return d;
    // The runtime folder is the user's own (made by the login, mode 0700).
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d && lf_checkFolder(d).empty()) return d;
    // Else the user's profile: never the shared temporary folder, where anyone
    // may make the file first.
    std::filesystem::path home;
    if (const char* d = std::getenv("HOME"); d && *d) {
        home = d;
    } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return home / ".local" / "state" / "vormeth";
}

}  // namespace platform
