/*
 * Finds liveries in folders, writes what it finds to the scanned-liveries file, then reads that
 * file back and builds the lookup tables that matching uses: the livery index, the airline/model
 * and model indexes, the registration codes and the similar models. gf_initLiveries is the entry
 * point. If no scan is asked for and the tables are already built or the file can be read, it only
 * processes. Otherwise it collects the folders, scans them, turns the scan switch off and then
 * processes. ScannedLiveries is the shared list that a scan or a read fills; it is emptied after
 * writing and after processing. LiveriesInitialised marks the tables as built, and a rescan
 * request clears both the flag and the tables.
 */
#include "liveries/livery_init.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "core/app_services.h"
#include "core/errors.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/startup_globals.h"
#include "core/utils.h"
#include "liveries/addon_discovery.h"
#include "liveries/dbase.h"
#include "liveries/folder_scan.h"
#include "liveries/livery_index.h"
#include "liveries/livery_match.h"
#include "liveries/regcode_merge.h"
#include "liveries/regcodes.h"
#include "liveries/similar_models.h"
#include "platform/fs_path.h"

// Set only after every processing step has finished, so a throw part-way leaves it false and the
// next start rebuilds from nothing; a rescan request clears it.
std::atomic<bool> LiveriesInitialised{false};

namespace {

// Set by requestLiveryRescan and consumed by the exchange at the next gf_initLiveries, which reads
// and clears it in one step.
std::atomic<bool> lf_rescanRequested{false};
// When set, replaces lf_searchLiveriesInFolder and gets the same folder number and path.
LiveryFolderSearch lf_folderSearch;

// Everything the processing builds, so it can be built again; the remembered
// titles point into the index and go with it.
void lf_forgetProcessedLiveries()
{
    gf_clearSimilarModels();
    TitleByAircraftId.clear();
    gf_clearLiveryIndexes();
}

bool lf_liveryBefore(const Livery& a, const Livery& b)
{
    // Lexicographic on airline, then model, then title, so entries that compare equal end up next
    // to each other for the unique pass after sorting.
    return std::tie(a.airline, a.model, a.title) < std::tie(b.airline, b.model, b.title);
}

}  // namespace

void setLiveryFolderSearch(LiveryFolderSearch search) { lf_folderSearch = std::move(search); }

void requestLiveryRescan() { lf_rescanRequested.store(true); }
bool liveryRescanRequested() { return lf_rescanRequested.load(); }
void clearLiveryRescanRequest() { lf_rescanRequested.store(false); }

void lf_sortLiveries(std::list<Livery>& liveries) { liveries.sort(lf_liveryBefore); }

void lf_prioritizeLiveries(std::list<Livery>& liveries)
{
    // The keys view strings inside the list's own elements; splicing moves nodes without copying,
    // so the views stay valid for the whole function.
    std::map<std::pair<std::string_view, std::string_view>, std::uint32_t> lowest;
    for (const Livery& l : liveries) {
        // The first livery of a pair inserts its folder number; later ones lower it to the
        // minimum.
        const auto [it, added] = lowest.try_emplace({l.airline, l.model}, l.folderNumber);
        if (!added) it->second = std::min(it->second, l.folderNumber);
    }
    std::list<Livery> kept;
    for (auto it = liveries.begin(); it != liveries.end();) {
        const auto next = std::next(it);
        // Example: airline X with model Y found in folders 2 and 3 gives a lowest of 2, so only
        // the folder 2 entries move to kept. next is saved first because after the splice the
        // iterator belongs to kept.
        if (it->folderNumber <= lowest.at({it->airline, it->model})) kept.splice(kept.end(), liveries, it);
        it = next;
    }
    liveries.swap(kept);
}

