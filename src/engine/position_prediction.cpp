// Position prediction: from the queue of due samples to per-tick steps or a
// ground curve, the re-timing of the next sample, the per-tick step itself, and
// what happens when the queue runs dry (hold, extrapolate, let go).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/errors.h"
#include "core/fmt.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "core/options.h"
#include "core/startup_globals.h"
#include "engine/live_parking.h"
#include "engine/motion.h"
#include "engine/stand.h"

using namespace geo;

namespace {

constexpr double lf_placeTolerance = 1e-8;  // degrees: the same place
constexpr std::int32_t lf_minLegTicks = 25;
constexpr double lf_deadBand = 0.5 * degToRad;

std::int64_t lf_now()
{
    return tickCounter.load(std::memory_order_relaxed);
}

// The window shrinks by 100 towards 1000.
void lf_shrink(std::int32_t& v)
{
    if (v > 1000) v = std::max(v - 100, 1000);
}

bool lf_groundPhase(AcPhase phase)
{
    return phase == AcPhase::pushing_back || phase == AcPhase::pushed_back || phase == AcPhase::taxi ||
           phase == AcPhase::parking;
}

// A leg of n ticks at the speed served, flown at most a tenth faster: its fewest ticks.
std::int64_t lf_fastestLeg(std::int64_t n)
{
    return std::max<std::int64_t>((n * 10 + 10) / 11, lf_minLegTicks);
}

// Cruising, the aircraft keeps to the feed's schedule by its pace alone.
bool lf_keepsToTheFeed(const LiveAc& ac, const PositionSample& s1)
{
    return !ac.groundReplySeen && ac.phase == AcPhase::flying && !ac.landing && !s1.stationary;
}

constexpr double lf_paceMost = 0.1;          // at most a tenth faster or slower than served ...
constexpr double lf_paceTicks = 2000.0;      // ... a tenth for each 20 s off the schedule ...
constexpr double lf_paceStepKt = 2.0;        // ... and from leg to leg by at most 2 kt

// The pace of a cruising leg (1: the speed served) that at the speed served
// would end `late` ticks after the feed has it: the lag is flown off (or the lead waited
// off) in proportion, the pace changing gently from the leg before.
double lf_cruisePace(LiveAc& ac, std::int64_t late, double servedKt)
{
    const double wanted = 1.0 + std::clamp(static_cast<double>(late) / lf_paceTicks, -lf_paceMost, lf_paceMost);
    const double step = servedKt > 0 ? lf_paceStepKt / servedKt : lf_paceMost;
    ac.feedPace = std::clamp(std::clamp(wanted, ac.feedPace - step, ac.feedPace + step), 1.0 - lf_paceMost,
                             1.0 + lf_paceMost);
    return ac.feedPace;
}

// s1's due tick from `due` (the tick the leg's speed gives), unless synthetic
// samples are under way; never before now. The samples' own due ticks are the
// feed's schedule plus the lag the aircraft carries (dueShift).
// - Cruising, the leg is flown at the speed served, at most a tenth faster or
//   slower to come back to the feed's schedule (lf_cruisePace): never raced to
//   it, however late.
// - Otherwise the due tick is held in the re-timing window around s1's own due
//   tick; on the ground outside the take-off roll and the roll-out a lag is then
//   worked off, a standing leg giving it up at once and a moving one shortened
//   by at most a tenth of its time.
// What is left of the lag at s1 is carried by the samples after it.
void lf_retime(LiveAc& ac, PositionSample& s1, std::int64_t due, double servedKt)
{
    const std::int64_t now = lf_now();
    if (ac.parkProgress >= 1) {
        s1.dueTick = toTicks(static_cast<double>(std::max(due, now)));
        return;
    }
    const std::int64_t own = s1.dueTick;
    const std::int64_t feed = own - ac.dueShift;
    std::int64_t shift = ac.dueShift;
    if (lf_keepsToTheFeed(ac, s1)) {
        const std::int64_t n = std::max<std::int64_t>(due - now, lf_minLegTicks);
        const double pace = lf_cruisePace(ac, now + n - feed, servedKt);
        due = now + std::max<std::int64_t>(std::llround(static_cast<double>(n) / pace), lf_minLegTicks);
        shift = due - feed;
    } else {
        ac.feedPace = 1.0;
        if (due > own + ac.dueLag) {
            due = own + ac.dueLag;
        } else {
            due = std::max(due, own - ac.dueLead);
        }
        // Taxiing or standing in a ground phase (the ground roll smooths the pace);
        // the take-off and the landing keep their lag until it cruises or taxies.
        const bool taxies = ac.groundReplySeen && lf_groundPhase(ac.phase) && !ac.takeOffRoll && !ac.rollingOut;
        if (ac.dueShift > 0 && due > feed && taxies) {
            const std::int64_t fastest = s1.stationary ? now + lf_minLegTicks : now + lf_fastestLeg(due - now);
            due = std::min(due, std::max(feed, fastest));
            shift = std::clamp<std::int64_t>(due - feed, 0, ac.dueShift);
        }
    }
    s1.dueTick = toTicks(static_cast<double>(std::max(due, now)));
    const std::int64_t change = std::clamp<std::int64_t>(shift - ac.dueShift, -(1 << 24), 1 << 24);
    if (change != 0) shiftSamples(ac, 2, static_cast<std::int32_t>(change));
}

void lf_applyWindow(LiveAc& ac, PositionSample& s1, std::int64_t due)
{
    lf_retime(ac, s1, due, 0.0);
}

double lf_foldHeading(double h)
{
    // Most headings are in range already (fmod leaves them as they are, -0 too).
    if (h >= 0.0 && h < twoPi) return h;
    h = std::fmod(h, twoPi);
    if (h < 0) h += twoPi;
    return h < twoPi ? h : 0.0;
}

// Turns the heading towards the target by step, the shorter way round; within
// the step the target is taken, within half a degree nothing changes. d is
// foldPi(target - heading), when the caller has it already.
void lf_steerBy(double& heading, double target, double d, double step)
{
    if (std::abs(d) <= lf_deadBand) return;
    if (std::abs(d) == pi) d = heading <= pi ? -pi : pi;
    if (std::abs(d) <= step) {
        heading = lf_foldHeading(target);
    } else {
        heading = lf_foldHeading(heading + (d > 0 ? step : -step));
    }
}

void lf_steer(double& heading, double target, double step)
{
    lf_steerBy(heading, target, foldPi(target - heading), step);
}

LatLon lf_at(const PositionSample& s)
{
    return {s.latitude, s.longitude};
}

LatLon lf_blockAt(const LiveAc& ac)
{
    return {ac.posBlock.latitude, ac.posBlock.longitude};
}

// Another active, taxiing aircraft on the ground, one the feed still serves,
// that stands on a hold (wingtip over wingtip: where the feed puts it, the
// one held has gone), or none. One that only passes close by (a parallel
// taxiway) says nothing of where the held one is: that stands on through a
// pause of its feed.
const LiveAc* lf_taxiingNeighbour(const LiveAc& ac)
{
    for (const LiveAc& other : liveAircraft) {
        if (&other == &ac || other.objectId == ac.objectId) continue;
        if (other.simState != SimState::active || other.phase != AcPhase::taxi || !other.groundReplySeen) continue;
        if (!lf_stillServed(other)) continue;
        if (distanceNm(lf_blockAt(ac), lf_blockAt(other)) <= ac.halfWingspan + other.halfWingspan) {
            return &other;
        }
    }
    return nullptr;
}

// Why an aircraft whose queue ran dry is let go (LOG).
void lf_logLetGo(const LiveAc& ac, std::string_view why)
{
    if (LOG.get()) logLine("          {:8} removed: {} ({})", ac.callsign, why, acPhaseText(ac.phase));
}

constexpr double lf_metresPerKnotTick = metresPerNm / knotTicksPerNm;  // a knot over one tick
constexpr double lf_rollAccel = 5.0 / ticksPerSecond;                  // kt a tick, faster
// Faster in a take-off roll: a feed's roll gains 3 to 4 kt a second; the
// margin above it makes up for a late start without coming near the 6 kt/s
// a pilot would call a jolt (measured over a second of jittery frames).
constexpr double lf_takeOffRollAccel = 4.5 / ticksPerSecond;
constexpr double lf_rollBrake = 5.5 / ticksPerSecond;                  // kt a tick, slower
constexpr double lf_ktpsToMetresPerSecond2 = metresPerNm / 3600.0;
constexpr double lf_brakeKtps = 4.0;  // the braking planned for a stop, at most ...
constexpr double lf_brakeMetresPerSecond2 = lf_brakeKtps * lf_ktpsToMetresPerSecond2;
constexpr double lf_stopBrakeMoreKtps = 1.0;   // ... to one served: its leg's braking and this more ...
constexpr double lf_stopBrakeLeastKtps = 2.0;  // ... and this at least
constexpr double lf_turnBrake = 2.0 / ticksPerSecond;                   // kt a tick, slower for a turn at most
constexpr double lf_evenBrakeMore = 1.0 / ticksPerSecond;   // kt a tick over the leg's served braking ...
constexpr double lf_evenBrakeLeast = 2.0 / ticksPerSecond;  // ... and this at least, to keep to its fixes,
constexpr double lf_evenBrakeWithinKt = 5.0;  // within this of the leg's speed (farther off it brakes as it must)
constexpr double lf_arrivedMetres = 0.1;
constexpr double lf_steerMetres = 3.0;  // nearer the end, no more steering for it
constexpr double lf_creepKt = 3.0;       // slower, a place behind is turned to ...
constexpr double lf_turnToMetres = 10.0;  // ... when it lies farther than this
// On the ground an aircraft turns by rolling round a curve: its nose turns at
// most as fast as rolling round a circle of lf_taxiTurnRadiusM gives (5.5
// degrees a second at 5 kt), and at lf_standTurnStep where it stands (a tug
// turning it): never swung round on the spot.
constexpr double lf_taxiTurnRadiusM = 27.0;
constexpr double lf_standTurnStep = 3.0 * degToRad / ticksPerSecond;  // rad a tick
constexpr double lf_pushTurnStep = 5.0 * degToRad / ticksPerSecond;
// Rolling, the nose turns at least this fast where the circle allows it (a
// turn-off served at 6 degrees a second is followed at its speed, not braked for).
constexpr double lf_rollTurnStep = 10.0 * degToRad / ticksPerSecond;

// The fastest turn (rad a tick) of an aircraft rolling at `kt` on the ground.
double lf_turnAtSpeed(double kt)
{
    return std::max(lf_standTurnStep, kt * lf_metresPerKnotTick / lf_taxiTurnRadiusM);
}

// A roll whose fixes tell a speed (this much at least) goes no faster than
// lf_rollOverServed times the faster end of its leg and lf_rollOverServedKt.
constexpr double lf_servedSpeedKt = 1.0;
constexpr double lf_rollOverServed = 1.03;
constexpr double lf_rollOverServedKt = 0.5;
constexpr double lf_rollEvenFromKt = 43.0;  // a take-off roll this fast gains speed evenly ...
constexpr double lf_rollEvenTicks = 100.0;  // ... towards the speed it needs, within a second

// The curve point (north, east in metres from its origin) at u in [0, 1], and its heading.
void lf_curvePoint(const GroundCurve& c, double u, double& north, double& east)
{
    const double w = 1.0 - u;
    north = 2 * w * u * c.ctrlNorth + u * u * c.endNorth;
    east = 2 * w * u * c.ctrlEast + u * u * c.endEast;
}

// The curve point at a distance along it, from the table of lengths.
void lf_curvePointAt(const LiveAc& ac, double metres, double& north, double& east)
{
    const auto& arc = ac.curveArc;
    constexpr std::size_t parts = 16;
    std::size_t i = 0;
    while (i + 1 < parts && arc[i + 1] < metres) ++i;
    const double span = arc[i + 1] - arc[i];
    const double f = span > 0 ? std::clamp((metres - arc[i]) / span, 0.0, 1.0) : 0.0;
    lf_curvePoint(ac.curve, (static_cast<double>(i) + f) / parts, north, east);
}

}  // namespace

