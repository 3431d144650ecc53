// The speeds a pilot sees against the speeds served, as the live service serves
// them, flown tick by tick and judged by the motion judge from the positions
// the simulator world received against the feed handed over: no surge over the
// served speed through a turn-off, a roll-out that brakes to its stop as evenly
// as served, a lift-off at the served speed, an aircraft aloft whose fixes end
// flying on at its speed (level, shallow or high), and a ground aircraft whose
// feed pauses standing where it stopped, never removed and created again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "core/options.h"
#include "engine/motion.h"
#include "motion_judge.h"
#include "presence.h"
#include "scene.h"
#include "served_motion.h"

using namespace motiontest;
using namespace servedmotion;

namespace {

// What the feed served, by callsign, on the receiver's clock (a fix's own time
// less the harness's start: the program shows it the play-out delay later).
class FeedRecord {
public:
    nlohmann::json take(nlohmann::json entries)
    {
        for (const auto& e : entries) {
            const double t = e[10].get<double>() - start;
            auto& rows = fed_[e[13].get<std::string>()];
            if (!rows.empty() && rows.back().t >= t) continue;  // served again as it was
            const bool aloft = e[4].is_number() && e[4].get<double>() > 0.0;
            rows.push_back({t, e[1].get<double>(), e[2].get<double>(), aloft ? e[4].get<double>() : 0.0,
                            e[5].get<double>(), aloft});
        }
        return entries;
    }
    // Every object the world received, with the feed of its callsign.
    std::vector<motionjudge::Stream> streams(const ServedMotion& m) const
    {
        std::vector<motionjudge::Stream> out;
        for (const auto& [id, s] : m.streams()) {
            out.push_back(s);
            const auto f = fed_.find(s.name.substr(s.name.find(' ') + 1));
            if (f != fed_.end()) out.back().fed = f->second;
        }
        return out;
    }

private:
    std::map<std::string, std::vector<motionjudge::Fed>> fed_;
};

// The one plane `hex` of the stand-in's scene as served at t (`now`: the scene's clock).
// Its fixes' times are moved back by `earlierS` (a scene first served that far in).
nlohmann::json lf_scenePlane(const standin::Scene& scene, double& now, double t, const std::string& hex,
                             double earlierS = 0.0)
{
    now = start + t;
    nlohmann::json entries = nlohmann::json::array();
    const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
    if (all.contains(hex)) {
        entries.push_back(all[hex]);
        entries.back()[10] = entries.back()[10].get<double>() - earlierS;
    }
    return entries;
}

// With VRMT_DEBUG_SPEEDS set: the stream's true speed each second, and the feed.
void lf_debugSpeeds(const motionjudge::Stream& s)
{
    if (!std::getenv("VRMT_DEBUG_SPEEDS")) return;
    double next = 0.0;
    for (std::size_t i = 0; i < s.seen.size(); ++i) {
        if (s.seen[i].t < next) continue;
        next = s.seen[i].t + 1.0;
        const auto sp = secondFrom(s, i);
        std::printf("  %.1f s %.1f ft hdg %.1f kt %.1f shown %.1f\n", s.seen[i].t, s.seen[i].altitudeFt,
                    s.seen[i].headingDeg, sp ? sp->first : -1.0, s.seen[i].speedKt);
    }
    for (const auto& f : s.fed)
        std::printf("  fed %.1f s %.1f kt %.0f ft %d\n", f.t, f.groundSpeedKt, f.altitudeFt, f.airborne ? 1 : 0);
}

void lf_print(const char* row, const motionjudge::Figure& f)
{
    if (!f.measured) {
        std::printf("%-58s %-9s -\n", row, f.property);
        return;
    }
    std::printf("%-58s %-9s %7.2f %-9s bound %5.2f %s  at %.1f s %s\n", row, f.property, f.worst, f.unit, f.bound,
                f.pass ? "ok" : "FAIL", f.at, f.where.c_str());
}

}  // namespace

