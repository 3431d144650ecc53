#pragma once
// The motion judge: what a pilot would see of one AI aircraft, measured from
// the positions and times the simulator received and nothing else (never from
// what the engine says of itself). It computes, over windows of one second of
// the receiver's clock:
//
//   crab        on the ground above 3 kt: heading against the direction of
//               travel (a push-back, tail first, counts as travel along it)
//   accel       on the ground: the change of the true speed from one second
//               to the next (roll-out braking included), each second's speed a
//               line fitted through its updates, so that the 3 or 4 ticks of
//               motion a frame carries do not count as a change of speed
//   gndSpeed    on the ground: true speed against the speed the simulator was told
//   airSpeed    in the air: the same, with the air's bound
//   vs          in the air: the vertical speed told against the climb or descent seen
//   level       while served level (two served samples or more at one altitude):
//               how far the seen altitude leaves it
//   jump        the distance between one update and the next (the creation's
//               place first)
//   race        the highest true speed over any window, against the highest
//               ground speed served
//   vjump       the fastest climb or descent over a change of more than 50 ft
//               (within a second, or between one update and the next)
//   below       how far under the ground the simulator knew it goes
//   hang        from the creation to the first movement, for an aircraft that
//               was moving where it was created (it leaves its place faster
//               than a start from a standstill would)
//   frames      the share of moving updates that come two frames or more after
//               the one before (the aircraft stood a frame, then jumped two):
//               counted in the frames the simulator sent between the two where
//               they are known, else in its frame time
//   altServed   in the air: the altitude against the one served where it is
//               (any served within 2 s of the feed's moment there)
//   lag         in the air: how long after the feed was there it is there
//   pivot, pushSpeed, pushEnd, wrongEnd  on the ground: the nose swung round
//               on the spot, a push-back faster than served, one that ends
//               later than served (a creep), and rolling nose first
//               where the feed pushes it tail first, or the reverse
//               (ground_manoeuvres.h)
//   surge, firmStop, rotation, slowAloft  against the speeds served where it
//               is: faster on the ground than served, a stop firmer than the
//               served one, a lift-off at another speed than served, and
//               slowing in the air where the fixes ended (served_speeds.h)
//
// A stall of the machine (every thread of it, or the CPU one of the program's
// threads waits on, descheduled for a while) is not the program's: the
// simulator stalls with the machine on a user's computer. Where the recording
// carries the stalls (the simulator stand-in's own frames sent late against
// its schedule, and its probe threads, one a CPU, woken late), a late update,
// a speed, a climb or an acceleration measured across one, a hang or a
// creation spacing that spans one, which would be out of its bound by no more
// than the stall could have moved it, is excused and counted, not charged. A program that holds up its own threads
// (a slow call on the tick path) stalls no probe: it is still caught.
//
// and, over creations, the smallest time between two (spacing), and over all
// aircraft on the ground at once, how far two of them come inside the sum of
// their half wingspans while either moves (groundSep). Each figure keeps its
// worst value, where it was and whether it is within its bound. No gap between
// updates is skipped because it is long: a window over a gap measures what the
// simulator showed, a standstill and a jump.
// Tests judge the scenes and the whole-program run with it; vrmt-motiontrace
// prints its figures. No engine code in here.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace motionjudge {

// One position as the simulator received it.
struct Seen {
    double t = 0.0;          // s, the receiver's clock
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
    double altitudeFt = 0.0;
    double headingDeg = 0.0;         // true
    double speedKt = 0.0;            // the speed the simulator was told
    double verticalSpeedFtps = 0.0;  // the vertical speed the simulator was told
};

// One sample the traffic service served, on the receiver's clock (when it is due).
struct Served {
    double t = 0.0;
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    bool airborne = false;
};

// One position of the feed: where the service said the aircraft was at t (on
// the receiver's clock), at its altitude over the airport's pressure.
struct Fed {
    double t = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    bool airborne = false;
    double headingDeg = std::nan("");  // the nose's true heading served; NaN: not served
};

// A stall of the machine, on the receiver's clock: from when a probe (or the
// simulator's frame) was due to when it ran.
struct Stall {
    double from = 0.0;
    double to = 0.0;
};

// The stalls in time order, those that overlap or touch made one.
std::vector<Stall> mergeStalls(std::vector<Stall> stalls);

