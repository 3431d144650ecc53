#include "platform/known_folders.h"

// The shell's headers need the window manager's types.
#undef NOUSER
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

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

}  // namespace platform