// A landing's roll-out as served: straight on at 20 kt, then braking evenly at
// 2 kt a second to its stop (a B738, and a C172 seen every 4 s), and the
// service stand-in's landing, which turns off the runway at 20 kt round a
// quarter circle and then brakes at half a knot a second. The ground speed
// follows the served one: never a surge over it (the judge's surge), never a
// stop firmer than served (its firmStop), and the stop where served.
TEST(ServedSpeeds, GroundSpeedFollowsTheServedSpeedThroughTurnOffsAndStops)
{
    struct Row {
        const char* name;
        const char* type;  // nullptr: the stand-in's landing
        double finalKt;
        bool mlat;
        double sceneS = 0.0;  // the stand-in's landing: first served this far into its scene
        bool buffered = false;  // ... by the service's buffered start (its last 24 s, a fix every 6 s)
    };
    const Row rows[] = {
        {"B738 rolling out to a stop at 2 kt/s", "B738", 135.0, false},
        {"C172 by multilateration rolling out to a stop", "C172", 70.0, true},
        {"the stand-in's landing turning off at 20 kt", nullptr, 0.0, false},
        {"the stand-in's landing first seen rolling out at 30 kt", nullptr, 0.0, false, 122.0},
        {"the stand-in's landing first seen just before its turn-off", nullptr, 0.0, false, 134.0},
        {"the stand-in's landing first seen in its turn-off", nullptr, 0.0, false, 142.0},
        {"the buffered start: the landing rolling out at 55 kt", nullptr, 0.0, false, 136.0, true},
        {"the buffered start: the landing rolling out at 25 kt", nullptr, 0.0, false, 148.0, true},
        {"the buffered start: at 20 kt 6 s before its turn-off", nullptr, 0.0, false, 154.0, true},
        {"the buffered start: the landing in its turn-off", nullptr, 0.0, false, 164.0, true},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FeedRecord feed;
        ScenarioOptions o = scenarioAtAirport(eham);
        Arrival a;
        double stopS = 0.0, runS = 0.0;
        LatLon stop;
        if (row.type) {
            a.type = row.type;
            a.finalKt = row.finalKt;
            a.mlat = row.mlat;
            a.elevation = 40.0;
            o.user = a.field;
            o.userAltitudeFt = a.elevation;
            o.userHeightAboveGroundFt = 0;
            o.userGroundSpeedKt = 0;
            o.userOnGround = true;
            o.park = {};
            stopS = a.stopS();
            stop = a.place(stopS);
            runS = stopS + 30.0 + 20.0;
        }
        ServedMotion m(o, row.type ? a.elevation : eham.elevationFt);
        double now = start;
        const standin::Scene scene(standin::SceneAirport{}, 1, [&now] { return now; });
        const std::string landing = "484001";  // the scene's second plane: landing when the scene starts
        if (row.type) {
            m.run(runS, [&](double t) { return feed.take(a.answer(t)); });
        } else {
            if (row.buffered) {
                // The service serves (and the feed record holds) the plane every
                // second; the buffered answer, a fix every 6 s of it.
                m.buffered = [&](int k) {
                    for (int j = 5; j > 0; --j)
                        feed.take(lf_scenePlane(scene, now, row.sceneS - 6.0 * k - j, landing, row.sceneS));
                    return feed.take(lf_scenePlane(scene, now, row.sceneS - 6.0 * k, landing, row.sceneS));
                };
            }
            m.run(260.0 - row.sceneS,
                  [&](double t) { return feed.take(lf_scenePlane(scene, now, t + row.sceneS, landing, row.sceneS)); });
        }
        const auto streams = feed.streams(m);
        ASSERT_EQ(streams.size(), 1u);
        const motionjudge::Stream& s = streams.front();
        ASSERT_FALSE(s.fed.empty());
        const motionjudge::Verdict v = motionjudge::judgeStream(s);
        lf_debugSpeeds(s);
        lf_print(row.name, v.surge);
        lf_print(row.name, v.firmStop);
        EXPECT_TRUE(v.surge.measured && v.surge.pass) << v.surge.where;
        EXPECT_TRUE(v.firmStop.measured && v.firmStop.pass) << v.firmStop.where;
        if (row.type) {
            const motionjudge::Seen& last = s.seen.back();
            const double offM = distanceNm({last.latitude, last.longitude}, stop) * metresPerNm;
            std::printf("%-58s stopped %.1f m from the served stop\n", row.name, offM);
            EXPECT_LT(offM, 10.0);
        }
    }
}

