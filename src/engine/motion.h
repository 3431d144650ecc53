#pragma once
// Motion of live aircraft: position prediction from the due samples, the
// per-tick step, ground movement (taxi, roll-out, push-back, pull-out, driving
// into a stand), landing and take-off, and the per-step update that ties them
// to the update pass and to the merge of new samples.
//
// Everything here runs on the worker thread inside the engine's tick (the
// update pass and the merge); nothing takes a lock of its own. Client events
// go through the simulator command queues (simlink/sim_queues.h), which lock
// for themselves. The per-tick path (updateLiveAc between due samples,
// lf_applyStep, the flare and the climb) allocates nothing, formats no text and
// writes no log line; every division, bearing and distance belongs to the due
// sample.
//
// Records move: any call that may remove an aircraft (removeAircraftFromSim
// erases nothing, but the parking calls may add or remove statics) is followed
// only by work on the aircraft passed in; callers hold ids, never references,
// across passes over the vectors.
//
// Units: positions in degrees, distances in nm, angles of the position block in
// radians (pitch and bank negative for nose up and right wing down), altitudes
// in feet, vertical rates in ft/min, speeds in knots, times in ticks of 10 ms.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/live_update.h"
#include "engine/scheduling.h"
#include "engine/spawn.h"

struct Stand;

// ---------------------------------------------------------------------------
// Shared small helpers

// A computed tick count, rounded to the nearest whole tick and narrowed to i32.
// NaN, an infinity or a count outside i32 throws qxv::UserErrorException.
std::int32_t toTicks(double ticks);

// s1 lies on s0 within 1e-8 degrees in both coordinates (longitude wrapped).
bool samePlace(const PositionSample& a, const PositionSample& b);
bool samePlace(double latA, double lonA, double latB, double lonB, double tolerance = 1e-8);

// Ticks from now to s1's due tick, at least 25 (25 when overdue).
std::int32_t ticksToNext(const LiveAc& ac);

// The aircraft runs `ticks` later than the feed's schedule (earlier when
// negative) from samples[first] on: those samples, and every sample merged
// later (dueShift), fall due that much later. For an aircraft behind its
// samples (created after they fell due, off a ground roll that could not keep
// up), instead of racing to catch up; and for one created in motion before its
// first sample fell due, instead of standing until then.
void shiftSamples(LiveAc& ac, std::size_t first, std::int32_t ticks);

// The category and its handling constants exactly as tabled (no random
// variation of the pitches), turnStep at groundTurnStep: for made-up aircraft.
void setCategoryConstants(AcIdentity& id, AcCategory category);

// ---------------------------------------------------------------------------
// Position prediction

