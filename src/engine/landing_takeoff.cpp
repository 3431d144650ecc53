// Flight of live aircraft that the simulator does not report on the ground:
// the air step at each due sample (vertical, pitch, heading and bank steps;
// gear, flaps, throttle and lights by height), the landing commitment and the
// go-around, the four-stage flare, and the take-off from the roll to the climb.

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/airport_services.h"
#include "core/fmt.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "engine/motion.h"
#include "engine/sim_replies.h"
#include "simlink/sim_queues.h"

using namespace geo;

namespace {

void lf_shrink(std::int32_t& v)
{
    if (v > 1000) v = std::max(v - 100, 1000);
}

// Throttle steps 1 to 3 of the flight; a Rotorcraft always gets 4.
void lf_flightThrottle(LiveAc& ac, std::uint32_t step)
{
    setThrottle(ac, ac.category == AcCategory::Rotorcraft ? 4 : step);
}

// THROTTLE_SET 16383 sent whatever was sent before (step 4).
void lf_fullThrottle(LiveAc& ac)
{
    sendEvent(ac, EVENT_THROTTLE_SET, 16383);
    ac.throttleStep = 4;
}

double lf_pitchTarget(double verticalRate)
{
    const double v = verticalRate >= 0 ? std::min(verticalRate, 2400.0) : std::max(verticalRate, -3000.0) * 0.5;
    return (-3.0 - v / 600.0 * 2.2) * degToRad;
}

std::int32_t lf_dueLagFor(const LiveAc& ac)
{
    return ac.takeOffRoll ? 5000 : 3000;
}

// A sample served ahead is on the ground: the feed has the aircraft touch down.
bool lf_touchdownAhead(const LiveAc& ac)
{
    return std::any_of(ac.samples.begin() + 1, ac.samples.end(), [](const PositionSample& s) { return !s.airborne; });
}

}  // namespace

void setCategoryConstants(AcIdentity& id, AcCategory category)
{
    const CategoryConstants& c = categoryConstants(category);
    id.category = category;
    id.flareTicks = c.flareTicks;
    id.touchdownTicks = c.touchdownTicks;
    id.rotationTicks = c.rotationTicks;
    id.climbTransitionTicks = c.climbTransitionTicks;
    id.takeOffPitch = c.takeOffPitch;
    id.climbPitch = c.climbPitch;
    id.groundTurnStep = c.groundTurnStep;
    id.turnStep = c.groundTurnStep;
    id.maxVerticalStep = c.maxVerticalStep;
    id.manoeuvreSpeed = c.manoeuvreSpeed;
}

