/*
 * Turns live aircraft waiting in the buffer into simulator creations. lf_spawnPath runs a chain of
 * checks on an aircraft's queued samples. Each check may drop the aircraft by setting
 * removedInBuffer, trim its front sample, or leave it waiting; once all pass it calls spawnLiveAc.
 * That fills in the livery and, for a new aircraft, the first phase: flying, born at a stand
 * through lf_bornAtStand, pushed back, or taxiing. It then writes the initial position block from
 * the front samples and queues the id for creation.
 */
#include "engine/spawn.h"

#include <algorithm>
#include <cmath>

#include "core/airport_services.h"
#include "core/fmt.h"
#include "core/geodesy.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/start_moments.h"
#include "core/run_state.h"
#include "core/options.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/ghosts.h"
#include "engine/live_parking.h"
#include "engine/motion.h"
#include "engine/slot_records.h"
#include "engine/stand_choice.h"
#include "engine/timed_queues.h"
#include "simlink/user_aircraft.h"

// These containers are created with new and never deleted, so they are never destroyed, not even
// at program exit.
std::vector<std::string>& GhostCallsigns = *new std::vector<std::string>;
UnmatchedKeySet& UnmatchedLiveKeys = *new UnmatchedKeySet;
std::deque<std::uint32_t>& IdentityCheckQueue = *new std::deque<std::uint32_t>;

namespace {

constexpr double lf_pi = 3.141592653589793;

bool lf_endsWithUnderscore(std::string_view callsign) { return !callsign.empty() && callsign.back() == '_'; }

void lf_drop(LiveAc& ac) { ac.removedInBuffer = true; }

// Into [-pi, pi].
double lf_wrapPi(double a)
{
    a = std::fmod(a + lf_pi, geo::twoPi);
    if (a < 0) a += geo::twoPi;
    return a - lf_pi;
}

// Into [0, 2pi). Adding 2pi to a tiny negative remainder can round to exactly 2pi, which is mapped
// to 0.
double lf_wrapTwoPi(double a)
{
    a = std::fmod(a, geo::twoPi);
    if (a < 0) a += geo::twoPi;
    return a >= geo::twoPi ? 0.0 : a;
}

LatLon lf_at(const PositionSample& s) { return {s.latitude, s.longitude}; }

}  // namespace

// 64-bit FNV-1a over the bytes of the text; where size_t is 32 bits only the low bits are kept.
std::size_t FnvHash::operator()(std::string_view text) const noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(h);
}

void setAcPhase(LiveAc& ac, AcPhase phase)
{
    // prevPhase changes only on a real change, so setting the same phase again keeps the earlier
    // previous phase.
    if (ac.phase == phase) return;
    ac.prevPhase = ac.phase;
    ac.phase = phase;
}

double initialAirPitch(double verticalRate)
{
    // Descent rates are halved after the clamp. At +1200 fpm the pitch is -3 - 2 x 2.2 = -7.4
    // degrees; -1200 fpm becomes -600 and gives -0.8 degrees; the clamp limits give -11.8 and +2.5
    // degrees.
    double v = std::clamp(verticalRate, -3000.0, 2400.0);
    if (v < 0) v /= 2;
    return (-3.0 - (v / 600.0) * 2.2) * geo::degToRad;
}

