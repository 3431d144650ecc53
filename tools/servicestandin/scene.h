#pragma once
// A synthetic but coherent traffic scene around one airport: aircraft on
// approach, landing, taxiing, parked, pushing back and departing, each moving
// with time along a repeating path, and as many holding in circles above it. Time is the wall clock shifted back by the
// request's time offset. Every position agrees with the speed reported with it,
// and each round of a plane's path is a new flight (hex id and callsign; the
// round under way when the scene is made keeps the plane's own). A parked or a
// holding plane stays one flight.
// On the airport alone (one site) the scene serves what a real feed could: an
// approach flies on to land as the same flight, its touchdowns between the
// landings'; a taxiing plane stays one flight on a circle beside the field,
// clear of the runway; departures roll from past the landings' turn-offs; and
// no stand lies within 150 m of the runway's line, ahead or behind.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_standin.h"

namespace standin {

struct SceneAirport {
    std::string icao = "EHAM";
    double lat = 52.3086;
    double lon = 4.7639;
    double elevationFt = -11;
    double runwayHeadingDeg = 183;
};

// The bearing from the airport of a stand `nm` out: `bearingDeg`, or, where
// that would put it beside the runway the scene's aircraft land and take off
// on (within 150 m of its centreline), 15 degrees further round, away from it.
double standBearingClearOfRunway(double bearingDeg, double nm, double runwayHeadingDeg);

// A stand of the airport's two rings round its middle (0.3 and 0.7 nm out, one
// every 30 degrees, clear of the runway), facing the middle. The scene's own
// parked and pushing-back aircraft stand elsewhere; the ring stands are those
// of the aircraft parked there that the live feed does not show.
struct SceneStand {
    std::string name;
    double lat = 0, lon = 0, headingDeg = 0, radiusMetres = 0;
    bool cargo = false;
};
// The ring stands, named "S" + number from `firstNumber` on.
std::vector<SceneStand> ringStands(const SceneAirport& airport, int firstNumber);
// The first ring stand's number of a scene of `aircraftPerRole`: after the
// stands of its parked and pushing-back aircraft, S10 + their index.
inline int firstRingStandNumber(int aircraftPerRole) { return 10 + 5 * aircraftPerRole; }
// The aircraft the parked answer serves on the ring stands: silent ones, seen
// parked there over the last hours and not in the live feed, as the service
// serves most of an airport's parked aircraft. Every ring stand but the cargo
// ones and each fourth (some stands stay free) holds one: the k-th of them
// registered "PH-PK" and the k-th letter (in the demo's aircraft database),
// last seen there parkedAgeSeconds(k) before the scene began.
double parkedAgeSeconds(int k);

class Scene {
public:
    // `wallSeconds` gives the current wall-clock time (seconds since 1970); it
    // is read once here for the start of the rounds.
    // `holding` planes circle the airport (4 to 9 nm out, 5,000 to 14,000 ft,
    // 250 kt) for as long as the scene runs: traffic that stays.
    // `light` planes are general aviation seen by multilateration: a fix every
    // 4 s and no airspeed, low over the ground at 60 to 90 kt, each circling a
    // point of its own 1 to 20 nm from the airport, every other one climbing and
    // descending as it goes (lightGroundSpeedKt says at what speed).
    // `lightDepartures` more light planes, seen likewise, depart from a strip
    // beside the runway, a new flight every 600 s: the roll, the lift-off 10 kt
    // below their speed (65 to 80 kt) and a slow climb (200 ft/min) straight on.
    // `sites` above 1 spreads the flights of every role but the approach over
    // that many fields: the airport and fields on rings 3.5, 6.1, ... nm round
    // it, each with its share of every role, its taxi circle beside it and its
    // departures rolling from short of it. A scene of many flights a role then
    // neither stacks them on one runway (a landing every 2 s at 120 a role) nor
    // rolls them through each other.
    Scene(SceneAirport airport, int aircraftPerRole, std::function<double()> wallSeconds, int holding = 0,
          int light = 0,
          int lightDepartures = 0, int sites = 1);