// Consumes the due front sample and sets up the motion to the next one; may
// remove the aircraft. Exceptions are logged and passed on.
void nextPosMain(LiveAc& ac);
// The step proper for a queue of at least two samples.
void lf_nextPos(LiveAc& ac);
// Re-times s1 of an aircraft that the simulator does not report on the ground.
void lf_nextPosAir(LiveAc& ac);
// Re-times s1 on the ground (and a Rotorcraft aloft) and scales turnStep.
void lf_retimeNextSample(LiveAc& ac);
// s1's due tick := now + ticks, held in the re-timing window unless parkProgress >= 1.
void lf_setNextDue(LiveAc& ac, std::int32_t ticks);
// Mean ground speed of s0 and s1; both 0: the speed the samples imply (at least 1 kt).
double lf_legSpeed(const LiveAc& ac);
// Bearing s1 -> s2 less the block heading, in [-pi, pi]; 0 with fewer than 3 samples.
double lf_turnAhead(const LiveAc& ac);
// One tick of motion.
void lf_applyStep(LiveAc& ac);
// The ground roll drives the aircraft: on the ground in the simulator, in phase
// pushing_back, pushed_back, taxi or parking, once a ground leg was set up.
bool lf_rollsOnGround(const LiveAc& ac);
// The ground leg towards s1 (or along the active curve), set up at the due sample.
void lf_setUpRoll(LiveAc& ac);
// One tick of the ground roll: speed, heading and position, and the speed shown.
void lf_groundRoll(LiveAc& ac);
// lf_groundRoll, but for an aircraft that stands at rest as the tick before
// left it, with nothing it rolls from changed: that tick again, of which only
// the speed shown is written (live_update.cpp).
void lf_rollUnlessAtRest(LiveAc& ac);
// The quadratic curve at t: position and heading (rad, [0, 2 pi)); false when
// no curve is set or t lies outside it.
bool evalCurveSegment(const GroundCurve& curve, LatLon& position, double& heading, double t);
// A curve from the current position through s1 to s2; s1 is erased.
void lf_makeCurve(LiveAc& ac);
// A sample halfway between s0 and s1.
void lf_insertMidSample(LiveAc& ac);
// The halfway sample when the speed jumps by more than 5 kt over 100 m or more.
void lf_splitOnSpeedJump(LiveAc& ac);
// The queue ran dry: hold, extrapolate (true) or let the aircraft go (false).
// A hold on the ground lasts MAX_HOLDING_MINUTES, also one that began because
// the fixes paused while the aircraft moved (it stands where it stopped); a
// roll on the runway whose fixes ended stands lostHoldTicks, then goes.
// Aloft, an aircraft whose fixes ended flies on along its last path at its
// speed and rate of climb or descent while it is in range and for as long as
// a hold lasts, down to a landing where that path meets the ground.
// An aircraft whose fixes still come (the feed serves it; a pushed-back one
// waits for them to lead it on) is not let go because a taxiing aircraft
// stands beside it: it holds. Every aircraft let go here is logged with the
// reason (LOG).
bool lf_extendStream(LiveAc& ac);
inline constexpr std::int32_t lostHoldTicks = 3000;  // 30 s
// The feed still serves an aircraft whose last fix came this recently (a feed's
// fixes come every 1 to 10 s; a longer gap ends what it serves of a flight).
inline constexpr std::int32_t stillServedTicks = 2000;  // 20 s
bool lf_stillServed(const LiveAc& ac);
// What stands in the way of an aircraft on the ground, and what it stands in
// the way of. Both aircraft are projected along their own samples (where each
// brakes, turns, stops, and where it leaves the ground: the samples ahead
// airborne), each at the due ticks of its samples, not straight ahead at its
// present speed. Traffic the feed keeps apart thus never meets.
// - An aircraft without fixes (held or extrapolated, not driving into its
//   stand) that an aircraft with fixes rolling on the ground would pass within
//   1.2 times the sum of their half wingspans in the next inTheWayLookAheadTicks:
//   `removedFor` is that one, and it goes.
// - An aircraft with fixes is never removed so. Where its own way runs into
//   another aircraft that the feed still shows (within the sum of their half
//   wingspans, in the time it needs to stop and inTheWaySettleTicks more), the
//   one that comes into the other holds short of it (`holdsFor`, and
//   `holdShortM`, the metres it may still roll); when both come into each
//   other, the one created later holds.
struct GroundWay {
    const LiveAc* removedFor = nullptr;
    const LiveAc* holdsFor = nullptr;
    double holdShortM = std::numeric_limits<double>::infinity();
    double meetsInS = 0.0;    // when the projected ways meet (removedFor)
    double closestM = 0.0;    // how near they come then
};
GroundWay lf_groundWay(const LiveAc& ac);
// The update pass over liveAircraft runs inside a WayPass: there lf_groundWay
// reads the others from a compact table of their places, built as the pass
// begins and renewed after each update (lf_wayUpdated with the record's
// index), instead of walking every record for every check. Outside a pass it
// reads the records. The vector neither grows nor shrinks during a pass.
// The build is the pass's one walk over all records before their updates: it
// also counts those in the simulator or on their way into it (lf_countsInSim),
// which it returns.
std::int32_t lf_wayPassBegin();
void lf_wayUpdated(std::size_t index);
void lf_wayPassEnd();
struct WayPass {
    WayPass() : inSim(lf_wayPassBegin()) {}
    ~WayPass() { lf_wayPassEnd(); }
    WayPass(const WayPass&) = delete;
    WayPass& operator=(const WayPass&) = delete;
    const std::int32_t inSim;  // as the pass began
};
// Created or being created, and neither removed while queued nor in the buffer.
inline bool lf_countsInSim(const LiveAc& a)
{
    return (a.simState == SimState::adding2sim || a.simState == SimState::active) && !a.removedWhileQueued &&
           !a.removedInBuffer;
}
inline constexpr std::int32_t inTheWayLookAheadTicks = 1000;  // 10 s
inline constexpr std::int32_t inTheWaySettleTicks = 300;      // 3 s beyond the stop
inline constexpr double holdShortClearM = 5.0;  // a hold stops this far outside the sum of the half wingspans
// Appends one synthetic sample and sets parkProgress = k.
void lf_extrapolateSamples(LiveAc& ac, std::int32_t k);

// ---------------------------------------------------------------------------
// Ground movement

