/*
 * Gathers the "don't use" titles, meaning livery titles listed with no registration codes. They
 * come from an encrypted XML file, which is decrypted to a plain file that exists only while it is
 * read, and from the .txt files in a regcodes folder. Each source is parsed into RegcodeEntry
 * values of title, regcodes and special flag. Only the entries with empty regcodes reach
 * DontUseTitles. A source that reports errors adds a line to RegcodeReportLines, but the entries
 * it did read are still used.
 */
#include "liveries/regcodes.h"

#include <exception>
#include <list>

#include <pugixml.hpp>

#include "core/files.h"
#include "core/fmt.h"
#include "core/outside_text.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_input.h"
#include "core/utils.h"
#include "liveries/data_crypto.h"
#include "liveries/dbase.h"
#include "platform/directory.h"
#include "platform/fs_path.h"

// Rebuilt from scratch by lf_readDontUseTitles, which clears it first; the file's titles come
// before the folder's.
std::vector<std::string> DontUseTitles;
// Messages for the user about sources that had errors; the details go to the log.
std::vector<std::string> RegcodeReportLines;

namespace {

// Inclusive bounds for a regcode's size in bytes: 3 to 12 characters pass, "AB" does not.
constexpr std::size_t minRegcodeLength = 3;
constexpr std::size_t maxRegcodeLength = 12;

const char* lf_liveries(std::size_t n) { return n == 1 ? "livery" : "liveries"; }

bool lf_goodLength(const std::string& regcode)
{
    return regcode.size() >= minRegcodeLength && regcode.size() <= maxRegcodeLength;
}

// Appends the titles of the entries without regcodes; how many.
std::size_t lf_addDontUseTitles(const std::vector<RegcodeEntry>& entries)
{
    // Only entries whose regcode list is empty count; titles are appended, so a title seen in both
    // sources appears twice.
    std::size_t added = 0;
    for (const RegcodeEntry& entry : entries)
        if (entry.regcodes.empty()) {
            DontUseTitles.push_back(entry.title);
            ++added;
        }
    return added;
}

bool lf_isTxtFile(const std::filesystem::directory_entry& entry)
{
    std::error_code ec;
    // The error_code form keeps a file that cannot be queried from throwing; it is just skipped.
    // The comparison of the extension with ".TXT" is done by gf_toUpper.
    return entry.is_regular_file(ec) && gf_toUpper(".TXT", entry.path().extension().string());
}

}  // namespace

bool lf_readAigRegcodesDocument(const pugi::xml_document& doc, const std::filesystem::path& path,
                                std::vector<RegcodeEntry>& entries)
{
    // Stays true unless a title repeats the one just before it; the other liveries are still
    // added.
    bool result = true;
    std::size_t count = 0;
    std::string previous;
    // Each <livery> child of <AIG-regcodes>; a document without that root yields no entries and
    // still returns true.
    for (const pugi::xml_node livery : doc.child("AIG-regcodes").children("livery")) {
        std::string title = getAttribute(livery, "title");
        // A livery without a title is dropped silently.
        if (title.empty()) continue;
        // Only neighbours are compared: titles A, A are rejected, but A, B, A gives two entries
        // titled A.
        if (title == previous) {
            logLineMarked("SAME AS PREVIOUS title '{}'", vr::outside(title));
            result = false;
            continue;
        }
        previous = title;
        // The reg attribute is split into words; a livery without it gets no regcodes and so
        // becomes a don't-use title.
        const std::list<std::string> regcodes = gf_splitString(getAttribute(livery, "reg"));
        entries.push_back({std::move(title), {regcodes.begin(), regcodes.end()},
                           gf_isTrueText(getAttribute(livery, "special"))});
        ++count;
    }
    logLine("{} {} read from {}", count, lf_liveries(count), platform::pathText(path));
    return result;
}

// An empty string means the encrypted file decrypts and has at least one <livery> under
// <AIG-regcodes>; otherwise the text says what is wrong.
std::string aigRegcodesFileProblem(const std::filesystem::path& enc)
{
    pugi::xml_document doc;
    std::string problem = gf_loadDataDocument(enc, doc);
    if (!problem.empty()) return problem;
    if (!doc.child("AIG-regcodes").child("livery")) return "no <livery> in an <AIG-regcodes> section";
    return {};
}

bool lf_readAigRegcodesXml(std::vector<RegcodeEntry>& entries, const std::filesystem::path& path)
{
    pugi::xml_document doc;
    // A file that cannot be loaded adds nothing to entries.
    if (!doc.load_file(path.c_str())) {
        logLineMarked("Failed to load {}", platform::pathText(path));
        return false;
    }
    return lf_readAigRegcodesDocument(doc, path, entries);
}

bool lf_readAigRegcodesXml(std::vector<RegcodeEntry>& entries) { return lf_readAigRegcodesXml(entries, aigRegcodesXmlPath); }