bool lf_rollsOnGround(const LiveAc& ac)
{
    return ac.rolling && ac.groundReplySeen && lf_groundPhase(ac.phase);
}

namespace {

// The roll aims at samples[k]: the end of the leg, whether it ends at a
// standstill (the sample after it stands, or none follows), the speed it may take.
void lf_aimRoll(LiveAc& ac, std::size_t k)
{
    const SampleQueue& samples = ac.samples;  // read only: the front copy stays
    const PositionSample& to = samples[k];
    const PositionSample& from = samples[k - 1];
    ac.rollEnd = {to.latitude, to.longitude};
    // The end of the queue is a stop, but for a take-off roll or a roll-out:
    // where their fixes end, a stop is planned from the speed they roll at.
    const bool roll = ac.takeOffRoll || ac.rollingOut || std::max(from.groundSpeed, to.groundSpeed) >= lf_rollEvenFromKt;
    ac.rollStops = to.stationary || (k + 1 >= samples.size() ? !roll : samples[k + 1].stationary);
    // A push-back at the speed it is pushed at (a tenth over at most; the last leg, to where the feed
    // stopped it, at the speed it was pushed at up to there, not a creep); the drive into a stand at its manoeuvre
    // speed; a roll no faster than served (a lag is carried, not raced off: a pilot sees a surge), and where
    // the feed tells no speed at the category's manoeuvre speed.
    const double served = std::max(from.groundSpeed, to.groundSpeed);
    const double legTicks = std::max(static_cast<double>(to.dueTick) - static_cast<double>(from.dueTick), 1.0);
    ac.rollServedBrake = std::max(from.groundSpeed - to.groundSpeed, 0.0) / legTicks;
    ac.rollCap = ac.phase == AcPhase::pushing_back ? 1.1 * std::max({served, ac.pushKt, 1.0}) + 0.2
                 : ac.phase == AcPhase::parking    ? 1.5 * ac.manoeuvreSpeed
                 : served >= lf_servedSpeedKt      ? lf_rollOverServed * served + lf_rollOverServedKt
                                                   : 1.1 * std::max(served, ac.manoeuvreSpeed) + 2.0;
}

// Metres north and east from the block to a place (flat, at the leg's latitude).
void lf_offsetTo(const LiveAc& ac, const LatLon& to, double& north, double& east)
{
    north = (to.lat - ac.posBlock.latitude) * curveMetresPerDegree;
    east = wrapLonDelta(to.lon - ac.posBlock.longitude) * ac.rollCosLat * curveMetresPerDegree;
}

// The direction the aircraft rolls in: the nose, or the tail while pushed back.
double lf_travelHeading(const LiveAc& ac)
{
    return ac.phase == AcPhase::pushing_back ? lf_foldHeading(ac.posBlock.heading + pi) : ac.posBlock.heading;
}

// A place as the rolling aircraft sees it from its block: metres north and
// east, the distance, the bearing, and the turn to it from the direction rolled
// in (foldPi of the bearing less that direction; within the steering dead band
// that direction and no turn: lf_bearingAndTurn).
struct RollSight {
    LatLon place;
    double north = 0.0;
    double east = 0.0;
    double distance = 0.0;
    double toward = 0.0;  // rad
    double turn = 0.0;    // rad, in [-pi, pi]
};

// The same value to the last bit (so -0 is not 0): what is worked out of one holds for the other.
bool lf_sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Below this ratio of the offset across the direction rolled to the offset
// along it, a place lies within the steering dead band (tan 0.5 degrees is
// 0.008727): nearer its edge than rounding could tell, the bearing decides.
constexpr double lf_withinDeadBandSlope = 0.0086;
static_assert(lf_deadBand > 0.49 * degToRad && lf_deadBand < 0.51 * degToRad,
              "lf_withinDeadBandSlope is tan 0.5 degrees less a margin");

// The offset (metres north and east of the block) lies straight ahead within
// the steering dead band, told without a bearing: from the cosine and sine
// that the roll keeps of the direction it rolled in last, where that is the
// direction it rolls in now (false where they do not tell).
bool lf_withinDeadBand(const LiveAc& ac, double travel, double north, double east)
{
    if (!lf_sameBits(travel, ac.rollTravel)) return false;
    const double along = north * ac.rollCos + east * ac.rollSin;
    const double across = east * ac.rollCos - north * ac.rollSin;
    return along > 0.0 && std::abs(across) < lf_withinDeadBandSlope * along;
}

// The bearing of an offset and the turn to it from `travel`. Within the dead
// band nothing steers (lf_steerBy) nor reads more than that the turn is small
// (a sight passed, a sharp turn): it is taken as none, without a bearing.
void lf_bearingAndTurn(const LiveAc& ac, double north, double east, double& toward, double& turn)
{
    const double travel = lf_travelHeading(ac);
    if (lf_withinDeadBand(ac, travel, north, east)) {
        toward = travel;
        turn = 0.0;
        return;
    }
    toward = std::atan2(east, north);
    turn = foldPi(toward - travel);
}

RollSight lf_sight(const LiveAc& ac, const LatLon& place)
{
    RollSight s;
    s.place = place;
    lf_offsetTo(ac, place, s.north, s.east);
    s.distance = std::hypot(s.north, s.east);
    lf_bearingAndTurn(ac, s.north, s.east, s.toward, s.turn);
    return s;
}

bool lf_samePoint(const LatLon& a, const LatLon& b)
{
    return lf_sameBits(a.lat, b.lat) && lf_sameBits(a.lon, b.lon);
}

// The sight of a place; the known one when it is of that place (the leg end
// is most often the sample aimed at, and is seen once a tick).
RollSight lf_sightOf(const LiveAc& ac, const LatLon& place, const RollSight* known)
{
    return known != nullptr && lf_samePoint(place, known->place) ? *known : lf_sight(ac, place);
}

// The place lies behind the aircraft (or on it): it has been passed.
bool lf_passed(const LiveAc& ac, const RollSight& sight)
{
    if (sight.distance < lf_arrivedMetres) return true;
    // Standing or creeping, a place farther off is turned to (nose first), not left behind.
    if (ac.rollSpeed < lf_creepKt && sight.distance > lf_turnToMetres) return false;
    return std::abs(sight.turn) > pi / 2;
}

// A sample that was passed is left behind when a moving one follows it: the
// roll aims at the next (straight), instead of turning round for it. `known`:
// a sight taken this tick (of the leg end), or none.
void lf_skipPassed(LiveAc& ac, std::size_t& k, const RollSight* known)
{
    for (;;) {
        const SampleAim& aim = ac.samples.aimCopy(k, ac.rollAim);
        if (!aim.nextMoves || !lf_passed(ac, lf_sightOf(ac, aim.place, known))) return;
        ++k;
        ac.rollStraight = true;
    }
}

}  // namespace

void lf_setUpRoll(LiveAc& ac)
{
    if (!ac.rolling) {
        // Rolls on at the speed it had: a touchdown keeps the speed of the approach.
        ac.rollSpeed = ac.moveKt;
        ac.rolling = true;
    }
    ac.rollCosLat = std::cos(ac.posBlock.latitude * degToRad);
    ac.rollStraight = !ac.curve.active();
    // Called before s0 is popped: s1 is the leg end.
    std::size_t k = 1;
    lf_skipPassed(ac, k, nullptr);
    lf_aimRoll(ac, k);
    ac.rollIndex = static_cast<std::uint32_t>(k - 1);
    ac.rollTravelled = 0.0;
    if (ac.curve.active()) {
        double north = 0.0;
        double east = 0.0;
        ac.curveArc[0] = 0.0;
        for (std::size_t i = 1; i < ac.curveArc.size(); ++i) {
            double n = 0.0;
            double e = 0.0;
            lf_curvePoint(ac.curve, static_cast<double>(i) / 16.0, n, e);
            ac.curveArc[i] = ac.curveArc[i - 1] + std::hypot(n - north, e - east);
            north = n;
            east = e;
        }
    }
}

