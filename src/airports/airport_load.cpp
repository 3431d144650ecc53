/*
 * Loads the park airport's stand file, local or downloaded, merges any learned file into it,
 * numbers the stands and finds which ones overlap, then hands them to replaceStands. The header
 * values read go to the status panel, the traffic reader and the park airport's elevation. Other
 * functions read a destination airport's stand file only to find its stand nearest a position, and
 * download an archived file to judge whether it suits offline learning. gf_readApf and
 * gf_readDestApfForClosestStand never throw: failures come back as an error text or as the
 * distance 100.
 */
#include "airports/airport_load.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "airports/c_numbers.h"
#include "airports/fake_registrations.h"
#include "airports/stand_file.h"
#include "core/app_services.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/paths.h"
#include "platform/fs_path.h"
#include "traffic_service/traffic_reader.h"

// Allocated with new and never destroyed; rtTrafficWeek copies the week of the last park airport
// file loaded.
std::atomic<bool>& airportFileLoaded = *new std::atomic<bool>(false);
std::atomic<std::int32_t>& rtTrafficWeek = *new std::atomic<std::int32_t>(0);

namespace {

constexpr const char* kReadApf = "gf_readApf";

std::filesystem::path lf_local(const std::string& reference) { return platform::toFsPath(reference); }

// References starting with "airports" are files on disk; any other reference is a path under the
// download folder URL.
bool lf_isLocal(const std::string& reference) { return reference.rfind("airports", 0) == 0; }

// The ICAO code of a reference: its file name without the extension.
std::string lf_icaoOf(const std::string& reference)
{
    // For example, a reference ending in "EHAM.xml" gives "EHAM".
    return platform::toFsPath(reference).stem().string();
}

// Without a learned file the parking percentage is fixed at 30 and its control disabled;
// gf_readApf enables it again when a learned file is read.
void lf_noLearnedFile()
{
    parking_percentage.set(30);
    parking_percentage.enable(false);
    showIntParameterText(parking_percentage);
    logLine("{:24}: {}", parking_percentage.name(), parking_percentage.get());
}

}  // namespace

std::filesystem::path parkAirportCopyPath() { return airportsFolder / "park_airport.xml"; }

// Returns an empty string on success, otherwise the message; callers test for empty.
std::string lf_downloadFile(const std::string& reference, const std::filesystem::path& target)
{
    const std::string url = downloadFolderUrl() + reference;
    if (downloadToFile(url, target, true)) return {};
    return vr::format("failed to download: '{}'", url);
}

// Both negative means neither factor was given (the readers default to -1), which shows two
// blanks. A real factor below 45 shows both, e.g. 30 and 12 give "30/12"; from 45 up only the real
// one shows, e.g. 60 gives "60".
std::string formatQualityPair(std::int32_t qfReal, std::int32_t qfSoft)
{
    if (qfReal < 0 && qfSoft < 0) return "  ";
    if (qfReal < 45) return vr::format("{:2}/{:2}", qfReal, qfSoft);
    return vr::format("{:2}", qfReal);
}

// Returns an error text when readStandFileMeta refuses the document. A missing altitude throws,
// which gf_readApf turns into its error text; the other parameters fall back to defaults.
std::string lf_readApfDocument(const pugi::xml_document& doc, const std::string& reference, AirportHeader& header,
                               std::vector<Stand>& stands)
{
    if (!readStandFileMeta(doc)) {
        std::string text = vr::format("{}: refused to load (copyright)", reference);
        logLine(text);
        return text;
    }
    header.rtTrafficWeek = lf_getApfParameterInt(doc, "RT_traffic_week").value_or(0);
    header.publisher = lf_getApfParameterString(doc, "publisher").value_or("");
    const std::optional<std::int32_t> altitude = lf_getApfParameterInt(doc, "altitude");
    if (!altitude) throw std::runtime_error(std::string("Parameter ") + "altitude" + " not found");
    header.altitude = *altitude;
    header.airportName = lf_getApfParameterString(doc, "airport_name").value_or("");

    readAllParkpos(doc.child("parkpositions"), 1, stands);
    header.qf = {lf_getApfParameterInt(doc, "Qf_real").value_or(-1), lf_getApfParameterInt(doc, "Qf_soft").value_or(-1)};
    return {};
}