void lf_flightStep(LiveAc& ac)
{
    const FlightConstants& fc = flightConstants(ac.category);
    const std::int32_t n = ticksToNext(ac);
    if (ac.phase != AcPhase::take_off && ac.phase != AcPhase::flying) {
        ac.prevPhase = ac.phase;
        ac.phase = AcPhase::flying;
    }
    {
        const PositionSample& s1 = ac.samples[1];
        ac.signedSpeed = s1.speed;
        ac.verticalSpeed = s1.verticalRate;
    }
    const double altitude = ac.posBlock.altitude;
    if (ac.flareStage == 0) {
        const bool air0 = ac.samples[0].airborne;
        const bool air1 = ac.samples[1].airborne;
        if (!air0 && !air1) {
            lf_descendToGround(ac);
        } else if (!air0 && air1) {
            lf_liftOffClimb(ac);
        } else if (air0 && !air1) {
            const int qnh = engineQnh.load(std::memory_order_relaxed);
            const std::optional<double> ground = knownGroundFt(ac.samples[1].latitude, ac.samples[1].longitude);
            if (qnh > 1013 || !ground) {
                const double r = qnh > 1013 ? lf_landingVerticalRate(ac) : -601.0;
                ac.samples[1].verticalRate = r;
                ac.verticalSpeed = r;
                ac.altStep = r / 6000.0;
            } else {
                ac.altStep = (*ground - altitude) / n;
            }
            sendGear(ac, 1);
        } else if (!ac.landing) {
            // Towards the next sample's altitude, low as high: a level aircraft stays level.
            const double r = (ac.samples[1].altitude - altitude) / n;
            ac.altStep = std::min(r, ac.maxVerticalStep);
        } else {
            const PositionSample& s0 = ac.samples[0];
            const PositionSample& s1 = ac.samples[1];
            if (s0.altitude != s1.altitude || ac.heightAboveGround > 1000 || s0.verticalRate + s1.verticalRate > 100) {
                ac.altStep = (s1.altitude - altitude) / n;
            } else {
                const double r = lf_landingVerticalRate(ac);
                ac.samples[1].verticalRate = r;
                ac.verticalSpeed = r;
                ac.altStep = r / 6000.0;
            }
        }
        if (ac.phase != AcPhase::take_off) {
            const double target = lf_pitchTarget(ac.samples[1].verticalRate);
            ac.pitchStep = std::clamp((target - ac.posBlock.pitch) / ticksToNext(ac), -fc.maxPitchStep, fc.maxPitchStep);
        }
    }
    // The queue may have lost samples above (a lift-off further on): the step count of now.
    const std::int32_t m = ticksToNext(ac);
    const PositionSample& s1 = ac.samples[1];
    double d = 0.0;
    if (s1.trueHeadingSet && s1.bank && s1.trueHeading &&
        ac.heightAboveGround < (ac.landing ? 2000.0 : 1000.0)) {
        d = foldPi(*s1.trueHeading - ac.posBlock.heading);
    } else {
        d = lf_turnAhead(ac);
    }
    ac.headingStep = d / m;
    if (s1.bank) {
        ac.bankStep = (*s1.bank - ac.posBlock.bank) / m;
    } else {
        lf_bankStep(ac, d, m);
    }
    if (ac.samples[0].altitude < 10000) {
        if (!ac.lowAltLights) {
            ac.lowAltLights = true;
            ac.highAltLights = false;
            setLights(ac, {1, 1, 1, 1, 1, 1, 1});
        }
        if (ac.heightAboveGround > fc.approachHeight) {
            lf_enRouteConfig(ac);
        } else {
            lf_approachConfig(ac);
        }
    } else if (!ac.highAltLights) {
        ac.highAltLights = true;
        ac.lowAltLights = false;
        setLights(ac, {1, 1, 0, 0, 0, 0, 1});
        lf_flightThrottle(ac, 3);
        sendGear(ac, 0);
        gf_setFlaps(ac, 0);
    }
}

void lf_enRouteConfig(LiveAc& ac)
{
    lf_shrink(ac.dueLead);
    lf_shrink(ac.dueLag);
    if (ac.objectId != 0) setCabinLights(ac.objectId, 1);
    ac.takeOffRoll = false;
    ac.landing = false;
    const double v = ac.samples[0].verticalRate;
    if (v <= -250 && ac.throttleStep == 3) {
        lf_flightThrottle(ac, 2);
    } else if (v > 400 && ac.throttleStep == 4) {
        lf_flightThrottle(ac, 3);
    }
    if (ac.heightAboveGround >= 2400) {
        sendGear(ac, 0);
        gf_setFlaps(ac, 0);
    } else if (v <= 100) {
        if (ac.flapsIndex == 0) {
            gf_setFlaps(ac, 1);
        } else if (ac.heightAboveGround < 2000 && ac.flapsIndex == 1) {
            gf_setFlaps(ac, 2);
        }
    }
}

void lf_approachConfig(LiveAc& ac)
{
    if (ac.objectId != 0) setCabinLights(ac.objectId, 0);
    const ParkAirportInfo park = airportServices().parkAirport();
    // Near a runway: within 10 nm of the park airport, or (at any airport, with
    // an airport file or without) the samples served ahead are on the ground.
    const bool nearPark = (!park.code.empty() &&
                       distanceNm({ac.posBlock.latitude, ac.posBlock.longitude}, {park.lat, park.lon}) <= 10.0) ||
                      lf_touchdownAhead(ac);
    const double v = ac.samples[0].verticalRate;
    if (v > -250) {
        if ((v > 600 || (ac.landing && !nearPark)) && !ac.goAround) {
            lf_shrink(ac.dueLead);
            lf_shrink(ac.dueLag);
            lf_fullThrottle(ac);
            sendGear(ac, 0);
            gf_setFlaps(ac, 0);
            ac.goAround = true;
            ac.flareStage = 0;
            ac.landing = false;
        }
    } else if (!ac.landing && nearPark) {
        lf_flightThrottle(ac, 1);
        gf_setFlaps(ac, 3);
        sendGear(ac, 1);
        IdentityCheckQueue.push_back(ac.aircraftId);
        ac.landing = true;
        ac.goAround = false;
        ac.position = {};
        ac.heading = 0.0;
        ac.standId = 0;
        ac.cargoLook = false;
        ac.dueLag = lf_dueLagFor(ac);
        ac.dueLead = 3000;
        ac.countdown = 1;
    }
}