void lf_groundRoll(LiveAc& ac)
{
    AcPositionBlock& b = ac.posBlock;
    if (ac.phase == AcPhase::pushed_back) {
        // Stands at the end of the push-back; may turn in place.
        ac.rollSpeed = 0.0;
        if (ac.turning) lf_steer(b.heading, ac.targetBearing, std::min(ac.turnStep, lf_standTurnStep));
        b.trueAirspeed = 0.0;
        return;
    }
    // The roll reads the sample it aims at through its copy: the queue and its
    // blocks stay untouched while the queue does not change.
    if (!ac.samples.aimCopy(ac.rollIndex, ac.rollAim).present) ac.rollIndex = 0;
    if (!ac.samples.aimCopy(ac.rollIndex, ac.rollAim).present) return;  // no samples
    const bool back = ac.phase == AcPhase::pushing_back;
    // Pushed back, the tug turns it tighter, but no faster than lf_pushTurnStep (5 degrees a second).
    const double turn = std::min(std::max({ac.turnStep, ac.groundTurnStep, lf_rollTurnStep}),
                                 back ? lf_pushTurnStep : lf_turnAtSpeed(ac.rollSpeed));
    // Where to steer: the leg end, or a point ahead on the curve.
    double north = 0.0;
    double east = 0.0;
    double remaining = 0.0;
    double toward = 0.0;
    double turnTo = 0.0;  // foldPi(toward - the direction rolled in)
    bool onCurve = ac.curve.active() && !ac.rollStraight;
    if (onCurve) {
        const GroundCurve& c = ac.curve;
        const double length = ac.curveArc.back();
        // A point 1.5 s ahead (15 m at least; 3 m while pushed back, for a tight tail swing).
        const double look =
            std::max(back ? 3.0 : 15.0, ac.rollSpeed * lf_metresPerKnotTick * ticksPerSecond * 1.5);
        const double at = ac.rollTravelled + look;
        double cn = 0.0;
        double ce = 0.0;
        // Beyond its end the point runs on along the curve's last direction, so
        // that the aircraft leaves the curve lined up with it.
        const double un = ac.curveOutNorth;
        const double ue = ac.curveOutEast;
        if (at <= length) {
            lf_curvePointAt(ac, at, cn, ce);
        } else {
            cn = c.endNorth + (at - length) * un;
            ce = c.endEast + (at - length) * ue;
        }
        const double hereNorth = (b.latitude - c.originLat) * curveMetresPerDegree;
        const double hereEast =
            c.lonPerMetre != 0.0 ? wrapLonDelta(b.longitude - c.originLon) / c.lonPerMetre : 0.0;
        north = cn - hereNorth;
        east = ce - hereEast;
        // What is left: along the curve, and at its end what lies before the end on its last direction.
        remaining = std::max(length - ac.rollTravelled,
                             (c.endNorth - hereNorth) * un + (c.endEast - hereEast) * ue);
        if (remaining < lf_arrivedMetres && !ac.rollStops && ac.rollAim.nextMoves) {
            // The curve is done before its time: on to the sample after it.
            ac.rollStraight = true;
            onCurve = false;
        }
    }
    if (onCurve) {
        lf_bearingAndTurn(ac, north, east, toward, turnTo);
    } else {
        // One sight of the leg end a tick, also for the check whether the aimed sample was passed.
        RollSight end = lf_sight(ac, ac.rollEnd);
        std::size_t k = ac.rollIndex;
        if (k == 0 && ac.rollAim.nextMoves && lf_passed(ac, lf_sightOf(ac, ac.rollAim.place, &end))) {
            k = 1;
            ac.rollStraight = true;
        }
        if (k > 0) {
            lf_skipPassed(ac, k, &end);
            if (k != ac.rollIndex) {
                ac.rollIndex = static_cast<std::uint32_t>(k);
                lf_aimRoll(ac, k);
                end = lf_sight(ac, ac.rollEnd);
            }
        }
        remaining = end.distance;
        toward = end.toward;
        turnTo = end.turn;
    }
    double travel = lf_travelHeading(ac);
    const double off = std::abs(turnTo);
    // Past the end (a stop that came late, a leg done early): no turning round for it.
    const bool behind = !onCurve && off > pi / 2 && !(ac.rollSpeed < lf_creepKt && remaining > lf_turnToMetres);
    const bool arrived = remaining < lf_arrivedMetres || behind;
    double want = ac.rollSpeed;
    bool even = false;  // the speed follows the served one evenly (below)
    if (arrived) {
        want = ac.rollStops ? 0.0 : std::min(want, ac.rollCap);
    } else {
        const std::int64_t due = ac.samples.aimCopy(ac.rollIndex, ac.rollAim).dueTick;
        const std::int64_t left = std::max<std::int64_t>(due - lf_now(), 1);
        const double mean = remaining / lf_metresPerKnotTick / static_cast<double>(left);
        // A take-off roll and a roll-out gain or lose speed evenly, as the feed
        // does: from the speed rolled towards the aimed sample's own speed at
        // an even rate, its end speed moved by half what the way left asks
        // besides (the mean that covers it in time is the mean of both ends).
        // Not the speed that covers it at once, nor one that reaches that mean
        // within a second and holds it (a burst, then a pause, each leg), nor
        // the whole correction each leg (it swings from leg to leg).
        // So do a stop planned where the fixes ended (parkProgress) and a taxi:
        // through a turn-off and along a taxiway at the speeds served, and
        // braking to a stop as evenly as served (its mean holds no burst or
        // pause, the planned braking below only where it comes in too fast).
        even = (ac.takeOffRoll && ac.rollSpeed >= lf_rollEvenFromKt) || ac.rollingOut || ac.parkProgress >= 1 ||
               (ac.phase == AcPhase::taxi && !ac.takeOffRoll);
        if (even) {
            // In the last half second the way left says little (a metre over a tick).
            // A leg that ends in a stop ends at a standstill, whatever its end's fix tells.
            const double served = ac.rollStops ? 0.0 : ac.samples.aimCopy(ac.rollIndex, ac.rollAim).groundSpeed;
            const double ticks = static_cast<double>(left);
            const double end = ticks < lf_rollEvenTicks / 2 ? served
                                                            : served + 0.5 * (2.0 * mean - ac.rollSpeed - served);
            want = ac.rollSpeed + (end - ac.rollSpeed) / std::max(ticks, lf_rollEvenTicks / 2);
            // Off from a standstill (or slower than the way asks) to a stop, the mean first: the
            // planned braking below brings it to the stop.
            if (ac.rollStops) want = std::max(want, mean);
        } else {
            want = mean;
        }
        want = std::min(want, ac.rollCap);
        if (even && ac.rollSpeed <= ac.rollCap + lf_evenBrakeWithinKt) {
            // Ahead of its fixes, or faster than the leg it comes to is served,
            // it slows no firmer than the leg is served braking and
            // lf_evenBrakeMore besides (lf_evenBrakeLeast at least): what it is
            // ahead is given back over the legs that follow, not braked off at
            // a leg's end (5.5 kt/s where the feed slows at 0.5 kt/s, as a pilot
            // sees it). A stop, and traffic in its way, are braked for below, as planned.
            want = std::max(want, ac.rollSpeed - std::max(ac.rollServedBrake + lf_evenBrakeMore, lf_evenBrakeLeast));
        }
        if (ac.rollStops) {
            // Braking planned to the stop, as firm as the leg is served braking
            // and lf_stopBrakeMoreKtps besides, within lf_stopBrakeLeastKtps and
            // the planned braking: a feed that slows to its stop at 0.5 kt/s is
            // not followed by a last second at 4 kt/s.
            const double ktps = std::clamp(ac.rollServedBrake * ticksPerSecond + lf_stopBrakeMoreKtps,
                                           lf_stopBrakeLeastKtps, lf_brakeKtps);
            want = std::min(want, std::sqrt(2.0 * lf_ktpsToMetresPerSecond2 * ktps * remaining) /
                                      lf_metresPerKnotTick / ticksPerSecond);
        }
        // A sharp turn ahead: slow enough to make it within half the way left
        // (slower, it turns tighter: lf_turnAtSpeed), and no firmer than
        // lf_turnBrake for it: a feed's aircraft keeps its speed through a turn
        // it is served at, and one that comes to it with its nose behind (a
        // curve over fixes 6 s apart, the buffered start) takes it a little
        // wider rather than braking at 5.5 kt/s and racing on after it.
        if (off > 20.0 * degToRad) {
            const double turnKt = 0.5 * remaining * turn / lf_metresPerKnotTick;
            want = std::min(want, std::max({1.0, turnKt, ac.rollSpeed - lf_turnBrake}));
        }
        // Off from (nearly) standing towards a place well off its nose: it
        // creeps round until it faces it (faster, a place behind counts as passed).
        if (!onCurve && off > pi / 3 && ac.rollSpeed < lf_creepKt) want = std::min(want, lf_creepKt - 0.5);
    }
    if (ac.holdShortM < std::numeric_limits<double>::infinity()) {
        // Something the feed still shows stands in its way: it stops short of it.
        want = std::min(want, std::sqrt(2.0 * lf_brakeMetresPerSecond2 * ac.holdShortM) / lf_metresPerKnotTick /
                                  ticksPerSecond);
    }
    const double faster = ac.takeOffRoll ? lf_takeOffRollAccel : lf_rollAccel;
    ac.rollSpeed = std::clamp(want, ac.rollSpeed - lf_rollBrake, ac.rollSpeed + faster);
    if (ac.rollSpeed < 0.0) ac.rollSpeed = 0.0;
    if (arrived && ac.phase == AcPhase::parking && ac.rollSpeed < 0.5) {
        // At the stand: the nose turns to the stand heading in place, as a tug turns it.
        lf_steer(b.heading, ac.targetBearing, std::min(ac.turnStep, lf_standTurnStep));
        b.trueAirspeed = 0.0;
        return;
    }
    if (!arrived && (remaining > lf_steerMetres || onCurve)) lf_steerBy(travel, toward, turnTo, turn);
    double step = ac.rollSpeed * lf_metresPerKnotTick;
    // Slow at a stop it stops on the spot; faster (a stop that came too soon to brake for) it rolls past.
    if (ac.rollStops && !behind && ac.rollSpeed < 2.0) step = std::min(step, remaining);
    b.heading = back ? lf_foldHeading(travel + pi) : travel;
    if (!lf_sameBits(travel, ac.rollTravel)) {
        // Most ticks roll on in the direction of the tick before.
        ac.rollTravel = travel;
        ac.rollCos = std::cos(travel);
        ac.rollSin = std::sin(travel);
    }
    b.latitude += step * ac.rollCos / curveMetresPerDegree;
    b.longitude += step * ac.rollSin / (ac.rollCosLat * curveMetresPerDegree);
    ac.rollTravelled += step;
    if (ac.holdShortM < std::numeric_limits<double>::infinity()) ac.holdShortM = std::max(ac.holdShortM - step, 0.0);
    b.trueAirspeed = back ? -ac.rollSpeed : ac.rollSpeed;
}

std::int32_t toTicks(double ticks)
{
    const double r = std::round(ticks);
    if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw qxv::UserErrorException(99, vr::format("tick count out of range: {}", ticks));
    }
    return static_cast<std::int32_t>(r);
}

bool samePlace(double latA, double lonA, double latB, double lonB, double tolerance)
{
    return std::abs(latA - latB) <= tolerance && std::abs(wrapLonDelta(lonA - lonB)) <= tolerance;
}

bool samePlace(const PositionSample& a, const PositionSample& b)
{
    return samePlace(a.latitude, a.longitude, b.latitude, b.longitude, lf_placeTolerance);
}

std::int32_t ticksToNext(const LiveAc& ac)
{
    const std::int64_t n = static_cast<std::int64_t>(ac.samples[1].dueTick) - lf_now();
    return n < lf_minLegTicks ? lf_minLegTicks : toTicks(static_cast<double>(n));
}

void shiftSamples(LiveAc& ac, std::size_t first, std::int32_t ticks)
{
    if (ticks == 0) return;
    for (std::size_t i = first; i < ac.samples.size(); ++i)
        ac.samples[i].dueTick = toTicks(static_cast<double>(ac.samples[i].dueTick) + ticks);
    ac.dueShift = toTicks(static_cast<double>(ac.dueShift) + ticks);
}

