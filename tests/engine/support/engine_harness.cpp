/*
 * Sets up an isolated engine run for tests: a temporary folder stands in as app data, global
 * engine state is cleared, options and the user aircraft are set from ScenarioOptions, and a
 * virtual clock replaces the program clock. Tests feed traffic JSON through decode or handOver and
 * sim replies through reply, then drive the engine with tick. Each tick runs one step, advances
 * the clock 10 ms and copies newly queued sim traffic into a TickTrace, and the queues are flushed
 * on ticks whose counter is even. The destructor undoes every global setting and deletes the
 * folder, so scenarios can run one after another.
 */
#include "support/engine_harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "core/log.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/run_state.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/flight_plans.h"
#include "engine/scheduling.h"
#include "service_standin.h"
#include "simlink/sim_client.h"
#include "simlink/sim_queues.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_reader.h"
#include "platform/known_folders.h"

namespace fs = std::filesystem;

// Shared by the harness constructor and destructor so aircraft, the tick count, pending sim
// replies and reader records from one scenario cannot leak into the next.
void resetEngineForTest()
{
    removeAllAiObjects();
    tickCounter = 0;
    resetSimLink();
    (void)takeSimReplies();
    setRunningFlag(false);
    resetRunState();
    setTreeRemover(nullptr);
    TrafficReader& reader = trafficReader();
    reader.records.clear();
    reader.blockedState = true;
    reader.lastRecordTime = 0.0;
    resetBlockedCallsignReport();
}

// Only position updates are swallowed: they are counted and succeed with 0, and every other
// definition still goes through the fake.
HRESULT QuietSimApi::setDataOnSimObject(DWORD defineId, DWORD objectId, DWORD unitSize, const void* data)
{
    if (defineId == DEF_AC_POSITION) {
        ++positionWrites;
        return 0;
    }
    return SimApiFake::setDataOnSimObject(defineId, objectId, unitSize, data);
}

// Logs each call with the distance to three decimals, and returns the canned result unless useRule
// is set. Otherwise it finds the active aircraft farthest from the user and beyond distanceNm,
// removes it and returns false. It returns true when none qualifies. Example: with 50 nm, aircraft
// at 50.05 and 62 nm, only 62 beats 50.1, so that one is removed.
bool HarnessAirports::removeFarthestLive(double distanceNm)
{
    calls.add(vr::format("removeFarthestLive {:.3f}", distanceNm));
    if (!useRule) return removeFarthestResult;
    const LatLon user{engineUserAcState.latitude, engineUserAcState.longitude};
    double farthest = distanceNm;
    std::optional<std::uint32_t> candidate;
    for (const LiveAc& a : liveAircraft) {
        if (a.simState != SimState::active) continue;
        const double d = ::distanceNm(user, {a.posBlock.latitude, a.posBlock.longitude});
        // The 0.1 nm margin also applies against the current farthest, so a later aircraft
        // replaces the candidate only if it is more than 0.1 nm farther; near-ties keep the
        // earlier one.
        if (d > farthest + 0.1) {
            farthest = d;
            candidate = a.aircraftId;
        }
    }
    if (!candidate) return true;
    // The candidate is held by id, so a second pass finds the record to remove; it stops at the
    // first match.
    for (LiveAc& a : liveAircraft) {
        if (a.aircraftId == *candidate) {
            removeAircraftFromSim(a);
            break;
        }
    }
    return false;
}

// Builds one traffic entry from index/value pairs. hexId is written as lower-case hex text. Empty
// strings become the text "null" rather than a JSON null, while an absent tas or trueHeading
// becomes a real JSON null.
nlohmann::json trafficEntry(const EntrySpec& s)
{
    return standin::makeEntry({{0, vr::format("{:x}", s.hexId)},
                               {1, s.lat},
                               {2, s.lon},
                               {3, s.track},
                               {4, s.altitude},
                               {5, s.groundSpeed},
                               {8, s.type},
                               {9, s.registration.empty() ? nlohmann::json("null") : nlohmann::json(s.registration)},
                               {10, s.time},
                               {11, s.origin.empty() ? nlohmann::json("null") : nlohmann::json(s.origin)},
                               {12, s.destination.empty() ? nlohmann::json("null") : nlohmann::json(s.destination)},
                               {13, s.callsign.empty() ? nlohmann::json("null") : nlohmann::json(s.callsign)},
                               {15, s.verticalRate},
                               {17, s.source},
                               {20, s.tas ? nlohmann::json(*s.tas) : nlohmann::json(nullptr)},
                               {25, s.trueHeading ? nlohmann::json(*s.trueHeading) : nlohmann::json(nullptr)},
                               {28, "A3"}});
}

