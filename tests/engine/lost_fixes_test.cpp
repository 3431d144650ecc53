// Fixes that end where real feeds lose them: low on the approach, and on the
// runway in a roll. Served as the live service serves them, flown tick by tick
// and judged from the positions the simulator world received: an approach flies
// on down its path at its speed, lands and stops; a roll brakes to a stop and
// stands; neither vanishes in the air nor creeps on, nor lifts off unserved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core/geodesy.h"
#include "engine/motion.h"
#include "scene.h"
#include "served_motion.h"

using namespace motiontest;
using namespace servedmotion;

namespace {

// What the world received of one aircraft after its fixes ended, as a pilot sees it.
struct AfterTheFixes {
    double slowestAloftKt = 1e9;  // over any second while more than 50 ft above the ground
    double lastHeightFt = 0.0;    // at its last update (where it went)
    double worstBrakeKtps = 0.0;  // over any second on the ground
    double worstBrakeAt = 0.0;
    double standsS = 0.0;         // how long it stood still before it went
    bool touchedDown = false;
    LatLon touchdown;
    bool upAgain = false;  // back above 10 ft once down
};

AfterTheFixes lf_afterTheFixes(const motionjudge::Stream& s, double groundFt, double from)
{
    AfterTheFixes a;
    for (std::size_t i = 0; i < s.seen.size(); ++i) {
        const motionjudge::Seen& x = s.seen[i];
        const double height = x.altitudeFt - groundFt;
        if (height <= 10.0 && !a.touchedDown) {
            a.touchedDown = true;
            a.touchdown = {x.latitude, x.longitude};
        }
        if (a.touchedDown && height > 10.0) a.upAgain = true;
        if (x.t < from) continue;
        const auto v = secondFrom(s, i);
        if (!v) continue;
        if (height > 50.0 && s.seen[v->second].altitudeFt - groundFt > 50.0)
            a.slowestAloftKt = std::min(a.slowestAloftKt, v->first);
    }
    a.worstBrakeKtps = [&] {
        double from2 = 1e9;
        for (const motionjudge::Seen& x : s.seen)
            if (x.altitudeFt - groundFt <= 10.0) {
                from2 = x.t;
                break;
            }
        return worstAccel(s, std::max(from, from2), s.seen.back().t, &a.worstBrakeAt);
    }();
    const motionjudge::Seen& last = s.seen.back();
    a.lastHeightFt = last.altitudeFt - groundFt;
    for (auto it = s.seen.rbegin(); it != s.seen.rend(); ++it) {
        if (distanceNm({it->latitude, it->longitude}, {last.latitude, last.longitude}) * metresPerNm > 1.0) break;
        a.standsS = last.t - it->t;
    }
    return a;
}

// What a pilot must see of an approach whose fixes ended (`kt` its last served
// speed): never slowed below 0.8 of it while more than 50 ft up, never let go
// above 50 ft, down once and for good near the runway's threshold, a roll-out
// without a jolt (the judge's bound), a stop and a while standing, then gone.
void lf_expectLandedAndStopped(const AfterTheFixes& after, double kt, double touchdownOffM, bool gone)
{
    EXPECT_GE(after.slowestAloftKt, 0.8 * kt) << "slowed in the air";
    EXPECT_LE(after.lastHeightFt, 50.0) << "let go in the air";
    ASSERT_TRUE(after.touchedDown) << "never landed";
    EXPECT_FALSE(after.upAgain);
    EXPECT_LT(touchdownOffM, 600.0);
    EXPECT_LE(after.worstBrakeKtps, 6.0) << "a jolt at " << after.worstBrakeAt << " s";
    EXPECT_GE(after.standsS, 20.0) << "went without standing";
    EXPECT_TRUE(gone) << "still there long after its fixes ended";
}

// An approach on the 3-degree path whose fixes end at `lastFixFt` above the
// runway: it flies on at its speed (never below 0.8 of it while more than 50 ft
// up), touches down on the path's line, rolls out without a jolt, stops, stands
// a while and only then goes; never let go above 50 ft.
TEST(LostFixes, AnApproachWhoseFixesEndLandsAndStops)
{
    struct Row {
        const char* name;
        const char* type;
        double finalKt;
        double lastFixFt;
        bool mlat;
        bool parkAirport;
    };
    const Row rows[] = {
        {"B738 at 140 kt, fixes end at 900 ft", "B738", 140.0, 900.0, false, true},
        {"B738 at 140 kt, fixes end at 900 ft, no airport file", "B738", 140.0, 900.0, false, false},
        {"B738 at 140 kt, fixes end at 500 ft", "B738", 140.0, 500.0, false, true},
        {"B738 at 140 kt, fixes end at 200 ft", "B738", 140.0, 200.0, false, true},
        {"B77W at 150 kt, fixes end at 1500 ft", "B77W", 150.0, 1500.0, false, true},
        {"C172 at 70 kt by multilateration, fixes end at 900 ft", "C172", 70.0, 900.0, true, true},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    std::printf("%-55s %10s %10s %10s %10s %10s\n", "row", "slowest kt", "gone at ft", "td off m", "brake kt/s",
                "stood s");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Arrival a;
        a.type = row.type;
        a.finalKt = row.finalKt;
        a.mlat = row.mlat;
        a.elevation = eham.elevationFt;
        a.fromNm = row.lastFixFt / 318.0 + 2.0;  // two miles of fixes on the path
        const double lastFixS = (a.fromNm - row.lastFixFt / 318.0) / a.finalKt * 3600.0;
        ScenarioOptions o = scenarioAtAirport(eham);
        if (!row.parkAirport) o.park = {};
        ServedMotion m(o, a.elevation);
        m.check = [&](std::int32_t tick, const AcPositionBlock& b) { ASSERT_GE(b.altitude, a.elevation - 1.0) << tick; };
        const double flownS = row.lastFixFt / (318.0 * a.finalKt / 60.0) * 60.0;
        m.run(lastFixS + 30.0 + flownS + a.finalKt / 2.0 + lostHoldTicks / 100.0 + 40.0,
              [&](double t) { return t <= lastFixS ? a.answer(t) : nlohmann::json::array(); });
        const motionjudge::Stream& s = m.stream();
        ASSERT_GT(s.seen.size(), 2u);
        const AfterTheFixes after = lf_afterTheFixes(s, a.elevation, s.seen.front().t + 3.0);
        const double touchdownOff = after.touchedDown ? distanceNm(after.touchdown, a.field) * metresPerNm : -1.0;
        std::printf("%-55s %10.1f %10.0f %10.0f %10.2f %10.1f\n", row.name, after.slowestAloftKt, after.lastHeightFt,
                    touchdownOff, after.worstBrakeKtps, after.standsS);
        lf_expectLandedAndStopped(after, a.finalKt, touchdownOff, m.aircraft() == nullptr);
        // On the path's line (the flare floats it on a little).
        const double past = geo::foldPi(initialBearing(a.field, after.touchdown) - a.runwayDeg * geo::degToRad);
        if (std::abs(past) < std::numbers::pi / 2 && touchdownOff > 50.0) {
            EXPECT_LT(std::abs(past), 5.0 * geo::degToRad);
        }
    }
}

// The service stand-in's approaches whose fixes end low on final
// (vrmt-servicestandin --lost-approaches), as the reader hands them over.
TEST(LostFixes, TheStandinsApproachesLosingTheirFixesLandAndStop)
{
    struct Row {
        double lastFixFt;
        double kt;
    };
    const Row rows[] = {{900.0, 140.0}, {900.0, 160.0}, {500.0, 140.0}, {1500.0, 150.0}};
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    std::printf("%-22s %10s %10s %10s %10s\n", "fixes end at", "slowest kt", "gone at ft", "td off m", "stood s");
    for (const Row& row : rows) {
        const std::string name = std::to_string(static_cast<int>(row.lastFixFt)) + " ft at " +
                                 std::to_string(static_cast<int>(row.kt)) + " kt";
        SCOPED_TRACE(name);
        double now = start;
        standin::Scene scene(standin::SceneAirport{}, 0, [&now] { return now; });
        scene.addApproachesLosingFixes(1, row.lastFixFt, row.kt);
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        m.check = [&](std::int32_t tick, const AcPositionBlock& b) {
            ASSERT_GE(b.altitude, eham.elevationFt - 1.0) << tick;
        };
        const double lastFixS = scene.lostFixesPathSeconds();
        const double flownS = row.lastFixFt / (318.0 * row.kt / 60.0) * 60.0;
        m.run(lastFixS + 30.0 + flownS + row.kt / 2.0 + lostHoldTicks / 100.0 + 40.0, [&](double t) {
            now = start + t;
            nlohmann::json entries = nlohmann::json::array();
            const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
            for (const auto& e : all) entries.push_back(e);
            return entries;
        });
        const motionjudge::Stream& s = m.stream();
        ASSERT_GT(s.seen.size(), 2u);
        const AfterTheFixes after = lf_afterTheFixes(s, eham.elevationFt, s.seen.front().t + 3.0);
        const standin::SceneAirport field;
        const double touchdownOff =
            after.touchedDown ? distanceNm(after.touchdown, {field.lat, field.lon}) * metresPerNm : -1.0;
        std::printf("%-22s %10.1f %10.0f %10.0f %10.1f\n", name.c_str(), after.slowestAloftKt, after.lastHeightFt,
                    touchdownOff, after.standsS);
        lf_expectLandedAndStopped(after, row.kt, touchdownOff, m.aircraft() == nullptr);
    }
}

// Two on one approach 2 nm apart at the same speed; the first loses its fixes
// at 900 ft, the second is served all the way: both stay apart in the air
// (never within 100 m and 200 ft of each other while both are above 50 ft).
TEST(LostFixes, TheNextOnTheApproachDoesNotFlyThroughOneWithoutFixes)
{
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    Arrival first;
    first.elevation = eham.elevationFt;
    first.finalKt = 140.0;
    first.fromNm = 900.0 / 318.0 + 2.0;
    Arrival second = first;
    second.fromNm = first.fromNm + 2.0;
    second.hexId = 0x484322;
    second.callsign = "KLM322";
    second.registration = "PH-BXL";
    const double lastFixS = 2.0 / first.finalKt * 3600.0;
    ServedMotion m(scenarioAtAirport(eham), first.elevation);
    m.run(lastFixS + 30.0 + 180.0, [&](double t) {
        nlohmann::json both = t <= lastFixS ? first.answer(t) : nlohmann::json::array();
        for (const auto& e : second.answer(t)) both.push_back(e);
        return both;
    });
    ASSERT_EQ(m.streams().size(), 2u);
    const motionjudge::Stream& a = m.streams().begin()->second;
    const motionjudge::Stream& b = std::next(m.streams().begin())->second;
    double closest = 1e9;
    std::size_t j = 0;
    for (const motionjudge::Seen& x : a.seen) {
        while (j < b.seen.size() && b.seen[j].t < x.t) ++j;
        if (j >= b.seen.size()) break;
        const motionjudge::Seen& y = b.seen[j];
        if (std::abs(y.t - x.t) > 0.02) continue;
        if (x.altitudeFt - first.elevation <= 50.0 || y.altitudeFt - first.elevation <= 50.0) continue;
        if (std::abs(x.altitudeFt - y.altitudeFt) >= 200.0) continue;
        closest = std::min(closest, distanceNm({x.latitude, x.longitude}, {y.latitude, y.longitude}) * metresPerNm);
    }
    std::printf("closest in the air within 200 ft: %.0f m\n", closest);
    EXPECT_GT(closest, 100.0);
}

// A roll on the runway whose fixes end: a roll-out braking at 2.5 kt a second
// (ends at the speeds in the table), a take-off roll gaining 3.5 kt a second, a
// rejected take-off braking from 120 kt (the rolls start at 20 kt). It brakes to a stop at most 3 kt a
// second, stands a while, never lifts off, then goes.
TEST(LostFixes, ARollWhoseFixesEndBrakesToAStopAndStands)
{
    struct Row {
        const char* name;
        double lostAtKt;
        enum Kind { rollOut, takeOff, rejected } kind;
    };
    const Row rows[] = {
        {"roll-out, fixes end at 120 kt", 120.0, Row::rollOut},
        {"roll-out, fixes end at 70 kt", 70.0, Row::rollOut},
        {"roll-out, fixes end at 30 kt", 30.0, Row::rollOut},
        {"take-off roll, fixes end at 60 kt", 60.0, Row::takeOff},
        {"take-off roll, fixes end at 130 kt", 130.0, Row::takeOff},
        {"rejected take-off, fixes end braking at 90 kt", 90.0, Row::rejected},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    const double runwayDeg = 240.0;
    std::printf("%-50s %10s %10s %10s\n", "row", "brake kt/s", "stood s", "highest ft");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Arrival landing;
        landing.elevation = eham.elevationFt;
        // The served roll: where it is and how fast at t.
        double lastFixS = 0.0;
        auto answer = [&](double t) -> nlohmann::json {
            if (t > lastFixS) return nlohmann::json::array();
            if (row.kind == Row::rollOut) return landing.answer(t);
            // From 20 kt at 3.5 kt a second; rejected at 120 kt, braking at 3 kt a second.
            const double topS = 100.0 / 3.5;
            const double r = row.kind == Row::rejected ? std::min(t, topS) : t;
            double nm = (20.0 * r + 1.75 * r * r) / 3600.0;
            double kt = 20.0 + 3.5 * r;
            if (row.kind == Row::rejected && t > topS) {
                const double b = std::min(t - topS, 40.0);
                nm += (120.0 * b - 1.5 * b * b) / 3600.0;
                kt = std::max(0.0, 120.0 - 3.0 * b);
            }
            EntrySpec e;
            e.hexId = 0x484400;
            e.callsign = "KLM400";
            e.registration = "PH-BXM";
            e.type = "B738";
            e.time = start + t;
            const LatLon at = direct(landing.field, runwayDeg, nm);
            e.lat = at.lat;
            e.lon = at.lon;
            e.track = runwayDeg;
            e.groundSpeed = kt;
            e.altitude = 0.0;
            e.verticalRate = 0.0;
            return nlohmann::json::array({trafficEntry(e)});
        };
        switch (row.kind) {
        case Row::rollOut:
            lastFixS = landing.touchdownS() + (landing.finalKt - row.lostAtKt) / 2.5;
            break;
        case Row::takeOff:
            lastFixS = (row.lostAtKt - 20.0) / 3.5;
            break;
        case Row::rejected:
            lastFixS = 100.0 / 3.5 + (120.0 - row.lostAtKt) / 3.0;
            break;
        }
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        m.run(lastFixS + 30.0 + row.lostAtKt / 2.0 + lostHoldTicks / 100.0 + 40.0, answer);
        const motionjudge::Stream& s = m.stream();
        ASSERT_GT(s.seen.size(), 2u);
        // From the moment the last fix falls due (30 s after it was served).
        const double from = lastFixS + 30.0;
        const AfterTheFixes after = lf_afterTheFixes(s, eham.elevationFt, from);
        double highest = -1e9;
        for (const motionjudge::Seen& x : s.seen)
            if (x.t > from) highest = std::max(highest, x.altitudeFt - eham.elevationFt);
        std::printf("%-50s %10.2f %10.1f %10.0f\n", row.name, after.worstBrakeKtps, after.standsS, highest);
        EXPECT_LE(after.worstBrakeKtps, 3.0) << "braking harder than a pilot would, at " << after.worstBrakeAt;
        EXPECT_GE(after.standsS, 20.0) << "went without standing (or crept on)";
        EXPECT_LE(highest, 10.0) << "lifted off without a fix in the air";
        EXPECT_TRUE(m.aircraft() == nullptr) << "still there long after its fixes ended";
    }
}

}  // namespace