namespace {

// The speed flown and shown in the air changes by at most this much a second
// (a lift-off from the roll, the legs of an accelerating climb).
constexpr double lf_airAccelKtps = 3.0;
// The leg off the roll (the rotation and the lift-off) gains speed as the take-off roll does.
constexpr double lf_liftOffAccelKtps = lf_takeOffRollAccel * ticksPerSecond;
// Share of the speed missed at the leg start that the leg makes up for
// besides: the leg's mean speed brings it to s1 by its due tick, its end speed
// goes half as far again beyond that mean (a whole share would swing from leg
// to leg).
constexpr double lf_airCatchUp = 0.5;

// Off the ground roll (a lift-off, a touch-and-go's take-off): the roll's speed
// changes by a bounded step, so it may have fallen behind its samples, and a
// take-off roll may run ahead of them (it may start early, and it lifts off
// where its fixes put the lift-off). The leg to s1 goes on from the speed
// rolled, gaining speed on towards s1's where s1 is served faster (the
// rotation starts short of the served lift-off, where the roll is still
// slower), never slower (an aircraft just off the ground does not slow down
// to wait for its schedule); s1 and the samples after it fall due as much
// later or earlier, and the climb set up for the leg spreads over it.
void lf_leaveRollAtItsSpeed(LiveAc& ac)
{
    const PositionSample& s1 = ac.samples[1];
    const double north = (s1.latitude - ac.posBlock.latitude) * curveMetresPerDegree;
    const double east = wrapLonDelta(s1.longitude - ac.posBlock.longitude) * curveMetresPerDegree *
                        std::cos(ac.posBlock.latitude * degToRad);
    const double rolled = std::max(ac.rollSpeed, lf_creepKt);
    const double metres = std::hypot(north, east);
    double speed = rolled;
    double reaches = rolled;
    if (s1.groundSpeed > rolled) {
        // A gain from the speed rolled to s1's, no brisker than lf_liftOffAccelKtps allows over the leg: the
        // leg's mean such that the air leg (lf_flyLeg, which goes lf_airCatchUp beyond its mean) ends there.
        const double legS = metres / (rolled * lf_metresPerKnotTick * ticksPerSecond);
        reaches = std::min(s1.groundSpeed, rolled + lf_liftOffAccelKtps * legS);
        speed = (reaches + lf_airCatchUp * rolled) / (1.0 + lf_airCatchUp);
    }
    const double need = metres / (speed * lf_metresPerKnotTick);
    const std::int32_t n = ticksToNext(ac);
    if (std::abs(need - n) <= 1.0) return;
    if (need < n && need < lf_minLegTicks) return;  // as good as there: the leg keeps its shortest time
    shiftSamples(ac, 1, toTicks(need - n));
    ac.altStep *= n / static_cast<double>(ticksToNext(ac));
    ac.signedSpeed = reaches;  // the speed shown moves with it
}


// The speed of the steps flown now (kt).
double lf_stepKt(const LiveAc& ac, double latStep, double lonStep)
{
    const double north = latStep * curveMetresPerDegree;
    const double east = lonStep * curveMetresPerDegree * std::cos(ac.posBlock.latitude * degToRad);
    return std::hypot(north, east) / lf_metresPerKnotTick;
}

// A leg off the ground roll: latStep and lonStep fly the aircraft towards s1.
// Its speed changes evenly along the leg from the speed flown at its start
// (`before`: the roll's at a lift-off, the last step's in the air) towards the
// one that brings it to s1 by the due tick, within lf_airAccelKtps; the speed
// shown moves the same way towards the speed the record tells. Without a speed
// flown before (the first leg of a new object) the leg is flown at its own
// speed, as is the speed shown.
void lf_flyLeg(LiveAc& ac, bool moves, double before)
{
    // The phases whose steps change along the leg (lf_applyStep).
    const bool air = ac.phase == AcPhase::take_off || ac.phase == AcPhase::flying;
    const bool known = air && (ac.airLeg || ac.rolling);
    const double shownBefore = ac.posBlock.trueAirspeed;
    // Off the take-off roll it gains speed as briskly as the roll did.
    const double accelKtps = ac.rolling ? lf_liftOffAccelKtps : lf_airAccelKtps;
    ac.rolling = false;
    ac.latStepChange = ac.lonStepChange = ac.speedStep = 0.0;
    ac.airLeg = air && moves;
    if (!moves) {
        ac.moveKt = 0.0;
        return;
    }
    const double n = ticksToNext(ac);
    const double mean = lf_stepKt(ac, ac.latStep, ac.lonStep);  // the even speed that reaches s1 in time
    double end = mean;
    if (known && mean > 0.0) {
        const double most = accelKtps / ticksPerSecond * n;
        end = std::clamp(mean + lf_airCatchUp * (mean - before), before - most, before + most);
        end = std::max(end, 0.0);
        // Per kt a tick along the leg; the first tick flies the speed half a change on.
        const double change = (end - before) / n;
        const double perKt = 1.0 / mean;
        const double first = before + change / 2.0;
        ac.latStepChange = ac.latStep * perKt * change;
        ac.lonStepChange = ac.lonStep * perKt * change;
        ac.latStep *= perKt * first;
        ac.lonStep *= perKt * first;
    }
    ac.moveKt = end;
    // Aloft the speed told is the record's airspeed while it agrees with the
    // speed flown (the wind apart); one that does not, such as the default by
    // height that a record without an airspeed gets, gives way to the speed flown.
    double told = ac.signedSpeed;
    if (!ac.groundReplySeen && end > 0.0 && std::abs(told - end) > 0.1 * end + 5.0) told = end;
    if (known) {
        const double most = accelKtps / ticksPerSecond * n;
        told = std::clamp(told, shownBefore - most, shownBefore + most);
        ac.speedStep = (told - shownBefore) / n;
        ac.signedSpeed = shownBefore;
    } else {
        ac.signedSpeed = told;
    }
}

}  // namespace

void nextPosMain(LiveAc& ac)
{
    try {
        for (int pass = 0;; ++pass) {
            if (pass == nextPosMaxPasses) {
                logLineMarked("{}: no progress after {} passes {}, sz:{}", "nextPosMain", pass,
                                         acDescription(ac), ac.samples.size());
                removeAircraftFromSim(ac);
                return;
            }
            if (ac.samples.size() >= 2) {
                if (ac.groundReplySeen || !ac.samples[1].stationary || ac.category == AcCategory::Rotorcraft) {
                    lf_nextPos(ac);
                    return;
                }
                // Aloft nobody stops in mid-air: the standing sample goes.
                ac.samples.erase(ac.samples.begin() + 1);
                continue;
            }
            if (lf_extendStream(ac)) continue;
            if (ac.phase != AcPhase::parked) lf_learnStandUse(ac, ac.phase != AcPhase::flying);
            // A stand taken by another arrival has sent it to removal already.
            if (ac.simState != SimState::removingfromsim) removeAircraftFromSim(ac);
            return;
        }
    } catch (const std::exception& e) {
        logLineMarked("{}: {} {}, sz:{}, fs:{}, st:{}", "nextPosMain", e.what(), acDescription(ac),
                                 ac.samples.size(), acPhaseText(ac.phase), simStateText(ac.simState));
        throw;
    }
}

void lf_nextPos(LiveAc& ac)
{
    if (ac.phase == AcPhase::take_off) lf_liftOffPlaceReached(ac);
    // The speed flown up to now, before the steps of the next leg replace it.
    const double flownKt = ac.rolling ? ac.rollSpeed : lf_stepKt(ac, ac.latStep, ac.lonStep);
    ac.curve.tStart = ac.curve.tEnd = ac.curve.ctrlNorth = ac.curve.ctrlEast = notANumber;
    ac.curve.lonPerMetre = 0.0;
    ac.curveT = 0.0;
    {
        const PositionSample& s0 = ac.samples[0];
        PositionSample& s1 = ac.samples[1];
        if (!s1.stationary && samePlace(s0, s1)) s1.stationary = true;
        if (!s1.stationary) ac.targetBearing = initialBearing(lf_at(s0), lf_at(s1));
    }
    if (ac.groundReplySeen) {
        nextPosGround(ac);
    } else {
        lf_nextPosAir(ac);
    }
    if (ac.samples.size() < 2) {
        // Nothing to move towards (a manoeuvre that could not start): stand until the stream goes on.
        ac.latStep = ac.lonStep = 0.0;
        ac.latStepChange = ac.lonStepChange = ac.speedStep = 0.0;
        ac.airLeg = false;
        return;
    }
    const PositionSample& s1 = ac.samples[1];
    if (s1.stationary) {
        ac.latStep = ac.lonStep = 0.0;
        if (!ac.rollingOut && !ac.takeOffRoll) {
            lf_shrink(ac.dueLead);
            lf_shrink(ac.dueLag);
        }
    } else {
        if (ac.groundReplySeen) {
            lf_taxiThrottle(ac);
        } else {
            lf_flightStep(ac);
        }
        if (ac.rolling && !(ac.groundReplySeen && lf_groundPhase(ac.phase))) lf_leaveRollAtItsSpeed(ac);
        // After the flight step, which may drop samples to lift off further on.
        const PositionSample& next = ac.samples[1];
        const double n = ticksToNext(ac);
        ac.latStep = (next.latitude - ac.posBlock.latitude) / n;
        ac.lonStep = wrapLonDelta(next.longitude - ac.posBlock.longitude) / n;
    }
    if (ac.groundReplySeen && lf_groundPhase(ac.phase)) {
        lf_setUpRoll(ac);
        ac.airLeg = false;
    } else {
        lf_flyLeg(ac, !ac.samples[1].stationary, flownKt);
    }
    ac.samples.pop_front();
}

void lf_nextPosAir(LiveAc& ac)
{
    PositionSample& s1 = ac.samples[1];
    if (s1.stationary) {
        if (ac.category == AcCategory::Rotorcraft) lf_retimeNextSample(ac);
        return;
    }
    const PositionSample& s0 = ac.samples[0];
    double v;
    if (ac.landing && !s1.airborne) {
        v = s0.groundSpeed > 0 ? s0.groundSpeed : 100.0;
    } else {
        v = lf_legSpeed(ac);
    }
    const std::int32_t n = std::max(toTicks(distanceNm(lf_at(s0), lf_at(s1)) * knotTicksPerNm / v), lf_minLegTicks);
    lf_retime(ac, s1, lf_now() + n, v);
}