// The clock is installed first, then a uniquely named temp folder is made from two random_device
// draws. App data is pointed into that folder before resetDataFolderPath, so every data path
// resolves inside it.
EngineHarness::EngineHarness(ScenarioOptions options)
    : options_(std::move(options)), clock_(std::make_shared<platform::VirtualClock>())
{
    scopedClock_ = std::make_unique<platform::ScopedClock>(clock_);
    std::random_device rd;
    folder_ = fs::temp_directory_path() / vr::format("vrmt-engine-{:08x}{:08x}", rd(), rd());
    fs::create_directories(folder_);
    if (options_.openLog) gf_openLog(folder_);
    platform::setKnownFolder(platform::KnownFolder::RoamingAppData, folder_ / "appdata");
    resetDataFolderPath();

    // Global state is cleared before any option is applied, so each setting below lands on a clean
    // engine.
    resetEngineForTest();
    seedRandomEngine(options_.seed);
    // Without ownSimApi no fake exists until api() is first called.
    if (options_.ownSimApi) api_ = std::make_unique<QuietSimApi>();

    MAX_LIVE_SEL.set(options_.maxLiveSel);
    RANGE.set(options_.rangeNm);
    // Both the option and the engine's own range are set; the destructor restores the range from
    // the option after resetting options to defaults.
    setRangeNm(options_.rangeNm);
    LOG.set(options_.log);
    GUID_CHANGES.set(options_.guidChanges);
    COLLISION_USER_AIR.set(options_.collisionUserAir);
    COLLISION_USER_GND.set(options_.collisionUserGnd);
    LIGHT_AIRCRAFT.set(options_.lightAircraft);
    HELICOPTERS.set(options_.helicopters);
    HIGH_PERF_AIRCRAFT.set(options_.highPerfAircraft);
    NAV_LIGHTS_WHILE_PARKED.set(options_.navLightsWhileParked);
    BLOCK_CALLSIGN.set(options_.blockCallsign);
    airports.park = options_.park;

    ServiceHandover h = defaultServiceHandover();
    // The handover is wired to the engine before it is installed, so records scheduled later reach
    // this engine.
    wireEngineHandover(h);
    setServiceHandover(std::move(h));
    trafficReader().setUserPosition(options_.user);
    trafficReader().qnh = 1013;

    setUser(options_.user, options_.userAltitudeFt, options_.userHeightAboveGroundFt, options_.userHeadingRad,
            options_.userGroundSpeedKt, options_.userOnGround);
    userObjectId = 2;
    gf_createFlightPlanFolder();
    // The running flag is raised last, after the user state and the flight plan folder exist.
    if (options_.flightRunning) setRunningFlag(true);
}