double lf_landingVerticalRate(const LiveAc& ac)
{
    if (ac.heightAboveGround <= 100) return -600.0;
    const double mean = (ac.samples[0].verticalRate + ac.samples[1].verticalRate) / 2.0;
    const int qnh = engineQnh.load(std::memory_order_relaxed);
    return std::min(mean - (qnh - 1013) * 6.0, -601.0);
}

void lf_liftOffClimb(LiveAc& ac)
{
    const double up = ac.samples[1].altitude - ac.posBlock.altitude;
    ac.altStep = up > 0 ? std::min(up / ticksToNext(ac), ac.maxVerticalStep) : 0.0;
}

void lf_descendToGround(LiveAc& ac)
{
    double sum = 0.0;
    for (const PositionSample& s : ac.samples) sum += s.verticalRate;
    if (!ac.landing && sum > 100) {
        const std::size_t last = std::min<std::size_t>(ac.samples.size() - 1, 10);
        for (std::size_t k = 3; k <= last; ++k) {
            if (lf_tryLiftOffAt(ac, k)) {
                sendGear(ac, 1);
                return;
            }
        }
        const double r = std::max(ac.samples[1].verticalRate, 601.0);
        ac.samples[1].verticalRate = r;
        ac.verticalSpeed = r;
        ac.altStep = r / 6000.0;
        sendGear(ac, 1);
        return;
    }
    const double r = lf_landingVerticalRate(ac);
    ac.samples[1].verticalRate = r;
    ac.verticalSpeed = r;
    ac.altStep = r / 6000.0;
    sendGear(ac, 1);
}

bool lf_tryLiftOffAt(LiveAc& ac, std::size_t k)
{
    if (k < 2 || ac.samples.size() < k || !ac.samples[k - 1].airborne) return false;
    for (std::size_t i = 0; i + 2 < k && ac.samples.size() >= 3; ++i) ac.samples.erase(ac.samples.begin() + 1);
    const PositionSample& s0 = ac.samples[0];
    const PositionSample& s1 = ac.samples[1];
    const double d = distanceNm({s0.latitude, s0.longitude}, {s1.latitude, s1.longitude});
    lf_setNextDue(ac, std::max(toTicks(d * knotTicksPerNm / lf_legSpeed(ac)), 25));
    lf_liftOffClimb(ac);
    return true;
}

void lf_bankStep(LiveAc& ac, double headingChange, std::int32_t ticks)
{
    const FlightConstants& fc = flightConstants(ac.category);
    const double target = -std::clamp(headingChange, -fc.maxBank, fc.maxBank);
    ac.bankStep = std::clamp((target - ac.posBlock.bank) / ticks, -fc.maxBankStep, fc.maxBankStep);
}

void lf_flareStep(LiveAc& ac)
{
    const double hag = ac.heightAboveGround;
    switch (ac.flareStage) {
    case 0: {
        if (!ac.flareGroundAlt) ac.flareGroundAlt = knownGroundFt(ac.posBlock.latitude, ac.posBlock.longitude);
        ac.flareHeight = ac.flareGroundAlt ? ac.posBlock.altitude - *ac.flareGroundAlt : hag;
        if (ac.cgHeight + 30 >= std::min(hag, ac.flareHeight)) {
            ac.pitchStep = (-4.0 * degToRad - ac.posBlock.pitch) / std::max<std::uint32_t>(ac.flareTicks, 1);
            ac.altStep = -0.1;
            fastRangeRequest = true;
            ac.samples.front().verticalRate = -601;
            ac.flareStage = 1;
        }
        break;
    }
    case 1:
        if (ac.cgHeight + 20 >= hag) {
            ac.flareGroundAlt.reset();
            ac.altStep = -0.075;
            ac.samples.front().verticalRate = -450;
            ac.flareStage = 2;
        }
        break;
    case 2:
        if (ac.cgHeight + 10 >= hag) {
            ac.flareGroundAlt.reset();
            setThrottle(ac, 0);
            ac.altStep = -0.05;
            ac.samples.front().verticalRate = -300;
            ac.flareStage = 3;
        }
        break;
    case 3:
        if (ac.cgHeight + 3 >= hag) {
            ac.flareGroundAlt.reset();
            ac.altStep = -0.025;
            ac.samples.front().verticalRate = -150;
            ac.flareStage = 4;
        }
        break;
    default:
        break;
    }
}