void lf_retimeNextSample(LiveAc& ac)
{
    const PositionSample& s0 = ac.samples[0];
    PositionSample& s1 = ac.samples[1];
    if (s1.stationary) {
        std::int64_t d = static_cast<std::int64_t>(s1.dueTick) - s0.dueTick;
        if (d < lf_minLegTicks) d = lf_minLegTicks;
        const std::int64_t now = lf_now();
        lf_applyWindow(ac, s1, now + std::max<std::int64_t>(s0.dueTick - now + d, lf_minLegTicks));
        return;
    }
    ac.turnStep = ac.groundTurnStep;
    const double d = distanceNm(lf_at(s0), lf_at(s1));
    const std::int32_t n = std::max(toTicks(d * knotTicksPerNm / lf_legSpeed(ac)), lf_minLegTicks);
    if (ac.curve.active() || ac.turning) {
        const double a = ac.turning ? ac.turnAngle : ac.curveAngle;
        // A in degrees over turnStep in radians per tick, on purpose: the
        // thresholds below are tuned to this mix (a Large turning 45 degrees gives 368).
        const double m = std::max(std::round(a / ac.turnStep / 100.0), 1.0);
        const double r = n / m;
        if (a > 0 && d > 0) {
            if (a <= 45) {
                if (r >= 1.2) {
                    const double q = std::min({r, r * 10.0 / a, r * 30.0 * nmPerMetre / d});
                    if (q > 0) ac.turnStep *= 1.0 / q;
                } else if (r > 0) {
                    ac.turnStep *= 1.0 / r;
                }
            } else {
                ac.turnStep *= std::min(r, std::min(a, 90.0) / 30.0);
                if (a >= 90) {
                    ac.dueLead = std::max(ac.dueLead, 2000);
                    ac.dueLag = std::max(ac.dueLag, 2000);
                }
            }
        }
    }
    lf_setNextDue(ac, n);
}

void lf_setNextDue(LiveAc& ac, std::int32_t ticks)
{
    lf_applyWindow(ac, ac.samples[1], lf_now() + ticks);
}

double lf_legSpeed(const LiveAc& ac)
{
    const PositionSample& s0 = ac.samples[0];
    const PositionSample& s1 = ac.samples[1];
    if (s0.groundSpeed == 0.0 && s1.groundSpeed == 0.0) {
        std::int64_t t = static_cast<std::int64_t>(s1.dueTick) - s0.dueTick;
        if (t < 26) t = 25;
        const double v = distanceNm(lf_at(s0), lf_at(s1)) * knotTicksPerNm / static_cast<double>(t);
        return std::max(v, 1.0);
    }
    return (s0.groundSpeed + s1.groundSpeed) / 2.0;
}

double lf_turnAhead(const LiveAc& ac)
{
    if (ac.samples.size() < 3) return 0.0;
    return foldPi(initialBearing(lf_at(ac.samples[1]), lf_at(ac.samples[2])) - ac.posBlock.heading);
}

void lf_applyStep(LiveAc& ac)
{
    AcPositionBlock& b = ac.posBlock;
    if (lf_rollsOnGround(ac)) {
        lf_rollUnlessAtRest(ac);
    } else if (ac.curve.active()) {
        ac.curveT = std::clamp(ac.curveT + ac.curveTStep, 0.0, 0.999999);
        LatLon p;
        double h = 0.0;
        if (evalCurveSegment(ac.curve, p, h, ac.curveT)) {
            b.latitude = p.lat;
            b.longitude = p.lon;
            if (ac.phase == AcPhase::pushing_back) h = std::fmod(h + pi, twoPi);
            lf_steer(b.heading, h, ac.turnStep);
        } else if (!ac.curveFailLogged) {
            ac.curveFailLogged = true;
            logLine("{} error in curve at index: {:.2F}", ac.callsign, ac.curveT);
        }
    } else {
        switch (ac.phase) {
        case AcPhase::take_off:
        case AcPhase::flying:
        case AcPhase::parked:
        case AcPhase::birth:
            b.heading = lf_foldHeading(b.heading + ac.headingStep);
            b.latitude += ac.latStep;
            b.longitude += ac.lonStep;
            ac.latStep += ac.latStepChange;
            ac.lonStep += ac.lonStepChange;
            b.trueAirspeed += ac.speedStep;
            break;
        default:
            if (ac.phase == AcPhase::parking || ac.turning) lf_steer(b.heading, ac.targetBearing, ac.turnStep);
            if (ac.phase != AcPhase::pushed_back) {
                b.latitude += ac.latStep;
                b.longitude += ac.lonStep;
            }
            break;
        }
    }

    if (ac.phase == AcPhase::take_off) {
        lf_climbPhase(ac);
    } else {
        if (ac.heightAboveGround <= 400 && ac.landing && !ac.groundReplySeen) lf_flareStep(ac);
        if (ac.touchdownPitch) {
            b.pitch += ac.pitchStep;
            const bool passed = ac.pitchStep > 0   ? b.pitch >= ac.staticPitch
                                : ac.pitchStep < 0 ? b.pitch <= ac.staticPitch
                                                   : true;
            if (passed) {
                b.pitch = ac.staticPitch;
                ac.pitchStep = 0.0;
                b.bank = 0.0;
                ac.bankStep = 0.0;
                ac.touchdownPitch = false;
                ac.flareStage = 0;
            } else {
                b.bank += ac.bankStep;
            }
        } else if (ac.flareStage > 0) {
            b.bank = std::clamp(b.bank + ac.bankStep, -pi, pi);
            b.pitch = std::max(b.pitch + ac.pitchStep, -4.0 * degToRad);
            b.altitude += ac.altStep;
        } else if (ac.groundReplySeen) {
            b.pitch = ac.staticPitch;
            b.bank = 0.0;
        } else {
            b.bank += ac.bankStep;
            b.pitch += ac.pitchStep;
            b.altitude += ac.altStep;
        }
    }

    if (b.latitude > 90.0 || b.latitude < -90.0) {
        b.latitude = b.latitude > 90.0 ? 180.0 - b.latitude : -180.0 - b.latitude;
        b.longitude += 180.0;
    }
    if (b.longitude >= 180.0 || b.longitude < -180.0) b.longitude = foldLongitude(b.longitude);
}

bool evalCurveSegment(const GroundCurve& c, LatLon& position, double& heading, double t)
{
    if (std::isnan(c.ctrlEast) || std::isnan(c.ctrlNorth)) return false;
    if (!(t >= c.tStart && t <= c.tEnd)) return false;
    const double u = (t - c.tStart) / (c.tEnd - c.tStart);
    const double w = 1.0 - u;
    const double north = 2 * w * u * c.ctrlNorth + u * u * c.endNorth;
    const double east = 2 * w * u * c.ctrlEast + u * u * c.endEast;
    double h = std::atan2(2 * u * (c.endEast - c.ctrlEast) + 2 * w * c.ctrlEast,
                          2 * u * (c.endNorth - c.ctrlNorth) + 2 * w * c.ctrlNorth);
    heading = lf_foldHeading(h);
    const double lonPerMetre =
        c.lonPerMetre != 0.0 ? c.lonPerMetre : 1.0 / (std::cos(c.originLat * degToRad) * curveMetresPerDegree);
    position.lat = c.originLat + north / curveMetresPerDegree;
    position.lon = c.originLon + east * lonPerMetre;
    return true;
}

void lf_makeCurve(LiveAc& ac)
{
    const PositionSample& s0 = ac.samples[0];
    const PositionSample& s1 = ac.samples[1];
    PositionSample& s2 = ac.samples[2];
    if (s2.groundSpeed == 0.0) s2.groundSpeed = (s0.groundSpeed + s1.groundSpeed) / 2.0;
    GroundCurve& c = ac.curve;
    c.originLat = ac.posBlock.latitude;
    c.originLon = ac.posBlock.longitude;
    c.tStart = 0.0;
    c.tEnd = 1.0;
    const double eastPerDegree = std::cos(c.originLat * degToRad) * curveMetresPerDegree;
    c.lonPerMetre = 1.0 / eastPerDegree;
    c.ctrlNorth = (s1.latitude - c.originLat) * curveMetresPerDegree;
    c.ctrlEast = eastPerDegree * wrapLonDelta(s1.longitude - c.originLon);
    c.endNorth = (s2.latitude - c.originLat) * curveMetresPerDegree;
    c.endEast = eastPerDegree * wrapLonDelta(s2.longitude - c.originLon);
    // Its last direction, which every tick of the roll along it reads.
    const double tn = c.endNorth - c.ctrlNorth;
    const double te = c.endEast - c.ctrlEast;
    const double tl = std::hypot(tn, te);
    ac.curveOutNorth = tl > 0 ? tn / tl : 0.0;
    ac.curveOutEast = tl > 0 ? te / tl : 0.0;
    ac.curveFailLogged = false;
    ac.samples.erase(ac.samples.begin() + 1);
}

void lf_insertMidSample(LiveAc& ac)
{
    const PositionSample& s0 = ac.samples[0];
    const PositionSample& s1 = ac.samples[1];
    PositionSample m = s0;
    m.latitude = (s0.latitude + s1.latitude) / 2.0;
    m.longitude = foldLongitude(s0.longitude + wrapLonDelta(s1.longitude - s0.longitude) / 2.0);
    m.altitude = (s0.altitude + s1.altitude) / 2.0;
    m.groundSpeed = (s0.groundSpeed + s1.groundSpeed) / 2.0;
    m.dueTick = toTicks((static_cast<double>(s0.dueTick) + static_cast<double>(s1.dueTick)) / 2.0);
    // A leg from the ground into the air leaves the ground somewhere along it,
    // where the take-off puts it from the speeds and the climb served: its
    // middle is no fix aloft (half the first fix's height there would put the
    // lift-off half a leg early, and slow).
    m.airborne = m.altitude > 0 && (s0.airborne || !s1.airborne);
    if (!m.airborne) m.altitude = 0.0;
    m.stationary = false;
    ac.samples.insert(ac.samples.begin() + 1, m);
}

void lf_splitOnSpeedJump(LiveAc& ac)
{
    const PositionSample& s0 = ac.samples[0];
    const PositionSample& s1 = ac.samples[1];
    if ((s0.groundSpeed > 0 || s1.groundSpeed > 0) && std::abs(s0.groundSpeed - s1.groundSpeed) > 5.0 &&
        distanceNm(lf_at(s0), lf_at(s1)) >= 100.0 * nmPerMetre) {
        lf_insertMidSample(ac);
    }
}

