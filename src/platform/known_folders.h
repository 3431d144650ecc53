#pragma once
// The user's and the machine's well-known folders. On Windows the shell's known
// folders; elsewhere each can be set by an environment variable (VRMT_APPDATA,
// VRMT_PROGRAMDATA, VRMT_DOCUMENTS, VRMT_PUBLIC_DOCUMENTS), else an XDG or
// $HOME default.

#include <filesystem>
#include <optional>

namespace platform {

enum class KnownFolder {
    RoamingAppData,   // per-user application data
    ProgramData,      // machine-wide application data
    Documents,        // the user's documents
    PublicDocuments,  // documents shared by all users
};

// The folder, or nullopt when it cannot be found: the one set by
// setKnownFolder, else the system's.
std::optional<std::filesystem::path> knownFolder(KnownFolder folder);

// Answers `path` for `folder` in place of the system's folder (tests, and tools
// that lay out a run of their own); an empty path goes back to the system's.
// Safe from any thread.
void setKnownFolder(KnownFolder folder, const std::filesystem::path& path);

// The system's answer (implemented per operating system).
std::optional<std::filesystem::path> systemKnownFolder(KnownFolder folder);

// The running program's own file, absolute; nullopt when the system does not
// say (tests lay out their folders beside it).
std::optional<std::filesystem::path> executablePath();

}  // namespace platform
