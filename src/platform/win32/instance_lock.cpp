#include "platform/instance_lock.h"

#include <windows.h>

#include "platform/win32/win_text.h"

// One program per user session: the named mutex "Local\$Vormeth_P3D$". The
// folder of the facade has no meaning here; the mutex lives as long as its
// handle (closed with the InstanceLock, or by the system when the process ends).
// Kernel handles carry 32 significant bits, so the handle fits the facade's int.

namespace platform {

namespace {
constexpr const wchar_t* lf_mutexName = L"Local\\$Vormeth_P3D$";
}  // namespace

InstanceLock::~InstanceLock() { ::CloseHandle(::LongToHandle(fd_)); }

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path&, std::string* problem)
{
    if (problem) problem->clear();
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, lf_mutexName);
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        // Access denied: the name is held by another holder the user cannot open.
        if (problem && error != ERROR_ACCESS_DENIED)
            *problem = "cannot create its mutex: " + win::errorText(error);
        return nullptr;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(::HandleToLong(mutex)));
}

std::filesystem::path InstanceLock::defaultLockFolder() { return {}; }

}  // namespace platform