// The worst height (ft) the world saw under (or over) the served fixes 120 to
// 700 m along past the served lift-off (the first fix aloft): each fix's
// height against the world's nearest place to it. Negative: nothing there.
double lf_climbOffFt(const motionjudge::Stream& s)
{
    std::size_t r = 1;
    while (r < s.fed.size() && (s.fed[r - 1].airborne || !s.fed[r].airborne)) ++r;
    if (r >= s.fed.size()) return -1.0;
    const LatLon liftOff{s.fed[r].latitude, s.fed[r].longitude};
    double worst = -1.0;
    for (std::size_t f = r; f < s.fed.size(); ++f) {
        const LatLon at{s.fed[f].latitude, s.fed[f].longitude};
        const double past = distanceNm(liftOff, at) * metresPerNm;
        if (past < 120.0) continue;
        if (past > 700.0) break;
        double nearest = 0.0;
        double height = 0.0;
        for (const motionjudge::Seen& x : s.seen) {
            const double m = distanceNm(at, {x.latitude, x.longitude}) * metresPerNm;
            if (nearest == 0.0 || m < nearest) {
                nearest = m;
                height = x.altitudeFt;
            }
        }
        worst = std::max(worst, std::abs(s.fed[f].altitudeFt - height));
    }
    return worst;
}

// A departure lifts off at the speed served there (the judge's rotation), well
// within its bound, not at its edge, and climbs through the served fixes over
// the first 700 m of the climb: the stand-in's departure (the roll gaining 3.5
// kt a second to its lift-off at 160 kt, the first fix aloft 50 ft up, then
// 2,000 ft a minute), and jets whose climb builds over the rotation's first
// seconds as a receiver hears it, a fix a second or every 2 s, the fixes aloft
// on the same track at the speed of a straight climb (the first of them a few
// feet up: the queue keeps them, the lift-off is not put seconds late from a
// fix higher up the climb).
TEST(ServedSpeeds, RotationAtTheServedSpeed)
{
    struct Row {
        const char* name;
        double sceneS;  // the stand-in's departure: first served this far into its scene
        const char* type = nullptr;  // a building climb of this type, else the stand-in's departure
        double liftOffKt = 0.0, climbFpm = 0.0, buildS = 0.0, fixS = 0.0, firstFixS = 0.0;
    };
    const Row rows[] = {
        {"the stand-in's departure", 0.0},
        {"A320 at 150 kt, 2000 fpm built over 4 s, a fix a second", 0.0, "A320", 150.0, 2000.0, 4.0, 1.0, 0.0},
        {"A320 at 150 kt, 2000 fpm built over 4 s, a fix a second, 0.6 s on", 0.0, "A320", 150.0, 2000.0, 4.0, 1.0,
         0.6},
        {"B738 at 155 kt, 2500 fpm built over 5 s, a fix every 2 s", 0.0, "B738", 155.0, 2500.0, 5.0, 2.0, 0.0},
        {"B77W at 165 kt, 1800 fpm built over 6 s, a fix every 2 s, 1.3 s on", 0.0, "B77W", 165.0, 1800.0, 6.0,
         2.0, 1.3},
        {"A320 at 140 kt, 2500 fpm built over 8 s, a fix a second", 0.0, "A320", 140.0, 2500.0, 8.0, 1.0, 0.0},
        {"B738 at 150 kt, 2000 fpm built over 3 s, a fix a second, 0.2 s on", 0.0, "B738", 150.0, 2000.0, 3.0, 1.0,
         0.2},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        FeedRecord feed;
        if (row.type) {
            JetDeparture d;
            d.type = row.type;
            d.liftOffKt = row.liftOffKt;
            d.climbFpm = row.climbFpm;
            d.buildS = row.buildS;
            d.fixS = row.fixS;
            d.firstFixS = row.firstFixS;
            m.run(d.rollS() + 30.0 + 60.0, [&](double t) { return feed.take(d.answer(t)); });
        } else {
            double now = start;
            const standin::Scene scene(standin::SceneAirport{}, 1, [&now] { return now; });
            const std::string departure = "484005";
            m.run(150.0 - row.sceneS, [&](double t) {
                return feed.take(lf_scenePlane(scene, now, t + row.sceneS, departure, row.sceneS));
            });
        }
        const auto streams = feed.streams(m);
        ASSERT_EQ(streams.size(), 1u);
        lf_debugSpeeds(streams.front());
        const motionjudge::Verdict v = motionjudge::judgeStream(streams.front());
        lf_print(row.name, v.rotation);
        lf_print(row.name, v.surge);
        const double climbOff = lf_climbOffFt(streams.front());
        std::printf("%-58s climb %.1f ft off the served fixes 120-700 m past the lift-off\n", row.name, climbOff);
        EXPECT_TRUE(v.rotation.measured && v.rotation.pass) << v.rotation.where;
        // Within a couple of knots of the speed served, not at the judge's edge.
        EXPECT_LE(v.rotation.worst, 3.0) << v.rotation.where;
        EXPECT_TRUE(v.surge.pass) << v.surge.where;
        EXPECT_GE(climbOff, 0.0);
        EXPECT_LE(climbOff, 15.0);
    }
}

