/*
 * Decides which aircraft leave the simulator as live aircraft appear or take stands. Its three
 * concerns are ghosts (callsigns with a trailing underscore), statics sharing a live aircraft's
 * identity or standing too close, and occupants of a stand a newcomer wants. It works on the
 * shared liveAircraft and staticAircraft lists and removes through removeAircraftFromSim. A static
 * still waiting in the creation queue is flagged removedWhileQueued and erased from the list,
 * while one adding but not found pending is flagged removeAfterCreate instead. Most functions
 * remove at most one aircraft per call.
 */
#include "engine/ghosts.h"

#include <algorithm>
#include <cmath>

#include "core/airport_services.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/options.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/spawn.h"
#include "engine/stand.h"
#include "engine/stand_search.h"
#include "engine/timed_queues.h"

namespace {

bool lf_endsWithGhostMark(const std::string& callsign)
{
    return !callsign.empty() && callsign.back() == '_';
}

const char* lf_whereText(bool onGround)
{
    return onGround ? "on ground" : "airborne";
}

bool lf_parkedOrPushing(const LiveAc& ac, bool pushedBackToo)
{
    return ac.phase == AcPhase::parked || ac.phase == AcPhase::pushing_back ||
           (pushedBackToo && ac.phase == AcPhase::pushed_back);
}

// Returns the first live aircraft whose standId matches, whatever its phase or sim state; callers
// check those.
LiveAc* lf_liveAtStand(std::uint32_t standId)
{
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                 [standId](const LiveAc& a) { return a.standId == standId; });
    return it == liveAircraft.end() ? nullptr : &*it;
}

}  // namespace

// "ABC1_" is a ghost of "ABC1". "ABC1" and "ABC1__" are not.
bool isGhostOf(const std::string& ghost, const std::string& callsign)
{
    return ghost.size() == callsign.size() + 1 && ghost.back() == '_' && ghost.compare(0, callsign.size(), callsign) == 0;
}

void removeGhost(const std::string& callsign)
{
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(), [&](const LiveAc& a) {
        // Aircraft already being removed are skipped, so repeated calls never pick the same ghost
        // twice. Only the first match is removed.
        return a.simState != SimState::removingfromsim && isGhostOf(a.callsign, callsign);
    });
    if (it == liveAircraft.end()) return;
    LiveAc& ghost = *it;
    if (LOG.get()) {
        if (ghost.phase == AcPhase::parked)
            logLine("{:8}: {:8} is a ghost and will be removed, continue with {}", sidName(ghost.standId),
                               ghost.callsign, callsign);
        else
            logLine("          {:8} is a ghost and will be removed, continue with {}", ghost.callsign,
                               callsign);
    }
    // The ghost's callsign is recorded before removal, while the reference is still valid.
    GhostCallsigns.push_back(ghost.callsign);
    removeAircraftFromSim(ghost);
}

void resolveSameIdentity(LiveAc& live, bool onGround)
{
    if (live.callsign.empty()) return;
    const auto coupled = [](const SimAc& st, const std::string& cs) {
        // An empty callsign never matches, so empty coupled fields never pair with each other.
        return !cs.empty() && (st.coupledCs == cs || st.coupledCs2 == cs);
    };
    // Each active static is tried against three rules in turn: same aircraft id from source 0,
    // same registration, then same or coupled callsign. The first static that matches is removed
    // and the search ends.
    for (SimAc& st : staticAircraft) {
        if (st.simState != SimState::active) continue;
        if (st.source == 0 && st.linkedAircraftId == live.aircraftId) {
            if (LOG.get())
                logLine("{:8}: {:8} removed, new {} '{}' has same hexid", sidName(st.standId), st.callsign,
                                   lf_whereText(onGround), live.callsign);
            removeAircraftFromSim(st);
            return;
        }
        if (!live.registration.empty() && live.registration == st.registration) {
            if (LOG.get())
                logLine("{:8}: {:8} {} removed, new {} '{}' has same regcode {}", sidName(st.standId),
                                   st.callsign, st.registration, lf_whereText(onGround), live.callsign,
                                   live.registration);
            removeAircraftFromSim(st);
            return;
        }
        // For example, live "ABC1_" matches a static whose coupledCs is "ABC1".
        const bool ghostOfCoupled = lf_endsWithGhostMark(live.callsign) &&
                                    ((!st.coupledCs.empty() && isGhostOf(live.callsign, st.coupledCs)) ||
                                     (!st.coupledCs2.empty() && isGhostOf(live.callsign, st.coupledCs2)));
        if (coupled(st, live.callsign) || coupled(st, live.coupledCs2) || ghostOfCoupled) {
            if (LOG.get())
                logLine("{:8}: {:8} '{} {}' removed, new {} {} '{}' '{}' has {} callsign",
                                   sidName(st.standId), st.callsign, st.coupledCs, st.coupledCs2,
                                   lf_whereText(onGround), live.callsign, live.coupledCs, live.coupledCs2,
                                   st.coupledCs == live.callsign ? "same" : "coupled");
            removeAircraftFromSim(st);
            return;
        }
    }
}

