#include "platform/known_folders.h"

// The shell's headers need the window manager's types.
#undef NOUSER
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace platform {

std::optional<std::filesystem::path> systemKnownFolder(KnownFolder folder)
{
    const KNOWNFOLDERID* id = nullptr;
    switch (folder) {
    case KnownFolder::RoamingAppData: id = &FOLDERID_RoamingAppData; break;
    case KnownFolder::ProgramData: id = &FOLDERID_ProgramData; break;
    case KnownFolder::Documents: id = &FOLDERID_Documents; break;
    case KnownFolder::PublicDocuments: id = &FOLDERID_PublicDocuments; break;
    }
    if (id == nullptr) return std::nullopt;
    PWSTR path = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && path != nullptr && *path != L'\0') result = std::filesystem::path(path);
    ::CoTaskMemFree(path);  // also after a failure, as the call asks
    return result;
}

std::optional<std::filesystem::path> executablePath()
{
    // The call cuts the name to the buffer and says so only by filling it.
    std::wstring name(MAX_PATH, L'\0');
    for (int round = 0; round < 8; ++round) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::nullopt;
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
    return std::nullopt;
}

}  // namespace platform
