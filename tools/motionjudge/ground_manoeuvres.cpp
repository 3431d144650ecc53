// The slow manoeuvres on the ground: pivots, push-backs faster than served, the wrong end first.

#include "ground_manoeuvres.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fmt.h"

namespace motionjudge {

namespace {

constexpr double lf_metresPerNm = 1852.0;
constexpr double lf_ktPerMetrePerSecond = 3600.0 / lf_metresPerNm;
constexpr std::size_t lf_none = static_cast<std::size_t>(-1);

double lf_wrap180(double d)
{
    d = std::fmod(d + 180.0, 360.0);
    if (d < 0.0) d += 360.0;
    return d - 180.0;
}

double lf_metres(const Seen& a, const Seen& c)
{
    return distanceNm(a.latitude, a.longitude, c.latitude, c.longitude) * lf_metresPerNm;
}

bool lf_onGround(const Stream& s, const Seen& x) { return x.altitudeFt - s.groundFt <= s.onGroundBelowFt; }

// The update that ends the window of `span` seconds from update i (the first
// at or after its end), or lf_none.
std::size_t lf_windowEnd(const std::vector<Seen>& x, std::size_t i, double span)
{
    std::size_t j = i + 1;
    while (j < x.size() && x[j].t < x[i].t + span) ++j;
    return j < x.size() ? j : lf_none;
}

// A window of one second on the ground, rolling: from update i to update j,
// its true speed and the way it went.
struct RollWindow {
    std::size_t i = 0, j = 0;
    double kt = 0.0;
    double trackDeg = 0.0;
};

// Each window of b.windowS from an update on (the creation's place aside) on
// the ground at both ends, faster than `aboveKt`.
template <class Each>
void lf_eachRollWindow(const Stream& s, const Bounds& b, double aboveKt, Each each)
{
    const auto& x = s.seen;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const std::size_t j = lf_windowEnd(x, i, b.windowS);
        if (j == lf_none) break;
        if (!lf_onGround(s, x[i]) || !lf_onGround(s, x[j])) continue;
        const double kt = lf_metres(x[i], x[j]) / (x[j].t - x[i].t) * lf_ktPerMetrePerSecond;
        if (kt <= aboveKt) continue;
        each(RollWindow{i, j, kt, bearingDeg(x[i].latitude, x[i].longitude, x[j].latitude, x[j].longitude)});
    }
}

// A rate measured from update i to update j on the receiver's clock: a stall
// of the machine near it (measured where it happened, Stream::stalls) holds up
// its ends and the motion comes in a burst after it, so the rate may be off by
// the share that stall explains. A measure beyond its bound that the share
// explains is excused (counted); any other is charged, a delay of the
// program's own among them (no stall measured near it).
void lf_take(Verdict& v, Figure& f, const Stream& s, const Bounds& b, std::size_t i, std::size_t j, double value,
             double limit, double rate, double rateLimit, const std::string& detail)
{
    const double t0 = s.seen[i].t, t1 = s.seen[j].t;
    if (value > limit && stalledBetween(s, t0, t1, b) && rate <= rateLimit * (1.0 + stallSpeedShare(s, t0, t1, b))) {
        v.excuse(f.property);
        return;
    }
    f.take(value, limit, t0, s.name, detail);
}

void lf_judgePivot(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    if (x.size() < 3) return;
    // The heading turned from the first update on (the creation's place aside),
    // each change taken the shorter way round: a window's turn is a difference.
    std::vector<double> turned(x.size(), 0.0);
    for (std::size_t k = 2; k < x.size(); ++k) turned[k] = turned[k - 1] + lf_wrap180(x[k].headingDeg - x[k - 1].headingDeg);
    for (std::size_t i = 1, j = 1; i < x.size(); ++i) {
        j = std::max(j, i + 1);
        while (j < x.size() && x[j].t < x[i].t + b.pivotWindowS) ++j;
        if (j >= x.size()) break;
        if (!lf_onGround(s, x[i]) || !lf_onGround(s, x[j])) continue;
        const double dt = x[j].t - x[i].t;
        const double kt = lf_metres(x[i], x[j]) / dt * lf_ktPerMetrePerSecond;
        if (kt >= b.pivotBelowKt) continue;
        const double turn = turned[j] - turned[i];
        const double rate = std::abs(turn) / dt;
        lf_take(v, v.pivot, s, b, i, j, rate, b.pivotDegPerS, rate, b.pivotDegPerS,
                vr::format("{:.0f} deg in {:.1f} s at {:.1f} kt", turn, dt, kt));
    }
}

void lf_judgePushSpeed(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    if (s.fed.empty()) return;
    lf_eachRollWindow(s, b, 0.5, [&](const RollWindow& w) {
        const std::size_t i = w.i, j = w.j;
        if (std::abs(lf_wrap180(x[(i + j) / 2].headingDeg - w.trackDeg)) <= 150.0) return;  // not tail first
        // What the service served on the ground while it was there (the play-out delay before).
        const double from = x[i].t - b.pushServedFromS, to = x[i].t - b.pushServedToS;
        auto f = std::lower_bound(s.fed.begin(), s.fed.end(), from, [](const Fed& a, double t) { return a.t < t; });
        double served = -1.0;
        for (; f != s.fed.end() && f->t <= to; ++f)
            if (!f->airborne) served = std::max(served, f->groundSpeedKt);
        if (served <= 0.0) return;  // nothing served moving there: nothing to judge against
        const double allowed = b.pushShare * served + b.pushPlusKt;
        lf_take(v, v.pushSpeed, s, b, i, j, w.kt - allowed, 0.0, w.kt, allowed,
                vr::format("pushed at {:.1f} kt, served {:.1f} kt (at most {:.1f})", w.kt, served, allowed));
    });
}

// Which end goes first: +1 the nose (within 45 degrees of the way it goes), -1
// the tail (within 45 degrees of the other way), 0 neither (a slide, a turn).
int lf_endFirst(double headingDeg, double trackDeg)
{
    const double off = std::abs(lf_wrap180(headingDeg - trackDeg));
    return off <= 45.0 ? 1 : off >= 135.0 ? -1 : 0;
}

// The end the feed moved it with where it was at fed[k]: the way from the row
// before to the row after (1 m at least) against the heading served there.
int lf_servedEnd(const std::vector<Fed>& fed, std::size_t k)
{
    if (k == 0 || k + 1 >= fed.size() || std::isnan(fed[k].headingDeg)) return 0;
    const Fed &a = fed[k - 1], &c = fed[k + 1];
    if (a.airborne || c.airborne || fed[k].airborne) return 0;
    if (distanceNm(a.latitude, a.longitude, c.latitude, c.longitude) * lf_metresPerNm < 1.0) return 0;
    return lf_endFirst(fed[k].headingDeg, bearingDeg(a.latitude, a.longitude, c.latitude, c.longitude));
}

// Each push the feed served against when the stream's push ended. A served
// push: two fixes or more on the ground moving it (tail first where the feed
// tells the heading), a gap of more than 10 s between two ending it. Its end
// is the fix after its last moving one (there the feed had it standing),
// shown the play-out delay later.
void lf_judgePushEnd(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    const auto& fed = s.fed;
    if (fed.size() < 3 || x.size() < 2) return;
    // The stream's tail-first seconds on the ground: (start, end) of each window.
    std::vector<std::pair<double, double>> pushed;
    lf_eachRollWindow(s, b, 0.5, [&](const RollWindow& w) {
        if (lf_endFirst(x[(w.i + w.j) / 2].headingDeg, w.trackDeg) == -1) pushed.push_back({x[w.i].t, x[w.j].t});
    });
    if (pushed.empty()) return;
    const auto pushing = [&](std::size_t k) {
        const Fed& f = fed[k];
        if (f.airborne || f.groundSpeedKt <= 0.5) return false;
        return std::isnan(f.headingDeg) || lf_servedEnd(fed, k) == -1;  // tail first where the heading is told
    };
    for (std::size_t k = 0; k < fed.size();) {
        if (!pushing(k)) {
            ++k;
            continue;
        }
        std::size_t last = k;
        while (last + 1 < fed.size() && pushing(last + 1) && fed[last + 1].t - fed[last].t <= 10.0) ++last;
        // It stood by the fix after its last moving one (within 10 s).
        const std::size_t stop = last + 1 < fed.size() && fed[last + 1].t - fed[last].t <= 10.0 ? last + 1 : last;
        const double from = fed[k].t + b.playOutS, to = fed[stop].t + b.playOutS;
        const double kt = fed[last].groundSpeedKt;
        const bool one = last == k;
        k = last + 1;
        if (one) continue;  // a single fix is no push to time
        const double allowed = b.pushEndShare * (to - from) + b.pushEndPlusS;
        // The stream's push of it: tail first from a minute before it is due
        // to its end and the bound, two minutes besides.
        double seenFrom = -1.0, seenTo = -1.0;
        for (const auto& [t0, t1] : pushed) {
            if (t0 < from - 60.0 || t0 > to + allowed + 120.0) continue;
            if (seenFrom < 0.0) seenFrom = t0;
            seenTo = t1;
        }
        if (seenFrom < 0.0) continue;                       // not shown pushed
        if (x.back().t < std::max(seenTo, to + allowed)) continue;  // the recording ended before it could tell
        const double late = seenTo - to;
        // A stall of the machine meanwhile holds the push up by as long.
        double stalled = 0.0;
        if (s.stalls)
            for (const Stall& st : *s.stalls)
                stalled += std::max(0.0, std::min(st.to, seenTo) - std::max(st.from, seenFrom));
        const std::string detail = vr::format(
            "pushed {:.1f}-{:.1f} s where the feed pushed it {:.1f}-{:.1f} s ({:.0f} s at {:.1f} kt): ends {:+.1f} s "
            "(at most {:.1f})",
            seenFrom, seenTo, from, to, to - from, kt, late, allowed);
        if (late > allowed && stalled > 0.0 && late <= allowed + 3.0 * stalled + b.frameS) {
            v.excuse(v.pushEnd.property);
            continue;
        }
        v.pushEnd.take(late - allowed, 0.0, seenTo, s.name, detail);
    }
}

// Rolling on the ground with the other end first than the feed moved it with
// where it is: the seconds of such windows, one stream's. A U-turn to drive
// nose first after fixes that still push it tail first shows here.
void lf_judgeWrongEnd(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    const auto& fed = s.fed;
    if (fed.size() < 3) return;
    if (std::none_of(fed.begin(), fed.end(), [](const Fed& f) { return !std::isnan(f.headingDeg); })) return;
    double wrong = 0.0, judged = 0.0, firstAt = -1.0;
    std::string detail;
    lf_eachRollWindow(s, b, 1.0, [&](const RollWindow& w) {
        const std::size_t i = w.i;
        const int shown = lf_endFirst(x[(i + w.j) / 2].headingDeg, w.trackDeg);
        if (shown == 0) return;
        // The feed where it is, served 20 to 45 s before: of its places near,
        // the one served nearest the play-out delay before (a path driven back
        // along passes each place twice).
        const double from = x[i].t - b.pushServedFromS, to = x[i].t - b.pushServedToS;
        const double due = x[i].t - b.playOutS;
        auto f = std::lower_bound(fed.begin(), fed.end(), from, [](const Fed& a, double t) { return a.t < t; });
        std::size_t best = lf_none;
        for (; f != fed.end() && f->t <= to; ++f) {
            const double m = distanceNm(x[i].latitude, x[i].longitude, f->latitude, f->longitude) * lf_metresPerNm;
            if (m > b.wrongEndMatchM) continue;
            if (best == lf_none || std::abs(f->t - due) < std::abs(fed[best].t - due))
                best = static_cast<std::size_t>(f - fed.begin());
        }
        if (best == lf_none) return;
        const int served = lf_servedEnd(fed, best);
        if (served == 0) return;
        const double dt = x[i + 1].t - x[i].t;
        judged += dt;
        if (served == shown) return;
        wrong += dt;
        if (firstAt < 0.0) {
            firstAt = x[i].t;
            detail = vr::format("{} first at {:.1f} kt where the feed moved it {} first",
                                shown > 0 ? "nose" : "tail", w.kt, served > 0 ? "nose" : "tail");
        }
    });
    if (judged <= 0.0) return;
    v.wrongEnd.take(wrong, b.wrongEndS, std::max(firstAt, 0.0), s.name,
                    vr::format("{:.1f} s of {:.1f} s judged{}{}", wrong, judged, detail.empty() ? "" : ", ", detail));
}

}  // namespace

void judgeGroundManoeuvres(const Stream& s, const Bounds& b, Verdict& v)
{
    lf_judgePivot(s, b, v);
    lf_judgePushSpeed(s, b, v);
    lf_judgePushEnd(s, b, v);
    lf_judgeWrongEnd(s, b, v);
}

}  // namespace motionjudge
