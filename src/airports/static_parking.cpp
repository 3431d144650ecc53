/*
 * Builds the list of parking selections that decides which stands get static aircraft.
 * calculateStaticParking drives the whole run. It resets the shared state, rebuilds the names and
 * ids already in use, and clears and re-marks the stands. It then places parked-traffic records on
 * free stands near their positions. If still short of the wanted count, it runs widening
 * slot-window searches, first real and then soft, and trims and sorts the result. The functions
 * share parkingSelections, the assigned/reserved/neighbourTaken marks on stands, usedNames/usedIds
 * and staticRemovals, so the marking steps must run before any placing.
 */
#include "airports/static_parking.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "airports/park_airports.h"
#include "core/app_services.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/options.h"
#include "core/random.h"
#include "core/run_state.h"
#include "core/time.h"
#include "core/utils.h"
#include "engine/ac_records.h"
#include "engine/ghosts.h"
#include "engine/slot_records.h"
#include "engine/stand_search.h"
#include "platform/clock.h"
#include "simlink/user_aircraft.h"
#include "traffic_service/traffic_reader.h"

// These globals are allocated with new and never deleted, so the references stay valid for the
// life of the process, including during static destruction.
std::vector<StaticRemoval>& staticRemovals = *new std::vector<StaticRemoval>;
std::vector<KeptStatic>& keptStatics = *new std::vector<KeptStatic>;
std::vector<ParkedTrafficRecord>& parkedTrafficRecords = *new std::vector<ParkedTrafficRecord>;
// Set by fitParkedPositions to the window its last pass reached; softPassWindow is -1 when no soft
// pass has run since the last real one.
std::int32_t realPassWindow = 0;
std::int32_t softPassWindow = -1;

namespace {

// When this callable is set, records come from it instead of the traffic reader, and
// askParkedTrafficAhead makes no request.
ParkedTrafficSource& lf_source = *new ParkedTrafficSource;
// The request sent early by askParkedTrafficAhead; the next service read takes its answer instead
// of asking again.
std::optional<ParkedRequest>& lf_askedAhead = *new std::optional<ParkedRequest>;

bool lf_readFromService(std::vector<ParkedTrafficRecord>& records)
{
    // Exchanging empties the pending request before reading, so one request is used at most once,
    // even when the read fails.
    const std::optional<ParkedRequest> ahead = std::exchange(lf_askedAhead, std::nullopt);
    if (!(ahead ? readParkedTraffic(trafficReader(), *ahead) : readParkedTraffic())) return false;
    // Records are copied only after a successful read; on failure the caller's vector stays as the
    // caller left it.
    records = trafficReader().parkedRecords;
    return true;
}

std::string lf_cutAt(const std::string& text, char c)
{
    // Returns the part before the first c, or the whole text when c is absent; "ABC123_2" cut at
    // '_' gives "ABC123".
    const std::size_t p = text.find(c);
    return p == std::string::npos ? text : text.substr(0, p);
}

std::size_t lf_assignedCount()
{
    // Counts every stand whose assigned flag is set, whoever set it; fitParkedPositions compares
    // this to the wanted count.
    return static_cast<std::size_t>(std::count_if(stands.begin(), stands.end(), [](const Stand& s) { return s.assigned; }));
}

// A selection stands on a neighbour of the stand closer than the two half wingspans.
bool lf_selectionTooClose(const Stand& stand, const std::string& type)
{
    // Only selections on stands listed in this stand's conflictingStands are checked. For example,
    // half spans of 20 and 15 reject any such selection closer than 35, in distanceNm's units.
    const double span = gf_halfWingspan(type);
    for (const ParkingSelection& p : parkingSelections) {
        if (std::find(stand.conflictingStands.begin(), stand.conflictingStands.end(), p.standId) ==
            stand.conflictingStands.end())
            continue;
        const Stand* other = findStandById(p.standId);
        // A listed neighbour id with no stand is ignored rather than treated as a clash.
        if (other == nullptr) continue;
        const double d = distanceNm({stand.latitude, stand.longitude}, {other->latitude, other->longitude});
        if (d < span + gf_halfWingspan(p.type)) return true;
    }
    return false;
}

}  // namespace

void setParkedTrafficSource(ParkedTrafficSource source) { lf_source = std::move(source); }

bool askParkedTrafficAhead()
{
    // With an injected source nothing is requested, and false tells the caller no answer will
    // come.
    if (lf_source) return false;
    lf_askedAhead = requestParkedTraffic(trafficReader());
    return true;
}

