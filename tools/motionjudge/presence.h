#pragma once
// What a pilot sees come and go: measured, like the rest of the motion judge,
// from what the simulator received (creations, positions, removals) and what
// the service served (the feed of each callsign), never from what the program
// says of itself. Over a whole recording it finds
//
//   removedServed  an aircraft removed in view (within 5 nm of the user
//                  aircraft, where its places are known) while the service
//                  still serves its flight: the feed's fixes of its callsign go
//                  on (without a gap) past the moment the program shows at the
//                  removal (the removal's time less the play-out delay); the
//                  figure is how long they go on. Farther off it may leave the
//                  program's range.
//   recreated      the same flight created again as a new object while the
//                  feed served it throughout (it vanished and came back)
//   removedAloft   a removal in the air (above the ground the simulator knew),
//                  below 3000 ft above it, within 5 nm of the user aircraft
//   airProx        two aircraft in the air at once within 100 m of each other
//                  and 200 ft above or below
//   recreatedHere  the same flight removed and created again within 100 m of
//                  where it went, within 5 minutes: an aircraft that vanished
//                  and came back where it stood (feed or none: a pause of the
//                  feed longer than the gap that ends a flight is no new flight
//                  when it is back where it was)
//
// Each is a Figure of the Verdict (a count, or the seconds served on), judged by
// judgePresence. A run that gives no feed measures neither removedServed nor
// recreated; one that gives no user places ("#user" rows) no removedAloft.

#include <string>
#include <vector>

#include "motion_judge.h"

namespace motionjudge {

// Where the user aircraft was, on the receiver's clock.
struct UserPlace {
    double t = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitudeFt = 0.0;
};

struct PresenceBounds {
    double playOutS = 30.0;      // the program shows the feed this much later
    double servedOnS = 5.0;      // a removal may come this much before the feed ends (its fixes' pace)
    double feedGapS = 20.0;      // a longer gap between two fixes of a callsign ends its flight
    double aloftBelowFt = 3000.0;
    double aloftWithinNm = 5.0;
    double proxM = 100.0;
    double proxFt = 200.0;
    double endS = 1.0;  // removals this near the recording's last update are the end of the run
    double hereM = 100.0;     // created again this near where it was removed ...
    double hereWithinS = 300.0;  // ... this soon after: the same aircraft back
};

// The "#user,t,lat,lon,alt_ft" rows of a recording (other rows are passed
// over); false, with the line in `error`, for a malformed #user row.
bool parseUserPlaces(const std::string& text, std::vector<UserPlace>& places, std::string* error = nullptr);
std::string userPlacesCsv(const std::vector<UserPlace>& places);

// Judges the five properties above over all streams, into `v`.
void judgePresence(const std::vector<Stream>& streams, const std::vector<UserPlace>& user, Verdict& v,
                   const PresenceBounds& b = {});

}  // namespace motionjudge