void lf_bornAtStand(LiveAc& ac, const Stand& stand)
{
    ac.position = {stand.latitude, stand.longitude};
    ac.heading = stand.heading;
    ac.standId = stand.sid;
    ac.cargoLook = stand.cargo;
    setAcPhase(ac, AcPhase::parked);
    markParkedNow(ac);
    ac.standDistanceFirst = 0.0;
    ac.standDistanceLast = 0.0;
    ac.standDistanceCount = 0;
    lf_setCargoAttribute(ac);
    // The aircraft keeps a single sample at the stand, its track in degrees taken from the stand's
    // heading in radians.
    ac.samples.resize(1);
    PositionSample& s0 = ac.samples.front();
    s0.latitude = stand.latitude;
    s0.longitude = stand.longitude;
    s0.track = stand.heading * geo::radToDeg;
    if (LOG.get()) logLine("{:8}: {:8} born at stand", stand.name, ac.callsign);
    const std::uint64_t now = currentSlotAndWeekday.load();
    // The stand use is recorded for the current half hour, and the id is marked as handled in it
    // only when that succeeds.
    if (lt_addStandOption(stand.sid, standUserOf(ac), false, now, false)) lf_markIdInSlot(now, ac.aircraftId, true);
    enforceMaxPark(1);
}

bool lf_ghostBaseExists(std::string_view callsign)
{
    // Used for callsigns ending in the ghost mark. The base is the callsign without its last
    // character, and an aircraft being removed from the simulator does not count.
    if (callsign.empty()) return false;
    const std::string_view base = callsign.substr(0, callsign.size() - 1);
    return std::any_of(liveAircraft.begin(), liveAircraft.end(), [base](const LiveAc& a) {
        return a.simState != SimState::removingfromsim && a.callsign == base;
    });
}

bool lf_holdForUserAc(LiveAc& ac)
{
    // Returns true after popping the front sample, which ends this tick's work for the aircraft.
    // The sample queue must not be empty.
    const UserAcState& user = engineUserAcState;
    const LatLon userAt{user.latitude, user.longitude};
    const PositionSample& front = ac.samples.front();
    const auto pop = [&ac] {
        ac.samples.pop_front();
        return true;
    };
    if (userOnGround.load()) {
        if (ac.holdForUser) {
            // On the ground a held aircraft skips samples while the user moves faster than 8, or
            // while the sample itself rolls faster than 8 or lies within 500 m of the user.
            if (user.groundVelocity > 8) return pop();
            if (!front.airborne && (front.groundSpeed > 8 || distanceNm(userAt, lf_at(front)) * 1852 < 500))
                return pop();
        }
        if (front.airborne || !COLLISION_USER_GND.get()) return false;
        if (distanceNm(userAt, lf_at(front)) < 0.08099352051835854) return pop();
        return false;
    }
    if (!COLLISION_USER_AIR.get()) return false;
    const double d = distanceNm(userAt, lf_at(front));
    bool applies = false;
    double lateral = 0.0;
    double limit = 0.0;
    // The lateral offset in feet of the user from the sample's track line. With the user 2 nm away
    // at 30 degrees off the track, it is sin 30 x 2 x 6076 = about 6076 ft, beyond the 4000 ft air
    // limit.
    if (front.airborne && d <= 6.0 && std::fabs(front.altitude - user.altitude) < 3000) {
        // Against the sample's own track: a never-created aircraft has no bearing of its own yet.
        const double a = lf_wrapPi(front.track * geo::degToRad - initialBearing(userAt, lf_at(front)));
        lateral = std::sin(std::fabs(a)) * d * 6076.11549;
        limit = 4000.0;
        applies = true;
    } else if (!front.airborne && d <= 1.5 && user.altAboveGround < 1000) {
        const double a = lf_wrapPi(initialBearing(userAt, lf_at(front)) - user.heading);
        lateral = std::sin(std::fabs(a)) * d * 6076.11549;
        limit = 500.0;
        applies = true;
    }
    if (applies && lateral <= limit) {
        ac.holdForUser = true;
        return pop();
    }
    // In the air, a hold once set keeps popping one sample a call even when the user no longer
    // lies in the path.
    if (ac.holdForUser) return pop();
    return false;
}

