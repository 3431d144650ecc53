/*
 * Fills RegcodeTable, which maps registration codes to indexed titles. It takes codes first from
 * the atc ids of the scanned liveries and then from the offline regcode files. For in-line codes
 * the first title keeps each code, and any clash goes to a file. Offline entries replace existing
 * mappings, each replacement is noted in RegcodeReportLines, and entries marked special also go to
 * SpecialTitles and SpecialTitleSet. The livery index must already be built, because titles are
 * resolved through lf_indexedTitle; entries whose title is not indexed are skipped.
 */
#include "liveries/regcode_merge.h"

#include <filesystem>
#include <gsl/util>

#include "core/app_services.h"
#include "core/fmt.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/utils.h"
#include "liveries/data_crypto.h"
#include "liveries/livery.h"
#include "liveries/livery_index.h"

void lf_checkInlineRegcodes()
{
    std::vector<std::string> clashes;
    for (const Livery& livery : ScannedLiveries) {
        if (livery.atcId.empty()) continue;
        // The table stores the index's own string, so the view outlives the scanned list.
        const std::string_view title = lf_indexedTitle(livery.title);
        if (title.empty()) {
            clashes.push_back(vr::format("==> [{:3} {:4}] {} '{}' not available, system error, should not happen?",
                                         livery.airline, livery.model, livery.atcId, livery.title));
            continue;
        }
        // A repeat with the same title is accepted silently; only a different title is reported.
        const auto [it, added] = RegcodeTable.try_emplace(livery.atcId, title);
        if (!added && it->second != title)
            clashes.push_back(vr::format("{} '{}' => already in use by '{}'", livery.atcId, title, it->second));
    }
    if (clashes.empty()) return;
    std::filesystem::create_directories(outputErrorsFolder);
    gf_writeLines(clashes, inlineRegcodesPath);
    logLine("{} in-line regcode clashes, see '{}'", clashes.size(), inlineRegcodesPath.string());
}

void lf_mergeRegcodes(std::vector<RegcodeEntry> entries)
{
    std::uint64_t added = 0;
    std::uint64_t replaced = 0;
    std::uint64_t special = 0;
    for (const RegcodeEntry& entry : entries) {
        const std::string_view title = lf_indexedTitle(entry.title);
        // Entries for liveries that are not installed are skipped without a report line.
        if (title.empty()) continue;
        for (const std::string& regcode : entry.regcodes) {
            const auto [it, inserted] = RegcodeTable.try_emplace(regcode, title);
            if (inserted) {
                ++added;
            } else if (it->second != title) {
                RegcodeReportLines.push_back(
                    vr::format("   regcode {} for '{}', instead of the same for '{}'", regcode, title, it->second));
                it->second = title;
                ++replaced;
            }
        }
        // Counted once per entry, whatever number of regcodes it has.
        if (entry.special) {
            SpecialTitles.push_back(title);
            SpecialTitleSet.insert(title);
            ++special;
        }
    }
    std::string line = vr::format("{} new regcode{} added", added, gf_pluralSuffix(added));
    if (replaced > 0) line += vr::format(", {} regcode{} replaced", replaced, gf_pluralSuffix(replaced));
    if (special > 0) line += vr::format(", {} regcode{} defined as special", special, gf_pluralSuffix(special));
    RegcodeReportLines.push_back(std::move(line));
}

void lf_processAigRegcodeFile()
{
    RegcodeReportLines.push_back(vr::format("Processing file {}", aigRegcodesXmlPath.string()));
    std::vector<RegcodeEntry> entries;
    if (!lf_readAigRegcodesXml(entries))
        RegcodeReportLines.push_back(vr::format("There were errors processing the AIG-regcode file '{}', see Log.txt",
                                                aigRegcodesXmlPath.string()));
    lf_mergeRegcodes(std::move(entries));
}

void lf_processMyRegcodeFiles()
{
    // A folder with no files adds nothing to the report.
    if (gf_listFolder(myRegcodesFolder) < 1) return;
    RegcodeReportLines.push_back(vr::format("Processing files in {}", myRegcodesFolder.string()));
    std::vector<RegcodeEntry> entries;
    // Entries read before an error are still merged.
    if (!lf_readRegcodeFiles(myRegcodesFolder, entries))
        showMessage(vr::format("There were errors processing the regcode files in folder '{}', see Log.txt",
                               myRegcodesFolder.string()),
                    true);
    lf_mergeRegcodes(std::move(entries));
}

void lf_processOfflineRegcodes()
{
    RegcodeReportLines.clear();
    try {
        // Without a readable AIG file the user's own files still count.
        if (gf_streamDecrypt(aigRegcodesEncPath, aigRegcodesXmlPath)) {
            // The decrypted plain file is removed when the scope ends, even if processing throws.
            const auto removePlain = gsl::finally([] { gf_removeFile(aigRegcodesXmlPath); });
            lf_processAigRegcodeFile();
        }
        lf_processMyRegcodeFiles();
        // The old report is removed first, so no stale report stays behind when there is nothing
        // to write.
        std::filesystem::remove(offlineRegcodesPath);
        if (RegcodeReportLines.empty()) return;
        std::filesystem::create_directories(outputInfoFolder);
        gf_writeLines(RegcodeReportLines, offlineRegcodesPath);
        logLine("Offline regcode files processed, results can be found in '{}'",
                           offlineRegcodesPath.string());
        if (!SpecialTitles.empty()) logLine("{} special liveries", SpecialTitles.size());
    } catch (const std::exception& e) {
        logLineMarked("exception: {}", e.what());
    }
}