namespace {

// The way an aircraft goes on the ground along its own samples, in metres
// north and east of a common origin: from where it is now, each sample ahead
// at its due tick (later where the roll cannot be there in time), until it
// leaves the ground (the next sample airborne: aloft after the last one on the
// ground) or the horizon is passed. After its last point it stands there.
struct GroundTrack {
    static constexpr std::size_t most = 16;
    std::array<double, most> north{};
    std::array<double, most> east{};
    std::array<std::int64_t, most> tick{};
    std::size_t count = 0;
    bool liftsOff = false;
    // The box round its points (m): every place of the track lies in it.
    double minNorth = 0.0, maxNorth = 0.0, minEast = 0.0, maxEast = 0.0;
    // The fastest it goes along the track (m a tick): its farthest leg for the
    // ticks between its ends; infinity where a leg has no ticks to go in.
    double fastest = 0.0;
};

struct TrackOrigin {
    double lat = 0.0;
    double lon = 0.0;
    double cosLat = 1.0;
};

void lf_toOrigin(const TrackOrigin& o, double lat, double lon, double& north, double& east)
{
    north = (lat - o.lat) * curveMetresPerDegree;
    east = wrapLonDelta(lon - o.lon) * o.cosLat * curveMetresPerDegree;
}

// The fastest it may go over the ground (kt): the roll's cap, or the speed of the samples ahead.
double lf_wayKt(const LiveAc& a)
{
    double kt = lf_rollsOnGround(a) ? std::max(a.rollSpeed, a.rollCap) : 0.0;
    if (!a.samples.empty()) kt = std::max(kt, a.samples.front().groundSpeed);
    return kt;
}

GroundTrack lf_groundTrack(const LiveAc& a, const TrackOrigin& o, std::int64_t now, std::int64_t horizon)
{
    GroundTrack t;
    lf_toOrigin(o, a.posBlock.latitude, a.posBlock.longitude, t.north[0], t.east[0]);
    t.tick[0] = now;
    t.count = 1;
    const double paceKt = std::max(lf_wayKt(a), 1.0);
    std::size_t i = lf_rollsOnGround(a) ? a.rollIndex : 0;
    for (; i < a.samples.size() && t.count < GroundTrack::most; ++i) {
        const PositionSample& s = a.samples[i];
        if (s.airborne && a.category != AcCategory::Rotorcraft) {
            t.liftsOff = true;
            break;
        }
        double n = 0.0;
        double e = 0.0;
        lf_toOrigin(o, s.latitude, s.longitude, n, e);
        const std::size_t k = t.count - 1;
        const double leg = std::hypot(n - t.north[k], e - t.east[k]);
        const double need = leg / (paceKt * lf_metresPerKnotTick);
        t.north[t.count] = n;
        t.east[t.count] = e;
        t.tick[t.count] = std::max<std::int64_t>(s.dueTick, t.tick[k] + static_cast<std::int64_t>(std::ceil(need)));
        const std::int64_t legTicks = t.tick[t.count] - t.tick[k];
        if (legTicks > 0)
            t.fastest = std::max(t.fastest, leg / static_cast<double>(legTicks));
        else if (!(leg == 0.0))
            t.fastest = std::numeric_limits<double>::infinity();
        ++t.count;
        if (t.tick[t.count - 1] > horizon) break;
    }
    const auto [minN, maxN] = std::minmax_element(t.north.begin(), t.north.begin() + static_cast<std::ptrdiff_t>(t.count));
    const auto [minE, maxE] = std::minmax_element(t.east.begin(), t.east.begin() + static_cast<std::ptrdiff_t>(t.count));
    t.minNorth = *minN;
    t.maxNorth = *maxN;
    t.minEast = *minE;
    t.maxEast = *maxE;
    return t;
}

// Where the track puts it at `at`; false when it is aloft by then. `k` is the
// leg looked at first, and is left at the leg found: a walk over rising times
// passes every leg once.
bool lf_trackAt(const GroundTrack& t, std::int64_t at, std::size_t& k, double& north, double& east)
{
    k = std::max<std::size_t>(k, 1);
    while (k < t.count && t.tick[k] < at) ++k;
    if (k >= t.count) {
        if (t.liftsOff && at > t.tick[t.count - 1]) return false;
        north = t.north[t.count - 1];
        east = t.east[t.count - 1];
        return true;
    }
    const double span = static_cast<double>(t.tick[k] - t.tick[k - 1]);
    const double u = span > 0 ? std::clamp(static_cast<double>(at - t.tick[k - 1]) / span, 0.0, 1.0) : 1.0;
    north = t.north[k - 1] + u * (t.north[k] - t.north[k - 1]);
    east = t.east[k - 1] + u * (t.east[k] - t.east[k - 1]);
    return true;
}

struct Meeting {
    bool met = false;
    std::int64_t at = 0;     // tick
    double distance = 0.0;  // m, then
};

// The first moment within the horizon (every quarter second) at which the two
// tracks come nearer than `within` metres. (Squares compared: the distance
// itself only where they meet.) Where they are so far apart that, at the most
// both go (GroundTrack::fastest), they cannot come that near by a later
// quarter second, the quarter seconds up to it are not looked at: none of them
// could meet. A margin far beyond the rounding of the places keeps that sure.
Meeting lf_firstMeeting(const GroundTrack& a, const GroundTrack& b, std::int64_t now, std::int64_t horizon,
                        double within)
{
    // Boxes farther apart than that: the tracks never come so near.
    if (a.minNorth - b.maxNorth >= within || b.minNorth - a.maxNorth >= within || a.minEast - b.maxEast >= within ||
        b.minEast - a.maxEast >= within)
        return {};
    const double within2 = within * within;
    constexpr std::int64_t lookTicks = 25;
    // Metres the two may close in between two looks.
    const double closing = (a.fastest + b.fastest) * static_cast<double>(lookTicks);
    std::size_t ka = 1;
    std::size_t kb = 1;
    for (std::int64_t at = now; at <= horizon; at += lookTicks) {
        double an = 0.0;
        double ae = 0.0;
        double bn = 0.0;
        double be = 0.0;
        if (!lf_trackAt(a, at, ka, an, ae) || !lf_trackAt(b, at, kb, bn, be)) continue;
        const double dn = an - bn;
        const double de = ae - be;
        const double d2 = dn * dn + de * de;
        if (d2 < within2) return {true, at, std::sqrt(d2)};
        const double d = std::sqrt(d2);
        const double spare = d - within - (1e-6 + 1e-9 * d);
        if (!(spare > closing)) continue;
        // The looks that cannot meet, and the one after them looked at next.
        const double looksLeft = static_cast<double>((horizon - at) / lookTicks);
        const double skip = std::floor(spare / closing);
        if (!(skip < looksLeft)) return {};
        at += lookTicks * static_cast<std::int64_t>(skip);
    }
    return {};
}

// It rolls on the ground and moves (or will: its leg leads on).
bool lf_moves(const LiveAc& a)
{
    return lf_rollsOnGround(a) && !(a.rollSpeed < 1.0 && (a.samples.empty() || a.samples.front().stationary));
}

// The place lies ahead of the aircraft, in the direction it rolls (or will roll: its leg end).
bool lf_ahead(const LiveAc& a, double latitude, double longitude)
{
    const double north = (latitude - a.posBlock.latitude) * curveMetresPerDegree;
    const double east = wrapLonDelta(longitude - a.posBlock.longitude) * a.rollCosLat * curveMetresPerDegree;
    const double travel = lf_travelHeading(a);
    if (lf_sameBits(travel, a.rollTravel)) {
        // The offset along the direction rolled in (its cosine and sine kept by
        // the roll) tells, but where it is too near nought for rounding to.
        const double along = north * a.rollCos + east * a.rollSin;
        const double unsure = 1e-9 * (std::abs(north) + std::abs(east));
        if (along > unsure) return true;
        if (along < -unsure) return false;
    }
    return std::abs(foldPi(std::atan2(east, north) - travel)) < pi / 2;
}

// The other lies ahead of the aircraft, and it moves.
bool lf_comesInto(const LiveAc& a, const LiveAc& other)
{
    return lf_moves(a) && lf_ahead(a, other.posBlock.latitude, other.posBlock.longitude);
}

bool lf_onTheGround(const LiveAc& a)
{
    return a.simState == SimState::active && a.groundReplySeen && lf_groundPhase(a.phase);
}

// What the in-the-way check reads of another aircraft before it reads its
// record: whether it is on the ground, and then where it is, how fast it may
// roll, its span and what it does (nothing else of one in the air or not yet
// active). All of it lies in lines the update of an aircraft on the ground reads.
struct WayRow {
    double latitude = 0.0;
    double longitude = 0.0;
    double rollKt = 0.0;        // kt: its roll's speed or cap, 0 when it does not roll
    double halfWingspan = 0.0;  // nm
    std::uint32_t objectId = 0;
    bool onTheGround = false;
    bool parking = false;  // driving into its stand
    bool rollsOn = false;  // rolling on the ground at 1 kt or more
};

// The row of one on the ground, written in place (the table's rows are
// written field by field, not built and copied whole: a row is written twice
// a tick for each aircraft on the ground), inline where it is written.
[[gnu::always_inline]] inline void lf_fillWayRow(WayRow& r, const LiveAc& a)
{
    r.latitude = a.posBlock.latitude;
    r.longitude = a.posBlock.longitude;
    r.rollKt = a.rolling ? std::max(a.rollSpeed, a.rollCap) : 0.0;
    r.halfWingspan = a.halfWingspan;
    r.objectId = a.objectId;
    r.onTheGround = true;
    r.parking = a.phase == AcPhase::parking;
    r.rollsOn = a.rolling && !(a.rollSpeed < 1.0);  // on the ground: lf_rollsOnGround is a.rolling
}

WayRow lf_wayRow(const LiveAc& a)
{
    if (!lf_onTheGround(a)) return {};
    WayRow r;
    lf_fillWayRow(r, a);
    return r;
}

// The rows of all live aircraft in the order of liveAircraft, for the checks
// of one update pass: built as the pass begins and renewed as each aircraft's
// update ends, so that every check sees each row as its record is then. The
// checks of a tick each walked hundreds of records of 25 lines, most of them
// cold, and several lines of each one near; the table is 48 bytes a record,
// built from lines the pass itself reads next. A check reads the record of
// another only where the other may change what it finds. Worker thread only.
// The checks walk only the rows of aircraft on the ground (a few hundred of
// the records may be waiting in the buffer, some more in the air): their
// indices, rising, listed as the pass begins and as a row comes onto the
// ground; one that has left it since stays listed (its row tells).
struct WayTable {
    std::vector<WayRow> rows;
    std::vector<std::uint32_t> ground;
    bool inPass = false;
};
WayTable wayTable;

// The build asks ahead for what lf_wayRow reads of a record, as the update
// pass does: the line of its state some records ahead, and once that has
// come, the other lines of an active one (its span, its phase and flags, its
// position block, its roll's speeds) a few records ahead.
constexpr std::size_t lf_wayStateAhead = 16;
constexpr std::size_t lf_wayLinesAhead = 6;

}  // namespace

std::int32_t lf_wayPassBegin()
{
    const std::size_t n = liveAircraft.size();
    wayTable.rows.resize(n);
    wayTable.ground.clear();
    std::int32_t inSim = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + lf_wayStateAhead < n) __builtin_prefetch(&liveAircraft[k + lf_wayStateAhead].simState);
        if (k + lf_wayLinesAhead < n) {
            const LiveAc& ahead = liveAircraft[k + lf_wayLinesAhead];
            if (ahead.simState == SimState::active) {
                __builtin_prefetch(&ahead.halfWingspan);
                __builtin_prefetch(&ahead.phase);
                __builtin_prefetch(&ahead.posBlock);
                __builtin_prefetch(&ahead.rollSpeed);
            }
        }
        inSim += lf_countsInSim(liveAircraft[k]) ? 1 : 0;
        // Of one off the ground nothing but that is read.
        WayRow& row = wayTable.rows[k];
        if (!lf_onTheGround(liveAircraft[k])) {
            row.onTheGround = false;
            continue;
        }
        lf_fillWayRow(row, liveAircraft[k]);
        wayTable.ground.push_back(static_cast<std::uint32_t>(k));
    }
    wayTable.inPass = true;
    return inSim;
}