// Gives the stands 1-based sids in vector order. Stands a and b conflict when their distance times
// 1.1 is below the sum of their radii; each stand lists the sids of its own conflicts in ascending
// order.
void lf_numberAndFindConflicts(std::vector<Stand>& stands)
{
    const std::size_t n = stands.size();
    double largest = 0.0;
    // A NaN latitude would break the ordering that std::sort requires, so non-finite data takes
    // the every-pair path.
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        Stand& s = stands[i];
        s.sid = static_cast<std::uint32_t>(i + 1);
        s.conflictingStands.clear();
        largest = std::max(largest, s.radius);
        finite = finite && std::isfinite(s.latitude) && std::isfinite(s.longitude) && std::isfinite(s.radius);
    }
    // Comparing sids skips the stand itself.
    auto test = [&](Stand& a, const Stand& b) {
        if (a.sid != b.sid &&
            distanceNm({a.latitude, a.longitude}, {b.latitude, b.longitude}) * 1.1 < a.radius + b.radius)
            a.conflictingStands.push_back(b.sid);
    };
    if (!finite) {  // no order to rely on: every pair
        for (Stand& a : stands)
            for (const Stand& b : stands) test(a, b);
    } else {
        // A great-circle distance is never shorter than the latitude difference (one
        // nm per arc minute): sorted by latitude, only neighbours within the largest
        // possible radius sum can overlap; the exact test decides as for every pair.
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return stands[a].latitude < stands[b].latitude; });
        for (std::size_t oi = 0; oi < n; ++oi) {
            Stand& a = stands[order[oi]];
            // The widest radius sum this stand can have with any other stand, widened slightly so
            // that rounding never drops a pair the exact test accepts. Example: radius 0.05 nm
            // with largest 0.08 gives reach 0.13 nm, so the scan ends about 0.13 / 66 ≈ 0.002
            // degrees of latitude away.
            const double reach = (a.radius + largest) * (1.0 + 1e-9) + 1e-12;
            // Scans upward in latitude; since the order is sorted, the first stand beyond reach
            // ends the scan.
            for (std::size_t oj = oi + 1;
                 oj < n && (stands[order[oj]].latitude - a.latitude) * 60.0 * 1.1 <= reach; ++oj)
                test(a, stands[order[oj]]);
            // Scans downward; the oj-- > 0 test reaches index 0 without wrapping the unsigned
            // index.
            for (std::size_t oj = oi; oj-- > 0 && (a.latitude - stands[order[oj]].latitude) * 60.0 * 1.1 <= reach;)
                test(a, stands[order[oj]]);
            // Neighbours arrive in latitude order, so the list is sorted to give the same sid
            // order as the every-pair path.
            std::sort(a.conflictingStands.begin(), a.conflictingStands.end());
        }
    }
    for (Stand& s : stands) s.conflictingStands.shrink_to_fit();
}

// Returns an empty string when the airport is loaded, otherwise an error text.
std::string gf_readApf(const std::string& reference, AirportHeader& header)
{
    try {
        if (reference.empty()) return vr::format("{}: xml is empty", kReadApf);
        const ParkAirportInfo park = currentParkAirport();
        if (park.code.empty()) return vr::format("{}: no park airport set", kReadApf);

        std::filesystem::path path;
        if (lf_isLocal(reference)) {
            path = lf_local(reference);
        } else {
            // A remote file is downloaded to a fixed copy that is kept after loading.
            path = parkAirportCopyPath();
            if (std::string error = lf_downloadFile(reference, path); !error.empty()) return error;
        }
        // Cleared before each load and checked after the learned file is read.
        handmadeMark = false;
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str()))
            return vr::format("{}: could not load file: {}", reference, platform::pathText(path));

        // Read into local values, so any failure leaves header and the current stands as they
        // were.
        AirportHeader read;
        std::vector<Stand> loaded;
        if (std::string error = lf_readApfDocument(doc, reference, read, loaded); !error.empty()) return error;
        // The document is freed before the learned file is read.
        doc.reset();

        std::filesystem::path learned = learnedFilePath(reference, read.publisher);
        std::error_code ec;
        if (!learned.empty() && !std::filesystem::exists(learned, ec)) {
            // Earlier versions saved by the publisher alone; the next save moves it.
            const std::filesystem::path earlier = learnedFolderOf(read.publisher) / airportFileName(lf_icaoOf(reference));
            if (std::filesystem::exists(earlier, ec)) learned = earlier;
        }
        if (learned.empty() || !std::filesystem::exists(learned, ec)) {
            lf_noLearnedFile();
        } else {
            lf_readLearned(learned, read, loaded);
            // The quality factors are recomputed from the merged stands and replace those read
            // from the file.
            read.qf = computeQualityFactors(loaded);
            parking_percentage.enable(true);
            if (handmadeMark) logLine("A handmade airport file overruled the archived file!");
            if (PARK_FAKE.get()) lf_makeFakeRegistrations(lf_icaoOf(reference), loaded);
        }

        // Runs after every merge, so sids and conflicts match the final stand vector.
        lf_numberAndFindConflicts(loaded);
        const auto count = static_cast<std::int32_t>(loaded.size());
        replaceStands(std::move(loaded));
        header = std::move(read);
        rtTrafficWeek = header.rtTrafficWeek;

        const std::string quality = formatQualityPair(header.qf.first, header.qf.second);
        // The learned path is built from pieces written with either separator:
        // shown with the system's own throughout.
        logLine("Airport file read from '{}' for {}",
                           handmadeMark ? platform::pathText(std::filesystem::path(learned).make_preferred())
                                        : reference,
                           header.airportName);
        logLineIndented("{:24}: {}", "publisher", header.publisher);
        logLineIndented("{:24}: {} ft", "altitude", header.altitude);
        logLineIndented("{:24}: {}", "num_parkpos", count);
        logLineIndented("{:24}: {}", "quality factor", quality);
        logLineIndented("{:24}: {}", "RT traffic week", rtTrafficWeek.load());

        StatusPanel& panel = statusPanel();
        panel.standCount = count;
        panel.airportPublisher.set(header.publisher);
        panel.airportHandmade = handmadeMark.load();
        panel.airportQuality.set(quality);
        panel.weekNumber = header.rtTrafficWeek;
        repaintStatusPanel();
        // Set only after the stands and the panel are updated.
        airportFileLoaded.exchange(true);
        FLUSH_STATIC.enable();
        setCurrentParkAirportElevation(header.altitude);
        trafficReader().setReferenceElevation(static_cast<double>(header.altitude));
        return {};
    } catch (const std::exception& e) {
        return vr::format("{}: {}", kReadApf, e.what());
    }
}