bool parkedTrafficAheadReady()
{
    if (!lf_askedAhead) return false;
    // Ready when the reader holds the answer for this request id or when 10 seconds have passed
    // since it was sent, so a caller never waits longer than that.
    return trafficReader().parkedAnswerIn(lf_askedAhead->id) ||
           platform::steadyNow() - lf_askedAhead->start > std::chrono::seconds(10);
}

void forgetParkedTrafficAhead() { lf_askedAhead.reset(); }

bool lf_readParkedTrafficRecords(std::vector<ParkedTrafficRecord>& records)
{
    try {
        // Cleared first so that a caller never sees records left from an earlier run; any
        // exception is logged, the records are cleared again and false is returned.
        records.clear();
        return lf_source ? lf_source(records) : lf_readFromService(records);
    } catch (const std::exception& e) {
        logLineMarked("{}: {}", "readParkedTraffic", e.what());
        records.clear();
        return false;
    }
}

std::string weekdayName(std::int64_t weekday)
{
    static constexpr const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    if (weekday < 1 || weekday > 7) return "???";
    return names[weekday - 1];
}

// Each slot is half an hour and is shown by its end: slot 0 gives 0.5, slot 3 gives 2, slot 47
// gives 24.
std::string slotHoursText(std::int64_t n) { return gf_numberToText(static_cast<float>(n) * 0.5f + 0.5f); }

std::uint64_t logDayAndHour()
{
    // The packed day and slot are read once and returned, so the caller works on the same moment
    // that was logged.
    const std::uint64_t now = currentSlotAndWeekday.load();
    const std::uint32_t day = weekdayOfPacked(now);
    const std::uint32_t slot = slotOfPacked(now);
    logLine("\n{} (utc) It is day {} ({}), {} hours", logTimePrefix(), day, weekdayName(day),
                       slotHoursText(slot));
    return now;
}

void refreshUsedNames()
{
    // Both sets are rebuilt from scratch. Empty names are skipped, but every id is added,
    // whichever map it came from.
    CollectedTraffic collected = trafficReader().takeCollectedTraffic();
    usedNames.clear();
    usedIds.clear();
    for (const auto& [name, id] : collected.byCallsign) {
        if (!name.empty()) usedNames.insert(name);
        usedIds.insert(id);
    }
    for (const auto& [id, name] : collected.byAircraftId) {
        usedIds.insert(id);
        if (!name.empty()) usedNames.insert(name);
    }
}

void markStandAssigned(Stand& stand)
{
    // Each conflicting neighbour that exists is flagged neighbourTaken; placeParkedTraffic then
    // checks the real spacing with lf_selectionTooClose instead of refusing the stand outright.
    stand.assigned = true;
    for (std::uint32_t n : stand.conflictingStands)
        if (Stand* neighbour = findStandById(n)) neighbour->neighbourTaken = true;
}

void clearStandMarks(bool renumber)
{
    // Each stand is written through findStandById, so only stands the lookup finds are reset; with
    // renumber, their options are numbered again from 1 in order.
    for (const Stand& cs : stands) {
        Stand* s = findStandById(cs.sid);
        if (s == nullptr) continue;
        s->assigned = false;
        s->reserved = false;
        s->neighbourTaken = false;
        if (!renumber) continue;
        std::uint32_t index = 1;
        for (SlotRecord& r : s->options) r.optionIndex = index++;
    }
}

void markReservedStands()
{
    // The named reserved stand and the stand nearest the user aircraft are both reserved; the
    // second lookup is skipped when it names the same stand.
    const std::string reserved = reservedStand();
    if (!reserved.empty())
        if (Stand* s = findStandByName(reserved)) s->reserved = true;
    const UserAcState user = userAcSnapshot();
    const std::string userStand = nearestStandAirport({user.latitude, user.longitude});
    if (!userStand.empty() && userStand != reserved)
        if (Stand* s = findStandByName(userStand)) s->reserved = true;
}

bool ptMatchesLive(const ParkedTrafficRecord& record, const LiveAc& live)
{
    // A live aircraft matches on the same id, on a callsign equal to the record's whole callsign
    // or its part before '_', or on equal registrations when both are non-empty.
    if (live.aircraftId == record.aircraftId) return true;
    if (!record.callsign.empty() &&
        (live.callsign == record.callsign || live.callsign == lf_cutAt(record.callsign, '_')))
        return true;
    return !record.registration.empty() && !live.registration.empty() && record.registration == live.registration;
}