namespace {

// An aircraft aloft served along a straight line at a speed, climbing or
// descending at a rate from a height above the runway's elevation, until its
// fixes end at `fixesS`.
struct Aloft {
    LatLon from{52.20, 4.60};
    double trackDeg = 40.0;
    double kt = 160.0;
    double heightFt = 3000.0;
    double fpm = 0.0;
    double fixesS = 60.0;
    double elevation = -11.0;
    const char* type = "A320";
    nlohmann::json answer(double t) const
    {
        if (t > fixesS) return nlohmann::json::array();
        EntrySpec e;
        e.hexId = 0x484401;
        e.callsign = "EZY401";
        e.registration = "G-EZAA";
        e.type = type;
        e.origin = "EGKK";
        e.destination = "EHAM";
        e.time = start + t;
        const LatLon at = direct(from, trackDeg, kt * t / 3600.0);
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = trackDeg;
        e.groundSpeed = kt;
        e.altitude = elevation + heightFt + fpm * t / 60.0;
        e.verticalRate = fpm;
        e.tas = kt;
        return nlohmann::json::array({trafficEntry(e)});
    }
};

}  // namespace

// Every aircraft aloft whose fixes end flies on along its last path at its
// speed until it lands or its fixes come back: level, on a shallow descent, or
// high; never slowed (the judge's slowAloft), never let go in the air in view.
TEST(ServedSpeeds, AnAircraftAloftWithoutFixesFliesOnAtItsSpeed)
{
    struct Row {
        const char* name;
        const char* type;
        double kt, heightFt, fpm;
    };
    const Row rows[] = {
        {"A320 level at 3000 ft, 160 kt", "A320", 160.0, 3000.0, 0.0},
        {"A320 level at 1500 ft before the glide path, 170 kt", "A320", 170.0, 1500.0, 0.0},
        {"C172 on a shallow final, 150 fpm at 800 ft, 75 kt", "C172", 75.0, 800.0, -150.0},
        {"B738 descending 1000 fpm from 4000 ft, 210 kt", "B738", 210.0, 4000.0, -1000.0},
        {"A320 on final, 700 fpm at 900 ft, 140 kt", "A320", 140.0, 900.0, -700.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Aloft a;
        a.type = row.type;
        a.kt = row.kt;
        a.heightFt = row.heightFt;
        a.fpm = row.fpm;
        FeedRecord feed;
        ServedMotion m(scenarioAtAirport(eham), eham.elevationFt);
        const double runS = a.fixesS + 30.0 + 150.0;
        m.run(runS, [&](double t) { return feed.take(a.answer(t)); });
        const auto streams = feed.streams(m);
        ASSERT_EQ(streams.size(), 1u);
        const motionjudge::Stream& s = streams.front();
        const motionjudge::Verdict v = motionjudge::judgeStream(s);
        lf_print(row.name, v.slowAloft);
        EXPECT_TRUE(v.slowAloft.measured && v.slowAloft.pass) << v.slowAloft.where;
        // Shown to the end of the run, or down on the ground where it went.
        const motionjudge::Seen& last = s.seen.back();
        const bool down = last.altitudeFt - eham.elevationFt <= 15.0;
        std::printf("%-58s last update at %.1f s of %.1f s, %.0f ft above the ground\n", row.name, last.t, runS,
                    last.altitudeFt - eham.elevationFt);
        EXPECT_TRUE(down || last.t >= runS - 1.0) << "let go in the air at " << last.t << " s";
    }
}

namespace {

// An A320 taxiing at 12 kt into a queue, braking at 1.5 kt a second to its
// place, standing there; its feed pauses from `pauseFromS` for `pauseS`, then
// stands on and rolls away at 10 kt from `rollS`.
struct PausedInQueue {
    LatLon from{52.3200, 4.7400};
    double trackDeg = 90.0;
    double taxiKt = 12.0;
    double brakeKtps = 1.5;
    double stopS = 40.0;  // where it stands from (braking before)
    double pauseFromS = 35.0;
    double pauseS = 61.0;
    double rollS = 160.0;
    // Another aircraft (a B777-300ER, with fixes throughout) taxiing by at 15 kt
    // on the parallel taxiway `besideM` to its side, level with its stop at
    // `besideS` (none below 0).
    double besideS = -1.0;
    double besideM = 55.0;
    double nmAt(double t) const
    {
        const double brakeS = taxiKt / brakeKtps;
        const double cruise = std::min(t, stopS - brakeS);
        double nm = taxiKt * cruise / 3600.0;
        if (t > stopS - brakeS) {
            const double b = std::min(t, stopS) - (stopS - brakeS);
            nm += (taxiKt * b - brakeKtps * b * b / 2.0) / 3600.0;
        }
        if (t > rollS) nm += 10.0 * (t - rollS) / 3600.0;
        return nm;
    }
    double ktAt(double t) const
    {
        if (t > rollS) return 10.0;
        if (t >= stopS) return 0.0;
        return std::min(taxiKt, brakeKtps * (stopS - t));
    }
    LatLon place(double t) const { return direct(from, trackDeg, nmAt(t)); }
    nlohmann::json answer(double t) const
    {
        nlohmann::json entries = nlohmann::json::array();
        if (besideS >= 0.0) {
            EntrySpec p;
            p.hexId = 0x484502;
            p.callsign = "KLM502";
            p.registration = "PH-BVA";
            p.type = "B77W";
            p.time = start + t;
            const LatLon beside = direct(place(stopS), trackDeg + 90.0, besideM / metresPerNm);
            const LatLon at = direct(beside, trackDeg, 15.0 * (t - besideS) / 3600.0);
            p.lat = at.lat;
            p.lon = at.lon;
            p.track = trackDeg;
            p.groundSpeed = 15.0;
            p.altitude = 0.0;
            entries.push_back(trafficEntry(p));
        }
        if (t > pauseFromS && t < pauseFromS + pauseS) return entries;
        EntrySpec e;
        e.hexId = 0x484501;
        e.callsign = "EZY501";
        e.registration = "G-EZAB";
        e.type = "A320";
        e.origin = "EHAM";
        e.destination = "EGKK";
        e.time = start + t;
        const LatLon at = place(t);
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = trackDeg;
        e.groundSpeed = ktAt(t);
        e.altitude = 0.0;
        entries.push_back(trafficEntry(e));
        return entries;
    }
};

}  // namespace

// A ground aircraft whose feed pauses keeps standing where it stopped for as
// long as a hold lasts, and is never removed and created again on the same
// spot (the judge's recreatedHere): paused as it brakes into its place, and
// while it stands there, for a minute and for five.
TEST(ServedSpeeds, AGroundAircraftWhoseFeedPausesStandsWhereItStopped)
{
    struct Row {
        const char* name;
        double pauseFromS, pauseS;
        double besideS = -1.0;  // a B777-300ER taxiing by level with it then
        double besideM = 55.0;  // ... this far to its side (its wingtip 6 m clear of the other's)
    };
    const Row rows[] = {
        {"paused 61 s as it brakes into the queue", 35.0, 61.0},
        {"paused 61 s while it stands in the queue", 45.0, 61.0},
        {"paused 5 minutes while it stands in the queue", 45.0, 300.0},
        {"paused 61 s, a B777-300ER taxiing by 55 m beside it", 45.0, 61.0, 80.0, 55.0},
        {"paused 61 s, a B777-300ER taxiing by 55 m beside it late", 45.0, 61.0, 100.0, 55.0},
    };
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PausedInQueue q;
        q.pauseFromS = row.pauseFromS;
        q.pauseS = row.pauseS;
        q.rollS = row.pauseFromS + row.pauseS + 20.0;
        q.besideS = row.besideS;
        q.besideM = row.besideM;
        FeedRecord feed;
        ScenarioOptions o = scenarioAtAirport(eham);
        o.log = true;
        ServedMotion m(o, eham.elevationFt);
        const double runS = q.rollS + 30.0 + 30.0;
        m.run(runS, [&](double t) { return feed.take(q.answer(t)); });
        const auto streams = feed.streams(m);
        motionjudge::Verdict v;
        motionjudge::judgePresence(streams, {}, v);
        lf_print(row.name, v.recreatedHere);
        EXPECT_TRUE(v.recreatedHere.pass) << v.recreatedHere.where;
        std::vector<const motionjudge::Stream*> paused;
        for (const motionjudge::Stream& each : streams)
            if (each.name.find("EZY501") != std::string::npos) paused.push_back(&each);
        ASSERT_EQ(paused.size(), 1u) << "removed and created again\n" << m.harness().logText();
        const motionjudge::Stream& s = *paused.front();
        EXPECT_GE(s.seen.back().t, runS - 1.0) << "removed while its feed paused\n" << m.harness().logText();
        // It stood where the feed stopped it, and rolled away from there.
        double standOffM = 1e9;
        const LatLon stop = q.place(q.stopS);
        for (const motionjudge::Seen& x : s.seen)
            if (x.t > q.stopS + 30.0 + 5.0 && x.t < q.rollS + 30.0)
                standOffM = std::min(standOffM, distanceNm({x.latitude, x.longitude}, stop) * metresPerNm);
        std::printf("%-58s stood %.1f m from the served stop\n", row.name, standOffM);
        EXPECT_LT(standOffM, 10.0);
    }
}

