#pragma once
// Live traffic as the live service serves it, flown tick by tick through the
// engine and judged from the positions the simulator world received: the
// harness (ServedMotion), the true speed over a second, and a served arrival.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/geodesy.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/stand.h"
#include "motion_judge.h"
#include "scene_services.h"
#include "support/airport_scenario.h"
#include "support/engine_harness.h"
#include "support/motion_streams.h"
#include "support/sim_world.h"

namespace servedmotion {

using namespace motiontest;

inline constexpr double start = 1'700'000'000.0;
inline constexpr int ticksPerSecond = 100;
inline constexpr int answerTicks = 200;  // the reader's pace: an answer every 2 s
inline constexpr double metresPerNm = 1852.0;

// What the world received of the one object, every tick (the receiver's clock: 10 ms a tick).
struct Received {
    std::uint32_t objectId = 0;
    motionjudge::Stream stream;
};

// The true speed (kt) over one second from update i on, and the update that ends that second.
inline std::optional<std::pair<double, std::size_t>> secondFrom(const motionjudge::Stream& s, std::size_t i)
{
    std::size_t j = i + 1;
    while (j < s.seen.size() && s.seen[j].t < s.seen[i].t + 1.0) ++j;
    if (j >= s.seen.size()) return std::nullopt;
    const motionjudge::Seen &a = s.seen[i], &b = s.seen[j];
    return std::pair{motionjudge::distanceNm(a.latitude, a.longitude, b.latitude, b.longitude) / (b.t - a.t) * 3600.0,
                     j};
}

// The worst change of the true speed from one second to the next (kt/s), on
// the ground and in the air, over the updates from t0 to t1.
inline double worstAccel(const motionjudge::Stream& s, double t0, double t1, double* at = nullptr)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < s.seen.size(); ++i) {
        if (s.seen[i].t < t0 || s.seen[i].t > t1) continue;
        const auto first = secondFrom(s, i);
        if (!first) break;
        const auto second = secondFrom(s, first->second);
        if (!second || s.seen[second->second].t > t1) continue;
        const double gap = (s.seen[second->second].t - s.seen[i].t) / 2.0;
        const double a = std::abs(second->first - first->first) / gap;
        if (a > worst) {
            worst = a;
            if (at) *at = s.seen[i].t;
        }
    }
    return worst;
}

class ServedMotion {
public:
    explicit ServedMotion(ScenarioOptions o, double groundFt) : h_(lf_options(o)), world_(lf_world(groundFt))
    {
        world_.setUser(userStateAt({"", "", o.user.lat, o.user.lon, groundFt}), true);
        h_.afterFlush = [this] { world_.answer(); };
        h_.onTick = [this](const TickTrace& t) {
            for (const std::uint32_t id : t.removals) {
                const auto it = all_.find(id);
                if (it != all_.end() && it->second.removedAt < 0.0) it->second.removedAt = t.tick / 100.0;
            }
            for (const QueuedPosition& p : t.positions) {
                if (got_.objectId == 0) got_.objectId = p.objectId;
                const AcPositionBlock& b = p.block;
                const motionjudge::Seen seen{t.tick / 100.0, b.latitude, b.longitude, b.altitude,
                                             b.heading * geo::radToDeg, b.trueAirspeed, b.verticalSpeed};
                motionjudge::Stream& each = all_[p.objectId];
                if (each.name.empty()) {
                    const auto o = world_.object(p.objectId);
                    each.name = std::to_string(p.objectId) + " " + (o ? o->tail : std::string("?"));
                }
                each.groundFt = got_.stream.groundFt;
                each.seen.push_back(seen);
                if (p.objectId != got_.objectId) continue;
                got_.stream.seen.push_back(seen);
                if (check) check(t.tick, b);
            }
        };
        got_.stream.groundFt = groundFt;
    }

