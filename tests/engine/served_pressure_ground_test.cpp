// Landings and departures served as a receiver reads them, on a high- and a
// low-pressure day, and landings at fields above and below the park airport
// that the simulator reports no ground for: the answers decoded as the traffic
// reader decodes them (a pressure altitude, corrected with the QNH), handed
// over every 2 s, flown tick by tick and judged from the positions the
// simulator world received against where the service had the aircraft.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "core/fmt.h"
#include "core/geodesy.h"
#include "core/startup_globals.h"
#include "engine/ac_records.h"
#include "engine/scheduling.h"
#include "motion_judge.h"
#include "scene.h"
#include "scene_services.h"
#include "support/airport_scenario.h"
#include "support/engine_harness.h"
#include "support/motion_streams.h"
#include "support/sim_world.h"
#include "traffic_service/traffic_reader.h"

using namespace motiontest;

namespace {

constexpr double start = 1'700'000'000.0;
constexpr int answerTicks = 200;  // the reader's pace: an answer every 2 s
constexpr double metresPerNm = 1852.0;
constexpr double feetPerNmOn3Degrees = 318.0;

double lf_pressureFt(int qnh) { return (qnh - 1013) * 30.0; }

// What the simulator world received of the first object created: every tick's
// position block, on the receiver's clock (10 ms a tick).
class PressureWorld {
public:
    PressureWorld(ScenarioOptions o, double groundFt, int qnh)
        : h_(lf_options(o)), world_(lf_world(groundFt))
    {
        world_.setUser(userStateAt({"", "", o.user.lat, o.user.lon, o.userAltitudeFt}), true);
        h_.afterFlush = [this] { world_.answer(); };
        h_.onTick = [this](const TickTrace& t) {
            for (const QueuedPosition& p : t.positions) {
                if (objectId_ == 0) objectId_ = p.objectId;
                if (p.objectId != objectId_) continue;
                const AcPositionBlock& b = p.block;
                seen_.push_back({t.tick / 100.0, b.latitude, b.longitude, b.altitude, b.heading * geo::radToDeg,
                                 b.trueAirspeed, b.verticalSpeed});
            }
        };
        // The weather reader's QNH, where the reader and the engine take it.
        trafficReader().qnh = qnh;
        trafficReader().qnhKnown = true;
        engineQnh = qnh;
    }
    ~PressureWorld()
    {
        trafficReader().qnh = 1013;
        trafficReader().qnhKnown = false;
        engineQnh = 1013;
        resetStartupGlobals();
    }