// Everything known of one AI object.
struct Stream {
    std::string name;           // "<object id> <callsign>" from the simulator stand-in
    std::string title;          // the model it was created as (its size: halfSpanM)
    double halfSpanM = 0.0;     // half its wingspan (0: from the title's type, else a narrow-body's)
    double removedAt = -1.0;    // s; negative: still there when the recording ended
    double groundFt = 0.0;         // the ground under it (the worlds are flat)
    double onGroundBelowFt = 15.0;  // on the ground while at most this high above it
    std::vector<Seen> seen;         // the creation's place first, then every update in order
    std::vector<Served> served;     // may be empty: no level check
    // The highest ground speed served (0: from `served`; none there: no race check).
    double servedTopKt = 0.0;
    std::vector<Fed> fed;           // may be empty: no lag or altServed check; in time order
    // When the simulator sent each frame, on the receiver's clock, in order
    // (shared by the streams of one recording); none: frames by the frame time.
    std::shared_ptr<const std::vector<double>> frameTimes;
    // The stalls of the machine while it was recorded (shared by the streams of
    // one recording, merged: mergeStalls); none: the machine was not watched,
    // nothing is excused.
    std::shared_ptr<const std::vector<Stall>> stalls;
};

// Half the wingspan (m) of the aircraft type a model's title names ("A320",
// "B738", "737-800", ...), or `fallback` when it names none known.
double halfSpanOfTitle(const std::string& title, double fallback);

// The bounds; each is a floor a believable motion beats.
struct Bounds {
    double crabDeg = 15.0;          // nose within 15 degrees of the way it goes
    double crabAboveKt = 3.0;       // below: turning on the spot is fine
    double groundAccelKtps = 6.0;   // firm braking or a brisk start, no more
    double groundSpeedShare = 0.30;  // true within 30 % + 2 kt of the shown speed
    double groundSpeedPlusKt = 2.0;
    double airSpeedShare = 0.15;    // and in the air within 15 % + 5 kt
    double airSpeedPlusKt = 5.0;
    double verticalShare = 0.30;    // the told vertical speed within 30 % + 300 fpm of the seen one
    double verticalPlusFpm = 300.0;
    double levelFt = 50.0;          // an altimeter needle a pilot would call steady
    double jumpKm = 2.0;            // no update moves it more than 2 km
    double raceShare = 1.5;         // never above 1.5 x the served top speed + 50 kt
    double racePlusKt = 50.0;
    double spacingS = 0.5;          // creations at least 0.5 s apart
    double windowS = 1.0;           // the window every speed is measured over
    double jumpFt = 50.0;           // no change of more than 50 ft
    double jumpFpm = 6000.0;        // faster than 6000 fpm
    double belowFt = 3.0;           // never more than a few feet under the ground
    double hangS = 0.3;             // moving within 0.3 s of the creation
    double hangMovingKt = 8.0;      // leaving its place faster (over 1 s): it was moving (a start from rest: 3 kt)
    double frameS = 1.0 / 30.0;     // the simulator's frame (the stand-in's: 33 ms)
    double framesPercent = 0.1;     // at most 0.1 % of moving updates two frames or more apart
    double altServedFt = 100.0;     // within 100 ft of the altitude served where it is (within 2 s)
    double lagS = 40.0;             // the play-out delay (30 s) + 10 s
    double playOutS = 30.0;         // the play-out delay: a lag beyond it a stall may explain
    double matchNm = 0.25;          // a place of the feed this near is where it is
    double halfSpanM = 18.0;        // a narrow-body's, for a title of no known type
    // How long after a stall of the machine ends its mark still shows: the
    // frame sent at its end and the next, and besides twice the stall's own
    // length, while the program and the simulator catch up with the time the
    // stall took (the threads after the stalled one, each up to its length).
    double stallReachS = 2.0 / 30.0;
    // Slow manoeuvres on the ground (ground_manoeuvres.h).
    double pivotDegPerS = 6.0;      // below 5 kt the heading turns at most 6 degrees a second ...
    double pivotBelowKt = 5.0;
    double pivotWindowS = 2.0;      // ... over any 2 s
    double pushShare = 1.25;        // pushed back at most 1.25 x the speed served + 0.5 kt
    double pushPlusKt = 0.5;
    double pushServedFromS = 45.0;  // served this long before ...
    double pushServedToS = 20.0;    // ... to this long before (the play-out delay is 30 s)
    // A push-back ends at most a tenth of the served push's time + 3 s after
    // the served one (its play-out delay on): as if pushed a tenth slower than
    // served all the way, and 3 s for the start from a standstill and the stop.
    double pushEndShare = 0.10;
    double pushEndPlusS = 3.0;
    // Rolling with the other end first than served (nose first where the feed
    // pushes it tail first, or the reverse), seconds a stream; a reversal
    // served without a stop between may match either side of it for a moment.
    double wrongEndS = 2.0;
    double wrongEndMatchM = 25.0;   // a place of the feed this near (served 20 to 45 s before) is where it is
    // The speeds served where it is (served_speeds.h).
    double surgeShare = 0.05;       // on the ground at most 5 % + 1 kt over the fastest served there
    double surgePlusKt = 1.0;
    double servedAroundS = 5.0;     // the feed's speeds within 5 s of its moment there
    double stopShare = 1.25;        // braking at most 1.25 x the firmest served there + 1.5 kt/s ...
    double stopPlusKtps = 1.5;
    double stopLeastKtps = 3.0;     // ... and 3 kt/s wherever the feed brakes gently or not at all
    double rotationKt = 5.0;        // lifting off within 5 kt of the speed served at the lift-off
    double lostAfterS = 5.0;        // aloft this long past the last fix of its flight: without fixes
    double slowAloftShare = 0.10;   // without fixes at most 10 % + 5 kt slower than the last fix served
    double slowAloftPlusKt = 5.0;
};