    // `count` more planes fly the 3-degree path to the airport's runway at
    // `kt`, from 6 nm before the point where they are `lastFixFt` above it;
    // there their fixes end (as real feeds lose aircraft low on final: no
    // entry after it). A new flight every round of the path and 240 s more,
    // the k-th plane a k-th of a round after the first.
    void addApproachesLosingFixes(int count, double lastFixFt, double kt);
    // The seconds from a lost-fixes approach's first fix to its last.
    double lostFixesPathSeconds() const;
    // Adds the ground scenes beside the airport (before the scene is shared):
    // two pairs passing each other on parallel taxiways, two B777-300ER 76 m
    // apart and an A320 and a B737-800 44 m apart, at 15 kt; and four A320s
    // taxiing in trail to a holding point, to a queue 45, 58 and 70 m nose to
    // tail. Each round (180 s, 300 s) a new flight of each.
    void addGroundScenes();

    Reply answer(const Request& r, int rrl, int wrrl) const;

    // The live entries (hex id -> 48 values) at time t inside the box.
    // (A plane without a fix at t has none.)
    nlohmann::json liveData(double t, double top, double bottom, double left, double right) const;
    // The parked answer: the scene's parked and pushing-back aircraft (live too)
    // and the silent ones on the ring stands (see parkedAgeSeconds).
    nlohmann::json parkedData(double t) const;
    // The QNH at the airport (hPa) at time t: the one set, else the standard
    // 1013. The weather answer serves it and every served altitude is a
    // pressure altitude at it (below the true one on a high-pressure day).
    int qnhAt(double t) const;
    // A day of that pressure (none: a standard day). Set before the scene is served.
    void setQnh(std::optional<int> hPa);
    const SceneAirport& airport() const { return airport_; }
    // The highest ground speed any plane of the scene is served with (kt).
    static double topGroundSpeedKt();
    // The ground speed the k-th light plane is served with throughout (kt).
    static double lightGroundSpeedKt(int k);
    // Where every plane was served, every `stepS` from `from` to `to` (wall
    // seconds), as the motion judge reads the feed: "#feed,callsign,wall_s,lat,
    // lon,alt_ft,gs_kt,airborne,heading_deg" rows, the altitude the true one: the served
    // pressure altitude with the scene's QNH applied (30 ft a hectopascal above 1013).
    std::string feedCsv(double from, double to, double stepS = 1.0) const;

private:
    struct Plane {
        int role;  // 0 approach, 1 landing, 2 taxi, 3 parked, 4 pushback, 5 departure, 6 holding, 7 light,
                   // 8 an approach that loses its fixes, 9 on a parallel taxiway,
                   // 10 in a queue at a holding point
        int index;
        double phase;  // seconds into its round at the scene's start
        int nth = 0;   // a light plane's number among them
        int departure = -1;  // a departing light plane's number among those (-1: it circles)
        int site = 0;        // the field it flies from or to (0: the airport)
        int place = -1;      // its number on its field's paths (-1: its index)
    };
    // The middle of field `site`: the airport, or a point on a ring round it.
    struct SitePoint {
        double lat, lon;
    };
    SitePoint siteOrigin(int site) const;
    // The plane's entry at `t`; `aloft` (when given) tells whether it is in the air.
    nlohmann::json entryAt(const Plane& p, double t, bool* aloft = nullptr) const;
    double timeOf(const Request& r) const;

    SceneAirport airport_;
    std::vector<Plane> planes_;
    std::function<double()> wall_;
    double start_;  // the wall time the scene was made at: round 0 of every plane
    double lostLastFixFt_ = 900.0;  // the approaches that lose their fixes
    double lostKt_ = 140.0;
    std::optional<int> qnh_;
    int fields_ = 1;  // 1: the airport alone
    int perRole_ = 0;
};

}  // namespace standin
