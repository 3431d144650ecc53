// What a pilot sees come and go: removals while the feed still serves the
// flight, re-creations of one flight, removals in the air in view, and two
// aircraft in the air on top of each other.

#include "presence.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "core/fmt.h"

namespace motionjudge {

namespace {

// The callsign is everything after the first space of a stream's name ("<object id> <callsign>").
// A name with no space is returned whole, so it still forms a group of its own.
std::string lf_callsign(const std::string& name)
{
    const auto space = name.find(' ');
    return space == std::string::npos ? name : name.substr(space + 1);
}

// The feed's fixes of a flight that contains `t` (no gap longer than feedGapS
// from one fix to the next), as the first and last fix time; none when the
// feed has no fix within feedGapS of t.
struct FeedRun {
    bool found = false;
    double first = 0.0;
    double last = 0.0;
};

// Needs `fed` sorted by t. The starting fix is the one before t if it lies within gapS, else the
// one at or after t if within gapS. The run then widens both ways while neighbouring fixes are at
// most gapS apart. Example: fixes at 0, 2, 4, 20 s, gapS 5, t 3: k lands on 2 s, lo walks to 0 s,
// hi stops at 4 s because 20 − 4 > 5, giving a run from 0 to 4 s.
FeedRun lf_runAround(const std::vector<Fed>& fed, double t, double gapS)
{
    FeedRun r;
    const auto after = std::lower_bound(fed.begin(), fed.end(), t, [](const Fed& f, double u) { return f.t < u; });
    // The fix at or before t (or just after it), within the gap.
    std::size_t k = static_cast<std::size_t>(after - fed.begin());
    if (k > 0 && t - fed[k - 1].t <= gapS) {
        --k;
    } else if (k >= fed.size() || fed[k].t - t > gapS) {
        return r;
    }
    std::size_t lo = k;
    while (lo > 0 && fed[lo].t - fed[lo - 1].t <= gapS) --lo;
    std::size_t hi = k;
    while (hi + 1 < fed.size() && fed[hi + 1].t - fed[hi].t <= gapS) ++hi;
    r.found = true;
    r.first = fed[lo].t;
    r.last = fed[hi].t;
    return r;
}

// Converts nautical miles to metres at 1852 m per nm.
double lf_horizontalM(double lat1, double lon1, double lat2, double lon2)
{
    return distanceNm(lat1, lon1, lat2, lon2) * 1852.0;
}

// The last update at or before t (seen[0] is the creation's place), or none.
const Seen* lf_seenAt(const Stream& s, double t)
{
    // Needs `seen` sorted by t. upper_bound finds the first update after t, and the one before it
    // is the last at or before t. The result is null when t is earlier than the creation.
    const auto after =
        std::upper_bound(s.seen.begin(), s.seen.end(), t, [](double u, const Seen& x) { return u < x.t; });
    return after == s.seen.begin() ? nullptr : &*(after - 1);
}

// Airborne means more than onGroundBelowFt (15 ft by default) above the stream's flat ground.
bool lf_aloft(const Stream& s, const Seen& x)
{
    return x.altitudeFt - s.groundFt > s.onGroundBelowFt;
}

// The recording's last update of any AI aircraft: removals from there on are the end of the run.
double lf_lastUpdate(const std::vector<Stream>& streams)
{
    // Streams without updates are skipped; with none at all the result is 0.
    double last = 0.0;
    for (const Stream& s : streams)
        if (!s.seen.empty()) last = std::max(last, s.seen.back().t);
    return last;
}

void lf_judgeRemovals(const std::vector<Stream>& streams, const std::vector<UserPlace>& user, Verdict& v,
                      const PresenceBounds& b)
{
    // Removals within endS of the recording's last update are taken as the run ending, not judged.
    const double end = lf_lastUpdate(streams) - b.endS;
    std::size_t aloftCount = 0;
    for (const Stream& s : streams) {
        if (s.seen.empty()) continue;
        // Every fed stream takes a zero against servedOnS before its removal, if any, is examined.
        if (!s.fed.empty()) v.removedServed.take(0.0, b.servedOnS, 0.0, s.name, "no removal while served");
        // A negative removedAt means the object was never removed.
        if (s.removedAt < 0.0 || s.removedAt >= end) continue;
        // Example: removed at 100 s with a 30 s play-out delay: the screen was showing the feed's
        // moment at 70 s.
        const double shown = s.removedAt - b.playOutS;  // the moment of the feed it showed
        // Null only when the removal precedes the creation's update; such a removal is not judged.
        const Seen* x = lf_seenAt(s, s.removedAt);
        if (x == nullptr) continue;
        // Where the user aircraft was then, and how far it was from it (nm; none known: 0).
        double nm = 0.0;
        // parseUserPlaces sorts the track, which upper_bound needs. The user's place is its last
        // at or before the removal, or its first if the removal came earlier. With no track nm
        // stays 0, so every removal counts as in range.
        if (!user.empty()) {
            const auto u = std::upper_bound(user.begin(), user.end(), s.removedAt,
                                            [](double t, const UserPlace& p) { return t < p.t; });
            const UserPlace& at = u == user.begin() ? user.front() : *(u - 1);
            nm = distanceNm(at.latitude, at.longitude, x->latitude, x->longitude);
        }
        // One that leaves the user's view (its range) may go while the feed goes on.
        if (!s.fed.empty() && nm <= b.aloftWithinNm) {
            const FeedRun run = lf_runAround(s.fed, shown, b.feedGapS);
            if (run.found) {
                // The seconds the feed's flight went on past the moment shown, negative if it had
                // already ended. Example: run.last 90 s, shown 70 s: 20 s more.
                const double on = run.last - shown;
                v.removedServed.take(on, b.servedOnS, s.removedAt, s.name,
                                     vr::format("removed at {:.1f} s while the feed served its flight {:.1f} s more "
                                                "(its fixes from {:.1f} to {:.1f} s)",
                                                s.removedAt, on, run.first, run.last));
            }
        }
        // The in-air check needs the user's position, so it is skipped without a track.
        if (user.empty()) continue;
        const double height = x->altitudeFt - s.groundFt;
        // Only removals in the air, below aloftBelowFt and within aloftWithinNm of the user count.
        if (lf_aloft(s, *x) && height < b.aloftBelowFt && nm <= b.aloftWithinNm) {
            ++aloftCount;
            // The value is the running count of such removals against a bound of 0, so the figure
            // keeps the latest count.
            v.removedAloft.take(static_cast<double>(aloftCount), 0.0, s.removedAt, s.name,
                                vr::format("removed at {:.1f} s, {:.0f} ft above the ground, {:.2f} nm from the user",
                                           s.removedAt, height, nm));
        }
    }
    // A zero is recorded only when the user's track exists and no removal in the air was found.
    if (!user.empty() && aloftCount == 0) v.removedAloft.take(0.0, 0.0, 0.0, "", "no removal in the air in view");
}

// Successive streams of one callsign are compared in creation order. A pair counts when the feed's
// flight around the first one's removal still had fixes at the second one's creation, both taken
// back by the play-out delay. Example: removed 100 s, created again 110 s, playOutS 30: the run
// around 70 s must last to 80 s or later.
void lf_judgeRecreations(const std::vector<Stream>& streams, Verdict& v, const PresenceBounds& b)
{
    std::map<std::string, std::vector<const Stream*>> byCallsign;
    bool anyFeed = false;
    for (const Stream& s : streams) {
        if (s.seen.empty()) continue;
        anyFeed = anyFeed || !s.fed.empty();
        byCallsign[lf_callsign(s.name)].push_back(&s);
    }
    // Without any feed no flight can be shown to continue, so the figure is left untouched.
    if (!anyFeed) return;
    std::size_t count = 0;
    v.recreated.take(0.0, 0.0, 0.0, "", "no flight created again");
    for (auto& [callsign, list] : byCallsign) {
        // seen[0] is safe here because streams without updates were never grouped.
        std::sort(list.begin(), list.end(), [](const Stream* a, const Stream* c) { return a->seen[0].t < c->seen[0].t; });
        for (std::size_t i = 1; i < list.size(); ++i) {
            const Stream& before = *list[i - 1];
            const Stream& again = *list[i];
            // The earlier stream must have a feed and have been removed for a continuation to be
            // judged.
            if (before.fed.empty() || before.removedAt < 0.0) continue;
            const double gone = before.removedAt - b.playOutS;
            const double back = again.seen[0].t - b.playOutS;
            const FeedRun run = lf_runAround(before.fed, gone, b.feedGapS);
            if (!run.found || run.last < back) continue;  // the flight had ended: a new one
            ++count;
            // The distance reported runs from the removed stream's last update to the new
            // creation's place.
            v.recreated.take(static_cast<double>(count), 0.0, again.seen[0].t, again.name,
                             vr::format("{} removed at {:.1f} s, created again at {:.1f} s, {:.0f} m on, the feed "
                                        "serving its flight throughout",
                                        before.name, before.removedAt, again.seen[0].t,
                                        lf_horizontalM(before.seen.back().latitude, before.seen.back().longitude,
                                                       again.seen[0].latitude, again.seen[0].longitude)));
        }
    }
}

// Needs no feed. A same-callsign stream created from 0 to hereWithinS after the previous one's
// removal, and within hereM of its last update, counts. A negative `after` (created before the
// removal) is excluded.
void lf_judgeRecreatedHere(const std::vector<Stream>& streams, Verdict& v, const PresenceBounds& b)
{
    std::map<std::string, std::vector<const Stream*>> byCallsign;
    for (const Stream& s : streams)
        if (!s.seen.empty()) byCallsign[lf_callsign(s.name)].push_back(&s);
    std::size_t count = 0;
    v.recreatedHere.take(0.0, 0.0, 0.0, "", "no flight created again where it was removed");
    for (auto& [callsign, list] : byCallsign) {
        std::sort(list.begin(), list.end(), [](const Stream* a, const Stream* c) { return a->seen[0].t < c->seen[0].t; });
        for (std::size_t i = 1; i < list.size(); ++i) {
            const Stream& before = *list[i - 1];
            const Stream& again = *list[i];
            if (before.removedAt < 0.0) continue;
            const double after = again.seen[0].t - before.removedAt;
            // The last update stands for the place of removal.
            const Seen& gone = before.seen.back();
            const Seen& back = again.seen[0];
            const double m = lf_horizontalM(gone.latitude, gone.longitude, back.latitude, back.longitude);
            if (after < 0.0 || after > b.hereWithinS || m > b.hereM) continue;
            ++count;
            v.recreatedHere.take(static_cast<double>(count), 0.0, back.t, again.name,
                                 vr::format("{} removed at {:.1f} s, created again {:.1f} s later {:.0f} m from there",
                                            before.name, before.removedAt, after, m));
        }
    }
}

void lf_judgeAirProximity(const std::vector<Stream>& streams, Verdict& v, const PresenceBounds& b)
{
    // The span of all updates, so sampling covers every stream's life.
    double first = 1e300, last = -1e300;
    for (const Stream& s : streams) {
        if (s.seen.empty()) continue;
        first = std::min(first, s.seen.front().t);
        last = std::max(last, s.seen.back().t);
    }
    // Reached when no stream has an update.
    if (first > last) return;
    struct Aloft {
        const Stream* s;
        const Seen* x;
    };
    // Keys are ordered by std::minmax, so each pair is counted once however many seconds it stays
    // close.
    std::map<std::pair<const Stream*, const Stream*>, bool> met;
    std::vector<Aloft> aloft;
    double closest = 1e300, closestAt = 0.0;
    std::string name, detail;
    // One nautical mile is one minute of latitude. Example: proxM 926 gives 926 / 1852 / 60 ≈
    // 0.0083 degrees. With the list sorted by latitude, the inner loop stops at the first aircraft
    // farther north than that.
    const double window = b.proxM / 1852.0 / 60.0;  // degrees of latitude
    // Once a second, every aircraft in the air where its last update put it.
    for (double t = std::ceil(first); t <= last; t += 1.0) {
        aloft.clear();
        for (const Stream& s : streams) {
            // Streams not yet created, or removed at or before t, are left out.
            if (s.seen.empty() || s.seen.front().t > t || (s.removedAt >= 0.0 && s.removedAt <= t)) continue;
            const Seen* x = lf_seenAt(s, t);
            if (x != nullptr && lf_aloft(s, *x)) aloft.push_back({&s, x});
        }
        std::sort(aloft.begin(), aloft.end(), [](const Aloft& a, const Aloft& c) { return a.x->latitude < c.x->latitude; });
        for (std::size_t i = 0; i < aloft.size(); ++i) {
            for (std::size_t k = i + 1; k < aloft.size() && aloft[k].x->latitude - aloft[i].x->latitude <= window; ++k) {
                const Seen& p = *aloft[i].x;
                const Seen& q = *aloft[k].x;
                const double m = lf_horizontalM(p.latitude, p.longitude, q.latitude, q.longitude);
                const double ft = std::abs(p.altitudeFt - q.altitudeFt);
                // A pair must be inside both the horizontal and the vertical bound.
                if (m >= b.proxM || ft >= b.proxFt) continue;
                met[std::minmax(aloft[i].s, aloft[k].s)] = true;
                // Only the nearest horizontal approach, with its time and names, is kept for the
                // report.
                if (m >= closest) continue;
                closest = m;
                closestAt = t;
                name = aloft[i].s->name;
                detail = vr::format("and {}: {:.0f} m apart, {:.0f} ft above or below, at {:.0f} ft (the closest)",
                                    aloft[k].s->name, m, ft, p.altitudeFt);
            }
        }
    }
    if (met.empty()) {
        v.airProx.take(0.0, 0.0, 0.0, "", "no two aircraft in the air this near");
    } else {
        // The value is the number of distinct pairs that came this near.
        v.airProx.take(static_cast<double>(met.size()), 0.0, closestAt, name, detail);
    }
}

}  // namespace

// Only rows starting "#user," are read; other lines are skipped but still numbered for the error
// message. Rows are appended to `places`, so rows already appended stay there after a failure.
bool parseUserPlaces(const std::string& text, std::vector<UserPlace>& places, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("#user,", 0) != 0) continue;
        // The CR is removed before splitting, so a CRLF file's last cell still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<double> f;
        std::stringstream cells(line.substr(6));
        for (std::string c; std::getline(cells, c, ',');) {
            char* endp = nullptr;
            const double d = std::strtod(c.c_str(), &endp);
            // This rejects an empty or non-numeric cell, trailing characters and infinities or
            // NaN.
            if (endp == c.c_str() || *endp != '\0' || !std::isfinite(d)) {
                if (error) *error = vr::format("line {}: a #user row is #user,t,lat,lon,alt_ft", number);
                return false;
            }
            f.push_back(d);
        }
        if (f.size() != 4) {
            if (error) *error = vr::format("line {}: a #user row is #user,t,lat,lon,alt_ft", number);
            return false;
        }
        places.push_back({f[0], f[1], f[2], f[3]});
    }
    // Sorting by time here is what lf_judgeRemovals' upper_bound over the track depends on.
    std::sort(places.begin(), places.end(), [](const UserPlace& a, const UserPlace& c) { return a.t < c.t; });
    return true;
}

std::string userPlacesCsv(const std::vector<UserPlace>& places)
{
    std::string out;
    for (const UserPlace& p : places)
        out += vr::format("#user,{:.3f},{:.7f},{:.7f},{:.1f}\n", p.t, p.latitude, p.longitude, p.altitudeFt);
    return out;
}

void judgePresence(const std::vector<Stream>& streams, const std::vector<UserPlace>& user, Verdict& v,
                   const PresenceBounds& b)
{
    // The four checks each write only their own figures into v, so their order does not matter.
    lf_judgeRemovals(streams, user, v, b);
    lf_judgeRecreations(streams, v, b);
    lf_judgeRecreatedHere(streams, v, b);
    lf_judgeAirProximity(streams, v, b);
}

}  // namespace motionjudge