    // Runs `seconds`, handing over answer(t) (t: seconds of the feed) every 2 s.
    // With `buffered` set, the first answer is the service's buffered start, as
    // the traffic reader hands it over: buffered(k) for k = 4 .. 0 (the feed at
    // t = -6k), the oldest due at once, each next 6 s later.
    template <class Answer>
    void run(double seconds, Answer answer)
    {
        for (int tick = 0; tick < seconds * ticksPerSecond; ++tick) {
            if (tick == 0 && buffered) {
                for (int k = 4; k >= 0; --k) h_.handOver(buffered(k), 6 * (4 - k));
            } else if (tick % answerTicks == 0) {
                h_.handOver(answer(tick / 100.0), 30);
            }
            h_.tick(1);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    const LiveAc* aircraft() const
    {
        for (const LiveAc& a : liveAircraft)
            if (a.objectId == got_.objectId && got_.objectId != 0) return &a;
        return nullptr;
    }
    // The first object's updates; every object's, by object id, named "<id> <tail>".
    const motionjudge::Stream& stream() const { return got_.stream; }
    const std::map<std::uint32_t, motionjudge::Stream>& streams() const { return all_; }
    // The one object whose name holds `callsign` (a failure where there is
    // another: created again), or none.
    const motionjudge::Stream* onlyStreamOf(const std::string& callsign) const
    {
        const motionjudge::Stream* found = nullptr;
        for (const auto& [id, each] : all_) {
            if (each.name.find(callsign) == std::string::npos) continue;
            EXPECT_EQ(found, nullptr) << "created again";
            if (found == nullptr) found = &each;
        }
        return found;
    }
    // The park airport's only stand, "G3" (id 1), its stands loaded.
    void oneStand(LatLon at, double headingDeg, double radiusM)
    {
        Stand stand("G3", {}, at.lat, at.lon, headingDeg * geo::degToRad, radiusM, {});
        stand.sid = 1;
        replaceStands({stand});
        h_.airports.standNames = {{1, "G3"}};
        h_.airports.loaded = true;
    }
    std::function<void(std::int32_t, const AcPositionBlock&)> check;
    std::function<nlohmann::json(int)> buffered;
    EngineHarness& harness() { return h_; }

private:
    static ScenarioOptions lf_options(ScenarioOptions o)
    {
        o.ownSimApi = false;
        o.keepTrace = false;
        return o;
    }
    static SimWorldOptions lf_world(double groundFt)
    {
        SimWorldOptions w;
        w.groundAltitudeFt = groundFt;
        w.onGroundMarginFt = 10.0;  // the centre of gravity (8 ft) and a little
        return w;
    }

    EngineHarness h_;
    SceneLiveries liveries_;  // over the harness's fake: the scene's types and titles
    SimWorld world_;
    Received got_;
    std::map<std::uint32_t, motionjudge::Stream> all_;
};

// An arrival as the independent world served it: a 3-degree path at 135 kt to
// the touchdown at the field, the roll-out braking at 2.5 kt a second to 20 kt,
// 10 s at 20 kt, braking to a stop, then standing.
struct Arrival {
    LatLon field{52.3086, 4.7639};  // where the departure's airport lies: the user aircraft stays put between tests
    double elevation = 40.0;
    double runwayDeg = 240.0;
    double fromNm = 4.0;
    double finalKt = 135.0;
    const char* type = "B738";
    bool mlat = false;  // multilateration: a fix every 4 s, no airspeed
    std::uint32_t hexId = 0x484321;
    const char* callsign = "KLM321";
    const char* registration = "PH-BXK";
    double touchdownS() const { return fromNm / finalKt * 3600.0; }
    double slowS() const { return touchdownS() + (finalKt - 20.0) / 2.5; }
    double stopS() const { return slowS() + 10.0 + 20.0 / 2.0; }

    // Where it is (nm past the touchdown, negative before), its ground speed, at t.
    std::pair<double, double> along(double t) const
    {
        if (t <= touchdownS()) return {-(fromNm - finalKt * t / 3600.0), finalKt};
        double nm = 0.0;
        const double r = std::min(t, slowS()) - touchdownS();
        nm += (finalKt * r - 1.25 * r * r) / 3600.0;
        if (t <= slowS()) return {nm, finalKt - 2.5 * r};
        const double steady = std::min(t, slowS() + 10.0) - slowS();
        nm += 20.0 * steady / 3600.0;
        if (t <= slowS() + 10.0) return {nm, 20.0};
        const double b = std::min(t, stopS()) - slowS() - 10.0;
        nm += (20.0 * b - b * b) / 3600.0;
        return {nm, std::max(0.0, 20.0 - 2.0 * b)};
    }
    LatLon place(double t) const
    {
        const double nm = along(t).first;
        return nm < 0 ? direct(field, runwayDeg + 180.0, -nm) : direct(field, runwayDeg, nm);
    }
    nlohmann::json answer(double t) const
    {
        EntrySpec e;
        e.hexId = hexId;
        e.callsign = callsign;
        e.registration = registration;
        e.type = type;
        e.origin = "LEMD";
        e.destination = "EHXX";
        if (mlat) {
            t = std::floor(t / 4.0) * 4.0;
            e.source = "mlat";
        }
        e.time = start + t;
        const auto [nm, gs] = along(t);
        const LatLon at = place(t);
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = runwayDeg;
        e.groundSpeed = gs;
        const bool aloft = nm < 0;
        e.altitude = aloft ? elevation - nm * 318.0 : 0.0;  // on the ground the feed reports no altitude
        e.verticalRate = aloft ? -318.0 * finalKt / 60.0 : 0.0;
        if (aloft && !mlat) e.tas = gs + 10.0;
        return nlohmann::json::array({trafficEntry(e)});
    }
};

// A jet departing as a feed serves it: the roll from 20 kt at 3.5 kt a second,
// the lift-off at `liftOffKt`, the climb at `climbFpm` gaining a knot a second,
// its rate built from level over `buildS` (the rotation's first seconds: a few
// feet, then tens; 0: at once); a fix every `fixS` seconds from `firstFixS`,
// whose ground flag stays set `groundFlagLateS` after the real lift-off (a
// feed's first airborne fix often comes seconds after it: those fixes say "on
// the ground" with no altitude).
struct JetDeparture {
    LatLon field{52.3086, 4.7639};
    double elevation = -11.0;
    double runwayDeg = 240.0;
    const char* type = "A320";
    double liftOffKt = 150.0;
    double climbFpm = 2000.0;
    double buildS = 0.0;
    double fixS = 1.0;
    double firstFixS = 0.0;
    double groundFlagLateS = 0.0;
    // Already this high at the lift-off: the climb left the ground steeper than
    // its rate (the first fix aloft is up further than its rate took it).
    double liftOffFt = 0.0;
    double rollS() const { return (liftOffKt - 20.0) / 3.5; }

    struct At {
        double nm = 0.0, kt = 0.0, heightFt = 0.0, fpm = 0.0;
    };
    At along(double t) const
    {
        const double r = std::min(t, rollS());
        At a{(20.0 * r + 1.75 * r * r) / 3600.0, 20.0 + 3.5 * r, 0.0, 0.0};
        if (t <= rollS()) return a;
        const double u = t - rollS();
        a.nm += (liftOffKt * u + 0.5 * u * u) / 3600.0;
        a.kt = liftOffKt + u;
        const double b = std::min(u, buildS);
        a.heightFt = liftOffFt + climbFpm / 60.0 * (buildS > 0.0 ? b * b / (2.0 * buildS) + (u - b) : u);
        a.fpm = buildS > 0.0 ? climbFpm * b / buildS : climbFpm;
        return a;
    }
    double fixAt(double t) const { return firstFixS + std::floor((t - firstFixS) / fixS) * fixS; }
    // The feed's ground flag at a fix.
    bool airborneAt(double fix) const { return fix > rollS() + groundFlagLateS; }
    nlohmann::json answer(double t) const
    {
        const double fix = fixAt(t);
        const At a = along(fix);
        const LatLon at = direct(field, runwayDeg, a.nm);
        EntrySpec e;
        e.hexId = 0x484b01;
        e.callsign = "KLM1234";
        e.registration = "PH-BGA";
        e.type = type;
        e.origin = "EHAM";
        e.destination = "LEMD";
        e.time = start + fix;
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = runwayDeg;
        e.groundSpeed = a.kt;
        const bool aloft = airborneAt(fix);
        e.altitude = aloft ? elevation + a.heightFt : 0.0;
        e.verticalRate = aloft ? a.fpm : 0.0;
        if (aloft) e.tas = a.kt;
        return nlohmann::json::array({trafficEntry(e)});
    }
};

}  // namespace servedmotion