// The service stand-in's queue at a holding point (four A320s braking into
// their places 45 to 70 m nose to tail): each stops where the feed stopped it,
// not short of it behind the one ahead.
TEST(ServedSpeeds, AQueueStopsAtTheServedStops)
{
    const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
    ScenarioOptions o = scenarioAtAirport(eham);
    o.log = true;
    ServedMotion m(o, eham.elevationFt);
    FeedRecord feed;
    double now = start;
    standin::Scene scene(standin::SceneAirport{}, 0, [&now] { return now; });
    scene.addGroundScenes();
    constexpr double runS = 330.0;
    m.run(runS, [&](double t) {
        now = start + t;
        nlohmann::json entries = nlohmann::json::array();
        const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
        for (const auto& e : all) entries.push_back(e);
        return feed.take(entries);
    });
    int stops = 0;
    for (const motionjudge::Stream& s : feed.streams(m)) {
        const std::string callsign = s.name.substr(s.name.find(' ') + 1);
        if (callsign != "EZY104" && callsign != "TRA105" && callsign != "KLM106" && callsign != "DLH107") continue;
        // The served stop: the first fix standing after one moving.
        const auto stop = std::adjacent_find(s.fed.begin(), s.fed.end(), [](const auto& a, const auto& b) {
            return a.groundSpeedKt >= 0.5 && b.groundSpeedKt < 0.5;
        });
        ASSERT_NE(stop, s.fed.end()) << callsign;
        const motionjudge::Fed& at = *(stop + 1);
        // Shown the play-out delay later, and a while to settle: where it stands then.
        const double shownAt = at.t + 30.0 + 15.0;
        if (shownAt > runS) continue;
        const auto x = std::find_if(s.seen.begin(), s.seen.end(), [&](const auto& u) { return u.t >= shownAt; });
        ASSERT_NE(x, s.seen.end()) << callsign;
        const double offM = distanceNm({x->latitude, x->longitude}, {at.latitude, at.longitude}) * metresPerNm;
        std::printf("%s stands %.1f m from its served stop\n", callsign.c_str(), offM);
        EXPECT_LT(offM, 5.0) << callsign << "\n" << m.harness().logText();
        if (std::getenv("VRMT_DEBUG_SPEEDS")) lf_debugSpeeds(s);
        ++stops;
    }
    EXPECT_EQ(stops, 4);
}