// Every sample ahead at the take-off speed, or at least as fast as the roll is
// now: one the feed flies on slower than its category's take-off speed (a light
// aircraft climbing away at 75 kt) is off the ground all the same.
bool lf_allAtTakeOffSpeed(const LiveAc& ac)
{
    const double v = std::min(flightConstants(ac.category).takeOffSpeed, ac.samples.front().groundSpeed);
    return std::all_of(ac.samples.begin() + 1, ac.samples.end(),
                       [v](const PositionSample& s) { return s.groundSpeed >= v; });
}

namespace {

constexpr double lf_liftOffNowM = 2.0;       // a rotation point this near: it rotates now
constexpr double lf_climbFallbackFpm = 1000.0;  // the climb of a first airborne fix that gives none
// The climb after the rotation gains a tenth, a fifth, then half of altStep,
// each for lf_climbRampStageTicks (lf_climbPhase), then the full step: 2.2
// stages' worth short of it. Short, so that the first hundreds of metres of the
// climb keep to the served fixes (a ramp of seconds lags them by tens of feet).
constexpr std::int32_t lf_climbRampStageTicks = 10;
constexpr double lf_climbRampShortTicks = 2.2 * lf_climbRampStageTicks;
// The gain of the speed from the roll to the lift-off, at most (kt a second), as the roll's.
constexpr double lf_liftOffGainKtps = 4.5;
// A climb's step to the first airborne fix, at most (6000 fpm is a jump).
constexpr double lf_liftOffMostStep = 0.9;

// Metres a place lies ahead of the aircraft along its heading (negative: behind).
double lf_aheadM(const LiveAc& ac, const LatLon& p)
{
    const double north = (p.lat - ac.posBlock.latitude) * metresPerNm * 60.0;
    const double east = wrapLonDelta(p.lon - ac.posBlock.longitude) * metresPerNm * 60.0 *
                        std::cos(ac.posBlock.latitude * degToRad);
    return north * std::cos(ac.posBlock.heading) + east * std::sin(ac.posBlock.heading);
}

// The ground under the aircraft (ft): as the simulator reported it, else its block less its height above it.
double lf_groundUnder(const LiveAc& ac)
{
    return std::isfinite(ac.groundAltitudeFt) ? static_cast<double>(ac.groundAltitudeFt)
                                              : ac.posBlock.altitude - ac.cgHeight;
}

// Metres from one place to another (flat, short distances).
double lf_metresBetween(const LatLon& a, const LatLon& b)
{
    return distanceNm(a, b) * metresPerNm;
}

// How far before the first airborne sample (index j) the served lift-off lies
// (m): the time its height took at its vertical rate (the rate it gives, else
// the climb to the airborne sample after it), at its ground speed. A feed's
// ground flag often stays set seconds after the real lift-off: this goes back
// along the climb past the samples still said to be on the ground.
double lf_liftOffBeforeM(const LiveAc& ac, std::size_t j)
{
    const PositionSample& a = ac.samples[j];
    double fpm = a.verticalRate;
    if (fpm <= 100.0 && j + 1 < ac.samples.size() && ac.samples[j + 1].airborne &&
        ac.samples[j + 1].dueTick > a.dueTick) {
        fpm = (ac.samples[j + 1].altitude - a.altitude) / (ac.samples[j + 1].dueTick - a.dueTick) * ticksPerMinute;
    }
    if (fpm <= 100.0) fpm = lf_climbFallbackFpm;
    const double height = std::max(a.altitude - lf_groundUnder(ac), 0.0);
    return a.groundSpeed * (height / fpm) / 60.0 * metresPerNm;  // kt x minutes
}

// The served gain of speed from sample a to sample b (kt a second); none where b is not due after a.
std::optional<double> lf_gainKtps(const PositionSample& a, const PositionSample& b)
{
    if (b.dueTick <= a.dueTick) return std::nullopt;
    return (b.groundSpeed - a.groundSpeed) / static_cast<double>(b.dueTick - a.dueTick) * ticksPerSecond;
}

// Whether the samples the feed still says are on the ground past the lift-off
// its climb puts (the first airborne sample j's height taken back at its rate),
// from index m to j - 1, are on the ground indeed. A feed's ground flag may stay
// set seconds past the real lift-off; a climb may as well have left the ground
// steeper than the rate of its first fix aloft (that fix already well up). The
// speed tells them apart: still on the ground they gain as the roll before them
// did, off it as the climb after them does. None where the queue does not hold
// both gains (the roll's fixes passed: what they told before stands).
std::optional<bool> lf_groundFlagHolds(const LiveAc& ac, std::size_t m, std::size_t j)
{
    // The roll's gain from the feed's own fixes: s0 and s1 are the legs flown, due on the program's schedule.
    if (m < 4 || j + 1 >= ac.samples.size() || !ac.samples[j + 1].airborne) return std::nullopt;
    const std::optional<double> roll = lf_gainKtps(ac.samples[m - 2], ac.samples[m - 1]);
    const std::optional<double> flagged = lf_gainKtps(ac.samples[m - 1], ac.samples[j - 1]);
    const std::optional<double> climb = lf_gainKtps(ac.samples[j], ac.samples[j + 1]);
    if (!roll || !flagged || !climb) return std::nullopt;
    if (*roll <= *climb) return false;  // a roll no brisker than the climb tells nothing: the climb's lift-off
    return std::abs(*flagged - *roll) < std::abs(*flagged - *climb);
}

// How far past the last sample on the ground (j - 1) the lift-off lies, where
// the feed's speeds tell: the roll gains at its served rate (the last two
// samples on the ground) up to the speed from which the climb's served gain
// (the first two airborne ones) brings it to sample j's. The feed's last fix on
// the ground is not its lift-off, only the last before it, and a first fix
// aloft says how high it is by a pressure altitude a few tens of feet off, so
// its height taken back at its climb rate puts the lift-off a second or more
// wrong where the speeds do not. None where the queue does not hold both gains
// from the feed's own fixes (s0 and s1 are the leg flown, due on the program's
// schedule), or the roll gains no faster than the climb.
std::optional<double> lf_rollOnPastM(const LiveAc& ac, std::size_t j)
{
    if (j < 4 || j + 1 >= ac.samples.size() || !ac.samples[j + 1].airborne) return std::nullopt;
    const PositionSample& g = ac.samples[j - 1];
    const PositionSample& a = ac.samples[j];
    const std::optional<double> roll = lf_gainKtps(ac.samples[j - 2], g);
    const std::optional<double> climb = lf_gainKtps(a, ac.samples[j + 1]);
    if (!roll || !climb || *roll <= *climb || a.dueTick <= g.dueTick) return std::nullopt;
    const double legS = static_cast<double>(a.dueTick - g.dueTick) / ticksPerSecond;
    const double s = std::clamp((a.groundSpeed - g.groundSpeed - *climb * legS) / (*roll - *climb), 0.0, legS);
    const double kt = g.groundSpeed + *roll * s / 2.0;  // the mean of the roll on
    const double legM = lf_metresBetween({g.latitude, g.longitude}, {a.latitude, a.longitude});
    return std::clamp(kt * s / 3600.0 * metresPerNm, 0.0, legM);
}

// The lift-off sample, `toLiftOff` metres along the way to the first airborne
// sample j (`toAirborne` metres on): there at the speed the roll's served gain
// brings it to past the last sample on the ground (the feed's own speed there,
// not one interpolated towards a sample up the climb), on the ground's height,
// due as its share of the way. None where the lift-off lies within a second of
// sample j (the leg to j is as good), or where j is s1 and the roll's gain is unknown.
std::optional<PositionSample> lf_liftOffSample(const LiveAc& ac, std::size_t j, double toLiftOff, double toAirborne)
{
    const PositionSample& a = ac.samples[j];
    const PositionSample& g = ac.samples[j - 1];
    if (toLiftOff < lf_liftOffNowM || toAirborne - toLiftOff < a.groundSpeed * metresPerNm / 3600.0) return std::nullopt;
    // The roll's served gain (kt a second): between the last two samples on the ground, else the mean to j.
    double gainKtps = 0.0;
    if (j >= 2 && g.dueTick > ac.samples[j - 2].dueTick) {
        gainKtps = (g.groundSpeed - ac.samples[j - 2].groundSpeed) /
                   static_cast<double>(g.dueTick - ac.samples[j - 2].dueTick) * ticksPerSecond;
    } else if (a.dueTick > g.dueTick) {
        gainKtps = (a.groundSpeed - g.groundSpeed) / static_cast<double>(a.dueTick - g.dueTick) * ticksPerSecond;
    }
    gainKtps = std::clamp(gainKtps, 0.0, lf_liftOffGainKtps);
    // Seconds from the last sample on the ground (s0 where j is s1) to the lift-off.
    const LatLon here{ac.posBlock.latitude, ac.posBlock.longitude};
    const double toG = j >= 2 ? lf_metresBetween(here, {g.latitude, g.longitude}) : 0.0;
    const double gKt = std::max(g.groundSpeed, 1.0);
    const double seconds = (toLiftOff - toG) / (gKt * metresPerNm / 3600.0);
    PositionSample l = a;
    const LatLon next{a.latitude, a.longitude};
    const LatLon at = destinationPoint(here, initialBearing(here, next), toLiftOff / metresPerNm * feetPerNm);
    l.latitude = at.lat;
    l.longitude = at.lon;
    l.altitude = ac.posBlock.altitude;
    l.airborne = true;
    l.stationary = false;
    l.verticalRate = 0.0;
    l.groundSpeed = std::clamp(g.groundSpeed + gainKtps * seconds, std::min(g.groundSpeed, a.groundSpeed), a.groundSpeed);
    const std::int64_t now = tickCounter.load(std::memory_order_relaxed);
    l.dueTick = toTicks(static_cast<double>(now) + toLiftOff / toAirborne *
                                                       static_cast<double>(std::max<std::int64_t>(a.dueTick - now, 0)));
    return l;
}

// Where the samples ahead leave the ground, it lifts off there, not after: the
// rotation starts that far before the served lift-off, at a sample put there
// when it falls within the leg to s1; reached, the samples still on the ground
// before the first airborne one go, and it climbs to that one's height by its
// due tick. False when no sample ahead is airborne.
bool lf_liftOffWhereServed(LiveAc& ac)
{
    std::size_t j = 1;
    while (j < ac.samples.size() && !ac.samples[j].airborne) ++j;
    if (j >= ac.samples.size() || ac.category == AcCategory::Rotorcraft) return false;
    // A slow climb slower than the roll (or than the take-off speed) is left to
    // the rules below: they wait for it.
    const double slowest = std::min(flightConstants(ac.category).takeOffSpeed, ac.samples.front().groundSpeed);
    const bool slowClimb = std::any_of(ac.samples.begin() + static_cast<std::ptrdiff_t>(j), ac.samples.end(),
                                       [](const PositionSample& s) { return s.verticalRate <= 256; });
    if (slowClimb && std::any_of(ac.samples.begin() + static_cast<std::ptrdiff_t>(j), ac.samples.end(),
                                 [slowest](const PositionSample& s) { return s.groundSpeed < slowest; }))
        return false;
    const LatLon here{ac.posBlock.latitude, ac.posBlock.longitude};
    // Along its way: to s1, the samples after it, the first airborne one.
    double toAirborne = 0.0;
    double toLastOnGround = 0.0;
    LatLon from = here;
    for (std::size_t i = 1; i <= j; ++i) {
        const LatLon next{ac.samples[i].latitude, ac.samples[i].longitude};
        toAirborne += lf_metresBetween(from, next);
        if (i + 1 == j) toLastOnGround = toAirborne;
        from = next;
    }
    double toLiftOff = std::max(toAirborne - lf_liftOffBeforeM(ac, j), 0.0);
    // Samples on the ground past that point: it lifts off past the last of
    // them where they are on the ground indeed.
    if (toLastOnGround > toLiftOff) {
        std::size_t m = j - 1;
        double along = toLastOnGround;
        while (m > 1) {
            along -= lf_metresBetween({ac.samples[m - 1].latitude, ac.samples[m - 1].longitude},
                                      {ac.samples[m].latitude, ac.samples[m].longitude});
            if (along <= toLiftOff) break;
            --m;
        }
        if (const std::optional<bool> holds = lf_groundFlagHolds(ac, m, j)) ac.groundFlagHolds = *holds;
    }
    // Where the last fix on the ground is on the ground indeed (the climb's
    // lift-off lies past it, or before it and the flag holds), the lift-off is
    // where the speeds put it past that fix, if that is later still; the place
    // is kept for when those fixes have been passed.
    if (const std::optional<double> past = lf_rollOnPastM(ac, j)) {
        ac.rollOnTo = {notANumber, notANumber};
        if (ac.groundFlagHolds || toLastOnGround <= toLiftOff) {
            const PositionSample& g = ac.samples[j - 1];
            const LatLon from{g.latitude, g.longitude};
            ac.rollOnTo = destinationPoint(from, initialBearing(from, {ac.samples[j].latitude, ac.samples[j].longitude}),
                                           *past / metresPerNm * feetPerNm);
        }
    }
    if (!std::isnan(ac.rollOnTo.lat))
        toLiftOff = std::clamp(lf_aheadM(ac, ac.rollOnTo), toLiftOff, std::max(toLiftOff, toAirborne));
    else if (ac.groundFlagHolds)
        toLiftOff = toLastOnGround;
    // The rotation still gains speed: its way at the mean of the speed now and the
    // one it rotates to (the fixes around the lift-off), so that it starts there.
    const double rolled = std::max({ac.rolling ? ac.rollSpeed : 0.0, ac.samples[0].groundSpeed, 1.0});
    const double kt = (rolled + std::max(rolled, ac.samples[j - 1].groundSpeed)) / 2.0;
    const double rotationM = kt * metresPerNm / knotTicksPerNm * std::max<std::uint32_t>(ac.rotationTicks, 1);
    const double toRotation = toLiftOff - rotationM;
    if (toRotation > lf_liftOffNowM) {
        const PositionSample& s1 = ac.samples[1];
        const LatLon next{s1.latitude, s1.longitude};
        const double leg = lf_metresBetween(here, next);
        if (toRotation >= leg - lf_liftOffNowM) return true;  // not within this leg: at a later sample
        // The rotation point, on the way to s1.
        const double f = toRotation / leg;
        PositionSample r = ac.samples[0];
        const LatLon at = destinationPoint(here, initialBearing(here, next), toRotation / metresPerNm * feetPerNm);
        r.latitude = at.lat;
        r.longitude = at.lon;
        r.altitude = 0.0;
        r.airborne = false;
        r.stationary = false;
        r.verticalRate = 0.0;
        r.groundSpeed = ac.samples[0].groundSpeed + f * (s1.groundSpeed - ac.samples[0].groundSpeed);
        const std::int64_t now = tickCounter.load(std::memory_order_relaxed);
        r.dueTick = toTicks(static_cast<double>(now) + f * static_cast<double>(std::max<std::int64_t>(s1.dueTick - now, 0)));
        ac.samples.insert(ac.samples.begin() + 1, r);
        return true;
    }
    // At the rotation point (or past it): on to the first airborne sample,
    // by way of the lift-off where it lies well short of that sample.
    const std::optional<PositionSample> liftOff = lf_liftOffSample(ac, j, toLiftOff, toAirborne);
    const LatLon aim = liftOff ? LatLon{liftOff->latitude, liftOff->longitude}
                               : LatLon{ac.samples[j].latitude, ac.samples[j].longitude};
    const LatLon liftOffAt = destinationPoint(here, initialBearing(here, aim), toLiftOff / metresPerNm * feetPerNm);
    for (std::size_t i = 1; i < j; ++i) ac.samples.erase(ac.samples.begin() + 1);
    if (liftOff) {
        // The rotation rolls on to the lift-off, gaining speed as the roll does
        // (a leg straight to a sample seconds up the climb would gain evenly
        // up to that sample's speed, and lift off slower than served); the
        // climb from there follows the line of the served fixes.
        ac.samples.insert(ac.samples.begin() + 1, *liftOff);
        ac.altStep = 0.0;
        lf_startTakeOff(ac);
        ac.liftOffAt = liftOffAt;
        return true;
    }
    // It climbs from the lift-off's place on (its share of the leg's ticks).
    const PositionSample& a = ac.samples[1];
    const double n = std::max<double>(ticksToNext(ac), 25.0);
    const double after = toAirborne > 0.0 ? std::clamp(1.0 - toLiftOff / toAirborne, 0.0, 1.0) : 1.0;
    const double climbing = std::max(std::min(n - std::max<std::uint32_t>(ac.rotationTicks, 1), n * after) -
                                         lf_climbRampShortTicks,
                                     25.0);
    ac.altStep = std::clamp((a.altitude - ac.posBlock.altitude) / climbing, 0.1 / n, lf_liftOffMostStep);
    lf_startTakeOff(ac);
    ac.liftOffAt = liftOffAt;
    return true;
}

}  // namespace

