/*
 * Maps each known folder kind to a POSIX path: first an override variable named VRMT_*, then an
 * XDG variable, then a fallback under $HOME or a fixed system path. It also finds the running
 * executable through /proc. A lookup returns nullopt when the variables it needs are unset or
 * empty.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {
namespace {

std::optional<std::filesystem::path> lf_env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset and an empty variable are treated alike, so VRMT_APPDATA= falls through to the next
    // source.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

// $HOME joined with `sub`.
std::optional<std::filesystem::path> lf_home(const char* sub)
{
    auto home = lf_env("HOME");
    if (!home) return std::nullopt;
    return *home / sub;
}

// The first folder of a ':'-separated XDG list.
std::optional<std::filesystem::path> lf_firstOfList(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    const std::string list(value);
    // For "/a:/b" this gives "/a". With no colon, npos makes substr take the whole value. A
    // leading colon gives an empty entry, and the caller falls through to its fallback.
    const std::string first = list.substr(0, list.find(':'));
    if (first.empty()) return std::nullopt;
    return std::filesystem::path(first);
}

}  // namespace

std::optional<std::filesystem::path> systemKnownFolder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::RoamingAppData:
        if (auto p = lf_env("VRMT_APPDATA")) return p;
        if (auto p = lf_env("XDG_CONFIG_HOME")) return p;
        return lf_home(".config");
    case KnownFolder::ProgramData:
        if (auto p = lf_env("VRMT_PROGRAMDATA")) return p;
        if (auto p = lf_firstOfList("XDG_DATA_DIRS")) return p;
        return std::filesystem::path("/usr/local/share");
    case KnownFolder::Documents:
        if (auto p = lf_env("VRMT_DOCUMENTS")) return p;
        if (auto p = lf_env("XDG_DOCUMENTS_DIR")) return p;
        return lf_home("Documents");
    case KnownFolder::PublicDocuments:
        if (auto p = lf_env("VRMT_PUBLIC_DOCUMENTS")) return p;
        if (auto p = lf_env("XDG_PUBLICSHARE_DIR")) return p;
        return lf_home("Public");
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

std::optional<std::filesystem::path> executablePath()
{
    std::error_code ec;
    // canonical resolves the /proc/self/exe link to the real file. Without /proc it fails, and
    // nullopt is returned.
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
}

}  // namespace platform
