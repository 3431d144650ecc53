/*
 * Places one waiting static aircraft on a stand per call. placeStaticAircraft takes the last
 * parking selection and refuses it when a live or static aircraft is on that stand or on a stand
 * listed as conflicting with it. Otherwise it builds the callsign and identity, matches a livery
 * and back-dates the aircraft's birth by the selection's window. Only when the creation request
 * fits does it append the aircraft to staticAircraft and queue its creation. The shared
 * staticIdCounter gives each attempt that gets past the stand checks a new id, wrapping at 10000.
 */
#include "engine/static_placement.h"

#include <algorithm>

#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_state.h"
#include "engine/ac_records.h"
#include "engine/slot_records.h"
#include "engine/timed_queues.h"
#include "traffic_service/parked_record.h"

// The last id handed out. placeStaticAircraft advances it before the livery match and the size
// check, so an attempt that gives up after the stand checks still uses up an id.
std::uint32_t staticIdCounter = 0;

namespace {

// A zero id means no stand and never matches; any other id matches the stand itself or any of its
// conflicting stands.
bool lf_onOrNextTo(const Stand& stand, std::uint32_t standId)
{
    return standId != 0 && (standId == stand.sid || std::find(stand.conflictingStands.begin(),
                                                              stand.conflictingStands.end(),
                                                              standId) != stand.conflictingStands.end());
}

// Matches the selection's own stand id even when no stand record was found; neighbours are checked
// only through a found stand.
bool lf_onOrNextTo(const ParkingSelection& p, const Stand* stand, std::uint32_t standId)
{
    if (standId == 0) return false;
    if (standId == p.standId) return true;
    return stand != nullptr && lf_onOrNextTo(*stand, standId);
}

// A live aircraft parked or parking on the stand or a neighbour blocks it.
bool lf_blockedByLive(const ParkingSelection& p, const Stand* stand, const std::string& standName)
{
    // Only the first blocking live aircraft is logged, because the loop stops at it.
    for (const LiveAc& live : liveAircraft) {
        if (live.phase != AcPhase::parked && live.phase != AcPhase::parking) continue;
        if (!lf_onOrNextTo(p, stand, live.standId)) continue;
        if (LOG.get()) {
            if (live.standId == p.standId)
                logLine("{:8}: no static parking for {}, live aircraft {} standing here", standName,
                                   p.flightA, live.callsign);
            else
                logLine("{:8}: no static parking for {}, live aircraft {} is adjacent at {}, possibly "
                                   "colliding",
                                   standName, p.flightA, live.callsign, sidName(live.standId));
        }
        return true;
    }
    return false;
}

// A static aircraft in any state on the stand or a neighbour blocks it.
bool lf_blockedByStatic(const ParkingSelection& p, const Stand* stand, const std::string& standName)
{
    // Unlike live aircraft, statics block in any state, including one still being added to the
    // simulator.
    for (const SimAc& st : staticAircraft) {
        if (!lf_onOrNextTo(p, stand, st.standId)) continue;
        if (LOG.get())
            logLine("{:8}: no static parking for {}, static aircraft {} is adjacent at {}, possibly "
                               "colliding",
                               standName, p.flightA, st.callsign, sidName(st.standId));
        return true;
    }
    return false;
}

}  // namespace

// Trailing underscores are dropped and one '*' is appended unless the name already ends in '*'. So
// "AB12__" gives "AB12*", "AB12*" stays as it is, and both "" and "___" give "*".
std::string lf_staticCallsign(std::string callsign)
{
    while (!callsign.empty() && callsign.back() == '_') callsign.pop_back();
    if (!callsign.empty() && callsign.back() == '*') return callsign;
    return callsign + "*";
}

std::string lf_detcs(const ParkingSelection& p)
{
    // preferA picks which flight names the static; the other flight is the fallback when the
    // chosen one is empty.
    std::string c = p.preferA ? p.flightA : p.flightB;
    if (c.empty()) c = p.preferA ? p.flightB : p.flightA;
    if (c.empty()) {
        logLineMarked("{} callsign is empty..", "lf_detcs");
        return {};
    }
    return lf_staticCallsign(std::move(c));
}