namespace {

// A row that comes onto the ground is listed.
[[gnu::noinline]] void lf_wayListGround(std::size_t index)
{
    std::vector<std::uint32_t>& ground = wayTable.ground;
    const auto at = std::lower_bound(ground.begin(), ground.end(), static_cast<std::uint32_t>(index));
    if (at == ground.end() || *at != index) ground.insert(at, static_cast<std::uint32_t>(index));
}

}  // namespace

void lf_wayUpdated(std::size_t index)
{
    WayRow& row = wayTable.rows[index];
    const LiveAc& a = liveAircraft[index];
    if (!lf_onTheGround(a)) {
        // Off the ground (waiting in the buffer, in the air): of its row only that is read.
        row.onTheGround = false;
        return;
    }
    const bool wasOnTheGround = row.onTheGround;
    lf_fillWayRow(row, a);
    if (!wasOnTheGround) lf_wayListGround(index);
}

void lf_wayPassEnd()
{
    wayTable.inPass = false;
}

GroundWay lf_groundWay(const LiveAc& ac)
{
    GroundWay way;
    if (!lf_onTheGround(ac)) return way;
    // Held or extrapolated while the feed no longer serves it (a pushed-back one
    // waiting for its fixes to lead it on is served).
    const bool withoutFixes = ac.parkProgress >= 1 && !lf_stillServed(ac);
    // At its stand the stand rules decide (a neighbour that parks clears the adjacent stands).
    const bool mayGo = withoutFixes && ac.phase != AcPhase::parking;
    // Standing at the end of its leg it runs into nothing.
    const bool mayHold = !withoutFixes && lf_rollsOnGround(ac) && (ac.rollSpeed >= 0.5 || !ac.rollStops);
    if (!mayGo && !mayHold) return way;
    const std::int64_t now = lf_now();
    const TrackOrigin origin{ac.posBlock.latitude, ac.posBlock.longitude, std::cos(ac.posBlock.latitude * degToRad)};
    const double ownKt = lf_wayKt(ac);
    // The time it needs to stop (planned braking) and some more.
    const std::int64_t holdAhead =
        static_cast<std::int64_t>(ac.rollSpeed * metresPerNm / 3600.0 / lf_brakeMetresPerSecond2 * ticksPerSecond) +
        inTheWaySettleTicks;
    const std::int64_t ahead = std::max<std::int64_t>(mayGo ? inTheWayLookAheadTicks : 0, mayHold ? holdAhead : 0);
    bool ownTrack = false;
    GroundTrack mine;
    // Farther than the two could close in: no closer look. The other's speed is
    // that of its roll (one standing starts from rest), the span a wide-body's at most.
    constexpr double widestHalfSpanM = 40.0;
    const double reachM = lf_metresPerKnotTick * static_cast<double>(ahead);
    const double ownM = ownKt * reachM + 1.2 * (ac.halfWingspan * metresPerNm + widestHalfSpanM);
    // Only a moving aircraft comes into another.
    const bool ownMoves = lf_moves(ac);
    if (mayHold && !ownMoves) return way;
    // Near enough to look closer (`north` and `east` its offset, metres).
    // Most are far apart north and south already.
    const auto nearby = [&](const WayRow& row, double& north, double& east) {
        if (!row.onTheGround) return false;
        north = (row.latitude - ac.posBlock.latitude) * curveMetresPerDegree;
        const double most = ownM + row.rollKt * reachM;
        if (std::abs(north) > most) return false;
        east = wrapLonDelta(row.longitude - ac.posBlock.longitude) * origin.cosLat * curveMetresPerDegree;
        return !(std::abs(east) > most);
    };
    // The closer look at another near it; true where `way` is found and done.
    const auto look = [&](const LiveAc& other, const WayRow& row, double north, double east) {
        const double sum = (ac.halfWingspan + row.halfWingspan) * metresPerNm;
        // The record is read only where the other changes what is found, and
        // both ways are projected last: the projection is the dear part. (A
        // row shows the other as its own update left it; the update of another
        // aircraft may since have asked the simulator to remove it.)
        const auto meeting = [&](std::int64_t horizon, double within) {
            if (!lf_onTheGround(other)) return Meeting{};
            if (!ownTrack) {
                mine = lf_groundTrack(ac, origin, now, now + ahead);
                ownTrack = true;
            }
            const GroundTrack theirs = lf_groundTrack(other, origin, now, now + ahead);
            return lf_firstMeeting(mine, theirs, now, horizon, within);
        };
        // Held or extrapolated while the feed no longer serves it.
        const auto withoutFixes = [&other] { return other.parkProgress >= 1 && !lf_stillServed(other); };
        if (mayGo) {
            if (!row.rollsOn || withoutFixes()) return false;
            // Only where the other's way runs into it (wingtip over wingtip): one
            // passing by on a parallel taxiway leaves it standing through a pause
            // of its feed (it would come back on the same spot).
            const Meeting m = meeting(now + inTheWayLookAheadTicks, sum);
            if (!m.met) return false;
            way.removedFor = &other;
            way.meetsInS = static_cast<double>(m.at - now) / ticksPerSecond;
            way.closestM = m.distance;
            return true;
        }
        if (!lf_ahead(ac, row.latitude, row.longitude)) return false;
        // No nearer than one already held for: it changes nothing.
        const double gap = std::max(std::hypot(north, east) - sum - holdShortClearM, 0.0);
        if (!(gap < way.holdShortM)) return false;
        // One without fixes that another rolls at goes itself (above); one at its stand waits.
        if (!row.parking && withoutFixes()) return false;
        // Both come into each other: the one created later holds.
        if (row.objectId > ac.objectId && lf_onTheGround(other) && lf_comesInto(other, ac)) return false;
        if (!meeting(now + holdAhead, sum).met) return false;
        way.holdShortM = gap;
        way.holdsFor = &other;
        return false;
    };
    double north = 0.0;
    double east = 0.0;
    if (wayTable.inPass) {
        // The rows of those on the ground, read in place; its own row passes the bound.
        for (const std::uint32_t k : wayTable.ground) {
            const WayRow& row = wayTable.rows[k];
            if (!nearby(row, north, east)) continue;
            const LiveAc& other = liveAircraft[k];
            if (&other == &ac) continue;
            if (look(other, row, north, east)) return way;
        }
        return way;
    }
    for (const LiveAc& other : liveAircraft) {
        if (&other == &ac) continue;
        const WayRow row = lf_wayRow(other);
        if (!nearby(row, north, east)) continue;
        if (look(other, row, north, east)) return way;
    }
    return way;
}

namespace {

// A roll whose fixes end brakes evenly to a stop, firmly but as a pilot would (at most 3 kt/s) ...
constexpr double lf_lostBrakeKtps = 2.0;
constexpr double lf_lostBrakeStepS = 2.0;  // ... planned a sample every 2 s
// An aircraft aloft whose fixes end flies on along its path: a sample every 4 s ...
constexpr double lf_approachStepS = 4.0;
constexpr double lf_flyOnChunkS = 32.0;  // ... 32 s of them at a time
constexpr double lf_flyOnSteepestFpm = -1500.0;
constexpr double lf_approachLeastKt = 30.0;
constexpr double lf_touchdownRollS = 4.0;
// A roll this fast whose fixes end is a roll on the runway, not a taxi that the feed paused.
constexpr double lf_lostRollFromKt = 35.0;

// The place `nm` along `bearing` (rad) from `from`.
LatLon lf_along(const PositionSample& from, double bearing, double nm)
{
    return destinationPoint(lf_at(from), bearing, nm * feetPerNm);
}

// The plan made when the fixes end starts where the aircraft is and now: the
// front sample (reached, or nearly) moves to the block, so that nothing is
// made up for in a burst of speed.
PositionSample& lf_startHere(LiveAc& ac)
{
    PositionSample& s0 = ac.samples.front();
    s0.latitude = ac.posBlock.latitude;
    s0.longitude = ac.posBlock.longitude;
    s0.dueTick = toTicks(static_cast<double>(lf_now()));
    return s0;
}

// Appends the samples of an even stop on the ground from `from` (rolling at
// `kt` along `bearing`), then one standing there for lostHoldTicks: as a hold
// of an aircraft that lost its fixes while it moved, after which it goes.
void lf_appendStop(LiveAc& ac, const PositionSample& from, double kt, double bearing)
{
    const double stopS = kt / lf_lostBrakeKtps;
    PositionSample s = from;
    s.altitude = 0.0;
    s.airborne = false;
    s.verticalRate = 0.0;
    s.stationary = false;
    for (double t = lf_lostBrakeStepS;; t += lf_lostBrakeStepS) {
        const double u = std::min(t, stopS);
        const double v = std::max(kt - lf_lostBrakeKtps * u, 0.0);
        const LatLon p = lf_along(from, bearing, (kt * u - 0.5 * lf_lostBrakeKtps * u * u) / 3600.0);
        s.latitude = p.lat;
        s.longitude = p.lon;
        s.groundSpeed = v;
        s.speed = v;
        s.dueTick = toTicks(static_cast<double>(from.dueTick) + u * ticksPerSecond);
        ac.samples.push_back(s);
        if (u >= stopS) break;
    }
    s.stationary = true;
    s.dueTick = toTicks(static_cast<double>(s.dueTick) + lostHoldTicks);
    ac.samples.push_back(s);
    ac.parkProgress = 1;
}

// A take-off roll or a roll-out whose fixes end: it brakes to a stop and
// stands (never on into a made-up lift-off, never creeping on).
bool lf_stopLostRoll(LiveAc& ac)
{
    if (!ac.groundReplySeen || ac.phase != AcPhase::taxi || !(ac.takeOffRoll || ac.rollingOut)) return false;
    const PositionSample& last = ac.samples.front();
    const double kt = ac.rolling ? ac.rollSpeed : last.groundSpeed;
    if (last.stationary || kt < 1.0) return false;
    lf_appendStop(ac, lf_startHere(ac), kt, lf_travelHeading(ac));
    return true;
}

// An aircraft in the air whose fixes end (real feeds lose them low on final
// all the time, and anywhere out of their receivers' sight): it flies on along
// its last path at its speed and its rate of climb or descent (a descent no
// steeper than lf_flyOnSteepestFpm), level, shallow or high alike, a stretch of
// lf_flyOnChunkS at a time while it is in range and its fixes stay away. Where
// a descent meets the ground it lands there (the flare and the roll-out as
// served ones), brakes to a stop and stands. Never slowed in the air nor let
// go above the ground, where it would vanish in plain view. Fixes that come
// back take over (the samples made here are synthetic: parkProgress).
bool lf_flyOnLost(LiveAc& ac)
{
    const PositionSample& last = ac.samples.front();
    const double height = ac.heightAboveGround;
    if (ac.groundReplySeen || ac.phase != AcPhase::flying || ac.category == AcCategory::Rotorcraft) return false;
    if (!last.airborne || last.stationary || last.groundSpeed < lf_approachLeastKt) return false;
    const double ground = ac.posBlock.altitude - height;
    // Without a height above the ground known it holds its altitude (it cannot tell where to land).
    const double fpm = !(height > 0.0)              ? 0.0
                       : last.verticalRate < 0.0 ? std::max(last.verticalRate, lf_flyOnSteepestFpm)
                                                 : last.verticalRate;
    lf_startHere(ac).altitude = ac.posBlock.altitude;
    const PositionSample s0 = ac.samples.front();  // the queue grows below
    const double kt = s0.groundSpeed;
    const double bearing = ac.targetBearing;  // the last leg's
    const double toGroundS = fpm < 0.0 ? std::max(s0.altitude - ground, 0.0) / (-fpm / 60.0) : 1e300;
    PositionSample s = s0;
    s.verticalRate = fpm;
    for (double t = lf_approachStepS;; t += lf_approachStepS) {
        const double u = std::min(t, toGroundS);
        const LatLon p = lf_along(s0, bearing, kt * u / 3600.0);
        s.latitude = p.lat;
        s.longitude = p.lon;
        s.dueTick = toTicks(static_cast<double>(s0.dueTick) + u * ticksPerSecond);
        if (u >= toGroundS) break;
        s.altitude = s0.altitude + fpm * u / 60.0;
        ac.samples.push_back(s);
        if (t >= lf_flyOnChunkS) {
            ac.parkProgress = 1;
            return true;
        }
    }
    // The touchdown, a few seconds' roll at the speed it lands at (the flare
    // floats it on a little, the spoilers and brakes come in), then the roll-out.
    s.altitude = 0.0;
    s.airborne = false;
    s.verticalRate = 0.0;
    s.speed = kt;
    ac.samples.push_back(s);
    const LatLon on = lf_along(s, bearing, kt * lf_touchdownRollS / 3600.0);
    s.latitude = on.lat;
    s.longitude = on.lon;
    s.dueTick = toTicks(static_cast<double>(s.dueTick) + lf_touchdownRollS * ticksPerSecond);
    ac.samples.push_back(s);
    lf_appendStop(ac, s, kt, bearing);
    return true;
}

// Within the range the user aircraft sees (or its place still unknown).
bool lf_inRange(const LiveAc& ac)
{
    const UserAcState& user = engineUserAcState;
    const bool userUnknown = std::abs(user.latitude) < 0.0001 && std::abs(user.longitude) < 0.0001;
    return userUnknown ||
           distanceNm(lf_blockAt(ac), {user.latitude, user.longitude}) < rangeNm.load(std::memory_order_relaxed) - 0.5;
}

}  // namespace