// Teardown reverses the constructor. Options go back to defaults before setRangeNm reads RANGE,
// and a failure to remove the folder is ignored through the error code.
EngineHarness::~EngineHarness()
{
    resetEngineForTest();
    gf_removeFlightPlanFolder();
    setServiceHandover(defaultServiceHandover());
    trafficReader().setUserPosition({});
    resetOptionsToDefaults();
    setRangeNm(RANGE.get());
    api_.reset();
    if (options_.openLog) closeLog();
    platform::setKnownFolder(platform::KnownFolder::RoamingAppData, {});
    resetDataFolderPath();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

QuietSimApi& EngineHarness::api()
{
    if (!api_) api_ = std::make_unique<QuietSimApi>();
    return *api_;
}

// The user state is shared with the sim queue side, so it is written under simQueueMutex. It is
// zeroed first so that fields not given here take their defaults, and the engine copy is taken
// inside the same lock.
void EngineHarness::setUser(const LatLon& position, double altitudeFt, double heightAboveGroundFt, double headingRad,
                            double groundSpeedKt, bool onGround)
{
    {
        std::lock_guard lock(simQueueMutex);
        UserAcState& s = userAcStateLocked();
        s = UserAcState{};
        s.latitude = position.lat;
        s.longitude = position.lon;
        s.heading = headingRad;
        s.altitude = altitudeFt;
        s.altAboveGround = heightAboveGroundFt;
        s.groundVelocity = groundSpeedKt;
        engineUserAcState = s;
    }
    userOnGround = onGround;
    userOnGroundKnown = true;
}

void EngineHarness::reply(const SimReply& r) { pushSimReply(r); }

// Reuses the global reader's buffer: it clears it, parses each entry, then swaps the records out,
// which leaves the reader empty.
std::vector<TrafficRecord> EngineHarness::decode(const nlohmann::json& entries)
{
    TrafficReader& reader = trafficReader();
    reader.records.clear();
    for (const nlohmann::json& e : entries) processTrafficRecord(reader, e);
    std::vector<TrafficRecord> out;
    out.swap(reader.records);
    return out;
}

// Unlike decode, this leaves the parsed records in the reader after scheduling them.
void EngineHarness::handOver(const nlohmann::json& entries, int delaySeconds)
{
    TrafficReader& reader = trafficReader();
    reader.records.clear();
    for (const nlohmann::json& e : entries) processTrafficRecord(reader, e);
    serviceHandover().scheduleTrafficRecords(reader.records, delaySeconds);
}

void EngineHarness::handOverRecords(std::vector<TrafficRecord> records, int delaySeconds)
{
    serviceHandover().scheduleTrafficRecords(records, delaySeconds);
}

// The counter is read before the step runs, so the flush parity comes from its value at the start
// of the tick: at 4 the tick flushes, at 5 it does not. A step hook, when set, replaces the
// adding-stack handler.
void EngineHarness::tick(int n)
{
    for (int i = 0; i < n; ++i) {
        const std::int32_t t = tickCounter.load();
        if (step)
            step();
        else
            lf_handleAddingStack();
        // The program clock runs 10 ms a tick, as the main cycle's does.
        clock_->advance(std::chrono::milliseconds(10));
        const bool flush = t % 2 == 0;
        captureTick(t, flush);
        if (flush) {
            flushSimQueues();
            // After a flush the seen counts restart at zero, so the next capture reads the queues
            // from their start.
            seenCreations_ = seenRemovals_ = seenEvents_ = 0;
            if (afterFlush) afterFlush();
        }
    }
}

// Copies only the entries added since the previous capture by starting at the seen indexes, then
// moves those indexes to the current sizes under the same lock; positions are taken with
// sendLocked.
void EngineHarness::captureTick(std::int32_t tick, bool flushed)
{
    TickTrace& c = current_;
    c.tick = tick;
    c.flushed = flushed;
    c.creations.clear();
    c.removals.clear();
    c.events.clear();
    c.positions.clear();
    c.plnFiles.clear();
    {
        std::lock_guard lock(simQueueMutex);
        c.creations.assign(creationQueue.begin() + static_cast<std::ptrdiff_t>(seenCreations_), creationQueue.end());
        c.removals.assign(removalQueue.begin() + static_cast<std::ptrdiff_t>(seenRemovals_), removalQueue.end());
        c.events.assign(eventQueue.begin() + static_cast<std::ptrdiff_t>(seenEvents_), eventQueue.end());
        c.positions = positionQueue.sendLocked();
        seenCreations_ = creationQueue.size();
        seenRemovals_ = removalQueue.size();
        seenEvents_ = eventQueue.size();
    }
    if (options_.watchPlnFiles) {
        std::error_code ec;
        // Listing stops at the first directory error, and the names are sorted so the trace does
        // not depend on filesystem order.
        for (fs::directory_iterator it(flightPlanFolder(), ec), end; !ec && it != end; it.increment(ec))
            c.plnFiles.push_back(it->path().filename().string());
        std::sort(c.plnFiles.begin(), c.plnFiles.end());
    }
    if (onTick) onTick(c);
    // A copy is kept only with keepTrace, so creations() returns nothing without it.
    if (options_.keepTrace) trace_.push_back(c);
}

std::vector<std::pair<std::int32_t, AcCreation>> EngineHarness::creations() const
{
    std::vector<std::pair<std::int32_t, AcCreation>> out;
    for (const TickTrace& t : trace_)
        for (const AcCreation& c : t.creations) out.emplace_back(t.tick, c);
    return out;
}

// Reads the whole Log.txt from the temp folder as raw bytes.
std::string EngineHarness::logText() const
{
    std::ifstream in(folder_ / "Log.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