// A property's worst value over a stream (or over several: `worse`).
struct Figure {
    Figure() = default;
    Figure(const char* name, const char* units) : property(name), unit(units) {}
    const char* property = "";
    const char* unit = "";
    bool measured = false;  // false: nothing to measure (no window of that kind)
    double worst = 0.0;     // the figure compared with the bound (bigger is worse; spacing: smaller)
    double bound = 0.0;
    double at = 0.0;        // s, receiver's clock
    bool pass = true;
    std::string where;      // the stream, and what was seen there
    void take(double value, double limit, double t, const std::string& stream, const std::string& detail);
};

struct Verdict {
    Figure crab{"crab", "deg"};
    Figure accel{"accel", "kt/s"};
    Figure gndSpeed{"gndSpeed", "kt over"};
    Figure airSpeed{"airSpeed", "kt over"};
    Figure vs{"vs", "fpm over"};
    Figure level{"level", "ft"};
    Figure jump{"jump", "km"};
    Figure race{"race", "kt over"};
    Figure spacing{"spacing", "s"};
    Figure vjump{"vjump", "fpm"};
    Figure below{"below", "ft"};
    Figure hang{"hang", "s"};
    Figure frames{"frames", "%"};
    Figure altServed{"altServed", "ft"};
    Figure lag{"lag", "s"};
    Figure groundSep{"groundSep", "m inside"};
    Figure pivot{"pivot", "deg/s"};
    Figure pushSpeed{"pushSpeed", "kt over"};
    Figure pushEnd{"pushEnd", "s late over"};
    Figure wrongEnd{"wrongEnd", "s"};
    Figure surge{"surge", "kt over"};
    Figure firmStop{"firmStop", "kt/s over"};
    Figure rotation{"rotation", "kt off"};
    Figure slowAloft{"slowAloft", "kt under"};
    // What comes and goes (presence.h, judged over the whole recording).
    Figure removedServed{"removedServed", "s served"};
    Figure recreated{"recreated", "objects"};
    Figure removedAloft{"removedAloft", "removals"};
    Figure airProx{"airProx", "pairs"};
    Figure recreatedHere{"recreatedHere", "objects"};
    // The counts behind `frames` (summed by add), and its longest late gap (s).
    std::size_t movingUpdates = 0, lateUpdates = 0;
    double longestLateS = 0.0;
    // The machine's stalls (of the recording: add keeps the larger), and the
    // measures out of their bound that came across one and were excused, in
    // all and by property.
    bool stallsWatched = false;
    std::size_t stalls = 0;
    double longestStallS = 0.0;
    // The time the judged updates span (the first to the last, over all
    // streams), and the stalls' share of it: how much of the run was judged
    // with the machine running.
    double spanFrom = 1e300, spanTo = -1e300;
    std::shared_ptr<const std::vector<Stall>> stallRecord;
    double stalledShare() const;
    std::size_t excused = 0;
    std::vector<std::pair<std::string, std::size_t>> excusedBy;
    void excuse(const char* property, std::size_t n = 1);
    // "the machine's stalls: ..., N measure(s) out of bound across one excused (frames n, ...)".
    std::string stallLine() const;

