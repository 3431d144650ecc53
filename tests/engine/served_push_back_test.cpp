// Push-backs as the live service serves them, flown tick by tick from a stand
// and judged from the positions the simulator world received against the
// fixes served: while the fixes push the aircraft tail first it is pushed
// tail first along them, however far beyond the program's own way back from
// the stand (2.5 stand radii) they push it, round a turn too; where they lead
// it on forwards it taxis nose first. It never turns round to drive nose first
// after fixes that still push it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/geodesy.h"
#include "engine/ac_records.h"
#include "motion_judge.h"
#include "served_motion.h"

using namespace motiontest;
using namespace servedmotion;

namespace {

// A served push-back: standing at the stand (the nose to the terminal),
// pushed tail first at `pushKt` for `pushS`, the tail swinging through
// `turnDeg` over the push's last `turnS` (the nose turns the other way), then
// standing `waitS`; then, where `taxiS` is set, taxiing nose first at `taxiKt`
// along the heading the push left it on, and standing again.
struct ServedPush {
    LatLon stand{52.3176, 4.7639};  // 1 km north of the field's middle
    // The nose to the south-south-west (a push due north would be served with a
    // track of 0, which feeds tell where they know none).
    double standHeadingDeg = 200.0;
    double standRadiusM = 36.0;
    const char* type = "E190";
    double standS = 40.0;
    double seenFromS = 0.0;  // no fix before
    double pushKt = 3.0;
    double pushS = 120.0;
    double turnDeg = 0.0;  // positive: the track turns clockwise
    double turnS = 0.0;
    double waitS = 30.0;
    double taxiKt = 8.0;
    double taxiS = 0.0;
    static constexpr double stepS = 0.1;

