/*
 * Turns batches of traffic records from the feed into timed samples for live aircraft.
 * lf_scheduleTrafficRecords stamps each record with a due tick, then under addingMutex hands the
 * batch to addingStack (delay 30) or appends it to bufferedRecords, and wakes the tick loop.
 * lf_mergeBufferedRecords later drains the buffer, and lf_mergeTrafficRecord feeds each record
 * into the matching live aircraft or creates a new one through lf_newTrafficAc and addLiveAc.
 * wireEngineHandover links these entry points and a few replies to the traffic service's handover.
 */
#include "engine/scheduling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "core/airport_services.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/run_state.h"
#include "core/start_moments.h"
#include "core/tick_wake.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/live_update.h"
#include "engine/quiet_ticks.h"
#include "engine/respawn.h"
#include "engine/stand_search.h"
#include "simlink/sim_handover.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_reader.h"

// Heap objects that are never destroyed, so they stay usable however late another thread or a
// static destructor touches them at exit; addingMutex guards flightRunning, addingStack and
// bufferedRecords.
std::mutex& addingMutex = *new std::mutex;
bool flightRunning = false;
std::vector<TrafficRecord>& addingStack = *new std::vector<TrafficRecord>;
std::vector<TrafficRecord>& bufferedRecords = *new std::vector<TrafficRecord>;
// Atomic because the handover's setEngineQnh lambda writes it from another thread.
std::atomic<int> engineQnh{1013};

namespace {

constexpr double lf_secondsPerDay = 86400.0;

bool lf_nearReferenceAltitude(double altitude)
{
    // With no park airport the reference is -1000, so no positive altitude can come within 120 ft
    // of it and the test is always false.
    return altitude > 0 && altitude < 10000 && std::fabs(altitude - referenceAltitudeFt()) <= 120;
}

}  // namespace

// Returns how many records were dropped: first those with a non-finite or non-positive time, then
// those more than a day from the median time. Ticks run at 100 a second; each record lands at 100
// times its seconds from the median, in steps of 10 ticks, after base. Example: delay 30, tick
// 500, record 2.37 s past the median: k = trunc(-23.7) = -23, due = 3500 + 230 = 3730.
std::size_t lf_setDueTicks(std::vector<TrafficRecord>& batch, int delaySeconds, std::int32_t tick)
{
    const std::size_t before = batch.size();
    std::erase_if(batch, [](const TrafficRecord& r) { return !(std::isfinite(r.time) && r.time > 0); });
    if (batch.empty()) return before;

    std::vector<double> times;
    times.reserve(batch.size());
    for (const TrafficRecord& r : batch) times.push_back(r.time);
    std::sort(times.begin(), times.end());
    // The median, not the mean, so one wild timestamp cannot pull every record off the day window.
    const double m = times[times.size() / 2];
    std::erase_if(batch, [m](const TrafficRecord& r) { return std::fabs(r.time - m) > lf_secondsPerDay; });

    const std::int64_t base = static_cast<std::int64_t>(delaySeconds) * 100 + tick;
    for (TrafficRecord& r : batch) {
        const auto k = static_cast<std::int64_t>(std::trunc((r.time - m) * -10.0));
        const std::int64_t due = base - 10 * k;
        // Clamped so an extreme delay or tick cannot wrap the 32-bit due tick.
        r.dueTick = static_cast<std::int32_t>(std::clamp<std::int64_t>(due, std::numeric_limits<std::int32_t>::min(),
                                                                       std::numeric_limits<std::int32_t>::max()));
    }
    return before - batch.size();
}