void placeParkedTraffic()
{
    // With no stands wanted there is nothing to place, unless only RT parked traffic is used; in
    // that mode the wanted count never stops the loop.
    const std::int64_t wanted = lf_updateStandCount();
    const bool ptOnly = RT_PARKTRAFFIC_ONLY.get();
    if (wanted == 0 && !ptOnly) return;
    const std::uint64_t now = currentSlotAndWeekday.load();
    for (const ParkedTrafficRecord& source : parkedTrafficRecords) {
        if (!ptOnly && static_cast<std::int64_t>(parkingSelections.size()) >= wanted) break;
        ParkedTrafficRecord record = source;
        // Records without a callsign are skipped, as are records whose id, callsign or callsign
        // before '_' is already taken by collected traffic.
        if (record.callsign.empty() || usedIds.count(record.aircraftId) != 0 || usedNames.count(record.callsign) != 0 ||
            usedNames.count(lf_cutAt(record.callsign, '_')) != 0)
            continue;
        if (std::any_of(liveAircraft.begin(), liveAircraft.end(),
                        [&](const LiveAc& live) { return ptMatchesLive(record, live); }))
            continue;
        bool cargo = false;
        // The cargo flag comes from the database record for the registration; it stays false when
        // the registration is empty or unknown.
        if (!record.registration.empty())
            if (const auto db = gf_findDbaseRecord(record.registration)) cargo = db->cargo;
        if (record.airline.empty()) record.airline = "PVT";
        AcIdentity identity = acIdentityFromTraffic(record);
        identity.cargo = cargo;
        identity.aircraftId = record.aircraftId;
        // The stand search is made near the record's own position, within nm55m.
        Stand* stand = findFreeStandNear({record.lat, record.lon}, identity, nm55m, true);
        if (stand == nullptr) {
            logLineIndented("[{:10}: {:8x} {:8} {:12}, hh:{} ===> no stand for PT {}", record.stand,
                                       record.aircraftId, identity.callsign, identity.registration, record.slot,
                                       vr::format("{:.6f},{:.6f}", record.lat, record.lon));
            continue;
        }
        if (stand->reserved || stand->assigned) continue;
        // A stand next to a taken one is refused only when a neighbouring selection actually lies
        // closer than the two half wingspans.
        if (stand->neighbourTaken && lf_selectionTooClose(*stand, record.type)) continue;
        bool kept = false;
        // Only the first active static from source 0 on this stand with a different callsign is
        // considered. If it is younger than the record's slot, it is kept as the selection, with
        // its age as the window. Otherwise it is queued for removal and the record takes the
        // stand.
        for (SimAc& st : staticAircraft) {
            if (st.standId != stand->sid || st.simState != SimState::active || st.source != 0) continue;
            // A static whose callsign before '*' equals the record's is passed over, so the search
            // moves on to any other static on this stand.
            if (lf_cutAt(st.callsign, '*') == lf_cutAt(record.callsign, '*')) continue;
            if (const std::int32_t age = weekAge(st.birthDay, st.birthSlot, now); age < record.slot) {
                parkingSelections.push_back(ParkingSelection{st.linkedAircraftId, 0, stand->sid, age, st.airline,
                                                             st.type, st.coupledCs, st.coupledCs2, st.registration,
                                                             true});
                kept = true;
            } else {
                staticRemovals.push_back({st.callsign, st.standId});
            }
            break;
        }
        if (kept) {
            markStandAssigned(*stand);
            continue;
        }
        // The record's slot becomes the selection's window, and the stand is marked so that later
        // records and searches skip it.
        parkingSelections.push_back(ParkingSelection{record.aircraftId, 0, stand->sid, record.slot, record.airline,
                                                     record.type, record.callsign, {}, record.registration, true});
        markStandAssigned(*stand);
    }
}

