// The speeds against the speeds served where the aircraft is: surges on the
// ground, stops firmer than served, the rotation speed, slowing aloft without fixes.

#include "served_speeds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/fmt.h"

namespace motionjudge {

namespace {

constexpr double lf_metresPerNm = 1852.0;
constexpr double lf_metresPerSecondPerKt = lf_metresPerNm / 3600.0;
constexpr std::size_t lf_none = static_cast<std::size_t>(-1);
constexpr double lf_matchBackS = 90.0;  // the feed's places served this long before ...
constexpr double lf_matchAheadS = 10.0;  // ... up to this long before are looked at
constexpr double lf_rollingKt = 40.0;    // a roll this fast that leaves the ground lifts off
constexpr double lf_stoppingKt = 25.0;
constexpr double lf_rollHeightS = 3.0;   // the height rolled at: the lowest over this long before a lift-off
constexpr double lf_wheelsOffFt = 1.0;   // the wheels are off once this far above it   // braking to below this: the end of a stop, or a turn-off

bool lf_onGround(const Stream& s, const Seen& x) { return x.altitudeFt - s.groundFt <= s.onGroundBelowFt; }

double lf_metres(double lat1, double lon1, double lat2, double lon2)
{
    return distanceNm(lat1, lon1, lat2, lon2) * lf_metresPerNm;
}

// The first update at least `span` after update i, or lf_none.
std::size_t lf_after(const std::vector<Seen>& x, std::size_t i, double span)
{
    std::size_t j = i + 1;
    while (j < x.size() && x[j].t < x[i].t + span) ++j;
    return j < x.size() ? j : lf_none;
}

// Rolling tail first from a to c (a push-back), with its nose at headingDeg.
bool lf_tailFirst(const Seen& a, const Seen& c, double headingDeg)
{
    if (lf_metres(a.latitude, a.longitude, c.latitude, c.longitude) < 0.5) return false;
    const double off = std::fmod(std::abs(headingDeg - bearingDeg(a.latitude, a.longitude, c.latitude, c.longitude)), 360.0);
    return std::min(off, 360.0 - off) > 90.0;
}

// The feed's row where the aircraft is at update x (see served_speeds.h), or lf_none.
std::size_t lf_whereServed(const Stream& s, const Seen& x, const Bounds& b)
{
    const auto& fed = s.fed;
    const double due = x.t - b.playOutS;
    auto f = std::lower_bound(fed.begin(), fed.end(), x.t - lf_matchBackS,
                              [](const Fed& a, double t) { return a.t < t; });
    std::size_t best = lf_none;
    for (; f != fed.end() && f->t <= x.t - lf_matchAheadS; ++f) {
        const double near = b.wrongEndMatchM + 0.5 * f->groundSpeedKt * lf_metresPerSecondPerKt;
        if (lf_metres(x.latitude, x.longitude, f->latitude, f->longitude) > near) continue;
        if (best == lf_none || std::abs(f->t - due) < std::abs(fed[best].t - due))
            best = static_cast<std::size_t>(f - fed.begin());
    }
    return best;
}

// The fastest speed served, and the firmest braking on the ground (kt/s), within `aroundS` of fed[k].
struct ServedThere {
    double fastestKt = 0.0;
    double firmestKtps = 0.0;
};

ServedThere lf_servedAround(const std::vector<Fed>& fed, std::size_t k, double aroundS)
{
    ServedThere out;
    const double t = fed[k].t;
    std::size_t from = k;
    while (from > 0 && fed[from - 1].t >= t - aroundS) --from;
    for (std::size_t i = from; i < fed.size() && fed[i].t <= t + aroundS; ++i) {
        out.fastestKt = std::max(out.fastestKt, fed[i].groundSpeedKt);
        if (i == from || fed[i].airborne || fed[i - 1].airborne || fed[i].t <= fed[i - 1].t) continue;
        out.firmestKtps =
            std::max(out.firmestKtps, (fed[i - 1].groundSpeedKt - fed[i].groundSpeedKt) / (fed[i].t - fed[i - 1].t));
    }
    return out;
}

// A window's speed out of its allowance by no more than a stall near it could make it.
bool lf_stallExplains(const Stream& s, const Bounds& b, double t0, double t1, double over, double of)
{
    return over > 0.0 && over <= stallSpeedShare(s, t0, t1, b) * std::abs(of);
}

void lf_judgeGround(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const std::size_t j = lf_after(x, i, b.windowS);
        if (j == lf_none) break;
        if (!lf_onGround(s, x[i]) || !lf_onGround(s, x[j])) continue;
        const std::size_t at = lf_whereServed(s, x[(i + j) / 2], b);
        if (at == lf_none) continue;
        const ServedThere served = lf_servedAround(s.fed, at, b.servedAroundS);
        const double kt = fittedSpeedKt(s, i, j);
        const double over = kt - (served.fastestKt * (1.0 + b.surgeShare) + b.surgePlusKt);
        // A push-back is pushSpeed's. Its last half metre, too short to tell the
        // way it goes by, is told from where the aircraft was half a metre before
        // (up to a window earlier): the end of a push-back is no surge.
        std::size_t from = i;
        while (from > 0 && x[i].t - x[from - 1].t <= b.windowS &&
               lf_metres(x[from].latitude, x[from].longitude, x[j].latitude, x[j].longitude) < 0.5)
            --from;
        if (lf_tailFirst(x[from], x[j], x[(i + j) / 2].headingDeg)) continue;
        takeUnlessStalled(v, v.surge, lf_stallExplains(s, b, x[i].t, x[j].t, over, kt), over, 0.0, x[i].t, s.name,
                             vr::format("{:.1f} kt over {:.1f} s where {:.1f} kt at most was served", kt,
                                        x[j].t - x[i].t, served.fastestKt));
        const std::size_t k = lf_after(x, j, b.windowS);
        if (k == lf_none || !lf_onGround(s, x[k])) continue;
        const double next = fittedSpeedKt(s, j, k);
        if (next >= kt || next >= lf_stoppingKt) continue;
        const double gap = (x[k].t - x[i].t) / 2.0;
        const double braking = (kt - next) / gap;
        const double allowed = std::max(b.stopShare * served.firmestKtps + b.stopPlusKtps, b.stopLeastKtps);
        // As the accel figure: a difference of two fits, which a stall near
        // either moves by as much as it moves a speed over that window; a
        // braking beyond the bound by more than that is the program's.
        const double moved =
            stallSpeedShare(s, x[i].t, x[j].t, b) * kt + stallSpeedShare(s, x[j].t, x[k].t, b) * next;
        takeUnlessStalled(v, v.firmStop, (braking - allowed) * gap <= moved, braking - allowed, 0.0, x[i].t,
                             s.name,
                             vr::format("{:.1f} -> {:.1f} kt in {:.2f} s ({:.1f} kt/s) where the feed braked at "
                                        "{:.1f} kt/s at most",
                                        kt, next, gap, braking, served.firmestKtps));
    }
}

// The feed's lift-off nearest the place p (the first fix aloft after one on the ground), or lf_none.
std::size_t lf_servedLiftOff(const std::vector<Fed>& fed, const Seen& p)
{
    std::size_t best = lf_none;
    double bestM = 0.0;
    for (std::size_t r = 1; r < fed.size(); ++r) {
        if (fed[r - 1].airborne || !fed[r].airborne) continue;
        const double m = lf_metres(p.latitude, p.longitude, fed[r].latitude, fed[r].longitude);
        if (best == lf_none || m < bestM) {
            best = r;
            bestM = m;
        }
    }
    return best;
}

// The speed served at the feed's lift-off between fixes r - 1 (on the ground)
// and r (aloft): where the roll's gain (the two fixes before r) and the climb's
// (r and the one after) meet, the speed rising as the roll's up to there. The
// mean of the two fixes where the feed does not give both gains, or the roll
// gains no faster than the climb (a ground flag switched late).
double lf_servedLiftOffKt(const std::vector<Fed>& fed, std::size_t r)
{
    const Fed& g = fed[r - 1];
    const Fed& a = fed[r];
    const double mean = (g.groundSpeedKt + a.groundSpeedKt) / 2.0;
    constexpr double leastGapS = 0.5;
    if (r < 2 || r + 1 >= fed.size() || fed[r - 2].airborne || !fed[r + 1].airborne) return mean;
    const double rollS = g.t - fed[r - 2].t, legS = a.t - g.t, climbS = fed[r + 1].t - a.t;
    if (rollS < leastGapS || legS < leastGapS || climbS < leastGapS) return mean;
    const double roll = (g.groundSpeedKt - fed[r - 2].groundSpeedKt) / rollS;
    const double climb = (fed[r + 1].groundSpeedKt - a.groundSpeedKt) / climbS;
    if (roll <= climb) return mean;
    const double s = std::clamp((a.groundSpeedKt - g.groundSpeedKt - climb * legS) / (roll - climb), 0.0, legS);
    return g.groundSpeedKt + roll * s;
}

void lf_judgeRotation(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    for (std::size_t k = 2; k < x.size(); ++k) {
        if (!lf_onGround(s, x[k - 1]) || lf_onGround(s, x[k])) continue;
        // Above the ground's band it has climbed a while; the wheels left the
        // ground where it first rose over the height it rolled at (the lowest
        // of the seconds before), and the speed then is the lift-off's.
        double rollFt = x[k - 1].altitudeFt;
        for (std::size_t n = k - 1; n > 0 && x[n].t >= x[k].t - lf_rollHeightS && lf_onGround(s, x[n]); --n)
            rollFt = std::min(rollFt, x[n].altitudeFt);
        std::size_t e = k;
        while (e > 1 && x[e - 1].altitudeFt > rollFt + lf_wheelsOffFt) --e;
        std::size_t i = e - 1;
        while (i > 1 && x[i - 1].t >= x[e].t - b.windowS && lf_onGround(s, x[i - 1])) --i;
        if (x[e].t - x[i].t < 0.5 * b.windowS) continue;
        const double kt = fittedEndSpeedKt(s, i, e);
        if (kt < lf_rollingKt) continue;
        const std::size_t r = lf_servedLiftOff(s.fed, x[e]);
        if (r == lf_none) continue;
        const double served = lf_servedLiftOffKt(s.fed, r);
        const double off = std::abs(kt - served);
        const double m = lf_metres(x[e].latitude, x[e].longitude, s.fed[r].latitude, s.fed[r].longitude);
        takeUnlessStalled(v, v.rotation, lf_stallExplains(s, b, x[i].t, x[e].t, off - b.rotationKt, kt), off,
                             b.rotationKt, x[e].t, s.name,
                             vr::format("lifted off at {:.1f} kt where the feed lifted it off at {:.1f} kt, {:.0f} m "
                                        "from there",
                                        kt, served, m));
    }
}

void lf_judgeSlowAloft(const Stream& s, const Bounds& b, Verdict& v)
{
    const auto& x = s.seen;
    const auto& fed = s.fed;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const std::size_t j = lf_after(x, i, b.windowS);
        if (j == lf_none) break;
        if (lf_onGround(s, x[i]) || lf_onGround(s, x[j])) continue;
        const double due = x[i].t - b.playOutS;
        const auto after = std::upper_bound(fed.begin(), fed.end(), due, [](double t, const Fed& f) { return t < f.t; });
        if (after == fed.begin()) continue;
        const Fed& last = *(after - 1);
        if (due - last.t < b.lostAfterS || !last.airborne) continue;
        const double kt = lf_metres(x[i].latitude, x[i].longitude, x[j].latitude, x[j].longitude) /
                          lf_metresPerSecondPerKt / (x[j].t - x[i].t);
        const double under = last.groundSpeedKt * (1.0 - b.slowAloftShare) - b.slowAloftPlusKt - kt;
        takeUnlessStalled(v, v.slowAloft, lf_stallExplains(s, b, x[i].t, x[j].t, under, kt), under, 0.0,
                             x[i].t, s.name,
                             vr::format("{:.1f} kt {:.0f} s past its last fix, served at {:.1f} kt", kt,
                                        due - last.t, last.groundSpeedKt));
    }
}

}  // namespace

void judgeServedSpeeds(const Stream& s, const Bounds& b, Verdict& v)
{
    if (s.fed.empty() || s.seen.size() < 3) return;
    lf_judgeGround(s, b, v);
    lf_judgeRotation(s, b, v);
    lf_judgeSlowAloft(s, b, v);
}

}  // namespace motionjudge