bool lf_scanLiveryFolders(const std::vector<std::filesystem::path>& folders)
{
    ScannedLiveries.clear();
    lf_removePreviousScanFiles();
    lf_readDontUseTitles();
    std::uint32_t number = 0;
    std::int64_t total = 0;
    for (const std::filesystem::path& folder : folders) {
        // Empty entries are skipped silently and take no folder number.
        if (folder.empty()) continue;
        const std::string text = platform::pathText(folder);
        if (!std::filesystem::exists(folder)) {
            logLine(text + " does not exist, skipped!");
            continue;
        }
        if (!std::filesystem::is_directory(folder)) {
            logLine(text + " is not a folder name, skipped!");
            continue;
        }
        // Counts only existing folders and caps at 10, so the tenth and every later folder all
        // share number 10. Lower numbers win when prioritizing.
        number = std::min<std::uint32_t>(number + 1, 10);
        // After a stop the loop still runs to the end but searches nothing more.
        if (anyStopFlag()) continue;
        const std::size_t before = ScannedLiveries.size();
        if (lf_folderSearch)
            lf_folderSearch(number, folder);
        else
            lf_searchLiveriesInFolder(number, folder);
        // The search functions only append to ScannedLiveries, so the size difference is this
        // folder's count.
        const auto added = static_cast<std::int64_t>(ScannedLiveries.size() - before);
        const std::string where = vr::format("found in {}", text);
        if (added < 1) {
            logLine("No liveries {}", where);
        } else {
            logLine("{} liverie{} {}", added, gf_pluralS(added), where);
            total += added;
        }
    }
    // A stop returns true so the caller does not report "no liveries"; nothing is written, and the
    // scan switch stays on.
    if (anyStopFlag()) {
        ScannedLiveries.clear();
        lf_resetScanLists();
        return true;
    }
    // False makes gf_initLiveries throw error 43 or 53.
    if (ScannedLiveries.empty()) {
        statusPanel().liveriesCount = 0;
        repaintStatusPanel();
        lf_resetScanLists();
        return false;
    }
    // folders.size() counts empty and skipped entries too, so the total can appear even when only
    // one folder was searched.
    if (folders.size() > 1) logLine("{} in total", total);
    // Order matters: database updates first, then the optional prioritizing, then sorting so that
    // unique can drop adjacent duplicates.
    lf_applyDbaseUpdates();
    if (LIG_PRIORITIZE.get()) lf_prioritizeLiveries(ScannedLiveries);
    lf_sortLiveries(ScannedLiveries);
    ScannedLiveries.unique(lf_liveryEquals);
    std::filesystem::create_directories(outputFolder);  // else the file could not be written
    lf_writeLiveriesScanned();
    // The list is emptied after writing; processing reads the file back instead of using it.
    ScannedLiveries.clear();
    lf_writeScanReport();
    lf_resetScanLists();
    clearMessage();
    return true;
}

void lf_readLiveriesScannedDocument(const pugi::xml_document& doc, const std::string& pathText)
{
    ScannedLiveries.clear();
    try {
        // Short-circuit: the date is read only if the author was read, and the version only if
        // both were.
        if (readMetaInfo(doc, &metaAuthor) && readMetaInfo(doc, &metaDate)) readMetaInfo(doc, &metaVersion);
        const pugi::xml_node liveries = doc.child("liveries");
        if (!liveries)
            throw qxv::UserErrorException(52, vr::format("{} does not contain a <liveries> section", pathText));
        // Each <liv> must have airl, type and title or error 999 is thrown; atcid and cargo are
        // optional.
        for (const pugi::xml_node liv : liveries.children("liv")) {
            for (const char* required : {"airl", "type", "title"})
                if (!liv.attribute(required))
                    throw qxv::UserErrorException(
                        999, vr::format("Missing required attribute '{}' in <{}>", required, liv.name()));
            // Folder number 0 because the file does not keep which folder a livery came from.
            ScannedLiveries.emplace_back(liv.attribute("airl").as_string(), liv.attribute("type").as_string(),
                                         liv.attribute("title").as_string(), liv.attribute("atcid").as_string(), 0,
                                         gf_isTrueText(liv.attribute("cargo").as_string()));
        }
        if (ScannedLiveries.empty()) throw qxv::UserErrorException(533, pathText + " does not contain liveries");
        lf_sortLiveries(ScannedLiveries);
        logLine("{} liveries read from {}", ScannedLiveries.size(), pathText);
    } catch (const pugi::xpath_exception& e) {
        const char* description = e.result().description();
        logLine(std::string_view(description && *description ? description : "No error"));
    }
}

void lf_readLiveriesScanned()
{
    const std::string pathText = platform::pathText(liveriesScannedPath);
    pugi::xml_document doc;
    // A file that exists but cannot be parsed also gives error 51.
    if (!doc.load_file(liveriesScannedPath.c_str()))
        throw qxv::UserErrorException(51, vr::format("File {} not found", pathText));
    lf_readLiveriesScannedDocument(doc, pathText);
}

