/*
 * Keeps the list of park airports, the reserved stand and the state that decides when static
 * parked aircraft are computed. The list is read from my_park_airports.txt plus files in the
 * third-party folder, held under a mutex and handed out only as copies, and changes to its head
 * are written back to the file under a second lock. updateStaticParking drives the flow: it
 * re-sorts the list by distance from the user aircraft, picks or checks the current park airport,
 * and calls startStaticParking, which loads the airport through lf_readParkedFile before
 * calculating. beginFirstStaticParking and finishFirstStaticParking let the first calculation wait
 * until parked traffic ahead is ready.
 */
#include "airports/park_airports.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <gsl/util>

#include "airports/airport_list.h"
#include "airports/airport_load.h"
#include "airports/learned_merge.h"
#include "airports/parking_renewal.h"
#include "airports/stand_file.h"
#include "airports/stand_learning.h"
#include "airports/static_parking.h"
#include "core/app_services.h"
#include "core/files.h"
#include "core/fmt.h"
#include "core/outside_text.h"
#include "core/log.h"
#include "core/log_repeats.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/time.h"
#include "core/utils.h"
#include "engine/ghosts.h"
#include "engine/live_parking.h"
#include "engine/stand.h"
#include "engine/stand_search.h"
#include "platform/fs_path.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/traffic_reader.h"

// Set when a calculation is due; updateStaticParking starts it at the end of the same call.
bool parkingRestartPending = false;
// Position of the last distance update; the list is re-sorted only when the user aircraft has
// moved from it.
LatLon lastSortPosition;
// Allocated with new and never deleted, so it stays usable while other static objects are
// destroyed at exit; the same holds for the list, stand and mutexes below.
std::atomic<bool>& softLearningAllowed = *new std::atomic<bool>(false);
// Set when loading an airport forces soft learning off.
std::atomic<bool> parkParametersChanged{false};