    struct State {
        LatLon at;
        double trackDeg = 0.0;
        double headingDeg = 0.0;
        double kt = 0.0;
    };
    // Where it is at t: the path walked in steps of 0.1 s.
    State at(double t) const
    {
        State s{stand, std::fmod(standHeadingDeg + 180.0, 360.0), standHeadingDeg, 0.0};
        const double pushEnd = standS + pushS, taxiFrom = pushEnd + waitS;
        for (double u = 0.0; u < t; u += stepS) {
            const double dt = std::min(stepS, t - u);
            if (u >= standS && u < pushEnd) {
                if (turnS > 0 && u >= pushEnd - turnS) s.trackDeg += turnDeg / turnS * dt;
                s.headingDeg = s.trackDeg + 180.0;
                s.at = direct(s.at, s.trackDeg, pushKt * dt / 3600.0);
            } else if (taxiS > 0 && u >= taxiFrom && u < taxiFrom + taxiS) {
                s.trackDeg = s.headingDeg;
                s.at = direct(s.at, s.trackDeg, taxiKt * dt / 3600.0);
            }
        }
        const bool pushing = t >= standS && t < pushEnd;
        const bool taxiing = taxiS > 0 && t >= taxiFrom && t < taxiFrom + taxiS;
        s.kt = pushing ? pushKt : taxiing ? taxiKt : 0.0;
        s.trackDeg = std::fmod(std::fmod(s.trackDeg, 360.0) + 360.0, 360.0);
        s.headingDeg = std::fmod(std::fmod(s.headingDeg, 360.0) + 360.0, 360.0);
        return s;
    }
    nlohmann::json answer(double t, std::vector<motionjudge::Fed>& fed) const
    {
        t = std::floor(t / 2.0) * 2.0;
        if (t < seenFromS) return nlohmann::json::array();
        const State s = at(t);
        EntrySpec e;
        e.hexId = 0x484133;
        e.callsign = "BAW133";
        e.registration = "G-LCYQ";
        e.type = type;
        e.origin = "EHAM";
        e.destination = "EGLL";
        e.time = start + t;
        e.lat = s.at.lat;
        e.lon = s.at.lon;
        e.track = s.trackDeg;
        e.trueHeading = s.headingDeg;
        e.groundSpeed = s.kt;
        e.altitude = 0.0;
        fed.push_back({t, s.at.lat, s.at.lon, 0.0, s.kt, false, s.headingDeg});
        return nlohmann::json::array({trafficEntry(e)});
    }
};

TEST(ServedGround, APushBackGoesTailFirstAlongTheFixesWhileTheyPushIt)
{
    struct Row {
        const char* name;
        const char* type;
        double pushS, turnDeg, turnS, taxiS;
        double seenFromS = 0.0;  // the feed's first fix (after standS: seen first while pushed)
    };
    const Row rows[] = {
        {"E190 pushed 2 minutes straight back (185 m; its own way back is 90 m)", "E190", 120.0, 0.0, 0.0, 0.0},
        {"B777-300ER pushed 2 minutes straight back", "B77W", 120.0, 0.0, 0.0, 0.0},
        {"A320 pushed 100 s, the tail swinging 90 degrees over the last 40 s", "A320", 100.0, 90.0, 40.0, 0.0},
        {"A320 pushed 100 s, the tail swinging 90 degrees the other way", "A320", 100.0, -90.0, 40.0, 0.0},
        {"E190 pushed 2 minutes, the last 30 s turning 60 degrees", "E190", 120.0, 60.0, 30.0, 0.0},
        {"A320 pushed 1 minute (within its own way back), then taxiing forwards", "A320", 60.0, 0.0, 0.0, 60.0},
        {"E190 pushed 2 minutes, then taxiing forwards", "E190", 120.0, 0.0, 0.0, 60.0},
        {"A320 pushed 100 s round 90 degrees, then taxiing forwards", "A320", 100.0, 90.0, 40.0, 60.0},
        // The program starts while the feed pushes it: no stand of its own to push it from.
        {"E190 first seen 30 s into a push of 2 minutes straight back", "E190", 120.0, 0.0, 0.0, 0.0, 70.0},
        {"A320 first seen 30 s into a push of 100 s round 90 degrees, then taxiing", "A320", 100.0, 90.0, 40.0, 60.0,
         70.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServedPush p;
        p.type = row.type;
        p.seenFromS = row.seenFromS;
        p.pushS = row.pushS;
        p.turnDeg = row.turnDeg;
        p.turnS = row.turnS;
        p.taxiS = row.taxiS;
        ScenarioOptions o = scenarioAtAirport(eham);
        o.log = true;
        ServedMotion m(o, eham.elevationFt);
        m.oneStand(p.stand, p.standHeadingDeg, p.standRadiusM);
        std::vector<motionjudge::Fed> fed;
        // The feed stands a minute after all it served; shown 30 s later.
        const double runS = p.standS + p.pushS + p.waitS + p.taxiS + 60.0 + 30.0;
        m.run(runS, [&](double t) { return p.answer(t, fed); });
        const motionjudge::Stream* shown = m.onlyStreamOf("BAW133");
        ASSERT_NE(shown, nullptr);
        motionjudge::Stream s = *shown;
        s.fed = fed;
        ASSERT_FALSE(s.seen.empty());
        const motionjudge::Verdict v = motionjudge::judgeStream(s);
        const ServedPush::State end = p.at(runS);
        const motionjudge::Seen& last = s.seen.back();
        const double offM = distanceNm({last.latitude, last.longitude}, end.at) * metresPerNm;
        const double headingOff = std::abs(std::remainder(last.headingDeg - end.headingDeg, 360.0));
        std::printf("%s: wrongEnd %.1f s (%s); pushSpeed %.2f kt over; pivot %.1f deg/s; at the end %.0f m from "
                    "where served, heading %.0f off\n",
                    row.name, v.wrongEnd.worst, v.wrongEnd.where.c_str(), v.pushSpeed.worst, v.pivot.worst, offM,
                    headingOff);
        EXPECT_TRUE(v.wrongEnd.measured);
        EXPECT_TRUE(v.wrongEnd.pass) << v.wrongEnd.where;
        EXPECT_TRUE(v.pushSpeed.pass) << v.pushSpeed.where;
        EXPECT_TRUE(v.pivot.pass) << v.pivot.where;
        EXPECT_TRUE(v.crab.pass) << v.crab.where;
        // Updated to the end of the run: never removed while served.
        EXPECT_GE(last.t, runS - 1.0) << "removed while served";
        // It ends where the feed left it, facing the way served (a wingspan and 20 degrees of leeway).
        EXPECT_LE(offM, 2.0 * m.aircraft()->halfWingspan * metresPerNm) << m.harness().logText();
        EXPECT_LE(headingOff, 20.0);
    }
}


// The push as the world received it: the seconds it rolled tail first (1 s
// windows faster than 0.5 kt), the first and last of them, and its mean speed
// from the first to the last (the way it went over the time it took).
struct SeenPush {
    double from = -1.0, to = -1.0, metres = 0.0;
    double meanKt() const { return to > from ? metres / (to - from) * 3600.0 / metresPerNm : 0.0; }
};

SeenPush lf_seenPush(const motionjudge::Stream& s)
{
    SeenPush p;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < s.seen.size(); ++i) {
        const auto w = secondFrom(s, i);
        if (!w || w->first <= 0.5) continue;
        const motionjudge::Seen &a = s.seen[i], &b = s.seen[w->second];
        const double track = motionjudge::bearingDeg(a.latitude, a.longitude, b.latitude, b.longitude);
        if (std::abs(std::remainder(s.seen[(i + w->second) / 2].headingDeg - track, 360.0)) <= 150.0) continue;
        if (p.from < 0.0) first = i;
        last = w->second;
        p.from = s.seen[first].t;
        p.to = s.seen[last].t;
    }
    if (p.from >= 0.0)
        p.metres = distanceNm({s.seen[first].latitude, s.seen[first].longitude},
                              {s.seen[last].latitude, s.seen[last].longitude}) * metresPerNm;
    return p;
}

// The push goes at the speed served and ends when the served one does, 30 s
// (the play-out delay) after the feed's: not a creep at half the speed served
// that ends half a minute late. From the stand (the program's own push, then
// along the fixes) and from a feed first seen mid-push. Its mean speed within
// 0.5 kt of the speed served, and its end within 5 s of the served end (what
// the start from a standstill and the stop leave of a push of 1 to 2 minutes).
TEST(ServedGround, APushBackGoesAtTheSpeedServedAndEndsWhenServed)
{
    struct Row {
        const char* name;
        const char* type;
        double pushKt, pushS;
        double seenFromS = 0.0;  // the feed's first fix (after standS: seen first while pushed)
    };
    const Row rows[] = {
        {"E190 pushed 2 minutes at 3 kt (185 m, twice its own way back)", "E190", 3.0, 120.0},
        {"B777-300ER pushed 2 minutes at 3 kt", "B77W", 3.0, 120.0},
        {"A320 pushed 100 s at 2 kt", "A320", 2.0, 100.0},
        {"A320 pushed 1 minute at 4 kt", "A320", 4.0, 60.0},
        {"E190 first seen 30 s into a push of 2 minutes at 3 kt", "E190", 3.0, 120.0, 70.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServedPush p;
        p.type = row.type;
        p.pushKt = row.pushKt;
        p.pushS = row.pushS;
        p.seenFromS = row.seenFromS;
        ScenarioOptions o = scenarioAtAirport(eham);
        ServedMotion m(o, eham.elevationFt);
        m.oneStand(p.stand, p.standHeadingDeg, p.standRadiusM);
        std::vector<motionjudge::Fed> fed;
        const double runS = p.standS + p.pushS + p.waitS + 60.0 + 30.0;
        m.run(runS, [&](double t) { return p.answer(t, fed); });
        const motionjudge::Stream* shown = m.onlyStreamOf("BAW133");
        ASSERT_NE(shown, nullptr);
        const SeenPush seen = lf_seenPush(*shown);
        const double servedEnd = p.standS + p.pushS + 30.0;
        const ServedPush::State end = p.at(runS);
        const motionjudge::Seen& last = shown->seen.back();
        const double offM = distanceNm({last.latitude, last.longitude}, end.at) * metresPerNm;
        std::printf("%s: pushed %.1f-%.1f s, %.0f m at %.2f kt (served %.1f kt, due to end at %.1f s: %+.1f s); "
                    "stands %.1f m from the served end\n",
                    row.name, seen.from, seen.to, seen.metres, seen.meanKt(), row.pushKt, servedEnd,
                    seen.to - servedEnd, offM);
        ASSERT_GE(seen.from, 0.0) << "never pushed tail first";
        EXPECT_NEAR(seen.meanKt(), row.pushKt, 0.5);
        EXPECT_NEAR(seen.to, servedEnd, 5.0);
        EXPECT_LE(offM, 5.0);
        // The motion judge's measure of it too.
        motionjudge::Stream judged = *shown;
        judged.fed = fed;
        const motionjudge::Verdict v = motionjudge::judgeStream(judged);
        EXPECT_TRUE(v.pushEnd.measured);
        EXPECT_TRUE(v.pushEnd.pass) << v.pushEnd.where;
    }
}

}  // namespace