bool lf_readRegcodeLine(const std::string& line, const std::filesystem::path& file, std::vector<RegcodeEntry>& entries)
{
    // Takes one line of the form title;regs;flag. Lines that are only dropped return true; a false
    // means something was logged.
    if (line.empty()) return true;
    std::vector<std::string> fields = gf_tokenize(line, ';');
    // A title alone, with no ';', is kept with no regcodes, which makes it a don't-use title.
    if (fields.size() == 1) {
        if (!fields[0].empty()) entries.push_back({std::move(fields[0]), {}, false});
        return true;
    }
    if (fields.size() > 3) {
        logLineMarked("{}: wrong format '{}'", platform::pathText(file), vr::outside(line));
        return false;
    }
    const std::list<std::string> words = gf_splitString(fields[1]);
    // A regs field with no words adds nothing, not even the title.
    if (words.empty()) return true;
    // A single regcode must have a good length; when it does, the entry is always marked special,
    // whatever the third field holds.
    if (words.size() == 1) {
        if (!lf_goodLength(words.front())) {
            logLineMarked(
                vr::format("wrong regcode length '{}' in {}", vr::outside(words.front()), platform::pathText(file)));
            return false;
        }
        entries.push_back({std::move(fields[0]), {words.front()}, true});
        return true;
    }
    // With several regcodes, bad ones are logged and dropped and the rest are kept. "T;AB XYZ"
    // keeps {XYZ} and returns false.
    bool result = true;
    std::vector<std::string> kept;
    for (const std::string& word : words) {
        if (lf_goodLength(word)) {
            kept.push_back(word);
            continue;
        }
        logLineMarked("wrong regcode length '{}' in {}", vr::outside(word), platform::pathText(file));
        result = false;
    }
    // Every word was the wrong length, so no entry is added; the result is already false.
    if (kept.empty()) {
        logLineMarked("{} ; regs empty?", platform::pathText(file));
        return result;
    }
    // Only a third field of exactly "#" marks the entry special: "T;ABC DEF;#" gives {ABC, DEF}
    // and special.
    const bool special = fields.size() == 3 && fields[2] == "#";
    entries.push_back({std::move(fields[0]), std::move(kept), special});
    return result;
}

bool lf_readRegcodeFiles(const std::filesystem::path& folder, std::vector<RegcodeEntry>& entries)
{
    bool result = true;
    const std::size_t before = entries.size();
    try {
        // The sorted listing fixes the order in which files, and so titles, are added.
        for (const std::filesystem::directory_entry& entry : platform::listDirectorySorted(folder)) {
            if (!lf_isTxtFile(entry)) continue;
            logLine("Processing regcodes file '{}'", platform::pathText(entry.path()));
            std::vector<std::string> lines;
            // An unreadable file is logged and skipped; the other files are still read.
            if (!gf_readTextFileLines(entry.path(), lines)) {
                logLineMarked("Error reading regcode files in {}, what: {} cannot be read",
                                         platform::pathText(folder), platform::pathText(entry.path()));
                result = false;
                continue;
            }
            for (const std::string& line : lines)
                if (!lf_readRegcodeLine(line, entry.path(), entries)) result = false;
        }
    } catch (const std::exception& e) {
        logLineMarked("Error reading regcode files in {}, what: {}", platform::pathText(folder), e.what());
        result = false;
    }
    // Only the entries added by this call are counted, since entries may already hold some.
    const std::size_t count = entries.size() - before;
    logLine("{} {}", count, lf_liveries(count));
    return result;
}

void lf_readDontUseTitleFile()
{
    std::vector<RegcodeEntry> entries;
    if (!lf_readAigRegcodesXml(entries))
        RegcodeReportLines.push_back(vr::format("There were errors in processing the file '{}', see the Log.txt",
                                                platform::pathText(aigRegcodesXmlPath)));
    // Runs even after errors, so titles read before a fault are kept.
    const std::size_t added = lf_addDontUseTitles(entries);
    logLine("{} don't use title{} read", added, gf_pluralS(static_cast<std::int64_t>(added)));
}

void lf_readDontUseTitleFolder()
{
    std::vector<RegcodeEntry> entries;
    if (!lf_readRegcodeFiles(myRegcodesFolder, entries))
        RegcodeReportLines.push_back(
            vr::format("There were errors in processing the regcode files in folder '{}', see the Log.txt",
                       platform::pathText(myRegcodesFolder)));
    const std::size_t added = lf_addDontUseTitles(entries);
    logLine("{} don't use title{} read from files in {}", added,
                       gf_pluralS(static_cast<std::int64_t>(added)), platform::pathText(myRegcodesFolder));
}

void lf_readDontUseTitles()
{
    // Titles from earlier runs are dropped, so each call rebuilds the list.
    DontUseTitles.clear();
    try {
        {
            const RemoveFileOnExit removePlain(aigRegcodesXmlPath);
            // When decryption fails the XML is not read and no report line is added.
            if (gf_streamDecrypt(aigRegcodesEncPath, aigRegcodesXmlPath)) lf_readDontUseTitleFile();
        }
        // The folder is read only when listing it counts at least one entry.
        if (gf_listFolder(myRegcodesFolder) > 0) lf_readDontUseTitleFolder();
    } catch (const std::exception& e) {
        logLineMarked("exception: {}", e.what());
    }
}