void removeStaticsNearLive(LiveAc& live)
{
    // Skipped during roll-out and the take-off roll. The position used is stored for later checks.
    if (live.rollingOut || live.takeOffRoll) return;
    live.collisionTestPosition = {live.posBlock.latitude, live.posBlock.longitude};
    const LatLon at = live.collisionTestPosition;
    for (SimAc& st : staticAircraft) {
        if (st.simState != SimState::active || st.callsign == live.callsign) continue;
        // A 10% margin on the summed half wingspans: 0.01 and 0.015 give a reach of 0.0275.
        const double reach = (st.halfWingspan + live.halfWingspan) * 1.1;
        // One degree of latitude is 60 nm: farther apart in latitude alone needs no distance.
        if (std::fabs(st.position.lat - at.lat) * 60.0 > reach * (1.0 + 1e-9)) continue;
        if (reach < distanceNm(at, st.position)) continue;
        if (LOG.get())
            logLine("{:8}: {:8} removed for collision avoidance with static {}", sidName(st.standId),
                               st.callsign, live.callsign);
        removeAircraftFromSim(st);
        return;
    }
}

bool lf_freeStandForNewcomer(std::uint32_t standId, const std::string& callsign)
{
    LiveAc* o = lf_liveAtStand(standId);
    // Returns true when the newcomer may take the stand. A missing occupant, one not parked,
    // pushing or pushed back, or one not active leaves the stand free.
    if (o == nullptr || !lf_parkedOrPushing(*o, true) || o->simState != SimState::active) return true;
    const bool log = LOG.get();
    const std::string name = sidName(standId);
    const auto replaceGhost = [&] {
        if (log) logLine("{:8}: {:8} ghost, replace by {}", name, o->callsign, callsign);
        removeAircraftFromSim(*o);
        return true;
    };
    // A same callsign is checked first, so the ghost rules below only ever see two different
    // callsigns.
    if (o->callsign == callsign) {
        if (log)
            logLine("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ", name,
                               o->callsign, callsign);
        removeAircraftFromSim(*o);
        return true;
    }
    if (isGhostOf(callsign, o->callsign)) return false;  // the newcomer is the occupant's ghost
    if (isGhostOf(o->callsign, callsign)) return replaceGhost();
    // When neither is the other's ghost, a marked occupant yields to an unmarked newcomer, and an
    // unmarked occupant keeps the stand against a marked one.
    if (lf_endsWithGhostMark(o->callsign) && !lf_endsWithGhostMark(callsign)) return replaceGhost();
    if (!lf_endsWithGhostMark(o->callsign) && lf_endsWithGhostMark(callsign)) return false;
    if (o->standReported) return false;  // the feed reports it at this stand
    if (log)
        logLine("{:8}: {:8} removed because another live {} wants the stand ...", name, o->callsign,
                           callsign);
    removeAircraftFromSim(*o);
    return true;
}

void lf_clearAdjacentStand(std::uint32_t adjacentStandId, LiveAc& newcomer, const Stand& target)
{
    LiveAc* o = lf_liveAtStand(adjacentStandId);
    // Unlike the stand's own occupant, an aircraft already pushed back is left alone here.
    if (o == nullptr || !lf_parkedOrPushing(*o, false) || o->simState != SimState::active) return;
    const Stand* adjacent = findStandById(adjacentStandId);
    // An unknown stand, or one at 0,0 whose position cannot be used, is not tested.
    if (adjacent == nullptr || (adjacent->latitude == 0.0 && adjacent->longitude == 0.0)) return;
    const double reach = (gf_halfWingspan(o->type) + gf_halfWingspan(newcomer.type)) * 1.1;
    // The test uses the two stands' positions and each type's half wingspan with a 10% margin, not
    // the aircraft's own positions.
    if (reach < distanceNm({adjacent->latitude, adjacent->longitude}, {target.latitude, target.longitude})) return;
    if (LOG.get())
        logLine("{:8}: {:8} removed by parking {} at adjacent and possibly colliding stand {}",
                           adjacent->name, o->callsign, newcomer.callsign, target.name);
    removeAircraftFromSim(*o);
}

void removeAllStatics()
{
    for (SimAc& st : staticAircraft) {
        if (st.simState == SimState::active) {
            removeAircraftFromSim(st);
        } else if (st.simState == SimState::adding2sim && !st.removeAfterCreate && !st.removedWhileQueued) {
            if (isCreationPending(staticCreationQueue, st.callsign, st.aircraftId))
                st.removedWhileQueued = true;
            else
                st.removeAfterCreate = true;
        }
    }
    // Only statics pulled from the queue leave the list now; removeAfterCreate ones stay until
    // created.
    std::erase_if(staticAircraft, [](const SimAc& st) { return st.removedWhileQueued; });
}

void removeAtStand(const std::string& name)
{
    const Stand* stand = findStandByName(name);
    if (stand == nullptr) return;  // no stand of that name: never stand id 0
    const std::uint32_t sid = stand->sid;
    // An active static at the stand is removed first. A parked live aircraft is removed only when
    // no active static stands there.
    for (SimAc& st : staticAircraft) {
        if (st.simState == SimState::active && st.standId == sid) {
            removeAircraftFromSim(st);
            return;
        }
    }
    for (LiveAc& ac : liveAircraft) {
        if (ac.simState == SimState::active && ac.phase == AcPhase::parked && ac.standId == sid) {
            removeAircraftFromSim(ac);
            return;
        }
    }
}
