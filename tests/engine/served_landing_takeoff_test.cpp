// A landing and a departure as the live service serves them: the answers decoded
// as the traffic reader decodes them, handed over every 2 s, flown tick by tick
// and judged from the positions the simulator world received. The landing lands
// at an airport the program has no airport file for (no park airport): it
// touches down, brakes as served and stops where the served aircraft stops. The
// departure's roll, lift-off and climb change speed by a bounded step, and the
// speed shown changes with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

#include "core/geodesy.h"
#include "core/options.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/motion.h"
#include "engine/stand.h"
#include "motion_judge.h"
#include "presence.h"
#include "scene.h"
#include "scene_services.h"
#include "support/airport_scenario.h"
#include "support/engine_harness.h"
#include "support/motion_streams.h"
#include "support/sim_world.h"
#include "served_motion.h"

using namespace motiontest;
using namespace servedmotion;

namespace {

TEST(ServedLanding, WithoutAnAirportFileTouchesDownBrakesAndStopsWhereServed)
{
    struct Row {
        const char* name;
        const char* type;
        double finalKt;
        bool mlat;
    };
    const Row rows[] = {
        {"B738 at 135 kt", "B738", 135.0, false},
        {"C172 at 70 kt by multilateration", "C172", 70.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Arrival a;
        a.type = row.type;
        a.finalKt = row.finalKt;
        a.mlat = row.mlat;
        ScenarioOptions o;
        o.user = a.field;
        o.userAltitudeFt = a.elevation;
        o.userHeightAboveGroundFt = 0;
        o.userGroundSpeedKt = 0;
        o.userOnGround = true;
        o.park = {};  // "no airport file found": no park airport
        ServedMotion m(o, a.elevation);
        // On every tick: never under the ground, and once down it stays down.
        bool down = false;
        double touchdownT = -1.0;
        LatLon touchdownAt;
        m.check = [&](std::int32_t tick, const AcPositionBlock& b) {
            ASSERT_GE(b.altitude, a.elevation - 1.0) << tick;
            const bool onGround = b.altitude - a.elevation <= 10.0;
            if (onGround && !down) {
                down = true;
                touchdownT = tick / 100.0;
                touchdownAt = {b.latitude, b.longitude};
            }
            if (down) {
                ASSERT_LE(b.altitude - a.elevation, 10.0) << "back in the air at tick " << tick;
            }
        };
        const double feedSeconds = a.stopS() + 60.0;
        m.run(feedSeconds + 40.0, [&](double t) { return t <= feedSeconds ? a.answer(t) : nlohmann::json::array(); });

        const motionjudge::Stream& s = m.stream();
        ASSERT_FALSE(s.seen.empty());
        {
            const motionjudge::Seen& end = s.seen.back();
            const LatLon stop = a.place(a.stopS());
            const double lowest = std::min_element(s.seen.begin(), s.seen.end(), [](const auto& x, const auto& y) {
                                      return x.altitudeFt < y.altitudeFt;
                                  })->altitudeFt;
            std::printf("touchdown %s %.0f m from the served one; lowest %.0f ft above the runway; last update at %.1f s "
                        "%.0f m from the served stop, %.0f ft above the runway, %.1f kt shown\n",
                        down ? "at" : "never,", down ? distanceNm(touchdownAt, a.field) * metresPerNm : 0.0,
                        lowest - a.elevation, end.t, distanceNm({end.latitude, end.longitude}, stop) * metresPerNm,
                        end.altitudeFt - a.elevation, end.speedKt);
        }
        ASSERT_TRUE(down) << "never touched down";
        // The touchdown: within 400 m of the served one (the flare floats a little), not short of the runway;
        // fixed every 4 s, it may come down where the last fix in the air was (a few feet up, one on the ground).
        const double touchdownOff = distanceNm(touchdownAt, a.field) * metresPerNm;
        const double past = geo::foldPi(initialBearing(a.field, touchdownAt) - a.runwayDeg * geo::degToRad);
        const double fixSpacingM = row.mlat ? 4.0 * a.finalKt / 3600.0 * metresPerNm : 0.0;
        EXPECT_LT(touchdownOff, 400.0);
        if (std::abs(past) > std::numbers::pi / 2) {
            EXPECT_LE(touchdownOff, fixSpacingM) << "short of the touchdown point";
        } else {
            EXPECT_LT(std::abs(past), 10.0 * geo::degToRad) << "off the runway's line";
        }
        // No level flight over the runway: from 50 ft above it to the touchdown in
        // at most 15 s (the served path takes 4 s, the flare a few more).
        double below50 = -1.0;
        for (const motionjudge::Seen& x : s.seen)
            if (below50 < 0 && x.altitudeFt - a.elevation < 50.0) below50 = x.t;
        EXPECT_LT(touchdownT - below50, 15.0);
        // It brakes as served: 40 s after the touchdown it rolls slower than 60 kt,
        // and it comes to a stop within 30 m of where the served aircraft stopped.
        double at40 = -1.0;
        for (std::size_t i = 0; i < s.seen.size(); ++i) {
            if (s.seen[i].t < touchdownT + 40.0) continue;
            if (const auto v = secondFrom(s, i)) at40 = v->first;
            break;
        }
        EXPECT_GE(at40, 0.0);
        EXPECT_LT(at40, 60.0);
        const motionjudge::Seen& last = s.seen.back();
        const LatLon stoppedAt = a.place(a.stopS());
        EXPECT_LT(distanceNm({last.latitude, last.longitude}, stoppedAt) * metresPerNm, 30.0);
        EXPECT_LE(last.altitudeFt - a.elevation, 10.0);
        EXPECT_LE(last.speedKt, 1.0);
        // Never faster than served (15 % and 5 kt over the approach's speed at most).
        double fastest = 0.0;
        for (std::size_t i = 0; i < s.seen.size(); ++i)
            if (const auto v = secondFrom(s, i)) fastest = std::max(fastest, v->first);
        EXPECT_LE(fastest, 1.15 * a.finalKt + 5.0);
        // From the touchdown on the judge's ground figures hold.
        const motionjudge::Verdict v = motionjudge::judgeStream(s);
        EXPECT_TRUE(v.accel.pass) << v.accel.worst << " " << v.accel.where;
        EXPECT_TRUE(v.jump.pass) << v.jump.worst << " " << v.jump.where;
        EXPECT_TRUE(v.crab.pass) << v.crab.worst << " " << v.crab.where;
    }
}

// The service stand-in's departure (the roll from 20 kt at 3.5 kt a second,
// the lift-off at 160 kt, the climb at 2000 fpm gaining a knot a second), its
// answers every 2 s as the reader takes them (the merge keeps a record of a
// fast straight climb only every 5 s or so: long legs in the air).
TEST(ServedDeparture, RollLiftOffAndClimbWithoutASpeedStep)
{
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
    double now = start;
    const standin::Scene scene(standin::SceneAirport{}, 1, [&now] { return now; });
    const std::string departure = "484005";  // the sixth plane: the departure, at its roll's start
    m.check = [&](std::int32_t tick, const AcPositionBlock& b) {
        ASSERT_GE(b.altitude, eham.elevationFt - 1.0) << tick;
    };
    m.run(200.0, [&](double t) {
        now = start + t;
        nlohmann::json entries = nlohmann::json::array();
        const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
        if (all.contains(departure)) entries.push_back(all[departure]);
        return entries;
    });
    const motionjudge::Stream& s = m.stream();
    ASSERT_GT(s.seen.size(), 2u);
    const auto up = std::find_if(s.seen.begin() + 1, s.seen.end(), [&](const motionjudge::Seen& x) {
        return x.altitudeFt - eham.elevationFt > 15.0;
    });
    ASSERT_NE(up, s.seen.end()) << "never lifted off";
    const double liftOff = up->t;
    const double from = s.seen[1].t + 3.0;  // the first seconds after the creation aside
    ASSERT_GT(s.seen.back().t, liftOff + 60.0);
    // The roll, the lift-off and the first minute of the climb: a brisk start
    // or a firm climb, never a step (at most 6 kt/s over any second).
    double at = 0.0;
    const double worst = worstAccel(s, from, liftOff + 60.0, &at);
    // The speed shown moves with it: no update changes it by half a knot or more.
    double shownStep = 0.0;
    double shownAt = 0.0;
    for (std::size_t i = 1; i < s.seen.size(); ++i) {
        if (s.seen[i - 1].t < from || s.seen[i].t > liftOff + 60.0) continue;
        const double d = std::abs(s.seen[i].speedKt - s.seen[i - 1].speedKt);
        if (d > shownStep) {
            shownStep = d;
            shownAt = s.seen[i].t;
        }
    }
    std::printf("lift-off at %.1f s: worst %.2f kt/s at %.1f s, the shown speed's largest step %.2f kt at %.1f s\n",
                liftOff, worst, at, shownStep, shownAt);
    EXPECT_LE(worst, 6.0) << "at " << at << " s";
    EXPECT_LT(shownStep, 0.5) << "at " << shownAt << " s";
    // And it climbs away: 60 s after the lift-off above 1500 ft.
    const auto later = std::find_if(s.seen.begin(), s.seen.end(),
                                    [&](const motionjudge::Seen& x) { return x.t >= liftOff + 60.0; });
    ASSERT_NE(later, s.seen.end());
    EXPECT_GT(later->altitudeFt - eham.elevationFt, 1500.0);
}

// A light aircraft seen by multilateration (a fix every 4 s, no airspeed),
// departing from the runway: the roll at 3 kt a second from 5 kt, the
// lift-off at `liftOffKt`, then on at `airKt` climbing at `climbFpm`. A
// rejected take-off (`airKt` 0) brakes at 3 kt a second from the lift-off speed
// to a stop and stands. The feed ends at `feedS`.
struct LightDeparture {
    LatLon field{52.3086, 4.7639};
    double elevation = -11.0;
    double runwayDeg = 240.0;
    double liftOffKt = 65.0;
    double airKt = 75.0;
    double climbFpm = 200.0;
    double feedS = 150.0;
    double rollS() const { return (liftOffKt - 5.0) / 3.0; }
    bool rejected() const { return airKt <= 0.0; }

    // Where it is (nm along the runway from the start), its ground speed, its height, at t.
    struct At {
        double nm = 0.0, kt = 0.0, heightFt = 0.0;
    };
    At along(double t) const
    {
        const double r = std::min(t, rollS());
        At a{(5.0 * r + 1.5 * r * r) / 3600.0, 5.0 + 3.0 * r, 0.0};
        if (t <= rollS()) return a;
        const double u = t - rollS();
        if (rejected()) {
            const double b = std::min(u, liftOffKt / 3.0);
            a.nm += (liftOffKt * b - 1.5 * b * b) / 3600.0;
            a.kt = std::max(0.0, liftOffKt - 3.0 * b);
            return a;
        }
        // To the air speed at a knot a second, then on at it.
        const double gain = std::abs(airKt - liftOffKt);
        const double sign = airKt >= liftOffKt ? 1.0 : -1.0;
        const double g = std::min(u, gain);
        a.nm += (liftOffKt * g + sign * 0.5 * g * g) / 3600.0 + airKt * std::max(0.0, u - gain) / 3600.0;
        a.kt = liftOffKt + sign * g;
        a.heightFt = climbFpm * u / 60.0;
        return a;
    }
    nlohmann::json answer(double t) const
    {
        if (t > feedS) return nlohmann::json::array();
        const double fix = std::floor(t / 4.0) * 4.0;  // the last fix by then
        const At a = along(fix);
        const LatLon at = direct(field, runwayDeg, a.nm);
        EntrySpec e;
        e.hexId = 0x484a01;
        e.callsign = "PHABC";
        e.registration = "PH-ABC";
        e.type = "C172";
        e.origin = "EHAM";
        e.destination = "";
        e.time = start + fix;
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = runwayDeg;
        e.groundSpeed = a.kt;
        e.altitude = a.heightFt > 0 ? elevation + a.heightFt : 0.0;
        e.verticalRate = a.heightFt > 0 ? climbFpm : 0.0;
        e.source = "mlat";
        return nlohmann::json::array({trafficEntry(e)});
    }
};

// Served slowly, a light aircraft keeps to the served speed on its roll, its
// lift-off and its climb, and when its fixes run out: the true speed over any
// second, as the world received it, at most 15 % (and 5 kt) above the fastest
// served; and served aloft, it climbs away, not on along the runway.
TEST(ServedDeparture, LightAircraftKeepToTheServedSpeed)
{
    struct Row {
        const char* name;
        double liftOffKt, airKt, climbFpm;
        double feedS = 150.0;
        double mostKt = 0.0;  // the speed it may reach (0: the fastest served)
    };
    const Row rows[] = {
        {"slow climb at 75 kt", 65.0, 75.0, 200.0},
        {"slow climb at 60 kt", 55.0, 60.0, 150.0},
        {"level at 80 kt, just off the runway", 70.0, 80.0, 60.0},
        {"brisk climb at 75 kt", 65.0, 75.0, 700.0},
        {"rejected take-off from 60 kt", 60.0, 0.0, 0.0},
        // Fixes lost on the roll: never past its category's take-off speed (90 kt).
        {"fixes lost on the roll at 65 kt", 80.0, 85.0, 200.0, 21.0, 90.0},
        {"fixes lost on the roll at 77 kt", 80.0, 85.0, 200.0, 25.0, 90.0},
        // Fixes lost while it brakes: never faster than served.
        {"fixes lost braking at 45 kt", 60.0, 0.0, 0.0, 22.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LightDeparture d;
        d.liftOffKt = row.liftOffKt;
        d.airKt = row.airKt;
        d.climbFpm = row.climbFpm;
        d.feedS = row.feedS;
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        m.run(d.feedS + 30.0 + 60.0, [&](double t) { return d.answer(t); });
        const motionjudge::Stream& s = m.stream();
        ASSERT_GT(s.seen.size(), 2u);
        const double fastestServed =
            row.mostKt > 0 ? row.mostKt : std::max(d.along(std::min(d.feedS, d.rollS())).kt, d.airKt);
        const double bound = 1.15 * fastestServed + 5.0;
        double worst = 0.0, worstAt = 0.0, worstHeight = 0.0;
        for (std::size_t i = 0; i < s.seen.size(); ++i) {
            const auto v = secondFrom(s, i);
            if (!v) break;
            if (v->first > worst) {
                worst = v->first;
                worstAt = s.seen[i].t;
                worstHeight = s.seen[i].altitudeFt - eham.elevationFt;
            }
        }
        std::printf("%s: fastest second %.1f kt at %.1f s (%.0f ft up), bound %.1f kt\n", row.name, worst, worstAt,
                    worstHeight, bound);
        EXPECT_LE(worst, bound) << "at " << worstAt << " s, " << worstHeight << " ft above the runway";
        // Served aloft, it climbs away as served (the play-out delay of 30 s and some slack behind the feed),
        // not on along the runway.
        if (!d.rejected() && d.feedS > d.rollS()) {
            const double servedFt = d.along(110.0).heightFt;
            const auto at150 = std::find_if(s.seen.begin(), s.seen.end(), [](const auto& x) { return x.t >= 150.0; });
            ASSERT_NE(at150, s.seen.end());
            EXPECT_GE(at150->altitudeFt - eham.elevationFt, 0.5 * servedFt) << "served " << servedFt << " ft up";
        }
    }
}

// Where the samples ahead are airborne, the departure lifts off no later than
// they say: within 150 m of the served lift-off (the first airborne fix taken
// back along its climb where the ground flag switched late, the switch where
// the fixes on the ground gain speed as the roll does up to it), and it climbs
// to the served height (within 100 ft of the feed's altitude where it is),
// judged from what the world received. Where the ground flag is on time, the
// speed at the lift-off is the feed's there (the judge's rotation).
TEST(ServedDeparture, LiftsOffWhereTheFixesPutIt)
{
    struct Row {
        const char* name;
        const char* type;
        double liftOffKt, climbFpm, fixS, groundFlagLateS, liftOffFt = 0.0, firstFixS = 0.0;
    };
    const Row rows[] = {
        {"B777-300ER, a fix a second, first airborne 4.5 s after the lift-off", "B77W", 158.0, 2000.0, 1.0, 4.5},
        {"A320, a fix every 2 s, first airborne 3 s after the lift-off", "A320", 145.0, 2500.0, 2.0, 3.0},
        {"B737-800, a fix every 4 s", "B738", 150.0, 2000.0, 4.0, 0.0},
        {"A320, a fix a second, on time", "A320", 145.0, 2500.0, 1.0, 0.0},
        {"A330-200, a fix every 2 s, first airborne 6 s after the lift-off", "A332", 160.0, 1800.0, 2.0, 6.0},
        {"B737-800, a fix a second, first airborne 50 ft up at 2000 fpm", "B738", 160.0, 2000.0, 1.0, 0.0, 50.0},
        {"A320, a fix every 2 s, 1 s on, first airborne 40 ft up at 2500 fpm", "A320", 150.0, 2500.0, 2.0, 0.0, 40.0,
         1.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JetDeparture d;
        d.type = row.type;
        d.liftOffKt = row.liftOffKt;
        d.climbFpm = row.climbFpm;
        d.fixS = row.fixS;
        d.groundFlagLateS = row.groundFlagLateS;
        d.liftOffFt = row.liftOffFt;
        d.firstFixS = row.firstFixS;
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        m.run(d.rollS() + 30.0 + 60.0, [&](double t) { return d.answer(t); });
        motionjudge::Stream s = m.stream();
        ASSERT_GT(s.seen.size(), 100u);
        // On its wheels: at the height it rolled at (the middle of its roll), within half a foot.
        const auto mid = std::find_if(s.seen.begin(), s.seen.end(), [&](const auto& x) { return x.t >= 30.0 + d.rollS() / 2; });
        ASSERT_NE(mid, s.seen.end());
        const double rollFt = mid->altitudeFt;
        const auto off = std::find_if(mid, s.seen.end(), [&](const auto& x) { return x.altitudeFt > rollFt + 0.5; });
        ASSERT_NE(off, s.seen.end()) << "never lifted off";
        const auto alongM = [&](const motionjudge::Seen& x) {
            const Inverse i = inverse(d.field, {x.latitude, x.longitude});
            return i.nm * std::cos((i.azimuthDeg - d.runwayDeg) * geo::degToRad) * 1852.0;
        };
        const double servedM = d.along(d.rollS()).nm * 1852.0;
        const double seenM = alongM(*off);
        std::printf("%s: wheels off %.0f m along the runway, served %.0f m (%+.0f m)\n", row.name, seenM, servedM,
                    seenM - servedM);
        EXPECT_LE(std::abs(seenM - servedM), 150.0);
        // The feed's places, on the receiver's clock (due 30 s after the fix), for the altitude served where it is.
        for (double t = 0.0; t <= d.rollS() + 60.0; t += d.fixS) {
            const JetDeparture::At a = d.along(t);
            const LatLon at = direct(d.field, d.runwayDeg, a.nm);
            const bool aloft = d.airborneAt(t);
            s.fed.push_back({t + 30.0, at.lat, at.lon, aloft ? d.elevation + a.heightFt : 0.0, a.kt, aloft});
        }
        const motionjudge::Verdict v = motionjudge::judgeStream(s);
        std::printf("%s: altServed %.0f ft %s\n", row.name, v.altServed.worst, v.altServed.where.c_str());
        EXPECT_TRUE(v.altServed.measured);
        EXPECT_LE(v.altServed.worst, 100.0) << v.altServed.where;
        EXPECT_TRUE(v.vjump.pass) << v.vjump.worst << " " << v.vjump.where;
        EXPECT_TRUE(v.accel.pass) << v.accel.worst << " " << v.accel.where;
        if (row.groundFlagLateS == 0.0) {
            std::printf("%s: rotation %.1f kt off %s\n", row.name, v.rotation.worst, v.rotation.where.c_str());
            EXPECT_TRUE(v.rotation.measured);
            EXPECT_TRUE(v.rotation.pass) << v.rotation.where;
            // Within a couple of knots of the speed served, not at the judge's edge.
            EXPECT_LE(v.rotation.worst, 3.0) << v.rotation.where;
        }
    }
}

// The service stand-in's ground scenes, judged from what the world received:
// two pairs passing each other on parallel taxiways at the standard spacing for
// their size, and a queue at a holding point. Nobody is removed or created
// again, nobody comes nearer than the feed put them (the feed's closest, less
// 2 m), the taxiing ones keep their speed (none held), and the queue stands
// as served.
TEST(ServedGround, ParallelTaxiwaysAndAQueueKeepTheirSpacing)
{
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
    double now = start;
    standin::Scene scene(standin::SceneAirport{}, 0, [&now] { return now; });
    scene.addGroundScenes();
    // The feed's own closest approach of each two callsigns, and where each was last served.
    std::map<std::string, LatLon> lastServed;
    std::map<std::pair<std::string, std::string>, double> servedClosest;
    constexpr double runS = 330.0;
    m.run(runS, [&](double t) {
        now = start + t;
        nlohmann::json entries = nlohmann::json::array();
        const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
        std::map<std::string, LatLon> at;
        for (const auto& [hex, e] : all.items()) {
            entries.push_back(e);
            at[e[13].get<std::string>()] = {e[1].get<double>(), e[2].get<double>()};
        }
        for (const auto& [a, pa] : at)
            for (const auto& [b, pb] : at) {
                if (!(a < b)) continue;
                const double d = distanceNm(pa, pb) * 1852.0;
                auto [it, fresh] = servedClosest.emplace(std::pair{a, b}, d);
                if (!fresh) it->second = std::min(it->second, d);
            }
        return entries;
    });
    const auto streams = m.streams();
    const auto streamOf = [&](const std::string& callsign) -> const motionjudge::Stream* {
        const motionjudge::Stream* found = nullptr;
        int count = 0;
        for (const auto& [id, s] : streams)
            if (s.name.substr(s.name.find(' ') + 1) == callsign) {
                found = &s;
                ++count;
            }
        EXPECT_LE(count, 1) << callsign << " created again";
        return found;
    };
    struct Row {
        const char* name;
        const char* a;
        const char* b;
        double servedKt;  // both taxi at it while served moving (0: the queue, braking to a stand)
    };
    // The first round's flights: the scene's planes in order, KLM100 ... DLH107.
    const Row rows[] = {
        {"two B777-300ER passing on taxiways 76 m apart", "KLM100", "DLH101", 15.0},
        {"an A320 and a B737-800 passing on taxiways 44 m apart", "BAW102", "AFR103", 15.0},
        {"the queue's first two, 45 m nose to tail", "EZY104", "TRA105", 0.0},
        {"the queue's second and third, 58 m nose to tail", "TRA105", "KLM106", 0.0},
        {"the queue's third and fourth, 70 m nose to tail", "KLM106", "DLH107", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const motionjudge::Stream* a = streamOf(row.a);
        const motionjudge::Stream* b = streamOf(row.b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const double served = servedClosest.at({std::min<std::string>(row.a, row.b), std::max<std::string>(row.a, row.b)});
        // Shown until the end of the run or its last fix (served 2 s before the round's end) is played out (30 s
        // later): never removed while it has fixes. (Then it may go: the next round's flights roll past it.)
        const double lastFixShown = (row.servedKt > 0 ? 180.0 : 300.0) - 2.0 + 30.0;
        for (const motionjudge::Stream* s : {a, b}) {
            EXPECT_GE(s->seen.back().t, std::min(runS, lastFixShown) - 1.0) << s->name << " gone early";
        }
        double closest = 1e9;
        std::size_t k = 0;
        for (const motionjudge::Seen& x : a->seen) {
            while (k + 1 < b->seen.size() && b->seen[k + 1].t <= x.t) ++k;
            if (b->seen.empty() || b->seen[k].t > x.t || x.t - b->seen[k].t > 0.05) continue;
            closest = std::min(closest, motionjudge::distanceNm(x.latitude, x.longitude, b->seen[k].latitude,
                                                                 b->seen[k].longitude) * 1852.0);
        }
        double slowest = 1e9;
        if (row.servedKt > 0) {
            // Over each second while served moving, before it brakes for the stop served 144 s into the round
            // (shown 30 s later; the feed stops it at once, the program brakes in the 4 s before).
            for (const motionjudge::Stream* s : {a, b}) {
                for (std::size_t i = 0; i < s->seen.size(); ++i) {
                    const motionjudge::Seen& x = s->seen[i];
                    if (x.t < s->seen.front().t + 5.0 || x.t > 165.0) continue;
                    const auto v = secondFrom(*s, i);
                    if (v) slowest = std::min(slowest, v->first);
                }
            }
        }
        std::printf("%s: served %.1f m apart at the closest, shown %.1f m; slowest second %.1f kt\n", row.name, served,
                    closest, row.servedKt > 0 ? slowest : 0.0);
        EXPECT_GE(closest, served - 2.0);
        if (row.servedKt > 0) {
            EXPECT_GE(slowest, 0.8 * row.servedKt);
        }
    }
}

}  // namespace

namespace {

// A push-back as a feed serves it: an aircraft standing at its stand (the
// nose towards the terminal), then pushed straight back, tail first, at a few
// knots, then standing where the push ended (waiting for its taxi clearance).
struct ServedPushBack {
    LatLon stand{52.3176, 4.7639};  // 1 km north of the field's middle
    double standHeadingDeg = 180.0;
    double standRadiusM = 36.0;
    const char* type = "E190";
    double standS = 40.0;  // fixes at the stand before the push (0: the first fix is already pushed)
    double pushKt = 3.0;
    double pushS = 120.0;
    double fixS = 2.0;
    // Another aircraft of the same stand's last flight, standing this far behind the stand (along the push, m)
    // and beside that line (m) until its fixes end (none: no such aircraft).
    std::optional<LatLon> neighbourM;
    double neighbourEndS = 30.0;
    LatLon neighbourAt() const
    {
        const LatLon along = direct(stand, standHeadingDeg + 180.0, neighbourM->lat / 1852.0);
        return direct(along, standHeadingDeg + 90.0, neighbourM->lon / 1852.0);
    }
    double pushedNm(double t) const { return std::clamp(t - standS, 0.0, pushS) * pushKt / 3600.0; }
    LatLon place(double t) const { return direct(stand, standHeadingDeg + 180.0, pushedNm(t)); }
    nlohmann::json answer(double t) const
    {
        t = std::floor(t / fixS) * fixS;
        EntrySpec e;
        e.hexId = 0x484132;
        e.callsign = "BAW132";
        e.registration = "G-LCYP";
        e.type = type;
        e.origin = "EHAM";
        e.destination = "EGLL";
        e.time = start + t;
        const LatLon at = place(t);
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = std::fmod(standHeadingDeg + 180.0, 360.0);  // the way it moves: tail first
        e.trueHeading = standHeadingDeg;                         // the nose still towards the terminal
        e.groundSpeed = t >= standS && t < standS + pushS ? pushKt : 0.0;
        e.altitude = 0.0;
        nlohmann::json entries = nlohmann::json::array({trafficEntry(e)});
        if (neighbourM && t <= neighbourEndS) {
            EntrySpec n = e;
            n.hexId = 0x484114;
            n.callsign = "BAW114";
            n.registration = "G-LCYE";
            const LatLon at = neighbourAt();
            n.lat = at.lat;
            n.lon = at.lon;
            n.groundSpeed = 0.0;
            entries.push_back(trafficEntry(n));
        }
        return entries;
    }
};

}  // namespace

// A push-back served at a stand, judged from what the world received: the
// aircraft is created once and stays while the feed serves it; it is neither
// removed nor created again however long the feed pushes it and whatever its
// size (the program's own push ends where the stand's size says, then it waits
// for the fixes to lead it on, as they still come).
TEST(ServedGround, APushBackStaysWhileServed)
{
    struct Row {
        const char* name;
        const char* type;
        double standS, pushS;
        std::optional<LatLon> neighbourM;  // (behind the stand, beside its line) in metres
        double neighbourEndS = 1e9;        // its last fix
    };
    const Row rows[] = {
        {"E190 born at its stand, pushed 2 minutes (the demo's)", "E190", 40.0, 120.0, {}},
        {"E190 whose first fix is already pushed", "E190", 0.0, 120.0, {}},
        {"B777-300ER born at its stand, pushed 2 minutes", "B77W", 40.0, 120.0, {}},
        {"A320 born at its stand, pushed 1 minute", "A320", 40.0, 60.0, {}},
        {"A330 born at its stand, pushed 40 s", "A332", 40.0, 40.0, {}},
        // Another aircraft stands beside where the program's own push ends (2.5
        // stand radii back), served there throughout, or shown on where its fixes ended.
        {"E190 whose push ends 25 m beside one standing", "E190", 40.0, 120.0, LatLon{90.0, 25.0}},
        {"E190 whose push ends 30 m beside one standing", "E190", 40.0, 120.0, LatLon{90.0, -30.0}},
        {"B777-300ER whose push ends 60 m beside one standing", "B77W", 40.0, 120.0, LatLon{95.0, 60.0}},
        {"E190 whose push ends 25 m beside one whose fixes ended", "E190", 40.0, 120.0, LatLon{90.0, 25.0}, 30.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServedPushBack p;
        p.type = row.type;
        p.standS = row.standS;
        p.pushS = row.pushS;
        p.neighbourM = row.neighbourM;
        p.neighbourEndS = row.neighbourEndS;
        ScenarioOptions o = scenarioAtAirport(eham);
        o.log = true;
        ServedMotion m(o, eham.elevationFt);
        m.oneStand(p.stand, p.standHeadingDeg, p.standRadiusM);
        // The feed stands 3 minutes after the push; shown 30 s later.
        const double runS = p.standS + p.pushS + 180.0 + 30.0;
        m.run(runS, [&](double t) { return p.answer(t); });
        const motionjudge::Stream* pushed = m.onlyStreamOf("BAW132");
        ASSERT_NE(pushed, nullptr);
        const motionjudge::Stream& s = *pushed;
        ASSERT_FALSE(s.seen.empty());
        const LatLon last{s.seen.back().latitude, s.seen.back().longitude};
        const LatLon servedEnd = p.place(runS);
        std::printf("%s: shown until %.1f s of %.1f s; last %.0f m from the stand, %.0f m from the served end\n",
                    row.name, s.seen.back().t, runS, distanceNm(last, p.stand) * 1852.0,
                    distanceNm(last, servedEnd) * 1852.0);
        // Updated to the end of the run: never removed while served.
        EXPECT_GE(s.seen.back().t, runS - 1.0) << "removed while served\n" << m.harness().logText();
        // The other, served throughout, stays too.
        if (row.neighbourM && row.neighbourEndS > runS) {
            for (const auto& [id, each] : m.streams()) {
                if (each.name.find("BAW114") == std::string::npos) continue;
                EXPECT_GE(each.seen.back().t, runS - 1.0) << each.name << " removed while served";
            }
        }
    }
}

// The README's demo scene (three aircraft a role at the demo airport, the
// stands of its parked and pushing-back aircraft), served from a program
// start at several moments of the scene's rounds, judged from what the world
// received against what was served: no aircraft is removed while the feed
// still serves it, none is created again.
TEST(ServedGround, TheDemoScenesGroundTrafficStaysWhileServed)
{
    const standin::SceneAirport airport{};
    const ParkAirportInfo eham{airport.icao, "AMS", airport.lat, airport.lon, airport.elevationFt};
    const auto demoStand = [&](std::uint32_t sid, int index, double bearingDeg, double nm) {
        const double b = standin::standBearingClearOfRunway(bearingDeg, nm, airport.runwayHeadingDeg);
        const double lat = airport.lat + nm / 60.0 * std::cos(b * geo::degToRad);
        const double lon = airport.lon + nm / 60.0 * std::sin(b * geo::degToRad) / std::cos(airport.lat * geo::degToRad);
        Stand s("S" + std::to_string(10 + index), {}, lat, lon, std::fmod(b + 180.0, 360.0) * geo::degToRad, 36.0, {});
        s.sid = sid;
        return s;
    };
    struct Row {
        const char* name;
        double startS;  // the program's first answer, seconds into the scene
    };
    const Row rows[] = {
        {"from the scene's start", 0.0},   {"20 s in", 20.0},   {"45 s in", 45.0},   {"70 s in", 70.0},
        {"100 s in", 100.0},               {"130 s in", 130.0}, {"160 s in", 160.0}, {"200 s in", 200.0},
        {"240 s in", 240.0},               {"270 s in", 270.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScenarioOptions o = scenarioAtAirport(eham);
        o.log = true;
        ServedMotion m(o, eham.elevationFt);
        std::vector<Stand> stands;
        std::uint32_t sid = 1;
        for (int i = 9; i < 12; ++i) stands.push_back(demoStand(sid++, i, 40.0 * i, 0.4 + 0.05 * (i % 5)));
        for (int i = 12; i < 15; ++i) stands.push_back(demoStand(sid++, i, 40.0 * i + 20.0, 0.45));
        // The demo's other stands, on two rings round them (the share of the stands parked counts them).
        for (int ring = 0; ring < 2; ++ring)
            for (int b = 0; b < 24; b += 2, ++sid)
                stands.push_back(demoStand(sid, static_cast<int>(sid) + 3, 7.5 + 15.0 * b + ring * 15.0,
                                           ring == 0 ? 0.3 : 0.7));
        m.harness().airports.standNames.clear();
        for (const Stand& s : stands) m.harness().airports.standNames[s.sid] = s.name;
        replaceStands(stands);
        m.harness().airports.loaded = true;
        double now = start;
        standin::Scene scene(airport, 3, [&now] { return now; });
        std::map<std::string, std::vector<motionjudge::Fed>> fed;
        constexpr double runS = 700.0;
        m.run(runS, [&](double t) {
            now = start + row.startS + t;
            nlohmann::json entries = nlohmann::json::array();
            const nlohmann::json all = scene.liveData(now, airport.lat + 1, airport.lat - 1, airport.lon - 1, airport.lon + 1);
            for (const auto& [hex, e] : all.items()) {
                entries.push_back(e);
                fed[e[13].get<std::string>()].push_back(
                    {t, e[1].get<double>(), e[2].get<double>(), e[4].is_number() ? e[4].get<double>() : 0.0,
                     e[5].get<double>(), e[4].is_number() && e[4].get<double>() > 0});
            }
            return entries;
        });
        std::vector<motionjudge::Stream> streams;
        for (const auto& [id, s] : m.streams()) {
            streams.push_back(s);
            const std::string callsign = s.name.substr(s.name.find(' ') + 1);
            if (const auto f = fed.find(callsign); f != fed.end()) streams.back().fed = f->second;
        }
        motionjudge::Verdict v;
        motionjudge::judgePresence(streams, {}, v);
        std::printf("%s: %zu objects; removedServed %.1f s (%s); recreated %.0f (%s)\n", row.name, streams.size(),
                    v.removedServed.worst, v.removedServed.where.c_str(), v.recreated.worst, v.recreated.where.c_str());
        EXPECT_TRUE(v.removedServed.pass) << v.removedServed.where;
        EXPECT_TRUE(v.recreated.pass) << v.recreated.where;
        if (!v.removedServed.pass || !v.recreated.pass) std::printf("%s\n", m.harness().logText().c_str());
    }
}