namespace {

// The list and the reserved stand (leaf lock: held only to copy or change them).
std::mutex& parkListMutex = *new std::mutex;
// The head of the list is the park airport in use or the next destination.
std::list<ParkAirport>& lf_list = *new std::list<ParkAirport>;
std::string& lf_reservedStand = *new std::string;
// my_park_airports.txt is written under its own lock.
std::mutex& myParkFileMutex = *new std::mutex;

// Above this many entries a warning about CPU cost is shown.
constexpr std::size_t kManyParkAirports = 3000;

// The fields of a line, split at every comma; none for an empty line.
// The trimmed comma fields of a line; none for a line of blanks only.
std::vector<std::string> lf_fields(const std::string& line)
{
    // An empty line tokenizes to a single empty field, which is turned into no fields so callers
    // can skip it.
    std::vector<std::string> fields = gf_tokenize(line, ',');
    if (fields.size() == 1 && fields.front().empty()) fields.clear();
    return fields;
}

std::string lf_fileName() { return myParkAirportsPath.filename().string(); }

// Gives "CODE" or "CODE,STAND", the two forms parseMyParkAirports accepts.
std::string lf_entryLine(const ParkAirport& entry)
{
    return entry.stand.empty() ? entry.code : entry.code + "," + entry.stand;
}

// Writes the lines to a temporary file in the folder and renames it over the
// file; the old file stays whole when anything fails.
bool lf_writeLinesAtomically(const std::vector<std::string>& lines, const std::filesystem::path& path)
{
    // A failure to create the folder is ignored here; it shows up as a failure to open the
    // temporary file.
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        // The stream lives in its own block so the file is closed before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return false;
        for (const std::string& line : lines) out << line << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

double lf_userHeightFt(const UserAcState& user)
{
    // The user aircraft's "height" against AIRP_HEIGHT is its altitude above the ground.
    return user.altAboveGround;
}

// Both limits are inclusive.
bool lf_withinRange(double distanceNm, double heightFt)
{
    return distanceNm <= AIRP_RANGE.get() && heightFt <= AIRP_HEIGHT.get();
}

}  // namespace

// Returns a copy so callers can use it without holding the lock.
std::list<ParkAirport> parkAirports()
{
    std::lock_guard lock(parkListMutex);
    return lf_list;
}

std::optional<ParkAirport> firstParkAirport()
{
    std::lock_guard lock(parkListMutex);
    if (lf_list.empty()) return std::nullopt;
    return lf_list.front();
}

void setParkAirports(std::list<ParkAirport> list)
{
    std::lock_guard lock(parkListMutex);
    lf_list = std::move(list);
}

std::string reservedStand()
{
    std::lock_guard lock(parkListMutex);
    return lf_reservedStand;
}

void setReservedStand(const std::string& name)
{
    std::lock_guard lock(parkListMutex);
    lf_reservedStand = name;
}

// Does nothing when the list is empty.
void setFirstParkAirportStand(const std::string& stand)
{
    std::lock_guard lock(parkListMutex);
    if (!lf_list.empty()) lf_list.front().stand = stand;
}

// Lines with three or more fields are skipped, and a repeated code keeps only its first line;
// neither makes the result false. An unknown airport is skipped and makes the result false, but
// the rest of the file is still read. Example: "EGLL,A12" gives code EGLL with stand A12 and
// distance 0.
bool parseMyParkAirports(const std::vector<std::string>& lines, std::list<ParkAirport>& list)
{
    bool result = true;
    std::unordered_set<std::string> taken;
    // A broken file of millions of lines gives a few lines of each kind and their count.
    RepeatedLines repeats(lf_fileName());
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = lf_fields(line);
        if (fields.empty()) continue;
        // The shown text drops a trailing carriage return so Windows line ends do not appear in
        // the log.
        const auto shown = [&line] { return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line; };
        if (fields.size() >= 3) {
            if (repeats.admit("wrong syntax"))
                logLineMarked("{}:{} wrong syntax, skipped", lf_fileName(), vr::outside(shown()));
            continue;
        }
        if (taken.count(fields[0]) != 0) {
            if (repeats.admit("double"))
                logLineMarked("{}:{} double, skipped", lf_fileName(), vr::outside(shown()));
            continue;
        }
        const Airport* airport = findAirport(fields[0]);
        if (airport == nullptr) {
            if (repeats.admit("unknown airport")) showMessage(vr::format("airport {} is unknown", fields[0]), true);
            result = false;
            continue;
        }
        list.push_back({fields[0], fields.size() > 1 ? fields[1] : std::string(), LatLon{airport->lat, airport->lon},
                        0.0});
        taken.insert(fields[0]);
    }
    return result;
}

// A missing file still replaces the list, with an empty one, before the third-party scan. An
// exception leaves the old list in place and returns false; otherwise the result is that of
// parseMyParkAirports.
bool lf_readMyParkAirports()
{
    bool result = true;
    try {
        std::list<ParkAirport> list;
        const std::filesystem::path& path = myParkAirportsPath;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            logLine(platform::pathText(path) + " not found");
        } else {
            result = parseMyParkAirports(gf_readTextFile(path), list);
            if (!list.empty()) {
                logLine("{} park airport{} read from '{}'", list.size(),
                                   pluralSuffix(static_cast<int>(list.size())), platform::pathText(path));
                if (list.size() > kManyParkAirports)
                    showMessage(vr::format("Warning: There are a lot of airports ({}), that will cost VRMT much cpu "
                                           "time and may cause stutters",
                                           list.size()),
                                true);
            }
        }
        setParkAirports(std::move(list));
        scanThirdPartyParkAirports();
    } catch (const std::exception& e) {
        logLineMarked("{}: {}", "lf_readMyParkAirports", e.what());
        return false;
    }
    return result;
}