bool fitParkedPositions(std::uint64_t weekdayAndSlot, bool real, std::int64_t wanted,
                        std::vector<ParkingSelection>& candidates)
{
    // The window w widens from 0 up to maxFit. Candidates from each pass that falls short go
    // straight into parkingSelections. When the wanted count is reached, the last pass's
    // candidates stay in the vector for the caller to shuffle and trim, and the function returns
    // true.
    if (wanted == 0) return true;
    const std::size_t c0 = lf_assignedCount();
    // Limited to 0..47 slots, which slotHoursText shows as 0.5 to 24 hours.
    const std::int32_t maxFit = std::clamp(MAX_FIT.get(), 0, 47);
    bool result = false;
    std::int32_t w = 0;
    for (;; ++w) {
        lf_searchStands(weekdayAndSlot, real ? 1 : 0, w, candidates);
        if (static_cast<std::int64_t>(lf_assignedCount()) >= wanted) {
            result = true;
            break;
        }
        for (ParkingSelection& c : candidates) parkingSelections.push_back(std::move(c));
        candidates.clear();
        if (w >= maxFit) break;
    }
    // A real pass also sets the soft window back to -1, so the panel never shows a soft window
    // older than the current real one.
    if (real) {
        realPassWindow = w;
        softPassWindow = -1;
    } else {
        softPassWindow = w;
    }
    StatusPanel& panel = statusPanel();
    panel.realFitWindow = realPassWindow;
    panel.softFitWindow = softPassWindow;
    // Counts only stands assigned during this call; the min keeps the unsigned subtraction from
    // wrapping.
    const std::size_t found = lf_assignedCount() - std::min(c0, lf_assignedCount());
    if (found > 0) {
        const std::uint32_t day = weekdayOfPacked(weekdayAndSlot);
        const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
        logLine("{} {} position{} found, Max fit={} hours{}{}", real ? "real" : "soft", found,
                           gf_pluralSuffix(found), slotHoursText(maxFit),
                           WEEK.get() ? std::string(", week") : vr::format(", day {}", day),
                           vr::format(", hh:{} or {} hrs, fit: {} hour", slot, slotHoursText(slot), slotHoursText(w)));
    }
    // The panel flags soft positions only when this was a soft pass that found at least one.
    panel.softPositionsUsed = !real && found > 0;
    repaintStatusPanel();
    return result;
}

void gatherParkedPositions(std::uint64_t weekdayAndSlot, std::int64_t wanted, std::int64_t extra, bool real)
{
    std::vector<ParkingSelection> candidates;
    candidates.reserve(512);
    if (fitParkedPositions(weekdayAndSlot, real, wanted, candidates)) {
        std::shuffle(candidates.begin(), candidates.end(), tlRandomEngine());
        // The surplus is selections minus wanted plus extra. For example, with 8 selections, 5
        // candidates, wanted 10 and extra 0, the surplus is -2, so all 5 are added, giving 13. The
        // later trim then cuts 3, and those come from the shuffled candidates appended last.
        const std::int64_t surplus = static_cast<std::int64_t>(parkingSelections.size()) - wanted + extra;
        if (surplus > 0 && surplus <= static_cast<std::int64_t>(candidates.size()))
            candidates.resize(candidates.size() - static_cast<std::size_t>(surplus));
        for (ParkingSelection& c : candidates) parkingSelections.push_back(std::move(c));
    }
    // This trim applies even when the fit failed, bringing the list down to wanted minus extra.
    const std::int64_t surplus = static_cast<std::int64_t>(parkingSelections.size()) - wanted + extra;
    if (surplus > 0 && surplus <= static_cast<std::int64_t>(parkingSelections.size()))
        parkingSelections.resize(parkingSelections.size() - static_cast<std::size_t>(surplus));
}

void gatherParkedPositionsTwice(std::uint64_t weekdayAndSlot, std::int64_t wanted, std::int64_t extra)
{
    // Both windows start fresh, so the panel reflects only this run's passes.
    realPassWindow = 0;
    softPassWindow = -1;
    gatherParkedPositions(weekdayAndSlot, wanted, extra, true);
    // The soft pass runs only when the real pass left the list short and soft or fake parking is
    // switched on.
    if (static_cast<std::int64_t>(parkingSelections.size()) + extra < wanted && (PARK_SOFT.get() || PARK_FAKE.get()))
        gatherParkedPositions(weekdayAndSlot, wanted, extra, false);
}

namespace {

void lf_sortLargestWindowFirst()
{
    // Largest window first; the stable sort keeps the order among equal windows.
    std::stable_sort(parkingSelections.begin(), parkingSelections.end(),
                     [](const ParkingSelection& a, const ParkingSelection& b) { return a.window > b.window; });
}

}  // namespace