bool lf_stillServed(const LiveAc& ac)
{
    return ac.fixSeen && static_cast<std::int64_t>(lf_now()) - ac.lastFixTick <= stillServedTicks;
}

bool lf_extendStream(LiveAc& ac)
{
    if (ac.samples.empty()) return false;
    // Pushed on along fixes that ended: the push ends where it is, and it waits there.
    if (ac.phase == AcPhase::pushing_back && ac.pushFollowsFeed) lf_endPushBack(ac);
    if (ac.phase == AcPhase::parking) {
        lf_arriveAtStand(ac);
    } else if (ac.phase == AcPhase::pushed_back ||
               (ac.phase == AcPhase::taxi && !ac.takeOffRoll && !ac.rollingOut)) {
        // One whose fixes still come waits for them beside the other (a
        // pushed-back one until they lead it on); one whose fixes ended goes.
        if (const LiveAc* other = lf_taxiingNeighbour(ac); other != nullptr && !lf_stillServed(ac)) {
            lf_logLetGo(ac, vr::format("its fixes ended beside taxiing {}", other->callsign));
            ac.holding = false;
            ac.holdStartTick = 0;
            return false;
        }
        const auto now = static_cast<std::uint32_t>(lf_now());
        if (ac.holding) {
            const std::uint32_t ticks = now - ac.holdStartTick;
            const std::uint32_t minutes = ticks / static_cast<std::uint32_t>(ticksPerMinute);
            if (static_cast<std::int64_t>(minutes) > MAX_HOLDING_MINUTES.get()) {
                lf_logLetGo(ac, vr::format("held {} min", minutes));
                return false;
            }
            // Lost while it taxied or not, it stands where it stopped as long as
            // a hold lasts: a feed pauses an aircraft on the ground for a minute
            // and more (out of its receivers' sight behind a building, in a
            // queue), and one that went would come back on the same spot. One
            // that stands in the way of traffic the feed serves goes for it
            // (lf_groundWay). Lost in a roll on the runway (faster than a
            // taxi), it stood where it stopped and goes.
            if (ac.holdLostRolling && ticks > static_cast<std::uint32_t>(lostHoldTicks)) {
                lf_logLetGo(ac, vr::format("its fixes ended in a roll, then it stood {} s", ticks / 100));
                return false;
            }
        } else {
            ac.holdStartTick = now;
            ac.holding = true;
            ac.holdLostRolling = lf_rollsOnGround(ac) && !ac.rollStops && ac.rollSpeed >= lf_lostRollFromKt;
            // Lost while it rolls on (not braking for the last fix): it stops
            // from the speed it rolls at, where that takes it (not at the last
            // fix behind it, nor crept back to).
            if (lf_rollsOnGround(ac) && !ac.rollStops && ac.rollSpeed >= lf_creepKt) {
                lf_appendStop(ac, lf_startHere(ac), ac.rollSpeed, lf_travelHeading(ac));
                return true;
            }
        }
        PositionSample hold = ac.samples.front();
        hold.dueTick = toTicks(static_cast<double>(hold.dueTick) + 300.0);
        hold.groundSpeed = 0.0;
        hold.stationary = true;
        ac.samples.push_back(hold);
        ac.parkProgress = 1;
        return true;
    }
    if (ac.parkProgress < 0) {
        lf_logLetGo(ac, "its fixes ended, its way past them too");
        return false;
    }
    if (ac.parkProgress == 1 && !ac.groundReplySeen && ac.samples.front().airborne) {
        // Flying on along its path without fixes: on while it is in range, as long as a hold lasts.
        if (!lf_inRange(ac)) {
            lf_logLetGo(ac, "its fixes ended, it flew on to the edge of the range");
            return false;
        }
        const std::uint32_t minutes =
            (static_cast<std::uint32_t>(lf_now()) - ac.flyOnSinceTick) / static_cast<std::uint32_t>(ticksPerMinute);
        if (static_cast<std::int64_t>(minutes) >= MAX_HOLDING_MINUTES.get()) {
            lf_logLetGo(ac, vr::format("its fixes ended, it flew on {} min", minutes));
            return false;
        }
        if (lf_flyOnLost(ac)) return true;
    }
    if (ac.parkProgress == 1) {
        ac.parkProgress = -1;
        lf_logLetGo(ac, "its fixes ended, its way past them too");
        return false;
    }
    if (ac.parkProgress > 1) {
        lf_extrapolateSamples(ac, ac.parkProgress - 1);
        return true;
    }
    if (!lf_isCategoryIncluded(ac.category)) {
        lf_logLetGo(ac, "its fixes ended, its kind is not extrapolated");
        return false;
    }
    std::int32_t k = 0;
    if (ac.groundReplySeen) {
        if (lf_stopLostRoll(ac)) return true;
        k = ac.phase == AcPhase::parked ? 1 : 10;
    } else {
        if (!lf_inRange(ac)) {
            lf_logLetGo(ac, "its fixes ended at the edge of the range");
            return false;
        }
        ac.flyOnSinceTick = static_cast<std::uint32_t>(lf_now());
        if (lf_flyOnLost(ac)) return true;
        k = 8;
    }
    lf_extrapolateSamples(ac, k);
    return true;
}

void lf_extrapolateSamples(LiveAc& ac, std::int32_t k)
{
    ac.parkProgress = k;
    const PositionSample s0 = ac.samples.front();
    const bool parked = ac.phase == AcPhase::parked;
    const double stepSeconds = ac.groundReplySeen ? 3.0 : 8.0;
    PositionSample n = s0;
    double v = 0.0;
    if (s0.stationary || parked) {
        v = 0.0;
    } else if (!ac.groundReplySeen) {
        if (!ac.landing) {
            v = std::max(0.95 * s0.groundSpeed, 1.0);
        } else if (k >= 4) {
            v = std::max(0.9 * s0.groundSpeed, 1.0);
        } else {
            v = s0.groundSpeed;
        }
    } else if (ac.takeOffRoll) {
        const double g = s0.groundSpeed;
        if (g <= 30) {
            v = 40;
        } else if (g <= 60) {
            v = 80;
        } else if (g <= 100) {
            v = 110;
        } else if (g <= 140) {
            v = 150;
            n.verticalRate = 600;
        } else if (g <= 160) {
            v = 170;
            n.verticalRate = 1200;
        } else {
            v = 180;
            n.verticalRate = 2400;
        }
        // Never past the category's take-off speed: there the roll lifts off
        // (a light aircraft's roll does not run on up to an airliner's speeds).
        const double liftOff = flightConstants(ac.category).takeOffSpeed;
        if (liftOff > 0 && v > liftOff) {
            v = std::max(liftOff, g);
            n.verticalRate = std::max(n.verticalRate, 600.0);
        }
    } else if (ac.rollingOut) {
        // The roll-out slows on; never faster than served (one that stopped stands).
        const double g = s0.groundSpeed;
        v = std::min(g >= 140 ? 100.0 : g >= 100 ? 80.0 : g >= 80 ? 60.0 : g >= 60 ? 30.0 : 20.0, g);
    }
    n.groundSpeed = v;
    // The speed shown changes with the speed flown.
    n.speed = s0.speed > 0 && s0.groundSpeed > 0 ? s0.speed * v / s0.groundSpeed : v;
    if (v != 0.0) {
        const double feet = stepSeconds * ticksPerSecond * v * feetPerNm / knotTicksPerNm;
        const LatLon p = destinationPoint(lf_at(s0), ac.posBlock.heading, feet);
        n.latitude = p.lat;
        n.longitude = p.lon;
    }
    if (ac.landing && ac.flareStage == 0) {
        n.altitude -= stepSeconds * 10.005;
        n.verticalRate = -667;
    } else if (ac.phase == AcPhase::take_off) {
        n.altitude += stepSeconds * 25.0;
        n.verticalRate = 1500;
    }
    n.airborne = n.altitude > 0;
    if (!n.airborne) n.altitude = 0.0;
    n.stationary = samePlace(n, s0);
    n.dueTick = toTicks(static_cast<double>(s0.dueTick) + (parked ? ticksPerWeek : stepSeconds * ticksPerSecond));
    if (parked) {
        ac.standReported = false;
        clearStandTaken(ac.standId, ac.aircraftId);
    }
    ac.samples.push_back(n);
}