void lf_liftOffCheck(LiveAc& ac)
{
    if (lf_liftOffWhereServed(ac)) return;
    const auto after = ac.samples.begin() + 1;
    const bool slowClimb =
        std::any_of(after, ac.samples.end(), [](const PositionSample& s) { return s.verticalRate <= 256; });
    const bool allAirborne = std::all_of(after, ac.samples.end(), [](const PositionSample& s) { return s.airborne; });
    if (slowClimb) {
        if (!(lf_allAtTakeOffSpeed(ac) && allAirborne)) return;
        ac.altStep = ac.maxVerticalStep;
    } else if (!allAirborne) {
        ac.altStep = ac.maxVerticalStep;
    } else {
        ac.altStep = std::max(ac.samples[1].altitude - ac.posBlock.altitude, 0.1) / ticksToNext(ac);
    }
    lf_startTakeOff(ac);
}

void lf_startTakeOff(LiveAc& ac)
{
    ac.groundFlagHolds = false;
    ac.rollOnTo = {notANumber, notANumber};
    ac.liftOffAt = {notANumber, notANumber};
    const std::uint32_t m = std::max<std::uint32_t>(ac.rotationTicks, 1);
    ac.countdown = static_cast<std::int32_t>(m);
    ac.posBlock.bank = 0.0;
    ac.bankStep = 0.0;
    ac.pitchStep = (ac.takeOffPitch - ac.posBlock.pitch) / m;
    if (!ac.takeOffRoll) lf_startTakeOffRoll(ac);
    ac.prevPhase = ac.phase;
    ac.phase = AcPhase::take_off;
    ac.headingStep = 0.0;
    ac.curve.tStart = ac.curve.tEnd = ac.curve.ctrlNorth = ac.curve.ctrlEast = notANumber;
    if (ac.rollingOut) {
        // A touch-and-go: power up, spoilers in, take-off flaps; the flare and
        // the settling after the touchdown are over.
        ac.rollingOut = false;
        ac.landing = false;
        ac.touchdownPitch = false;
        ac.flareStage = 0;
        lf_fullThrottle(ac);
        sendSpoilers(ac, 0);
        gf_setFlaps(ac, 1);
    }
}