// The ground step at a due sample.
void nextPosGround(LiveAc& ac);
// Phase, throttle, attitude and speeds after the ground step.
void lf_taxiThrottle(LiveAc& ac);
// The roll-out after a landing.
void lf_rollOut(LiveAc& ac);
// Push-back from the aircraft's stand.
void lf_startPushBack(LiveAc& ac);
bool lf_pushWaits(LiveAc& ac);
void lf_pushBackStep(LiveAc& ac);
// A push-back goes on along the feed's fixes while they push it: below this
// speed a fix pushes nothing (kt).
inline constexpr double lf_pushOnFromKt = 0.5;
// A tug pushes at a walking pace: a fix faster than this is no push (kt).
inline constexpr double lf_pushAtMostKt = 8.0;
// The fix shows the aircraft still pushed tail first from where it is: on the
// ground and moving, not ahead of the nose, and moved the other way than its
// nose points (the fix's track against its true heading where the feed tells
// one, else against the nose), at a tug's pace; or standing well behind it
// (where the feed's push stopped it).
bool lf_fixPushesOn(const LiveAc& ac, const PositionSample& s);
// After its own push (pushed_back), the fixes push it on: the push goes on
// along them (pushing_back, pushFollowsFeed) from where it stands.
void lf_pushOnAlongFixes(LiveAc& ac, const PositionSample& s);
// A new object first seen while the feed pushes it (its true heading the
// other way than its track): made pushed back along the fixes, tail first,
// facing where the feed says its nose points. False: not so seen.
bool lf_bornPushedBack(LiveAc& ac);
// The push is over: it stands (pushed_back) until the fixes lead it on.
void lf_endPushBack(LiveAc& ac);
// From a push-back to taxiing: its stand is left behind.
void lf_pushBackToTaxi(LiveAc& ac);
// Leaving the stand forwards.
void lf_pullOut(LiveAc& ac);
// The point of a stand to drive into: degrees and radians.
struct StandPoint {
    double latitude = 0.0;
    double longitude = 0.0;
    double heading = 0.0;  // rad
};
// Appends the path into the stand.
void drive2Stand(LiveAc& ac, const StandPoint& point);
// The end of the drive into the stand (phase parking, queue empty).
void lf_arriveAtStand(LiveAc& ac);
// A freighter in a passenger look parked at a cargo stand: the stand loses its cargo flag.
void lf_setCargoAttribute(LiveAc& ac);
// The statics on the chosen stand and on its excluded neighbours make way.
void lf_makeWay(LiveAc& ac, const Stand& stand);
void lf_makeWayExcluded(LiveAc& ac, std::uint32_t excludedStandId, const Stand& stand);
// The engine values of definition 401 (spoilers handle and both throttle
// levers) written straight to the object under simQueueMutex, unless the
// simulator link reported an error. A failure is logged and reported.
void setEngineValues(const LiveAc& ac, double spoilers, double throttles);

// ---------------------------------------------------------------------------
// Landing and take-off

void lf_flightStep(LiveAc& ac);
void lf_enRouteConfig(LiveAc& ac);
void lf_approachConfig(LiveAc& ac);
double lf_landingVerticalRate(const LiveAc& ac);
void lf_liftOffClimb(LiveAc& ac);
void lf_descendToGround(LiveAc& ac);
bool lf_tryLiftOffAt(LiveAc& ac, std::size_t k);
void lf_bankStep(LiveAc& ac, double headingChange, std::int32_t ticks);
void lf_flareStep(LiveAc& ac);
bool lf_allAtTakeOffSpeed(const LiveAc& ac);
// The lift-off check of a take-off roll (s0 at 43 kt or more; any speed for a Rotorcraft).
void lf_liftOffCheck(LiveAc& ac);
void lf_startTakeOff(LiveAc& ac);
void lf_startTakeOffRoll(LiveAc& ac);
void lf_climbPhase(LiveAc& ac);
// A leg of the take-off done: the lift-off's place, if it was not seen passed, is (lf_climbPhase).
void lf_liftOffPlaceReached(LiveAc& ac);

// Light sets in the order NAV, BEACON, LANDING, TAXI, STROBES, LOGO, CABIN.
void setLights(const LiveAc& ac, const std::array<std::uint32_t, 7>& values);
// A client event to the aircraft's object (nothing without an object).
void sendEvent(const LiveAc& ac, std::uint32_t eventId, std::uint32_t data);
// GEAR_SET and SPOILERS_SET, never to a Rotorcraft.
void sendGear(const LiveAc& ac, std::uint32_t down);
void sendSpoilers(const LiveAc& ac, std::uint32_t value);

// ---------------------------------------------------------------------------
// Per-step update

// One tick of a live aircraft; true when the record is to be erased.
bool updateLiveAc(LiveAc& ac);
// A new sample of a known aircraft: appended or dropped. Exceptions are logged
// and thrown on.
void decodeExisting(LiveAc& ac, PositionSample s);
bool checkExtendingSituations(LiveAc& ac, PositionSample& s);
bool checkNewPosDuringLanding(LiveAc& ac, PositionSample& s);
bool lf_checkStationary(LiveAc& ac, PositionSample& s);
bool lf_arrivalCheck(LiveAc& ac, PositionSample& s);
void lf_settleAtStand(LiveAc& ac);

// The most passes nextPosMain makes over one due sample before it gives up.
inline constexpr int nextPosMaxPasses = 64;

// ---------------------------------------------------------------------------
// Parking and stand use (live_parking.cpp)

// Sends a taxiing aircraft into a free stand near its newest sample.
void try2Park(LiveAc& ac, bool wide);
// Keeps the parked count within the wanted number (extra: aircraft about to park).
void enforceMaxPark(std::uint32_t extra);
// Learns the stand use of an aircraft that leaves the feed or starts its take-off roll.
void lf_learnStandUse(LiveAc& ac, bool departing);
// Sets or updates the {aircraft id, slot} mark; false when marked within 3 half hours.
bool lf_markIdInSlot(std::uint64_t weekdayAndSlot, std::uint32_t aircraftId, bool force);