void lf_spawnPath(LiveAc& ac)
{
    {
        // The front copy: an aircraft still waiting leaves its queue untouched.
        const SampleFront front = ac.samples.frontCopy();
        if (!front.present) return lf_drop(ac);
        const std::int32_t lead = front.movingOnGround ? spawnLeadMoving : spawnLead;
        // With signed 64-bit arithmetic, a due tick smaller than the lead gives a negative
        // threshold that every tick passes, instead of wrapping.
        if (static_cast<std::int64_t>(tickCounter.load()) < static_cast<std::int64_t>(front.dueTick) - lead) return;
    }
    // spawnLiveAc needs two samples, so an aircraft down to one is dropped.
    if (ac.samples.size() == 1) return lf_drop(ac);
    if (lf_endsWithUnderscore(ac.callsign) &&
        std::find(GhostCallsigns.begin(), GhostCallsigns.end(), ac.callsign) != GhostCallsigns.end())
        return lf_drop(ac);
    const bool anyAirborne = std::any_of(ac.samples.begin(), ac.samples.end(), [](const auto& s) { return s.airborne; });
    const bool anyGround = std::any_of(ac.samples.begin(), ac.samples.end(), [](const auto& s) { return !s.airborne; });
    // A queue that mixes air and ground samples loses its front sample and waits. Later calls trim
    // one each until the queue is uniform, or down to one sample and dropped.
    if (anyAirborne && anyGround) {
        ac.samples.pop_front();
        return;
    }
    if (lf_holdForUserAc(ac)) return;
    // While the creation queue is too long, an unborn aircraft falls behind by one sample a call
    // instead of being dropped.
    if (liveCreationQueue.size() > maxQueuedCreations && ac.phase == AcPhase::birth) {
        ac.samples.pop_front();
        return;
    }
    const std::int32_t maxLive = MAX_LIVE_SEL.get();
    if (maxLive == 0) return lf_drop(ac);
    if (liveInSimCount >= maxLive) {
        const UserAcState& user = engineUserAcState;
        const double d = distanceNm({user.latitude, user.longitude}, lf_at(ac.samples.front()));
        if (removeFarthestLive(d)) return lf_drop(ac);  // true: none removed
    }
    const std::string blocked = BLOCK_CALLSIGN.get();
    if (!blocked.empty() && blocked == ac.callsign) return lf_drop(ac);
    if (!ac.registration.empty()) {
        // Database data replaces airline, type and cargo, the operator winning over the airline.
        // An unusable callsign is replaced by the registration.
        if (const auto db = gf_findDbaseRecord(ac.registration)) {
            ac.airline = db->airline;
            ac.type = db->type;
            if (!db->op.empty()) ac.airline = db->op;
            ac.cargo = db->cargo;
            if (!callsignUsable(ac.callsign)) ac.callsign = ac.registration;
        }
    }
    // Without an airline, the one derived from the callsign is used, or PVT when none is found;
    // PVT later limits the stand search to plain ramps.
    if (ac.airline.empty()) ac.airline = airlineFromCallsign(ac.callsign).value_or("PVT");
    if (!callsignUsable(ac.callsign)) return lf_drop(ac);
    if (UnmatchedLiveKeys.count(acTypeRegText(ac)) > 0) return lf_drop(ac);
    if (lf_endsWithUnderscore(ac.callsign) && lf_ghostBaseExists(ac.callsign)) return lf_drop(ac);
    spawnLiveAc(ac);
}