    std::vector<const Figure*> figures() const;
    bool pass() const;
    // The properties that failed, by name ("crab, accel"); empty when all pass.
    std::string failures() const;
    // The same among the named properties only.
    std::string failuresAmong(const std::vector<std::string>& properties) const;
    // The same without those notYetAsserted lists for the run ("scenes", "e2e", "demo").
    std::string assertedFailures(const std::string& run) const;
    // What was judged on the ground (each summed by add): streams that left the
    // ground and climbed above 500 ft, that came down from there and stood still
    // on the ground 5 s or more, that came down to the ground while the feed
    // brought them to a stop there, and that rolled tail first (a push-back).
    std::size_t groundDepartures = 0, landingsToAStop = 0, landingsServedToAStop = 0, pushBacks = 0;
    // The worse of each figure of this verdict and another's.
    void add(const Verdict& other);
    // The frames figure of both: the share over all their moving updates.
    void addFrames(const Verdict& other);
    // One line a property: name, worst, bound, pass or FAIL, where.
    std::string table(const std::string& title) const;
};

// The properties a judged run prints but does not assert yet: the program
// still shows these faults there while their mends are under way. A mend
// takes its line off this list (the one place that says what is asserted).
// Runs: "scenes" (the motion scenes), "e2e" (the whole program beside the
// stand-ins, shell_motion_e2e), "demo" (the README's demo, judged in CI).
struct PendingCheck {
    const char* property;
    std::vector<std::string> runs;
    const char* fault;  // what the program still does
};
inline const std::vector<PendingCheck> notYetAsserted = {};

// Whether a stall of the machine (or the time its mark reaches after it,
// b.stallReachS and twice its length) falls between t0 and t1 of the stream's clock.
bool stalledBetween(const Stream& s, double t0, double t1, const Bounds& b = {});
// A measure out of its bound where `stalled` (a stall of the machine near it
// explains it) is excused (counted by the verdict, not charged); any other is
// taken by its figure.
void takeUnlessStalled(Verdict& v, Figure& f, bool stalled, double value, double limit, double t,
                       const std::string& stream, const std::string& detail);
// The speed (kt) of a least-squares line through the stream's updates i to j.
double fittedSpeedKt(const Stream& s, std::size_t i, std::size_t j);
// The speed (kt) a least-squares parabola through the updates i to j has at
// update j: the speed at the end of a window over which it changes (a roll
// gaining 3.5 kt a second), where the line gives its middle's.
double fittedEndSpeedKt(const Stream& s, std::size_t i, std::size_t j);
// How far (a share of it) a speed measured from t0 to t1 may be off because a
// stall of the machine near it held up its ends (0: no stall near).
double stallSpeedShare(const Stream& s, double t0, double t1, const Bounds& b = {});

// Judges one stream. Figures are "over" their bound by how much the measure
// exceeds its allowance (negative: within it), except crab, accel, level, jump.
Verdict judgeStream(const Stream& s, const Bounds& b = {});
// Judges every stream and the creation times (s, any order) together. The
// stalls of the machine for the creations: `stalls`, else the first stream's.
Verdict judgeAll(const std::vector<Stream>& streams, const std::vector<double>& creationTimes,
                 const Bounds& b = {}, std::shared_ptr<const std::vector<Stall>> stalls = nullptr);

// Great-circle distance (nm) and initial bearing (degrees, [0, 360)) on a
// sphere of the earth's mean radius: the observer's own geometry.
double distanceNm(double lat1, double lon1, double lat2, double lon2);
double bearingDeg(double lat1, double lon1, double lat2, double lon2);

// Reads and writes streams as CSV: "object,t,lat,lon,alt_ft,heading_deg,speed_kt,vs_ftps"
// rows, with "#ground,object,ft,below_ft,top_kt" rows for the ground, "#created,t",
// "#served,object,t,alt_ft,gs_kt,airborne", "#title,object,title", "#removed,object,t"
// rows, with "#frame,t" rows for the frames the simulator sent, and "#stall,from,to" rows
// for the machine's stalls after a "#stalls-watched" row (the machine was watched). The feed comes as "#feed,callsign,wall_s,lat,lon,alt_ft,gs_kt,airborne" rows
// (the service stand-in's --record; a ninth field, the true heading served,
// may follow) with a "#clock,wall_s_at_0" row (the simulator stand-in's) that
// puts its times on the receiver's clock; a stream takes the feed of its
// callsign (its name after the object id). Either may come first (the texts of
// both files may be read as one).
std::string streamsCsv(const std::vector<Stream>& streams, const std::vector<double>& creationTimes);
bool parseStreamsCsv(const std::string& text, std::vector<Stream>& streams, std::vector<double>& creationTimes,
                     std::string* error = nullptr);

}  // namespace motionjudge
