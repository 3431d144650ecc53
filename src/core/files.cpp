/*
 * File helpers used across the program. They cover two-generation backups, atomic saves that write
 * a ".tmp" file and rename it over the target, and sorted folder listings. They also read text
 * files into lines with CRLF handled, write text and lines, and pull the text between "<Path>"
 * tags. The atomic writers share lf_tmpPath and lf_replaceWith, so every failed write leaves the
 * target as it was and removes the temporary file.
 */
#include "core/files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include <pugixml.hpp>

#include "core/errors.h"
#include "core/fmt.h"
#include "core/log.h"
#include "platform/directory.h"
#include "platform/file_copy.h"
#include "platform/fs_path.h"

namespace fs = std::filesystem;

// Keeps two older copies. For example, for traffic.xml, traffic0.xml is first copied to
// traffic00.xml and then traffic.xml to traffic0.xml. This order stops the older copy being
// overwritten before it is saved. A file without an extension gets no backup.
void gf_backupFile(const fs::path& path)
{
    // Only the file name's own extension counts: a dot in a folder name must not
    // send the backup into a folder that does not exist.
    const fs::path extension = path.filename().extension();
    if (extension.empty()) return;
    const fs::path stem = path.filename().stem();
    fs::path first = path;
    first.replace_filename(stem.string() + "0" + extension.string());
    fs::path second = path;
    second.replace_filename(stem.string() + "00" + extension.string());

    if (fs::exists(first)) platform::copyFileReplacing(first, second);
    if (fs::exists(path)) platform::copyFileReplacing(path, first);
}

namespace {

// Renames the written temporary file over the target; false (and the
// temporary file removed) when the writing or the renaming failed.
bool lf_replaceWith(const fs::path& tmp, const fs::path& path, bool written)
{
    std::error_code ec;
    // The rename is tried only when the write succeeded; either failure removes the temporary file
    // and returns false.
    if (written) fs::rename(tmp, path, ec);
    if (!written || ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

fs::path lf_tmpPath(const fs::path& path)
{
    fs::path tmp = path;
    // The suffix is added to the whole name, so a.xml becomes a.xml.tmp next to it.
    tmp += ".tmp";
    return tmp;
}

}  // namespace

bool gf_saveXmlAtomically(const pugi::xml_document& doc, const fs::path& path)
{
    const fs::path tmp = lf_tmpPath(path);
    return lf_replaceWith(tmp, path, doc.save_file(tmp.c_str()));
}

bool gf_writeTextFile(std::string_view text, const fs::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The stream state after flush covers a failed open as well as a failed write.
    return static_cast<bool>(out.flush());
}

bool gf_writeTextAtomically(std::string_view text, const fs::path& path)
{
    const fs::path tmp = lf_tmpPath(path);
    return lf_replaceWith(tmp, path, gf_writeTextFile(text, tmp));
}

bool gf_saveXml(const pugi::xml_document& doc, const fs::path& path)
{
    const bool saved = gf_saveXmlAtomically(doc, path);
    const std::string text = platform::pathText(path);
    logLine(saved ? vr::format("'{}' saved", text) : vr::format("could not save to '{}'", text));
    return saved;
}

void gf_cleanFolder(const fs::path& path)
{
    logLine("Cleaning folder: {}", path.string());
    try {
        if (!fs::is_directory(path)) return;
        // Collect first, then remove: removing while iterating is allowed but
        // behaves differently between platforms. Sorted, so a failure stops at
        // the same place everywhere.
        for (const auto& entry : platform::listDirectorySorted(path)) fs::remove(entry.path());
    } catch (const fs::filesystem_error& e) {
        // Every failure while cleaning becomes a UserErrorException with code 5, carrying the
        // filesystem message.
        throw qxv::UserErrorException(5, vr::format("Filesystem error: {}", e.what()));
    } catch (const std::exception& e) {
        throw qxv::UserErrorException(5, e.what());
    }
}

std::int64_t gf_listFolder(const fs::path& path)
{
    if (!fs::exists(path)) return 0;
    std::int64_t count = 0;
    // Counts every entry, folders included, without descending into them; a missing folder counts
    // 0.
    for (auto it = fs::directory_iterator(path); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

std::vector<std::string> gf_listXmlFiles(const fs::path& path)
{
    std::vector<std::string> names;
    names.reserve(512);
    if (!fs::exists(path)) return names;
    for (const auto& entry : platform::listDirectorySorted(path)) {
        if (!entry.is_regular_file()) continue;
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The extension is compared in upper case, so .xml and .Xml both match; names are returned
        // without the extension, in sorted order.
        if (extension == ".XML") names.push_back(entry.path().stem().string());
    }
    return names;
}

const std::vector<std::string>& TextFile::gf_readTextFile(std::size_t reserveCount)
{
    lines.clear();
    // Binary, and the CR of a CRLF removed here, so every platform reads alike.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty list, indistinguishable from an empty file.
    if (!in.is_open()) return lines;
    lines.reserve(reserveCount);
    std::string line;
    while (std::getline(in, line)) {
        if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> gf_readTextFile(const fs::path& path)
{
    TextFile file{path, {}};
    file.gf_readTextFile();
    return std::move(file.lines);
}

bool gf_writeStringToFile(const std::string& text, const fs::path& path, bool withNewline)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    out << text;
    // With withNewline the line ends with a newline and is flushed; true means only that the file
    // was opened.
    if (withNewline) out << '\n' << std::flush;
    return true;
}

bool gf_writeLines(const std::vector<std::string>& lines, const fs::path& path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    // True once the file is opened; write errors after that are not reported.
    for (const auto& line : lines) out << line << '\n';  // one write for the stream's buffer, not one a line
    return true;
}

std::string gf_extractPath(const std::string& text)
{
    static constexpr std::string_view open = "<Path>";
    static constexpr std::string_view close = "</Path>";
    const auto start = text.find(open);
    const auto end = text.find(close);
    // Uses the first "<Path>" and the first "</Path>"; a missing tag, or a close tag before the
    // open one ends, gives an empty string. For example, "<Path>abc</Path>" gives "abc".
    if (start == std::string::npos || end == std::string::npos || end < start + open.size()) return {};
    return text.substr(start + open.size(), end - start - open.size());
}