void spawnLiveAc(LiveAc& ac)
{
    auto& s = ac.samples;
    if (s.size() < 2) {
        logLineMarked("{} sz:{}", "spawnLiveAc", s.size());
        return;
    }
    // A stationary second sample makes the first stationary too. The ground speeds of the first
    // two samples, and of a stationary third, are zeroed so the aircraft appears standing.
    if (s[1].stationary) {
        s[0].stationary = true;
        s[0].groundSpeed = 0;
        s[1].groundSpeed = 0;
        if (s.size() > 2 && s[2].stationary) s[2].groundSpeed = 0;
    } else {
        s[0].stationary = false;
    }
    if (ac.phase == AcPhase::birth) {
        // A livery title remembered for the id is reused; otherwise a match is requested. On
        // failure the aircraft is removed, and when it has a registration its type-registration
        // key goes into UnmatchedLiveKeys, which lf_spawnPath checks to drop the same key on later
        // tries.
        if (ac.liveryTitle.empty()) {
            const std::string_view remembered = gf_lookupTitleById(ac.aircraftId);
            if (!remembered.empty()) {
                ac.liveryTitle = remembered;
                ac.fsltlModel = remembered.find("FSLTL_") != std::string_view::npos;
            } else {
                const auto match = gf_matchLiveAcLivery(
                    LiveryRequest{ac.airline, ac.type, ac.registration, ac.callsign, ac.category, ac.cargo});
                if (!match || match->title.empty()) {
                    if (!ac.registration.empty()) UnmatchedLiveKeys.insert(acTypeRegText(ac));
                    ac.removedInBuffer = true;
                    return;
                }
                ac.liveryTitle = match->title;
                ac.fsltlModel = match->fsltlModel;
                liveryServices().rememberTitle(ac.aircraftId, match->title);
            }
        }
        if (s.front().airborne) {
            setAcPhase(ac, AcPhase::flying);
        } else if (const auto stand = lf_chooseStand(ac)) {
            lf_bornAtStand(ac, *stand);
        } else if (!lf_bornPushedBack(ac)) {
            setAcPhase(ac, AcPhase::taxi);
        }
    }
    if (ac.removedInBuffer) return;

    IdentityCheckQueue.push_back(ac.aircraftId);
    const PositionSample& front = s.front();
    AcPositionBlock& pb = ac.posBlock;
    pb.latitude = front.latitude;
    pb.longitude = front.longitude;
    pb.altitude = front.altitude;
    pb.verticalSpeed = front.verticalRate;
    // On the ground the speed shown is the speed rolled (a record's airspeed may be a default for its height).
    pb.trueAirspeed = front.airborne ? front.speed : front.stationary ? 0.0 : front.groundSpeed;
    // Pushing back moves tail first, shown as a negative airspeed.
    if (ac.phase == AcPhase::pushing_back) pb.trueAirspeed = -pb.trueAirspeed;
    pb.bank = front.bank && std::isfinite(*front.bank) ? *front.bank : 0.0;
    // On the ground the pitch is a fixed 0.6 degrees.
    pb.pitch = front.airborne ? initialAirPitch(front.verticalRate) : 0.6 * geo::degToRad;
    double heading;
    // The parked case must come before any use of s[1], because lf_bornAtStand leaves a single
    // sample.
    if (ac.respawnHeading)
        heading = *ac.respawnHeading;
    else if (ac.phase == AcPhase::parked)
        heading = ac.heading;
    else if (ac.phase == AcPhase::pushing_back && front.trueHeading)
        heading = *front.trueHeading;  // pushed, tail first
    else if (s[1].stationary)
        heading = front.track * geo::degToRad;
    else
        heading = initialBearing(lf_at(front), lf_at(s[1]));
    pb.heading = lf_wrapTwoPi(heading);
    ac.headingStep = 0.0;
    // A new object rolls off at the speed served where it appears (a standstill
    // where it stands), not at what an earlier object of the record rolled at.
    ac.rolling = false;
    ac.airLeg = false;
    ac.rollSpeed = 0.0;
    ac.moveKt = front.stationary ? 0.0 : front.groundSpeed;
    ac.holdForUser = false;
    ac.simState = SimState::adding2sim;
    // liveInSimCount rises as soon as creation is requested, so the limit checked in lf_spawnPath
    // includes aircraft still being added.
    ++liveInSimCount;
    pendingCreationIds.push_back(ac.aircraftId);
    markStartMoment(StartMoment::firstAircraftSpawned);
    // A real aircraft replaces any ghost with the same callsign.
    if (!lf_endsWithUnderscore(ac.callsign)) removeGhost(ac.callsign);
}