void placeStaticAircraft()
{
    if (parkingSelections.empty() || stands.empty()) return;
    // Selections are taken from the back, so the latest one queued is placed first. It is removed
    // before any check, so a refused selection is not retried.
    const ParkingSelection p = std::move(parkingSelections.back());
    parkingSelections.pop_back();

    const Stand* stand = findStandById(p.standId);
    const std::string standName = sidName(p.standId);
    // The blocking checks run before the null test, so a selection whose stand record is missing
    // can still be refused by an aircraft standing on its stand id.
    if (lf_blockedByLive(p, stand, standName) || lf_blockedByStatic(p, stand, standName)) return;
    if (stand == nullptr) {
        logLineMarked("stand with id {} not found", standName);
        return;
    }

    // After 9999 the id wraps to 0.
    const std::uint32_t id = (staticIdCounter + 1) % 10000;
    staticIdCounter = id;

    // A flight of nothing but "_" leaves the bare "*", which several statics would
    // share (the simulator's objects are tied to their records by it): it counts
    // as no flight, as an empty one does.
    std::string callsign = p.flightA.empty() ? std::string() : lf_detcs(p);
    // Example: airline "ABC" with id 42 and no usable flight gives "ABC*42".
    if (callsign.empty() || callsign == "*") callsign = vr::format("{}{}{}", p.airline, "*", id);

    ParkedTrafficRecord record;
    record.airline = p.airline;
    record.type = p.type;
    record.callsign = callsign;
    record.coupledCs = p.flightA;
    record.coupledCs2 = p.flightB;
    record.registration = p.registration;
    AcIdentity identity = acIdentityFromTraffic(record);
    // The static's own id replaces whatever the identity got from the traffic record.
    identity.aircraftId = id;

    const LatLon at{stand->latitude, stand->longitude};
    const double heading = stand->heading;
    const bool standCargo = stand->cargo;
    SimAc st;
    initStaticAc(st, identity, stand->sid, at, heading, standCargo);

    const std::optional<LiveryMatch> match = gf_matchStaticAcLivery(liveryRequest(st), standCargo, stand->name);
    if (!match || match->title.empty()) return;  // the match logs its own "no livery" line
    st.liveryTitle = match->title;
    st.fsltlModel = match->fsltlModel;  // as a live aircraft's
    st.source = p.kind;
    st.linkedAircraftId = p.aircraftId;

    const std::uint64_t now = currentSlotAndWeekday.load();
    std::int64_t day = weekdayOfPacked(now);
    // Birth is now minus the selection's window in slots, with 48 slots to a day. Example: slot 3
    // with window 5 gives -2, which becomes slot 46 of the day before, and day 1 wraps to day 7.
    std::int64_t slot = static_cast<std::int64_t>(slotOfPacked(now)) - p.window;
    while (slot < 0) {  // the age is at most 48: one day back is enough, a loop is safe for any
        slot += 48;
        day = day - 1 < 1 ? 7 : day - 1;
    }
    st.birthDay = static_cast<std::uint32_t>(day);
    st.birthSlot = static_cast<std::uint32_t>(slot);
    st.simState = SimState::adding2sim;

    AcCreation creation;
    creation.initPosition.Latitude = at.lat;
    creation.initPosition.Longitude = at.lon;
    creation.initPosition.Altitude = 0.0;
    creation.initPosition.Pitch = 0.0;
    creation.initPosition.Bank = 0.0;
    // Stand headings are kept in radians; the creation request takes degrees.
    creation.initPosition.Heading = heading * kRadToDeg;
    creation.initPosition.OnGround = 1;
    creation.initPosition.Airspeed = 0;
    creation.callsign = st.callsign;
    creation.liveryTitle = std::string(st.liveryTitle);
    creation.aircraftId = id;
    // Checked before the push, so a refused creation leaves no record behind in staticAircraft.
    if (!creationFits(creation)) {
        logLineMarked("{:8}: static {} not created: its callsign or livery title is too long", standName,
                                 creation.callsign);
        return;
    }
    // The record is stored before its creation is queued; both carry the same id and callsign.
    staticAircraft.push_back(std::move(st));
    lf_pushCreation(staticCreationQueue, creation);
}