void lf_scheduleTrafficRecords(std::vector<TrafficRecord>& batch, int delaySeconds)
{
    // An empty batch resets both last-record times to zero.
    if (batch.empty()) {
        trafficReader().lastRecordTime = 0.0;
        trafficLastRecordTime = 0.0;
        return;
    }
    if (closingFlag.load()) {
        batch.clear();
        return;
    }
    // While the worker sleeps through quiet ticks the count stands still: the
    // records are due by the tick the clock has reached.
    const std::size_t dropped = lf_setDueTicks(batch, delaySeconds, lf_schedulingTick());
    if (dropped > 0)
        logLine("lf_scheduleTrafficRecords: {} record(s) without a usable time dropped", dropped);
    if (!batch.empty()) markStartMoment(StartMoment::firstRecordScheduled);
    {
        std::lock_guard lock(addingMutex);
        // A delay-30 batch is only taken while a flight runs and the previous one has been
        // consumed; otherwise the clear below discards it. Other delays accumulate in
        // bufferedRecords.
        if (delaySeconds == 30) {
            if (flightRunning && addingStack.empty()) addingStack.swap(batch);  // the old storage goes with the batch
        } else {
            bufferedRecords.insert(bufferedRecords.end(), std::make_move_iterator(batch.begin()),
                                   std::make_move_iterator(batch.end()));
        }
    }
    batch.clear();
    wakeTickLoop();
}

void setRunningFlag(bool running)
{
    std::lock_guard lock(addingMutex);
    flightRunning = running;
}

bool isFlightRunning()
{
    std::lock_guard lock(addingMutex);
    return flightRunning;
}

void lf_mergeBufferedRecords()
{
    std::vector<TrafficRecord> taken;
    {
        std::lock_guard lock(addingMutex);
        if (bufferedRecords.empty()) return;
        // Swapped out so the lock is not held while records are merged.
        taken.swap(bufferedRecords);
    }
    for (TrafficRecord& r : taken) lf_mergeTrafficRecord(r);
}

double referenceAltitudeFt()
{
    const ParkAirportInfo park = airportServices().parkAirport();
    return park.code.empty() ? -1000.0 : park.elevationFt;
}

bool lf_recordRefused(const LiveAc& ac, const TrafficRecord& record)
{
    const PositionSample& back = ac.samples.back();
    const double dt = record.time - ac.lastSampleTime;
    const double gs = record.groundSpeed;
    const double backGs = back.groundSpeed;
    // Records less than a second apart, or equal in time, are refused; so is a tenfold speed jump
    // either way, e.g. back at 20 kt and new at 200 kt.
    if (record.time == ac.lastSampleTime || dt <= 1.0) return true;
    if (backGs > 5 && gs >= 10 * backGs) return true;
    if (gs > 5 && backGs >= 10 * gs) return true;
    if (backGs <= 5 && gs >= 80) return true;
    if (gs <= 5 && backGs >= 80) return true;
    // Once parking has started, only the timing and speed tests above apply.
    if (ac.parkProgress > 0) return false;
    const double trackDiff = std::fabs(record.track - back.track);  // not wrapped at 360
    // A fix aloft straight on from one aloft, under a quarter mile on: dropped,
    // the queue's line between its neighbours is as good. Not the first fix
    // aloft after one on the ground, nor any of a take-off's climb: the lift-off
    // is put where the first fixes aloft show it, and the climb's height grows
    // along them however straight its track (dropped, the first fix aloft in
    // the queue came seconds up the climb and the lift-off with it).
    if (record.airborne && back.airborne && !ac.takeOffRoll && gs > 120 && trackDiff <= 1.0 &&
        dt <= 0.2429805615550756 / (gs / 3600))
        return true;
    if (!record.airborne && gs <= 30 && trackDiff <= 2.0) {
        // The interval shrinks as speed grows and is capped at 15 s; a record at 0 kt waits the
        // full 15 s.
        const double interval = gs == 0 ? 15.0 : std::min(0.010799136069114472 / (gs / 3600), 15.0);
        if (dt <= interval) return true;
    }
    return false;
}