// Returns the distance in nm from position to the nearest stand, filling standName with that
// stand's id. It returns 100 when there is no archived file, the download or load fails, the file
// has no stands, or an exception occurs.
double gf_readDestApfForClosestStand(const std::string& icao, const LatLon& position, std::string& standName)
{
    std::filesystem::path downloaded;
    try {
        const std::string reference = locateArchivedAirport(icao);
        if (reference.empty()) return 100.0;
        std::filesystem::path path;
        if (lf_isLocal(reference)) {
            path = lf_local(reference);
        } else {
            // The download goes to a fixed file that is removed once loaded, whether or not it
            // parsed.
            path = airportsFolder / "airport.xml";
            if (!lf_downloadFile(reference, path).empty()) return 100.0;
            downloaded = path;
        }
        pugi::xml_document doc;
        const bool loaded = bool(doc.load_file(path.c_str()));
        if (!downloaded.empty()) std::filesystem::remove(downloaded);  // throws "remove" on failure
        // Cleared so that the catch block does not try to remove the file a second time.
        downloaded.clear();
        if (!loaded) return 100.0;
        double best = 100.0;
        bool found = false;
        for (pugi::xml_node pos = doc.child("parkpositions").child("parkpos"); pos; pos = pos.next_sibling("parkpos")) {
            // A missing or unreadable coordinate counts as 0.
            const double d = distanceNm(position, {leadingDoubleOrZero(pos.attribute("latitude").as_string()),
                                                   leadingDoubleOrZero(pos.attribute("longitude").as_string())});
            // The first stand is always taken, even beyond 100 nm; on equal distances the earlier
            // stand stays.
            if (!found || d < best) {
                best = d;
                standName = pos.attribute("id").as_string();
                found = true;
            }
        }
        return found ? best : 100.0;
    } catch (const std::exception& e) {
        logLineMarked("{}: {}", "gf_readDestApfForClosestStand", e.what());
        if (!downloaded.empty()) {
            std::error_code ec;
            std::filesystem::remove(downloaded, ec);
        }
        return 100.0;
    }
}

// An airport suits offline learning when its archived file gives Qf_real or Qf_soft as 0 or more,
// and RT_traffic_week is at least 27. For example, Qf_real -1, Qf_soft 10 and week 30 are
// suitable, while week 26 is not.
bool lf_checkArchivedForOfflineLearning(const std::string& icao)
{
    if (!isPlainAirportCode(icao)) {
        logLineMarked("{} not suitable for offline learning: not an airport code", icao);
        return false;
    }
    // A name of our own in the working folder: a user's "<ICAO>.xml" stays.
    const std::filesystem::path probe = std::filesystem::path(".vrmt_offline_" + icao + ".xml");
    const std::string url = downloadFolderUrl() + archivedReference(icao);
    bool suitable = false;
    if (const DownloadResult got = downloadFile(url, probe, true); got != DownloadResult::done) {
        // The site's "not archived" is an answer, not a fault: only a download
        // that could not be made is marked.
        const std::string text = vr::format("Failed to download {}", url);
        if (got == DownloadResult::notOnSite)
            logLine(text);
        else
            logLineMarked(text);
    } else {
        pugi::xml_document doc;
        if (!doc.load_file(probe.c_str())) {
            logLineMarked("Failed to load {}", url);
        } else {
            auto present = [&](const char* name) {
                const std::optional<std::int32_t> v = lf_getApfParameterInt(doc, name);
                return v && *v >= 0;
            };
            const std::optional<std::int32_t> week = lf_getApfParameterInt(doc, "RT_traffic_week");
            suitable = (present("Qf_real") || present("Qf_soft")) && week && *week >= 27;
        }
    }
    // The probe file is removed on every path, and a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    if (!suitable) logLine("{} not suitable for offline learning", icao);
    return suitable;
}