// It runs in three stages. The first clears the state, shows the message and marks the stands. The
// second places parked traffic. Unless only RT parked traffic is used, the third fills up to the
// wanted count and trims to it. The controls are disabled at the end only when positions were
// found.
void calculateStaticParking()
{
    const std::uint64_t now = logDayAndHour();
    showMessage("Making changes to airport parking parameters is disabled while static parking takes place ...",
                false);
    parkingSelections.clear();
    keptStatics.clear();
    liveParkedList.clear();
    StatusPanel& panel = statusPanel();
    // -1 marks these panel values as not yet known, the same as StatusPanel::reset.
    panel.averageStaticAgeHours = -1.0f;
    panel.meanLiveParkedSlots = -1.0f;
    panel.softPositionsUsed = false;
    repaintStatusPanel();

    // Order matters: the used names must be current before parked traffic is filtered, and the old
    // marks must be cleared before the reserved stands are set again.
    refreshUsedNames();
    clearStandMarks(false);
    markReservedStands();
    appServices().refreshParkingControls();

    const bool ptOnly = RT_PARKTRAFFIC_ONLY.get();
    // Parked traffic is placed only when at least one selection from it is allowed and the records
    // could be read.
    if (MAX_PARK_SEL.get() >= 1 && lf_readParkedTrafficRecords(parkedTrafficRecords)) placeParkedTraffic();
    if (!ptOnly)
        logLine("{} parking position{} from PT", parkingSelections.size(),
                           gf_pluralSuffix(parkingSelections.size()));

    if (!ptOnly) {
        const std::int64_t wanted = lf_updateStandCount();
        if (wanted > static_cast<std::int64_t>(parkingSelections.size()))
            gatherParkedPositionsTwice(now, wanted, 0);
        // Sorting smallest window first makes the resize below drop the selections with the
        // largest windows.
        std::stable_sort(parkingSelections.begin(), parkingSelections.end(),
                         [](const ParkingSelection& a, const ParkingSelection& b) { return a.window < b.window; });
        if (static_cast<std::int64_t>(parkingSelections.size()) > wanted)
            parkingSelections.resize(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
    }

    const std::size_t count = parkingSelections.size();
    // With nothing found the controls are enabled again and the run ends; otherwise they stay
    // disabled after the sort below.
    if (count == 0) {
        logLine("no parking positions found");
        enableMainControls();
        return;
    }
    if (ptOnly) {
        logLine("{} positions from RT parktraffic only\n", count);
    } else {
        const int percentage = gf_round(static_cast<std::int64_t>(count), static_cast<std::int64_t>(stands.size()));
        logLine("{} positions ({}% vs wanted {}%, with Max fit={} hours)\n", count, percentage,
                           parking_percentage.get(), slotHoursText(std::clamp(MAX_FIT.get(), 0, 47)));
    }
    lf_sortLargestWindowFirst();
    disableMainControls();
}

bool isStaticNamedAc(const StandUser& ac)
{
    // A static matches on either coupled callsign or on the registration; empty fields on the
    // asked aircraft never match.
    return std::any_of(staticAircraft.begin(), staticAircraft.end(), [&](const SimAc& st) {
        return (!ac.callsign.empty() && (st.coupledCs == ac.callsign || st.coupledCs2 == ac.callsign)) ||
               (!ac.registration.empty() && st.registration == ac.registration);
    });
}

bool isParkedTrafficNamedAc(const StandUser& ac)
{
    // The same test against the selections' two flight callsigns and their registration.
    return std::any_of(parkingSelections.begin(), parkingSelections.end(), [&](const ParkingSelection& p) {
        return (!ac.callsign.empty() && (p.flightA == ac.callsign || p.flightB == ac.callsign)) ||
               (!ac.registration.empty() && p.registration == ac.registration);
    });
}

void removeStaticsNearLiveStep()
{
    // Does nothing unless the live-parked ground collision option is on and statics exist.
    if (!COLLISION_LIVE_PARKED_GND.get() || staticAircraft.empty()) return;
    for (LiveAc& live : liveAircraft) {
        // Only active aircraft that have had a ground reply and are taxiing or parking are
        // checked.
        if (!live.groundReplySeen || live.simState != SimState::active) continue;
        if (live.phase != AcPhase::taxi && live.phase != AcPhase::parking) continue;
        // An aircraft is skipped when neither coordinate differs from its collision test position
        // by 1e-8 or more.
        if (std::fabs(live.posBlock.latitude - live.collisionTestPosition.lat) < 1e-8 &&
            std::fabs(live.posBlock.longitude - live.collisionTestPosition.lon) < 1e-8)
            continue;
        removeStaticsNearLive(live);
    }
}