void lf_startTakeOffRoll(LiveAc& ac)
{
    if (ac.towed) logLine("towed aircraft takes-off? {}", acDescription(ac));
    ac.takeOffRoll = true;
    setThrottle(ac, 0);
    sendSpoilers(ac, 0);
    gf_setFlaps(ac, 1);
    ac.landing = false;
    ac.goAround = false;
    setLights(ac, {1, 1, 1, 1, 1, 1, 0});
    ac.dueLag = 5000;
    ac.dueLead = 3000;
    if (!ac.airline.empty()) lf_learnStandUse(ac, true);
}

void lf_liftOffPlaceReached(LiveAc& ac)
{
    if (std::isnan(ac.liftOffAt.lat)) return;
    ac.liftOffAt = {notANumber, notANumber};
    ac.countdown = std::min(ac.countdown, 0);
    ac.groundReplySeen = false;
}

void lf_climbPhase(LiveAc& ac)
{
    AcPositionBlock& b = ac.posBlock;
    if (!std::isnan(ac.liftOffAt.lat)) {
        // The wheels leave the ground at the lift-off's place, not when the
        // rotation's ticks are up: rotated short of it, it rolls on to it
        // nose up (gaining speed as the leg does); there, a rotation not yet
        // done is.
        if (lf_aheadM(ac, ac.liftOffAt) <= 0.0) {
            lf_liftOffPlaceReached(ac);
        } else if (ac.countdown <= 1) {
            ac.groundReplySeen = false;
            return;
        }
    }
    const std::int32_t c = ac.countdown - 1;
    ac.countdown = std::max(c, -1000);
    if (c >= 1) {
        ac.groundReplySeen = false;
        if (b.pitch > ac.takeOffPitch) b.pitch += ac.pitchStep;
        return;
    }
    b.bank = std::clamp(b.bank + ac.bankStep, -pi, pi);
    if (b.pitch > ac.climbPitch) {
        b.pitch += (ac.climbPitch - ac.takeOffPitch) / std::max<std::uint32_t>(ac.climbTransitionTicks, 1);
    }
    if (c == 0) return;
    if (c == -300) sendGear(ac, 0);
    if (c >= -lf_climbRampStageTicks) {
        b.altitude += ac.altStep / 10.0;
    } else if (c >= -2 * lf_climbRampStageTicks) {
        b.altitude += ac.altStep / 5.0;
    } else if (c >= -3 * lf_climbRampStageTicks) {
        b.altitude += ac.altStep * 0.5;
    } else {
        b.altitude += ac.altStep;
        if (c < -300 && b.pitch <= ac.climbPitch) {
            ac.pitchStep = 0.0;
            if (ac.heightAboveGround >= 800) {
                lf_flightThrottle(ac, 3);
                ac.prevPhase = ac.phase;
                ac.phase = AcPhase::flying;
                ac.countdown = 1;
            }
        }
    }
}