    // Runs `seconds`, handing over answer(t) (t: seconds of the feed) every 2 s.
    void run(double seconds, const std::function<nlohmann::json(double)>& answer)
    {
        for (int tick = 0; tick < seconds * 100; ++tick) {
            if (tick % answerTicks == 0) h_.handOver(answer(tick / 100.0), 30);
            h_.tick(1);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    const std::vector<motionjudge::Seen>& seen() const { return seen_; }
    // The park airport's stand file loaded: its elevation is the traffic
    // reader's reference for the ground, as in the program.
    void loadParkStands() { h_.airports.referenceElevation = h_.airports.park.elevationFt; }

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
    SceneLiveries liveries_;
    SimWorld world_;
    std::uint32_t objectId_ = 0;
    std::vector<motionjudge::Seen> seen_;
};

// An arrival down a 3-degree path at 135 kt to the touchdown at the field, the
// roll-out braking at 2.5 kt a second to 20 kt, then on at 20 kt to a stop.
// Served as a receiver reads it: the pressure altitude at `qnh` in the air,
// none on the ground.
struct Arrival {
    LatLon field{52.3086, 4.7639};
    double elevation = -11.0;
    double runwayDeg = 240.0;
    double fromNm = 4.0;
    double finalKt = 135.0;
    int qnh = 1013;
    double touchdownS() const { return fromNm / finalKt * 3600.0; }
    double stopS() const { return touchdownS() + (finalKt - 20.0) / 2.5 + 20.0; }
    // nm past the touchdown point (negative before it) and the ground speed at t.
    std::pair<double, double> along(double t) const
    {
        if (t <= touchdownS()) return {-(fromNm - finalKt * t / 3600.0), finalKt};
        const double slowS = (finalKt - 20.0) / 2.5;
        const double r = std::min(t - touchdownS(), slowS);
        double nm = (finalKt * r - 1.25 * r * r) / 3600.0;
        const double after = t - touchdownS() - slowS;
        if (after <= 0) return {nm, finalKt - 2.5 * r};
        const double b = std::min(after, 20.0);
        nm += (20.0 * b - 0.5 * b * b) / 3600.0;
        return {nm, std::max(0.0, 20.0 - b)};
    }
    LatLon place(double t) const
    {
        const double nm = along(t).first;
        return nm < 0 ? direct(field, runwayDeg + 180.0, -nm) : direct(field, runwayDeg, nm);
    }
    // The true height above the runway served at a distance (nm) before the touchdown point.
    static double heightAt(double nmBefore) { return nmBefore * feetPerNmOn3Degrees; }
    nlohmann::json answer(double t) const
    {
        EntrySpec e;
        e.hexId = 0x484321;
        e.callsign = "KLM321";
        e.registration = "PH-BXK";
        e.type = "B738";
        e.origin = "LEMD";
        e.destination = "EHXX";
        e.time = start + t;
        const auto [nm, gs] = along(t);
        const LatLon at = place(t);
        e.lat = at.lat;
        e.lon = at.lon;
        e.track = runwayDeg;
        e.groundSpeed = gs;
        const bool aloft = nm < 0;
        e.altitude = aloft ? elevation + heightAt(-nm) - lf_pressureFt(qnh) : 0.0;
        e.verticalRate = aloft ? -feetPerNmOn3Degrees * finalKt / 60.0 : 0.0;
        if (aloft) e.tas = gs + 10.0;
        return nlohmann::json::array({trafficEntry(e)});
    }
};

struct Touchdown {
    bool down = false;
    double t = 0.0;
    LatLon at;
};

// The first update on the ground (within 10 ft of it) and what came before.
Touchdown lf_touchdown(const std::vector<motionjudge::Seen>& seen, double groundFt, double withinFt = 10.0)
{
    for (const motionjudge::Seen& x : seen)
        if (x.altitudeFt - groundFt <= withinFt) return {true, x.t, {x.latitude, x.longitude}};
    return {};
}

// The height above the ground received where the aircraft was `metres` before the point, along the runway.
std::optional<double> lf_heightBefore(const std::vector<motionjudge::Seen>& seen, const Arrival& a, double metres)
{
    const LatLon mark = direct(a.field, a.runwayDeg + 180.0, metres / metresPerNm);
    // The update nearest the mark on the final (before the point).
    double best = 1e9;
    std::optional<double> height;
    for (const motionjudge::Seen& x : seen) {
        const double d = distanceNm(mark, {x.latitude, x.longitude}) * metresPerNm;
        if (d < best) {
            best = d;
            height = x.altitudeFt - a.elevation;
        }
    }
    if (best > 50.0) return std::nullopt;  // never passed it
    return height;
}

TEST(ServedOnAPressureDay, LandingTouchesDownWhereServedAtTheServedHeight)
{
    for (const int qnh : {1030, 990, 1013}) {
        SCOPED_TRACE(vr::format("QNH {}", qnh));
        Arrival a;
        a.qnh = qnh;
        const ParkAirportInfo eham{"EHAM", "AMS", a.field.lat, a.field.lon, a.elevation};
        PressureWorld w(scenarioAtAirport(eham), a.elevation, qnh);
        const double feedS = a.stopS() + 30.0;
        w.run(feedS + 20.0, [&](double t) { return t <= feedS ? a.answer(t) : nlohmann::json::array(); });
        const auto& seen = w.seen();
        ASSERT_FALSE(seen.empty());
        for (const motionjudge::Seen& x : seen) ASSERT_GE(x.altitudeFt, a.elevation - 1.0) << "under the ground at " << x.t;
        const Touchdown td = lf_touchdown(seen, a.elevation);
        ASSERT_TRUE(td.down) << "never touched down";
        const double off = distanceNm(td.at, a.field) * metresPerNm;
        const auto at1000 = lf_heightBefore(seen, a, 1000.0);
        std::printf("QNH %d: touchdown %.0f m from the served point; %s ft above the runway 1000 m before it "
                    "(served %.0f)\n",
                    qnh, off, at1000 ? vr::format("{:.0f}", *at1000).c_str() : "never", a.heightAt(1000.0 / metresPerNm));
        EXPECT_LT(off, 150.0);
        ASSERT_TRUE(at1000);
        EXPECT_NEAR(*at1000, a.heightAt(1000.0 / metresPerNm), 60.0);
    }
}

TEST(ServedOnAPressureDay, DepartureLiftsOffWhereServed)
{
    // The service stand-in's departure, on its own pressure day.
    for (const int qnh : {1030, 990}) {
        SCOPED_TRACE(vr::format("QNH {}", qnh));
        const ParkAirportInfo eham{"EHAM", "AMS", 52.3086, 4.7639, -11.0};
        PressureWorld w(scenarioAtAirport(eham), eham.elevationFt, qnh);
        double now = start;
        standin::Scene scene(standin::SceneAirport{}, 1, [&now] { return now; });
        scene.setQnh(qnh);
        const std::string departure = "484005";  // the sixth plane: the departure, at its roll's start
        std::optional<LatLon> servedLiftOff;
        w.run(120.0, [&](double t) {
            now = start + t;
            nlohmann::json entries = nlohmann::json::array();
            const nlohmann::json all = scene.liveData(now, 90, -90, -180, 180);
            if (all.contains(departure)) {
                const nlohmann::json& e = all[departure];
                if (!servedLiftOff && e[18].get<double>() > 0) servedLiftOff = LatLon{e[1].get<double>(), e[2].get<double>()};
                entries.push_back(e);
            }
            return entries;
        });
        ASSERT_TRUE(servedLiftOff) << "the scene's departure never lifted off";
        const auto& seen = w.seen();
        ASSERT_GT(seen.size(), 2u);
        for (const motionjudge::Seen& x : seen)
            ASSERT_GE(x.altitudeFt, eham.elevationFt - 1.0) << "under the ground at " << x.t;
        const auto up = std::find_if(seen.begin() + 1, seen.end(), [&](const motionjudge::Seen& x) {
            return x.altitudeFt - eham.elevationFt > 15.0;
        });
        ASSERT_NE(up, seen.end()) << "never lifted off";
        // The served point is the first fix in the air (a fix every 2 s: up to 2 s of roll before it).
        const double off = distanceNm({up->latitude, up->longitude}, *servedLiftOff) * metresPerNm;
        std::printf("QNH %d: lift-off %.0f m from the served one\n", qnh, off);
        EXPECT_LT(off, 400.0);
    }
}

TEST(ServedAwayFromThePark, LandingAtAFieldWithoutAGroundReportIsOnItsWheelsThere)
{
    // The park airport (where the user stands) at 1,440 ft; the arrival lands
    // 20 nm away at a field 1,400 ft lower or higher, where the simulator
    // reports no ground (the range request reaches 1 km round the user); with
    // the park airport's stands loaded or not, first seen 4 or 8 nm out (the
    // last fix in the air kept before the touchdown falls elsewhere).
    struct Row {
        const char* name;
        double fieldFt;
        bool parkStands;
    };
    const Row rows[] = {{"1,400 ft lower", 40.0, false},
                        {"1,400 ft higher", 2840.0, false},
                        {"1,400 ft lower, the park airport's stands loaded", 40.0, true},
                        {"1,400 ft higher, the park airport's stands loaded", 2840.0, true}};
    std::vector<std::pair<Row, double>> cases;
    for (const double fromNm : {4.0, 8.0})
        for (const Row& row : rows) cases.emplace_back(row, fromNm);
    for (const auto& [row, fromNm] : cases) {
        SCOPED_TRACE(vr::format("{}, seen from {} nm out", row.name, fromNm));
        const ParkAirportInfo park{"EDXP", "", 52.3086, 4.7639, 1440.0};
        Arrival a;
        a.field = direct({park.lat, park.lon}, 90.0, 20.0);
        a.elevation = row.fieldFt;
        a.fromNm = fromNm;
        PressureWorld w(scenarioAtAirport(park), row.fieldFt, 1013);
        if (row.parkStands) w.loadParkStands();
        rangeMetres = 1000;
        const double feedS = a.stopS() + 30.0;
        w.run(feedS + 20.0, [&](double t) { return t <= feedS ? a.answer(t) : nlohmann::json::array(); });
        const auto& seen = w.seen();
        ASSERT_FALSE(seen.empty());
        if (std::getenv("VRMT_TRACE"))
            for (std::size_t i = 0; i < seen.size(); i += 50)
                std::printf("%.2f %.1f %.1f\n", seen[i].t, seen[i].altitudeFt - a.elevation,
                            distanceNm(a.field, {seen[i].latitude, seen[i].longitude}) * metresPerNm);
        for (const motionjudge::Seen& x : seen)
            ASSERT_GE(x.altitudeFt, a.elevation - 1.0) << "under the ground at " << x.t;
        const motionjudge::Seen& last = seen.back();
        const double stopOff =
            distanceNm({last.latitude, last.longitude}, a.place(a.stopS())) * metresPerNm;
        std::printf("%s, from %.0f nm: last update %.0f ft above the field, %.0f m from the served stop\n", row.name,
                    fromNm, last.altitudeFt - a.elevation, stopOff);
        // With no word of the simulator the ground is the feed's: where its
        // last descent met it, told by the braking of its first fixes on the
        // ground. The wheels (8 ft below the reference point) within 15 ft of
        // the field; the park airport was 1,400 ft off.
        constexpr double wheelsWithinFt = 8.0 + 15.0;
        EXPECT_LE(last.altitudeFt - a.elevation, wheelsWithinFt) << "not on its wheels at the field";
        const Touchdown td = lf_touchdown(seen, a.elevation, wheelsWithinFt);
        ASSERT_TRUE(td.down);
        EXPECT_LT(distanceNm(td.at, a.field) * metresPerNm, 400.0);
        // Down, it stays down: level on the ground from then on.
        for (const motionjudge::Seen& x : seen) {
            if (x.t > td.t) {
                ASSERT_LE(x.altitudeFt - a.elevation, wheelsWithinFt) << "back up at " << x.t;
            }
        }
    }
}

}  // namespace