// Appends, after the listed entries, one entry per regular file whose stem is a known airport code
// not yet in the list, with no stand.
void scanThirdPartyParkAirports()
{
    std::error_code ec;
    if (!std::filesystem::is_directory(myThirdpartyFolder, ec)) return;
    std::list<ParkAirport> list = parkAirports();
    std::size_t added = 0;
    for (const auto& entry : std::filesystem::directory_iterator(myThirdpartyFolder)) {  // throws on failure
        if (!entry.is_regular_file()) continue;
        const std::string code = entry.path().stem().string();
        if (std::any_of(list.begin(), list.end(), [&](const ParkAirport& p) { return p.code == code; })) continue;
        const Airport* airport = findAirport(code);
        if (airport == nullptr) continue;
        list.push_back({code, {}, LatLon{airport->lat, airport->lon}, 0.0});
        ++added;
    }
    // The list is only replaced when something was added.
    if (added == 0) return;
    setParkAirports(std::move(list));
    logLine("{} park airport{} added from my_thirdparty folder(-s)", added,
                       pluralSuffix(static_cast<int>(added)));
}

// Matches on the first field only, so a line with or without a stand is replaced by the entry's
// current form.
bool updateMyParkAirportStand(const ParkAirport& entry, std::string& line)
{
    const std::vector<std::string> fields = lf_fields(line);
    if (fields.empty() || fields[0] != entry.code) return false;
    line = lf_entryLine(entry);
    return true;
}

