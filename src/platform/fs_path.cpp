/*
 * Finds the folder that stands for all drives and turns path texts in Windows form into
 * file-system paths. The root comes from an override set under a mutex, else VRMT_DRIVE_ROOT, else
 * "/". Outside Windows, with root "/mnt", "D:Scenery\\EHAM" becomes "/mnt/D/Scenery/EHAM" and
 * "D:\\X" becomes "/mnt/D/X".
 */
#include "platform/fs_path.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex& lf_rootMutex()
{
    // Allocated and never freed, so calls made while other statics are destroyed at exit still
    // find the mutex alive.
    static std::mutex& m = *new std::mutex;  // never destroyed
    return m;
}

std::filesystem::path& lf_rootOverride()
{
    static auto& p = *new std::filesystem::path;
    return p;
}

bool lf_isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::filesystem::path driveRoot()
{
    {
        const std::lock_guard lock(lf_rootMutex());
        // An empty override counts as unset; the path is copied out while the lock is held.
        if (!lf_rootOverride().empty()) return lf_rootOverride();
    }
    const char* env = std::getenv("VRMT_DRIVE_ROOT");
    // A set but empty VRMT_DRIVE_ROOT counts as unset.
    return (env && *env) ? std::filesystem::path(env) : std::filesystem::path("/");
}

void setDriveRoot(const std::filesystem::path& root)
{
    const std::lock_guard lock(lf_rootMutex());
    lf_rootOverride() = root;
}

std::filesystem::path toFsPath(std::string_view text)
{
#ifdef _WIN32
    // A drive root set by setDriveRoot (a test's fake drives) takes the place
    // of the drive letter, as elsewhere; otherwise the drives are the system's.
    std::filesystem::path root;
    {
        const std::lock_guard lock(lf_rootMutex());
        root = lf_rootOverride();
    }
    const auto asPath = [](std::string_view t) {
        // Going through char8_t makes the text read as UTF-8 rather than in the system's narrow
        // code page.
        return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(t.data()), t.size()));
    };
    // Separators right after the colon are skipped, so "C:" and "C:\\" both give <root>/C.
    if (!root.empty() && text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        std::size_t start = 2;
        while (start < text.size() && lf_isSeparator(text[start])) ++start;
        const std::filesystem::path drive = root / std::string(1, text[0]);
        return start < text.size() ? drive / asPath(text.substr(start)) : drive;
    }
    return asPath(text);
#else
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        out = driveRoot().string();
        // With root "/" nothing is added, so "D:" becomes "/D".
        if (out.empty() || out.back() != '/') out += '/';
        out += text[0];
        start = 2;
        // "D:Scenery" has no separator after the colon, so one is added between drive and name.
        if (start < text.size() && !lf_isSeparator(text[start])) out += '/';
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = lf_isSeparator(text[i]) ? '/' : text[i];
        // Collapses doubled separators, including a text separator that follows the drive's own
        // slash.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return std::filesystem::path(out);
#endif
}

std::string pathText(const std::filesystem::path& path)
{
    // u8string yields UTF-8 on every system; its bytes are copied unchanged into a std::string.
    const std::u8string u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

}  // namespace platform