void lf_mergeTrafficRecord(TrafficRecord& record)
{
    try {
        const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                     [&](const LiveAc& a) { return a.aircraftId == record.aircraftId; });
        // On the ground away from the park airport: only the landing of an aircraft in the simulator goes on.
        if (record.awayFromPark && (it == liveAircraft.end() || it->simState == SimState::buffer)) return;
        // An unknown aircraft whose callsign and type match a record already present is ignored,
        // so a second id cannot create a duplicate.
        if (it == liveAircraft.end()) {
            if (!record.callsign.empty() &&
                std::any_of(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAc& a) {
                    return a.callsign == record.callsign && a.type == record.type;
                }))
                return;
            lf_newTrafficAc(record);
            return;
        }
        const auto i = static_cast<std::size_t>(it - liveAircraft.begin());
        if (liveAircraft[i].simState == SimState::liveryrespawn || liveAircraft[i].simState == SimState::removingfromsim)
            return;
        if (!liveAircraft[i].samples.empty() && lf_recordRefused(liveAircraft[i], record)) return;
        // In the buffer, a record near the park airport's elevation is ignored.
        if (liveAircraft[i].simState == SimState::buffer && lf_nearReferenceAltitude(record.altitude)) return;
        if (!respawnAc(liveAircraft[i], record)) return;
        // Taken again by index after respawnAc rather than reusing it.
        LiveAc& ac = liveAircraft[i];
        ac.lastSampleTime = record.time;
        decodeExisting(ac, positionSampleFromTraffic(record));
    } catch (const std::exception& e) {
        logLineMarked("{}: {}", "lf_mergeTrafficRecord", e.what());
    }
}

void lf_newTrafficAc(TrafficRecord& record)
{
    // An empty type is filled from the registration's database entry; a type that is still unknown
    // is replaced by the database type, and the record is dropped when there is none.
    if (record.type.empty() && !record.registration.empty()) {
        if (auto db = gf_findDbaseRecord(record.registration)) record.type = db->type;
    }
    if (gf_isKnownType(record.type)) {
        addLiveAc(record);
        return;
    }
    if (record.registration.empty()) return;
    const auto db = gf_findDbaseRecord(record.registration);
    if (!db || db->type.empty()) return;
    record.type = db->type;
    addLiveAc(record);
}

void addLiveAc(TrafficRecord& record)
{
    if (!lf_isCategoryIncluded(gf_typeCategory(record.type))) return;
    if (lf_nearReferenceAltitude(record.altitude)) return;
    // The coupled callsign starts as the record's own, with the second one cleared and no search
    // made yet.
    record.coupledCs = record.callsign;
    record.coupledCs2.clear();
    record.coupledCsSearched = false;
    AcIdentity identity = acIdentityFromTraffic(record);
    identity.aircraftId = record.aircraftId;
    // Starts with the ground turn step, and takes its vertical step and manoeuvre speed limits
    // from its category.
    identity.turnStep = identity.groundTurnStep;
    const CategoryConstants& c = categoryConstants(identity.category);
    identity.maxVerticalStep = c.maxVerticalStep;
    identity.manoeuvreSpeed = c.manoeuvreSpeed;
    liveAircraft.push_back(newLiveAc(positionSampleFromTraffic(record), identity, record.time));
}

void wireEngineHandover(ServiceHandover& handover)
{
    handover.scheduleTrafficRecords = [](std::vector<TrafficRecord>& batch, int delaySeconds) {
        lf_scheduleTrafficRecords(batch, delaySeconds);
    };
    handover.pushBlockedReply = [](std::uint32_t aircraftId) {
        pushSimReply({0, aircraftId, 0, replyCallsignBlocked, 0.0, 0.0});
    };
    handover.setEngineQnh = [](int hPa) { engineQnh = hPa; };
    // The stand at the user position (any thread: the stands' published snapshot).
    handover.userStandAirport = [] {
        const UserAcState user = userAcSnapshot();
        return nearestStandAirport({user.latitude, user.longitude});
    };
}