// Writes the head of the list into the file: the first line with the same code is rewritten,
// otherwise a new line is added. The file lock is held from reading to writing so two calls cannot
// interleave their changes.
void addMyParkAirportEntry()
{
    const std::optional<ParkAirport> first = firstParkAirport();
    if (!first) return;
    const std::string line = lf_entryLine(*first);
    std::lock_guard lock(myParkFileMutex);
    const std::filesystem::path& path = myParkAirportsPath;
    std::error_code ec;
    std::vector<std::string> lines;
    if (!std::filesystem::exists(path, ec)) {
        lines.push_back(line);
        logLine("{} created with {}", lf_fileName(), line);
    } else {
        for (std::string& l : gf_readTextFile(path)) {
            while (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(std::move(l));
        }
        bool updated = false;
        for (std::string& l : lines) {
            if (updateMyParkAirportStand(*first, l)) {
                logLine("{}:{} updated stand", lf_fileName(), line);
                updated = true;
                break;
            }
        }
        if (!updated) {
            lines.insert(lines.begin(), line);
            logLine("{}:{} new entry", lf_fileName(), line);
        }
    }
    // The written file is always sorted, and exact duplicate lines are dropped; lines for one code
    // with different stands are kept.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (!lf_writeLinesAtomically(lines, path))
        logLineMarked("{} saving '{}' did not succeed", timeOfDay(), platform::pathText(path));
}

// An existing entry is moved to the front with its stand and distance kept; only a new entry is
// written to the file.
void addDestination(const std::string& code, const LatLon& position)
{
    bool added = false;
    {
        std::lock_guard lock(parkListMutex);
        auto it = std::find_if(lf_list.begin(), lf_list.end(), [&](const ParkAirport& p) { return p.code == code; });
        if (it == lf_list.end()) {
            lf_list.push_front({code, {}, position, 0.0});
            added = true;
        } else {
            lf_list.splice(lf_list.begin(), lf_list, it);
        }
    }
    // Called after the lock block ends because addMyParkAirportEntry locks parkListMutex again
    // through firstParkAirport, and std::mutex is not recursive.
    if (added) addMyParkAirportEntry();
}

// Re-reads the file first, so a stand edited in it can be taken over while the user aircraft is on
// the ground. The new stand is taken only when the head is the current park airport, the controls
// are enabled, no stand text is shown and the stand differs; the old stand is unreserved, whatever
// is at the new one is removed, and the new one is reserved. Returns false only when the file
// could not be read cleanly.
bool checkReservedStand(bool followChange, std::string& message)
{
    if (!lf_readMyParkAirports()) return false;
    const std::optional<ParkAirport> first = firstParkAirport();
    const ParkAirportInfo park = currentParkAirport();
    const std::string current = reservedStand();
    if (followChange && userOnGround.load() && !mainControlsDisabled() && first && first->code == park.code &&
        statusPanel().standText.get().empty() && !first->stand.empty() && first->stand != current) {
        message = vr::format("reserved stand changed from '{}' to '{}'", current, first->stand);
        if (!current.empty())
            if (Stand* old = findStandByName(current)) old->reserved = false;
        setReservedStand(first->stand);
        removeAtStand(first->stand);
        if (Stand* now = findStandByName(first->stand)) now->reserved = true;
        statusPanel().reservedStandSet = true;
        repaintStatusPanel();
    }
    if (message.empty()) message = "park airports and stands are okay";
    return true;
}

// Disables the main controls until updateStaticParking finds no parking selections left.
void logCalculatingStatic(bool show)
{
    disableMainControls();
    trafficReader().collectMaps.store(true);
    if (show) showMessage("Calculating static parked aircraft ...", false);
}

// Returns false and leaves the current park airport unchanged for an unknown code.
bool logParkAirport(const std::string& code)
{
    const Airport* airport = findAirport(code);
    if (airport == nullptr) return false;
    setCurrentParkAirport({airport->code, airport->iata, airport->lat, airport->lon, airport->alt});
    logLine("\nThe park airport is {}", airportLabel(*airport));
    return true;
}

namespace {

// True only during beginFirstStaticParking; reset there by a finally guard.
bool lf_askAheadOnStart = false;  // within beginFirstStaticParking
// Set when the first calculation waits for parked traffic ahead; finishFirstStaticParking clears
// it.
bool lf_firstParkingWaits = false;

}  // namespace

// With now false, the calculation is only marked pending; with now true, the airport is read and
// either calculated or, on error, finished with a message. During the first start with
// MAX_PARK_SEL at least 1, a true askParkedTrafficAhead defers everything to
// finishFirstStaticParking.
void startStaticParking(bool now)
{
    if (now && lf_askAheadOnStart && MAX_PARK_SEL.get() >= 1 && askParkedTrafficAhead()) {
        lf_firstParkingWaits = true;
        return;
    }
    if (now) {
        parkingRestartPending = false;
        const std::string error = lf_readParkedFile();
        if (error.empty()) {
            calculateStaticParking();
        } else {
            showMessage(error, true);
            finishStaticParking();
        }
        DESTINATION.enable(true);
    } else {
        parkingRestartPending = true;
        logCalculatingStatic(false);
    }
}

// In the air, the head of the list becomes the park airport once it is within range and height. On
// the ground, the closest airport is used, but only when it has an airport file.
void findParkAirport(const LatLon& position, bool onStart)
{
    const UserAcState user = userAcSnapshot();
    if (!userOnGround.load()) {
        DESTINATION.enable(true);
        const std::optional<ParkAirport> first = firstParkAirport();
        if (first && lf_withinRange(first->distance, lf_userHeightFt(user)) && logParkAirport(first->code)) {
            showMessage(vr::format("{} in sight at {:.1F} nm", first->code, first->distance), true);
            parkingRestartPending = true;
            logCalculatingStatic(false);
        }
        return;
    }
    const Airport* airport = closestAirportOrStand(position);
    if (airport == nullptr) {
        showMessage("User aircraft on the ground, no airport in sight", false);
        return;
    }
    const std::string atText = vr::format("User aircraft on the ground at {}", airport->code);
    if (haveAirportFile(airport->code)) {
        logLine(atText);
        if (logParkAirport(airport->code)) startStaticParking(onStart);
    } else {
        showMessage(atText + ", no airport file found", false);
    }
}

// Removes the parked aircraft when the current park airport is out of range or height, or when
// another head of the list is in range and no farther away.
void checkParkAirportInSight(const LatLon& position)
{
    if (userOnGround.load()) return;
    const UserAcState user = userAcSnapshot();
    const double height = lf_userHeightFt(user);
    const ParkAirportInfo park = currentParkAirport();
    const Airport* parkAirport = findAirport(park.code);
    const std::string label = parkAirport ? airportLabel(*parkAirport) : park.code;
    const double d = distanceNm(position, {park.lat, park.lon});
    if (!lf_withinRange(d, height)) {
        logLine("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", logTimePrefix(),
                           label, d);
        removeStaticParked();
        return;
    }
    const std::optional<ParkAirport> first = firstParkAirport();
    if (first && first->code != park.code && lf_withinRange(first->distance, height) && first->distance <= d) {
        logLine("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
                           logTimePrefix(), first->code, first->distance, label);
        removeStaticParked();
    }
}

// The first step re-enables the controls once no parking selections remain. A position within
// 0.0001 degrees of 0,0 counts as not yet known and ends the call, including any pending restart.
// A restart marked pending during this call is started at its end.
void updateStaticParking(bool onStart)
{
    if (mainControlsDisabled() && parkingSelections.empty()) {
        enableMainControls();
        clearMessage();
        lf_countStaticsInSlot(true);
        lf_averageLiveParked(true);
    }
    if (!parkingRestartPending) {
        const UserAcState user = userAcSnapshot();
        const LatLon position{user.latitude, user.longitude};
        if (std::fabs(position.lat) <= 0.0001 && std::fabs(position.lon) <= 0.0001) return;
        {
            std::lock_guard lock(parkListMutex);
            if (!lf_list.empty()) {
                if (std::fabs(position.lat - lastSortPosition.lat) >= 1e-8 ||
                    std::fabs(position.lon - lastSortPosition.lon) >= 1e-8) {
                    lastSortPosition = position;
                    // With a destination set, the list is not re-sorted so the destination stays
                    // at the head; only its distance is updated.
                    if (DESTINATION.get().empty()) {
                        for (ParkAirport& p : lf_list) p.distance = distanceNm(position, p.position);
                        // std::list::sort is stable, so entries at equal distance keep their
                        // order.
                        lf_list.sort([](const ParkAirport& a, const ParkAirport& b) { return a.distance < b.distance; });
                    } else {
                        lf_list.front().distance = distanceNm(position, lf_list.front().position);
                    }
                } else {
                    lf_list.front().distance = distanceNm(position, lf_list.front().position);
                }
            }
        }
        if (currentParkAirport().code.empty())
            findParkAirport(position, onStart);
        else
            checkParkAirportInSight(position);
    }
    if (parkingRestartPending) {
        clearMessage();
        startStaticParking(true);
    }
}

// Starts the first calculation in the mode where parked traffic ahead may be awaited; the guard
// clears that mode however the call ends.
void beginFirstStaticParking()
{
    forgetParkedTrafficAhead();
    lf_firstParkingWaits = false;
    lf_askAheadOnStart = true;
    const auto reset = gsl::finally([] { lf_askAheadOnStart = false; });
    updateStaticParking(true);
}

// Does nothing until a first calculation waits and the parked traffic ahead is ready.
void finishFirstStaticParking()
{
    if (!lf_firstParkingWaits || !parkedTrafficAheadReady()) return;
    lf_firstParkingWaits = false;
    startStaticParking(true);
}

// Clears the stands and loads the current park airport's archived file; returns the error text,
// empty on success. A reference containing "unknown" is refused before loading.
std::string lf_readParkedFile()
{
    clearStands();
    const ParkAirportInfo park = currentParkAirport();
    const std::string reference = locateArchivedAirport(park.code);
    if (reference.empty()) return vr::format("{} {} not found", "lf_readParkedFile", park.code);
    if (reference.size() >= 7 && reference.find("unknown") != std::string::npos)
        return vr::format("{} {} has publisher:{}, {}", "lf_readParkedFile", park.code, "unknown", reference);

    StatusPanel& panel = statusPanel();
    panel.airportNameLine.set("");
    panel.airportPublisher.set("");
    // maxLiveForParking takes the selection only once, until resetAirportState sets it back to -1.
    if (maxLiveForParking < 0) maxLiveForParking = MAX_LIVE_SEL.get();
    AirportHeader header;
    const std::string error = gf_readApf(reference, header);
    if (error.empty()) {
        loadedAirport = {reference, header.airportName, header.publisher, header.altitude};
        // Soft learning is allowed when the first quality factor is below 45 or fewer than 20
        // stands are loaded; otherwise a checked LEARN_SOFT is turned off and disabled, and the
        // change is flagged.
        if (header.qf.first < 45 || stands.size() < 20) {
            softLearningAllowed.store(true);
            LEARN_SOFT.enable(true);
        } else {
            softLearningAllowed.store(false);
            if (LEARN_SOFT.get()) {
                LEARN_SOFT.set(false);
                showCheckboxState(LEARN_SOFT);
                LEARN_SOFT.enable(false);
                parkParametersChanged = true;
            }
        }
        // On the ground, the current airport is put at the head of the list with the nearest
        // stand, and the file is written after the lock is released.
        if (userOnGround.load()) {
            const UserAcState user = userAcSnapshot();
            const std::string userStand = nearestStandAirport({user.latitude, user.longitude});
            bool write = false;
            {
                std::lock_guard lock(parkListMutex);
                if (lf_list.empty() || lf_list.front().code != park.code) {
                    lf_list.push_front({park.code, userStand, LatLon{park.lat, park.lon}, 0.0});
                    write = true;
                } else if (!userStand.empty() && userStand != lf_list.front().stand) {
                    lf_list.front().stand = userStand;
                    write = true;
                }
            }
            if (write) addMyParkAirportEntry();
        }
        const std::optional<ParkAirport> first = firstParkAirport();
        // The reserved stand is kept only when the head names this airport and a stand that exists
        // in it.
        if (first && first->code == park.code && !first->stand.empty() && findStandByName(first->stand) != nullptr) {
            setReservedStand(first->stand);
            panel.reservedStandSet = true;
        } else {
            setReservedStand({});
            panel.reservedStandSet = false;
        }
        panel.airportNameLine.set(header.airportName.empty() ? park.code : park.code + " " + header.airportName);
        panel.airportLoaded = true;
    } else {
        setReservedStand({});
        panel.reservedStandSet = false;
        panel.airportNameLine.set("");
        panel.airportLoaded = false;
    }
    // Stand update counters restart with each load, whether it succeeded or failed.
    standUpdateCount = 0;
    panel.standUpdates = 0;
    repaintStatusPanel();
    return error;
}

// Sets all park-airport and parking state back to its starting values; maxLiveForParking at -1
// makes the next load take MAX_LIVE_SEL again.
void resetAirportState()
{
    {
        std::lock_guard lock(parkListMutex);
        lf_list.clear();
        lf_reservedStand.clear();
    }
    parkingRestartPending = false;
    lastSortPosition = {};
    softLearningAllowed.store(false);
    parkParametersChanged = false;
    staticRemovals.clear();
    keptStatics.clear();
    parkedTrafficRecords.clear();
    realPassWindow = 0;
    softPassWindow = -1;
    loadedAirport = {};
    maxLiveForParking = -1;
    clearCurrentParkAirport();
}

// Returns the code and stand of the list's head, or nothing for an empty list.
std::optional<ParkListHead> parkListHead()
{
    const std::optional<ParkAirport> first = firstParkAirport();
    if (!first) return std::nullopt;
    return ParkListHead{first->code, first->stand};
}
