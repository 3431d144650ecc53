/*
 * Looks up the four well-known folders, answering with a path set by setKnownFolder when there is
 * one and from systemKnownFolder otherwise. The overrides live in a table that is never freed and
 * is guarded by one mutex; an empty entry means no override.
 */
#include "platform/known_folders.h"

#include <array>
#include <mutex>

namespace platform {

namespace {

constexpr std::size_t kFolders = 4;

struct Overrides {
    std::mutex mutex;
    std::array<std::filesystem::path, kFolders> paths;  // empty: the system's
};

Overrides& lf_overrides()
{
    static auto& o = *new Overrides;  // never destroyed: read until the process ends
    return o;
}

std::size_t lf_index(KnownFolder folder) { return static_cast<std::size_t>(folder); }

}  // namespace

std::optional<std::filesystem::path> knownFolder(KnownFolder folder)
{
    // A folder value beyond the table skips the overrides and goes straight to the system.
    if (lf_index(folder) < kFolders) {
        Overrides& o = lf_overrides();
        const std::lock_guard lock(o.mutex);
        if (!o.paths[lf_index(folder)].empty()) return o.paths[lf_index(folder)];
    }
    return systemKnownFolder(folder);
}

void setKnownFolder(KnownFolder folder, const std::filesystem::path& path)
{
    // An out-of-range folder is ignored.
    if (lf_index(folder) >= kFolders) return;
    Overrides& o = lf_overrides();
    const std::lock_guard lock(o.mutex);
    o.paths[lf_index(folder)] = path;
}

}  // namespace platform