void lf_processScannedLiveries()
{
    // The list just read or scanned is dropped, because the tables from the earlier start are
    // kept.
    if (LiveriesInitialised.load()) {
        logLine("Processing scanned liveries skipped; already done in previous start-up");
        ScannedLiveries.clear();
        return;
    }
    // A processing that failed half-way in an earlier run of this process left
    // part of the tables behind: start from nothing.
    lf_forgetProcessedLiveries();
    lf_readLiveriesScanned();
    statusPanel().liveriesCount = static_cast<std::int32_t>(ScannedLiveries.size());
    repaintStatusPanel();
    // Indexing must come first: the regcode steps resolve titles through the index. In-line codes
    // go in before the offline files, which then replace them on conflict.
    lf_indexScannedLiveries();
    lf_buildAirlineModelIndexes();
    lf_checkInlineRegcodes();
    lf_processOfflineRegcodes();
    logLine("{} registration codes", RegcodeTable.size());
    lf_buildModelIndexes();
    logLine("{} airlines, {} pax aircraft models and {} cargo aircraft models", LiveryIndex.size(),
                       ModelIndex[paxKind].size(), ModelIndex[cargoKind].size());
    gf_buildSimilarModels();
    for (const AcCategory c : {AcCategory::Light, AcCategory::Buzjets, AcCategory::Large, AcCategory::Heavy,
                               AcCategory::HighPerf, AcCategory::Rotorcraft})
        lf_summarizeCategory(c);
    LiveriesInitialised.store(true);
    repaintStatusPanel();
    ScannedLiveries.clear();
}

namespace {

// False (the file kept aside as ".bak", the user told) when LiveriesScanned.xml
// is there but cannot be read: cut, empty or garbage. A missing file is error
// 51 as before (the start-up has switched the scan on for it).
bool lf_liveriesScannedReadable()
{
    std::error_code ec;
    // An error while checking counts as missing, which leaves the report to the read that follows.
    if (!std::filesystem::exists(liveriesScannedPath, ec)) return true;  // error 51 says it
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(liveriesScannedPath.c_str());
    std::string problem;
    if (!result)
        problem = result.description();
    else if (!doc.child("liveries").child("liv"))
        problem = "no liveries in it";
    if (problem.empty()) return true;
    // Kept aside for a look, and scanned again as at a first start.
    std::filesystem::path aside = liveriesScannedPath;
    aside += ".bak";
    // A failed rename is ignored, and a scan follows either way.
    std::filesystem::rename(liveriesScannedPath, aside, ec);
    const std::string text = vr::format("File {} cannot be read ({}), liveries are scanned again",
                                        platform::pathText(liveriesScannedPath), problem);
    logLineMarked(text);
    showMessage(text, false);
    return false;
}

}  // namespace

void gf_initLiveries()
{
    if (lf_rescanRequested.exchange(false)) {
        LiveriesInitialised.store(false);
        lf_forgetProcessedLiveries();
    }
    // The readability check runs only when the tables are not built yet; an unreadable file falls
    // through to a scan.
    if (!SCAN_LIVERIES.get() && (LiveriesInitialised.load() || lf_liveriesScannedReadable()))
        return lf_processScannedLiveries();
    generatedFileSimulator.set("P3D");
    const bool automatic = LIG_AUTOMATIC.get();
    // Prioritizing is not applied to automatic scans, so the message mentions it only for manual
    // ones.
    const bool prioritized = LIG_PRIORITIZE.get() && !automatic;
    showMessage(vr::format("Scanning {} for liveries ...", prioritized ? "prioritized " : ""), false);
    logLine("\n++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                       automatic ? "automatic" : "manual");
    std::vector<std::filesystem::path> folders;
    folders.reserve(10);
    if (!automatic) {
        for (const StringParameter* option : lfolder) {
            const std::string text = option->get();
            // Blank folder parameters are left out; with none left, error 48 is thrown.
            if (!text.empty()) folders.push_back(platform::toFsPath(text));
        }
        if (folders.empty())
            throw qxv::UserErrorException(
                48, "Set lfolder parameter(-s) to your liveries first, see Manual 5.1 (or check Liveries automatic)");
    } else {
        // In automatic mode the folders come from the add-on and configuration files instead of
        // the parameters.
        lf_readP3DAddOnsAircraft(folders);
        lf_readP3DSimObjectsCfg(folders);
    }
    if (!lf_scanLiveryFolders(folders)) {
        if (automatic)
            throw qxv::UserErrorException(43, "Automatic scan has not found any liveries, switch off automatic and "
                                              "set lfolder parameter(-s), Manual 5.1");
        throw qxv::UserErrorException(53, "no liveries found");
    }
    // Returning before the switch is cleared keeps the scan on for the next start.
    if (anyStopFlag()) return;  // nothing was written; the next start scans again
    // Saved so the next start processes the written file without scanning.
    SCAN_LIVERIES.set(false);
    saveBoolParameter(&SCAN_LIVERIES);
    showCheckboxState(SCAN_LIVERIES);
    repaintStatusPanel();
    logLine("\n++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++\n");
    lf_processScannedLiveries();
}
