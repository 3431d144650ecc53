// The motion judge finds each fault a pilot would see, and only that: one base
// motion that passes every property, and rows that each spoil one of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "motion_judge.h"

namespace {

using motionjudge::Seen;
using motionjudge::Served;
using motionjudge::Stream;
using motionjudge::Verdict;

constexpr double lf_rad = 3.14159265358979323846 / 180.0;

// What the motion does at time t (seconds): the true speed along the course,
// where the nose points, what the simulator is told, the altitude.
struct Motion {
    double seconds = 60.0;
    double step = 0.01;  // one update a tick
    std::function<double(double)> speedKt = [](double) { return 15.0; };
    std::function<double(double)> courseDeg = [](double) { return 90.0; };
    std::function<double(double)> headingDeg;  // none: the course
    std::function<double(double)> shownKt;     // none: the true speed
    std::function<double(double)> altitudeFt = [](double) { return 0.0; };
    std::function<double(double)> toldFtps;    // none: the altitude's rate
};

Stream lf_fly(const Motion& m)
{
    Stream s;
    s.name = "100";
    double lat = 52.3, lon = 4.76;
    const auto n = static_cast<int>(std::lround(m.seconds / m.step));
    for (int k = 0; k <= n; ++k) {
        const double t = k * m.step;
        const double v = m.speedKt(t);
        const double alt = m.altitudeFt(t);
        const double rate = (m.altitudeFt(t + m.step) - alt) / m.step;
        s.seen.push_back({t, lat, lon, alt, m.headingDeg ? m.headingDeg(t) : m.courseDeg(t),
                          m.shownKt ? m.shownKt(t) : v, m.toldFtps ? m.toldFtps(t) : rate});
        const double nm = v * m.step / 3600.0, c = m.courseDeg(t) * lf_rad;
        lat += nm / 60.04 * std::cos(c);
        lon += nm / 60.04 * std::sin(c) / std::cos(lat * lf_rad);
    }
    return s;
}

// No update for the first `ticks` after the creation: it stands where it was
// made, then goes on from there as it would have from the start.
void lf_hang(Stream& s, std::size_t ticks)
{
    const Seen& from = s.seen[ticks];
    const double dLat = from.latitude - s.seen[0].latitude, dLon = from.longitude - s.seen[0].longitude;
    s.seen.erase(s.seen.begin() + 1, s.seen.begin() + static_cast<std::ptrdiff_t>(ticks));
    for (std::size_t k = 1; k < s.seen.size(); ++k) {
        s.seen[k].latitude -= dLat;
        s.seen[k].longitude -= dLon;
    }
}

// One update a frame of the simulator's (30 a second), for 200 s.
void lf_frames(Motion& m)
{
    m.step = 1.0 / 30.0;
    m.seconds = 200.0;
}

// What the simulator receives of a stream flown one update a tick: a frame
// every 1/30 s (give or take 0.4 ms), each with the ticks owed by then, so
// mostly 3, 3, 4 ticks of motion a frame.
Stream lf_quantized(const Stream& ticks)
{
    std::mt19937 jitter(7);
    std::uniform_real_distribution<double> off(-0.0004, 0.0004);
    Stream s = ticks;
    s.seen.assign(1, ticks.seen.front());
    for (int k = 1;; ++k) {
        const double t = k / 30.0 + off(jitter);
        const auto tick = static_cast<std::size_t>(std::floor(t / 0.01));
        if (tick >= ticks.seen.size()) break;
        Seen x = ticks.seen[tick];
        x.t = t;
        s.seen.push_back(x);
    }
    return s;
}

void lf_skipFrames(Stream& s, std::size_t every)
{
    for (std::size_t k = s.seen.size() - every; k > 0; k -= std::min(k, every)) s.seen.erase(s.seen.begin() + k);
}

// The frames the simulator sent, known: one just before each update came (the
// creation's place aside); every `every`-th of them, and its update, `lateS` late.
void lf_framesSent(Stream& s, std::size_t every, double lateS)
{
    auto frames = std::make_shared<std::vector<double>>();
    for (std::size_t k = 1; k < s.seen.size(); ++k) {
        if (every > 0 && k % every == 0) s.seen[k].t += lateS;
        frames->push_back(s.seen[k].t - 0.001);
    }
    s.frameTimes = frames;
}

// The feed of the motion: where it was, every 2 s, `lagS` before the simulator
// shows it there, `aboveFt` higher.
void lf_feed(Stream& s, double lagS, double aboveFt)
{
    for (std::size_t k = 0; k < s.seen.size(); k += 200) {
        const Seen& x = s.seen[k];
        s.fed.push_back({x.t - lagS, x.latitude, x.longitude, x.altitudeFt + aboveFt, x.speedKt, true});
    }
}

// Pushed back (tail first, told as a negative speed) at `kt`.
std::function<void(Motion&)> lf_pushedAt(double kt)
{
    return [kt](Motion& m) {
        m.speedKt = [kt](double) { return kt; };
        m.shownKt = [kt](double) { return -kt; };
        m.headingDeg = [](double) { return 270.0; };
    };
}

// The feed served it on the ground at `kt`, every 2 s, 30 s before the simulator shows it there.
std::function<void(Stream&)> lf_servedPush(double kt)
{
    return [kt](Stream& s) {
        for (std::size_t k = 0; k < s.seen.size(); k += 200) {
            const Seen& x = s.seen[k];
            s.fed.push_back({x.t - 30.0, x.latitude, x.longitude, 0.0, kt, false});
        }
    };
}

// The feed served it on the ground at `kt` with its nose at `headingDeg`, every 2 s, 30 s before the
// simulator shows it there.
std::function<void(Stream&)> lf_servedHeading(double kt, double headingDeg)
{
    return [kt, headingDeg](Stream& s) {
        for (std::size_t k = 0; k < s.seen.size(); k += 200) {
            const Seen& x = s.seen[k];
            s.fed.push_back({x.t - 30.0, x.latitude, x.longitude, 0.0, kt, false, headingDeg});
        }
    };
}

// A push-back served at 3 kt for the feed's first 38 s (fixes every 2 s, then
// standing), 40 m pushed, shown 30 s later. The motion pushes it tail first
// from 30 s at `kt` until it has gone as far (`creepKt` for the last
// `creepM` of it), gaining and losing speed at 1.5 kt/s, over 120 s.
std::function<void(Motion&)> lf_pushShown(double kt, double creepKt = 0.0, double creepM = 0.0)
{
    return [=](Motion& m) {
        m.seconds = 120.0;
        // Walked ahead once: the speed at each 10 ms along the way.
        auto speeds = std::make_shared<std::vector<double>>();
        const double wayM = 3.0 * 38.0 * 1852.0 / 3600.0;
        double gone = 0.0, v = 0.0;
        for (double t = 0.0; t <= m.seconds + 0.02; t += 0.01) {
            const double left = wayM - gone;
            double want = t < 30.0 || left <= 0.0 ? 0.0 : left <= creepM ? creepKt : kt;
            // Braking in time for the end of the way (1.5 kt/s).
            want = std::min(want, std::sqrt(2.0 * 1.5 * 1852.0 / 3600.0 * std::max(left, 0.0)) * 3600.0 / 1852.0);
            v = std::clamp(want, v - 0.015, v + 0.015);
            speeds->push_back(v);
            gone += v * 0.01 * 1852.0 / 3600.0;
        }
        m.speedKt = [speeds](double t) { return (*speeds)[std::min(speeds->size() - 1, std::size_t(t / 0.01 + 0.5))]; };
        m.shownKt = [s = m.speedKt](double t) { return -s(t); };
        m.headingDeg = [](double) { return 270.0; };
    };
}

// The feed of lf_pushShown: 3 kt for its first 38 s, then standing, a fix every 2 s.
void lf_servedPushFor38s(Stream& s)
{
    for (double t = 0.0; t <= 80.0; t += 2.0) {
        const Seen& x = s.seen[std::min(s.seen.size() - 1, std::size_t((t + 30.0) / 0.01))];
        s.fed.push_back({t, x.latitude, x.longitude, 0.0, t < 38.0 ? 3.0 : 0.0, false});
    }
}

// Rolling at 3 kt along 90 degrees, the nose at `headingDeg` (270: tail first).
std::function<void(Motion&)> lf_rollingAt3Kt(double headingDeg)
{
    return [headingDeg](Motion& m) {
        m.speedKt = [](double) { return 3.0; };
        m.shownKt = [headingDeg](double) { return headingDeg == 270.0 ? -3.0 : 3.0; };
        m.headingDeg = [headingDeg](double) { return headingDeg; };
    };
}

TEST(MotionJudge, EachRowSpoilsOneProperty)
{
    struct Row {
        const char* name;
        std::function<void(Motion&)> motion;  // the difference from the base motion
        std::function<void(Stream&)> stream;  // or from the stream flown
        const char* failed;  // the failing properties; "" for none
    };
    const auto air = [](Motion& m) {
        m.speedKt = [](double) { return 140.0; };
        m.altitudeFt = [](double t) { return 2000.0 - 700.0 / 60.0 * t; };
    };
    const std::vector<Row> rows = {
        {"a steady taxi passes", nullptr, nullptr, ""},
        {"a taxi round a corner, the nose turning with it",
         [](Motion& m) { m.courseDeg = [](double t) { return 90.0 + std::clamp(t - 20.0, 0.0, 9.0) * 10.0; }; },
         nullptr, ""},
        {"the nose 80 degrees off the way it goes: a slide",
         [](Motion& m) { m.headingDeg = [](double t) { return t > 30 ? 170.0 : 90.0; }; }, nullptr, "crab"},
        {"a push-back, tail first and told as a negative speed, passes",
         [](Motion& m) {
             m.speedKt = [](double) { return 3.0; };
             m.shownKt = [](double) { return -3.0; };
             m.headingDeg = [](double) { return 270.0; };
         },
         nullptr, ""},
        {"rolling forwards at 8 kt told as -8 kt",
         [](Motion& m) {
             m.speedKt = [](double) { return 8.0; };
             m.shownKt = [](double) { return -8.0; };
         },
         nullptr, "gndSpeed"},
        {"a slow turn on the spot at 2 kt is no slide",
         [](Motion& m) {
             m.speedKt = [](double) { return 2.0; };
             m.headingDeg = [](double t) { return 90.0 + t * 3; };
         },
         nullptr, ""},
        {"creeping at 2 kt, the nose swung 80 degrees in 4 s: a pivot",
         [](Motion& m) {
             m.speedKt = [](double) { return 2.0; };
             m.headingDeg = [](double t) { return 90.0 + std::clamp(t - 20.0, 0.0, 4.0) * 20.0; };
         },
         nullptr, "pivot"},
        {"at 4.5 kt round a corner at 5.5 degrees a second passes",
         [](Motion& m) {
             m.speedKt = [](double) { return 4.5; };
             m.courseDeg = [](double t) { return 90.0 + std::clamp(t - 20.0, 0.0, 16.0) * 5.5; };
         },
         nullptr, ""},
        {"a push-back at 4.4 kt where 3 kt was served", lf_pushedAt(4.4), lf_servedPush(3.0), "pushSpeed"},
        {"a push-back at 4.2 kt where 3 kt was served passes", lf_pushedAt(4.2), lf_servedPush(3.0), ""},
        {"a push-back at 1.5 kt that ends where the feed had stood still long before passes",
         [](Motion& m) {
             lf_pushedAt(1.5)(m);
             m.speedKt = [](double t) { return t < 30.0 ? 1.5 : 0.0; };
             m.shownKt = [](double t) { return t < 30.0 ? -1.5 : 0.0; };
         },
         lf_servedPush(0.0), ""},
        // A push ends at most a tenth of the served push's time + 3 s after it (6.6 s here).
        {"a push-back at the 3 kt served, ending when the feed's did, passes", lf_pushShown(3.0),
         lf_servedPushFor38s, ""},
        {"a push-back at 2.7 kt (a tenth under the 3 kt served) passes", lf_pushShown(2.7), lf_servedPushFor38s, ""},
        {"a push-back at 2 kt where 3 kt was served: it ends 19 s late", lf_pushShown(2.0), lf_servedPushFor38s,
         "pushEnd"},
        {"a push-back at 3 kt that creeps its last 14 m at 1.3 kt: it ends 14 s late", lf_pushShown(3.0, 1.3, 14.0),
         lf_servedPushFor38s, "pushEnd"},
        {"a taxi at 16.5 kt where 15 kt was served passes", [](Motion& m) { m.speedKt = [](double) { return 16.5; }; },
         lf_servedPush(15.0), ""},
        {"a taxi at 17 kt where 15 kt was served: a surge",
         [](Motion& m) { m.speedKt = [](double) { return 17.0; }; }, lf_servedPush(15.0), "surge"},
        {"braking from 15 kt to a stop at 5 kt/s where the feed does not brake",
         [](Motion& m) { m.speedKt = [](double t) { return std::max(0.0, 15.0 - 5.0 * std::max(t - 30.0, 0.0)); }; },
         lf_servedPush(15.0), "firmStop"},
        {"braking from 15 kt to a stop at 2.5 kt/s where the feed does not brake passes",
         [](Motion& m) { m.speedKt = [](double t) { return std::max(0.0, 15.0 - 2.5 * std::max(t - 30.0, 0.0)); }; },
         lf_servedPush(15.0), ""},
        {"pushed tail first where the feed pushes it tail first passes", lf_rollingAt3Kt(270.0),
         lf_servedHeading(3.0, 270.0), ""},
        {"nose first where the feed pushes it tail first (turned round after its own push)", lf_rollingAt3Kt(90.0),
         lf_servedHeading(3.0, 270.0), "wrongEnd"},
        {"tail first where the feed drives it nose first", lf_rollingAt3Kt(270.0), lf_servedHeading(3.0, 90.0),
         "wrongEnd"},
        {"nose first where the feed pushed it tail first 1.5 s (a reversal served without a stop) passes",
         lf_rollingAt3Kt(90.0),
         [](Stream& s) {
             lf_servedHeading(3.0, 90.0)(s);
             for (motionjudge::Fed& f : s.fed)
                 if (f.t >= 0.0 && f.t < 1.5) f.headingDeg = 270.0;
         },
         ""},
        {"nose first where the feed serves no heading is not judged", lf_rollingAt3Kt(90.0), lf_servedPush(3.0), ""},
        {"standing 20 s where it was made, then 12 kt in one tick: a hang too",
         [](Motion& m) { m.speedKt = [](double t) { return t < 20 ? 0.0 : 12.0; }; }, nullptr, "accel, hang"},
        {"off from rest 20 s after its creation at 5 kt/s passes",
         [](Motion& m) { m.speedKt = [](double t) { return std::clamp((t - 20.0) * 5.0, 0.0, 15.0); }; }, nullptr,
         ""},
        {"standing 2.4 s where it was made (no update), then on at 15 kt", nullptr,
         [](Stream& s) { lf_hang(s, 240); }, "hang"},
        {"its first movement 0.25 s after its creation passes", nullptr, [](Stream& s) { lf_hang(s, 25); }, ""},
        {"a taxi 10 ft under the ground", nullptr, [](Stream& s) { s.groundFt = 10.0; }, "below"},
        {"a taxi 2 ft under the ground passes", nullptr, [](Stream& s) { s.groundFt = 2.0; }, ""},
        {"a position every frame passes", [](Motion& m) { lf_frames(m); }, nullptr, ""},
        {"one frame in 2000 skipped passes", [](Motion& m) { lf_frames(m); },
         [](Stream& s) { lf_skipFrames(s, 2000); }, ""},
        {"one frame in 500 skipped", [](Motion& m) { lf_frames(m); }, [](Stream& s) { lf_skipFrames(s, 500); },
         "frames"},
        {"the frames sent known, one in 500 skipped", [](Motion& m) { lf_frames(m); },
         [](Stream& s) {
             lf_framesSent(s, 0, 0.0);
             lf_skipFrames(s, 500);
         },
         "frames"},
        {"the frames sent known, one in 500 sent 20 ms late by the simulator passes", [](Motion& m) { lf_frames(m); },
         [](Stream& s) { lf_framesSent(s, 500, 0.02); }, ""},
        {"frames unknown, one update in 500 came 20 ms late", [](Motion& m) { lf_frames(m); },
         [](Stream& s) {
             lf_framesSent(s, 500, 0.02);
             s.frameTimes = nullptr;
         },
         "frames"},
        {"braking at 5 kt/s passes",
         [](Motion& m) {
             m.speedKt = [](double t) { return std::max(0.0, 100.0 - 5.0 * t); };
             m.courseDeg = [](double) { return 183.0; };
         },
         nullptr, ""},
        {"told 0 kt while it still rolls at 7.5 kt",
         [](Motion& m) {
             m.speedKt = [](double) { return 7.5; };
             m.shownKt = [](double) { return 0.0; };
         },
         nullptr, "gndSpeed"},
        {"3.5 kt true on a curve while 15 kt is shown",
         [](Motion& m) {
             m.speedKt = [](double t) { return t > 20 && t < 30 ? 3.5 : 15.0; };
             m.shownKt = [](double) { return 15.0; };
         },
         nullptr, "accel, gndSpeed"},
        {"a descent at 140 kt told as it flies passes", air, nullptr, ""},
        {"100 kt true aloft while 140 kt is shown",
         [air](Motion& m) {
             air(m);
             m.speedKt = [](double) { return 100.0; };
             m.shownKt = [](double) { return 140.0; };
         },
         nullptr, "airSpeed"},
        {"vertical speed told 0 on the final approach",
         [air](Motion& m) {
             air(m);
             m.toldFtps = [](double) { return 0.0; };
         },
         nullptr, "vs"},
        {"a 75 kt light aircraft racing at 200 kt after its creation",
         [](Motion& m) {
             m.speedKt = [](double t) { return t < 8 ? 200.0 : 75.0; };
             m.shownKt = [](double) { return 75.0; };
             m.altitudeFt = [](double) { return 1000.0; };
         },
         [](Stream& s) { s.servedTopKt = 75.0; }, "airSpeed, race"},
        {"served level at 1000 ft, bobbing up to 1296 ft",
         [](Motion& m) {
             m.speedKt = [](double) { return 75.0; };
             m.altitudeFt = [](double t) { return 1000.0 + 296.0 * std::max(0.0, std::sin(t * 2 * 3.14159 / 5)); };
             m.toldFtps = [](double) { return 0.0; };
         },
         [](Stream& s) {
             for (int k = 0; k <= 15; ++k) s.served.push_back(Served{k * 4.0, 1000.0, 75.0, true});
         },
         "vs, level, vjump"},
        {"a climb at 5500 fpm passes",
         [air](Motion& m) {
             air(m);
             m.altitudeFt = [](double t) { return 2000.0 + 5500.0 / 60.0 * t; };
         },
         nullptr, ""},
        {"a climb at 6500 fpm",
         [air](Motion& m) {
             air(m);
             m.altitudeFt = [](double t) { return 2000.0 + 6500.0 / 60.0 * t; };
         },
         nullptr, "vjump"},
        {"a drop of 800 ft in one tick", air,
         [](Stream& s) {
             for (std::size_t k = 3000; k < s.seen.size(); ++k) s.seen[k].altitudeFt -= 800.0;
         },
         "vs, vjump"},
        {"30 s behind the feed, at its altitude, passes", air, [](Stream& s) { lf_feed(s, 30.0, 0.0); }, ""},
        {"45 s behind the feed", air, [](Stream& s) { lf_feed(s, 45.0, 0.0); }, "lag"},
        {"300 ft under the altitude served where it is", air, [](Stream& s) { lf_feed(s, 30.0, 300.0); },
         "altServed"},
        {"a take-off roll at 4.8 kt/s to 160 kt, 3, 3, 4 ticks a frame, passes",
         [](Motion& m) {
             m.seconds = 40.0;
             m.speedKt = [](double t) { return std::min(160.0, 4.8 * t); };
         },
         [](Stream& s) { s = lf_quantized(s); }, ""},
        {"a take-off roll at 7 kt/s to 160 kt, 3, 3, 4 ticks a frame",
         [](Motion& m) {
             m.seconds = 40.0;
             m.speedKt = [](double t) { return std::min(160.0, 7.0 * t); };
         },
         [](Stream& s) { s = lf_quantized(s); }, "accel"},
        {"a roll at 150 kt gaining 9 kt within a second, 3, 3, 4 ticks a frame",
         [](Motion& m) {
             m.seconds = 40.0;
             m.speedKt = [](double t) { return 150.0 + 9.0 * std::clamp(t - 20.0, 0.0, 1.0); };
         },
         [](Stream& s) { s = lf_quantized(s); }, "accel"},
        {"a position 3 km from the one before", nullptr,
         [](Stream& s) { s.seen[10].latitude += 3.0 / 1.852 / 60.04; }, "crab, accel, gndSpeed, jump"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        if (row.motion) row.motion(m);
        Stream s = lf_fly(m);
        if (row.stream) row.stream(s);
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// Two aircraft at once: one taxiing east at 15 kt for 60 s (about 460 m),
// the other where each row puts it. Both are narrow-bodies (35.8 m wide).
TEST(MotionJudge, GroundSeparation)
{
    struct Row {
        const char* name;
        std::function<void(Stream&)> other;  // from a copy of the taxiing one
        bool pass;
        bool measured = true;  // false: never both on the ground
    };
    const auto standAt = [](Stream& o, double eastM, double northM) {
        const Seen first = o.seen.front();
        for (Seen& x : o.seen) {
            x = first;
            x.latitude += northM / 1852.0 / 60.04;
            x.longitude += eastM / 1852.0 / 60.04 / std::cos(first.latitude * lf_rad);
            x.speedKt = 0.0;
        }
    };
    const std::vector<Row> rows = {
        {"standing 100 m north of its way passes", [&](Stream& o) { standAt(o, 200.0, 100.0); }, true},
        {"standing in its way, 200 m on: it rolls through", [&](Stream& o) { standAt(o, 200.0, 0.0); }, false},
        {"flying over its way at 500 ft passes",
         [&](Stream& o) {
             standAt(o, 200.0, 0.0);
             for (Seen& x : o.seen) x.altitudeFt = 500.0;
         },
         true, false},
        {"in its way, but removed before it comes passes",
         [&](Stream& o) {
             standAt(o, 200.0, 0.0);
             o.removedAt = 10.0;
         },
         true},
        {"following it 60 m behind passes",
         [](Stream& o) {
             for (Seen& x : o.seen) x.longitude -= 60.0 / 1852.0 / 60.04 / std::cos(x.latitude * lf_rad);
         },
         true},
        {"following it 20 m behind",
         [](Stream& o) {
             for (Seen& x : o.seen) x.longitude -= 20.0 / 1852.0 / 60.04 / std::cos(x.latitude * lf_rad);
         },
         false},
        {"a static aircraft on the stand beside its way is no live pair",
         [&](Stream& o) {
             standAt(o, 200.0, 20.0);
             o.name = "200 KLM*7";
         },
         true, false},
    };
    Stream taxiing = lf_fly(Motion{});
    taxiing.title = "VRMT Demo KLM A320 PH-AAV";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stream other = taxiing;
        other.name = "200";
        row.other(other);
        const Verdict v = motionjudge::judgeAll({taxiing, other}, {});
        EXPECT_EQ(v.groundSep.measured, row.measured);
        EXPECT_EQ(v.groundSep.pass, row.pass) << v.table(row.name);
    }
}

// What a run judged on the ground: a departure that climbed away, a landing
// that stood still after it, a push-back; each counted once.
TEST(MotionJudge, WhatWasJudgedOnTheGround)
{
    struct Row {
        const char* name;
        std::function<void(Motion&)> motion;
        std::size_t departures, stops, pushBacks;
    };
    const std::vector<Row> rows = {
        {"a taxi is none of them", nullptr, 0, 0, 0},
        {"a departure from the ground to 1000 ft",
         [](Motion& m) {
             m.speedKt = [](double t) { return 15.0 + t * 3.0; };
             m.altitudeFt = [](double t) { return std::max(0.0, (t - 30.0) * 2000.0 / 60.0); };
         },
         1, 0, 0},
        {"a landing from 1000 ft, to a stop 22 s long",
         [](Motion& m) {
             m.seconds = 80.0;
             m.speedKt = [](double t) { return std::max(0.0, 140.0 - std::max(0.0, t - 30.0) * 5.0); };
             m.altitudeFt = [](double t) { return std::max(0.0, 1000.0 - t * 1000.0 / 30.0); };
         },
         0, 1, 0},
        {"a push-back", [](Motion& m) {
             m.speedKt = [](double) { return 3.0; };
             m.shownKt = [](double) { return -3.0; };
             m.headingDeg = [](double) { return 270.0; };
         },
         0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        if (row.motion) row.motion(m);
        const Verdict v = motionjudge::judgeAll({lf_fly(m)}, {});
        EXPECT_EQ(v.groundDepartures, row.departures);
        EXPECT_EQ(v.landingsToAStop, row.stops);
        EXPECT_EQ(v.pushBacks, row.pushBacks);
    }
}

// Positions held up `holdS` from every `everyS` (from 10 s on): the aircraft
// stands, then goes on from where it stood, the time lost (what the simulator
// shows of a program whose ticks stopped). Where each hold was, as stalls.
std::vector<motionjudge::Stall> lf_holdUp(Stream& s, double everyS, double holdS)
{
    std::vector<motionjudge::Stall> holds;
    std::vector<Seen> out{s.seen.front()};
    double lost = 0.0, next = 10.0;
    for (std::size_t k = 1; k < s.seen.size(); ++k) {
        Seen x = s.seen[k];
        if (x.t >= next) {
            holds.push_back({x.t + lost, x.t + lost + holdS});
            lost += holdS;
            next += everyS;
        }
        x.t += lost;
        out.push_back(x);
    }
    s.seen = out;
    return holds;
}

// A stall of the machine excuses what it did to the motion, and only that: a
// program that holds up its own positions, with the machine watched and quiet
// (or stalled elsewhere), still fails.
TEST(MotionJudge, AStalledMachineIsExcusedADelayedProgramIsNot)
{
    struct Row {
        const char* name;
        double holdS;         // each hold of the positions
        double stallShiftS;   // the machine's stalls against the holds
        bool watched;         // the machine's stalls recorded
        bool stalled;         // any stall recorded
        const char* failed;
        bool excused;         // some measure excused
        double stallS = 0.0;  // each stall this long from where it starts (0: as the hold)
    };
    const std::vector<Row> rows = {
        {"the program held up 0.4 s every 10 s, the machine not watched", 0.4, 0.0, false, false,
         "airSpeed, frames", false},
        {"the program held up 0.4 s every 10 s, the machine watched and quiet", 0.4, 0.0, true, false,
         "airSpeed, frames", false},
        {"the machine stalled 0.4 s every 10 s and the positions with it", 0.4, 0.0, true, true, "", true},
        {"the machine stalled 0.4 s every 10 s, 3 s before each hold of the positions", 0.4, -3.0, true, true,
         "airSpeed, frames", false},
        {"the machine stalled 0.4 s every 10 s, a frame after each hold began", 0.4, 0.034, true, true, "", true},
        {"held up a frame every 10 s: the late updates alone, each across its stall, excused", 0.034, 0.0, true,
         true, "", true},
        {"held up a frame every 10 s, the machine quiet: 20 late of 6000", 0.034, 0.0, true, false, "frames",
         false},
        {"the program held up 0.4 s every 10 s, the machine stalled 50 ms in each: too short for 0.4 s", 0.4, 0.0,
         true, true, "frames", true, 0.05},
        {"the program held up 0.4 s every 10 s, the machine stalled 5 ms in each: too short for either", 0.4, 0.0,
         true, true, "airSpeed, frames", false, 0.005},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        lf_frames(m);
        m.speedKt = [](double) { return 140.0; };
        m.altitudeFt = [](double) { return 3000.0; };
        Stream s = lf_fly(m);
        std::vector<motionjudge::Stall> holds = lf_holdUp(s, 10.0, row.holdS);
        for (motionjudge::Stall& h : holds) {
            h.from += row.stallShiftS;
            h.to = row.stallS > 0.0 ? h.from + row.stallS : h.to + row.stallShiftS;
        }
        if (row.watched)
            s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(
                row.stalled ? motionjudge::mergeStalls(holds) : std::vector<motionjudge::Stall>{});
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
        EXPECT_EQ(v.excused > 0, row.excused) << v.stallLine();
        EXPECT_EQ(v.stallsWatched, row.watched);
        EXPECT_EQ(v.stalls, row.stalled ? holds.size() : 0u);
        if (row.stalled) {
            EXPECT_NEAR(v.longestStallS, row.stallS > 0.0 ? row.stallS : row.holdS, 1e-9);
        }
    }
}

// After a stall the program runs the ticks it owes before the frame's answer
// goes out: its updates resume a while after the stall ended, the first of
// them still where it was when the stall began, the next caught up. Excused
// while the catch-up is within what the stall's length explains, not after.
TEST(MotionJudge, TheCatchUpAfterAStallIsExcusedALaterHoldIsNot)
{
    struct Row {
        const char* name;
        bool watched;
        double stallS;    // from 20 s (0: none recorded)
        double resumeS;   // the updates come again
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"a 1 s stall, the updates again 0.3 s after it", true, 1.0, 21.3, ""},
        {"the same hold, the machine watched and quiet", true, 0.0, 21.3, "airSpeed"},
        {"a 0.1 s stall, the updates again 1.2 s after it", true, 0.1, 21.3, "airSpeed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        lf_frames(m);
        m.speedKt = [](double) { return 90.0; };
        m.altitudeFt = [](double) { return 3000.0; };
        Stream s = lf_fly(m);
        std::vector<Seen> out;
        for (const Seen& x : s.seen) {
            if (x.t > 20.0 && x.t <= row.resumeS) {
                // The answer to the frame before the stall comes with the first after it.
                if (out.back().t <= 20.0) {
                    out.push_back(x);
                    out.back().t = row.resumeS;
                }
                continue;
            }
            out.push_back(x);
        }
        s.seen = out;
        std::vector<motionjudge::Stall> stalls;
        if (row.stallS > 0.0) stalls.push_back({20.0, 20.0 + row.stallS});
        if (row.watched) s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(stalls);
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// No update for 30 s at 250 kt, then one where the aircraft is by now, 3.9 km
// on: the catch-up after a stall of the machine that long, nothing else.
TEST(MotionJudge, AJumpIsExcusedOnlyAsTheCatchUpOfAStall)
{
    struct Row {
        const char* name;
        std::vector<motionjudge::Stall> stalls;
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"the machine stalled the 30 s", {{20.0, 50.0}}, ""},
        {"the machine watched and quiet", {}, "jump"},
        {"the machine stalled 0.5 s of it", {{20.0, 20.5}}, "jump"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        m.seconds = 70.0;
        m.altitudeFt = [](double) { return 9000.0; };
        m.speedKt = [](double) { return 250.0; };
        Stream s = lf_fly(m);
        std::erase_if(s.seen, [](const Seen& x) { return x.t > 20.0 && x.t < 50.0; });
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(row.stalls);
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// A hang: standing 2.4 s where it was made. Excused only across a stall.
TEST(MotionJudge, AHangAcrossAStallIsExcused)
{
    struct Row {
        const char* name;
        std::vector<motionjudge::Stall> stalls;
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"no stall", {}, "hang"},
        {"the machine stalled 2.3 s from its creation", {{0.05, 2.35}}, ""},
        {"the machine stalled 1 s, 10 s later", {{10.0, 11.0}}, "hang"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stream s = lf_fly(Motion{});
        lf_hang(s, 240);
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(row.stalls);
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// Behind the feed: 45 s (bound 40, the play-out delay 30), or climbing at
// 600 fpm 160 ft (16 s of the climb) under the altitude served there. A stall
// of the machine explains the play-out held up by three times its length, no more.
TEST(MotionJudge, APlayOutHeldUpIsExcusedOnlyByAStallLongEnoughToExplainIt)
{
    struct Row {
        const char* name;
        double lagS;
        double climbFpm;
        double underFt;
        std::vector<motionjudge::Stall> stalls;
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"45 s behind, the machine watched and quiet", 45.0, 0.0, 0.0, {}, "lag"},
        {"45 s behind, a 6 s stall at the start", 45.0, 0.0, 0.0, {{0.0, 6.0}}, ""},
        {"45 s behind, a 2 s stall at the start", 45.0, 0.0, 0.0, {{0.0, 2.0}}, "lag"},
        {"under the climb, the machine watched and quiet", 30.0, 600.0, 160.0, {}, "altServed"},
        {"under the climb, a 6 s stall at the start", 30.0, 600.0, 160.0, {{0.0, 6.0}}, ""},
        {"under the climb, a 1 s stall at the start", 30.0, 600.0, 160.0, {{0.0, 1.0}}, "altServed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        m.seconds = 45.0;
        m.altitudeFt = [&row](double t) { return 3000.0 + row.climbFpm / 60.0 * t; };
        m.speedKt = [](double) { return 90.0; };
        Stream s = lf_fly(m);
        lf_feed(s, row.lagS, row.underFt);
        // What was served before (far off the path shown, so matched to no place).
        const Seen& first = s.seen.front();
        s.fed.insert(s.fed.begin(), {-90.0, first.latitude + 1.0, first.longitude,
                                     3000.0 - row.climbFpm, 90.0, true});
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(row.stalls);
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// A take-off roll gaining 7 kt/s (bound 6): a stall now and then leaves
// windows no stall touched, where it is still charged; stalls over every
// window leave nothing to tell.
TEST(MotionJudge, AnAccelerationIsChargedWhereNoStallTouchedIt)
{
    struct Row {
        const char* name;
        double everyS;  // a stall of 50 ms this often
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"a stall every 5 s", 5.0, "accel"},
        {"a stall every 0.06 s: the machine stalled most of the time", 0.06, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        m.seconds = 40.0;
        m.speedKt = [](double t) { return std::min(160.0, 7.0 * t); };
        Stream s = lf_quantized(lf_fly(m));
        std::vector<motionjudge::Stall> stalls;
        for (double t = 0.3; t < 40.0; t += row.everyS) stalls.push_back({t, t + 0.05});
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(motionjudge::mergeStalls(stalls));
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name);
    }
}

// Short stalls lie across every window of a run on a noisy machine: an
// acceleration beyond its bound is excused only by as much as the stalls near
// it could have moved the two speeds it is measured from. A roll gaining 10 kt/s
// (bound 6) with 26 stalls of 12 ms, one every 0.77 s, is still charged; a
// steady roll whose updates a stall really held up is not.
TEST(MotionJudge, AnAccelerationIsExcusedOnlyByWhatAStallCouldMove)
{
    struct Row {
        const char* name;
        double gainKtps;  // from a standstill at 0 s (0: a steady 120 kt)
        double holdS;     // the updates held up this long every 5 s from 10 s (0: none)
        bool holdsAreStalls;
        double shortStallsS;  // 26 stalls this long, one every 0.77 s from 0.3 s (0: none)
        const char* failed;
    };
    const std::vector<Row> rows = {
        {"gaining 10 kt/s, no stall", 10.0, 0.0, false, 0.0, "accel"},
        {"gaining 10 kt/s across 26 stalls of 12 ms", 10.0, 0.0, false, 0.012, "accel"},
        {"gaining 5 kt/s across 26 stalls of 12 ms", 5.0, 0.0, false, 0.012, ""},
        {"a steady 120 kt held up 50 ms every 5 s, the machine quiet", 0.0, 0.05, false, 0.0, "accel, frames"},
        {"a steady 120 kt held up 50 ms every 5 s by a stall of the machine", 0.0, 0.05, true, 0.0, ""},
        {"a steady 120 kt held up 50 ms every 5 s, 26 stalls of 12 ms before 20 s", 0.0, 0.05, false, 0.012,
         "accel, frames"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        m.seconds = 40.0;
        const double gain = row.gainKtps;
        m.speedKt = [gain](double t) { return gain > 0.0 ? std::min(200.0, gain * t) : 120.0; };
        Stream s = lf_quantized(lf_fly(m));
        std::vector<motionjudge::Stall> stalls;
        if (row.holdS > 0.0) {
            std::vector<motionjudge::Stall> holds = lf_holdUp(s, 5.0, row.holdS);
            if (row.holdsAreStalls) stalls = holds;
        }
        if (row.shortStallsS > 0.0)
            for (int n = 0; n < 26; ++n) stalls.push_back({0.3 + 0.77 * n, 0.3 + 0.77 * n + row.shortStallsS});
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(motionjudge::mergeStalls(stalls));
        const Verdict v = motionjudge::judgeStream(s);
        EXPECT_EQ(v.failures(), row.failed) << v.table(row.name) << v.stallLine();
    }
}

TEST(MotionJudge, StallsMerge)
{
    using motionjudge::Stall;
    const std::vector<Stall> merged = motionjudge::mergeStalls({{5.0, 6.0}, {1.0, 2.0}, {1.5, 3.0}, {6.0, 6.5}, {8.0, 7.0}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(merged[0].from, 1.0);
    EXPECT_DOUBLE_EQ(merged[0].to, 3.0);
    EXPECT_DOUBLE_EQ(merged[1].from, 5.0);
    EXPECT_DOUBLE_EQ(merged[1].to, 6.5);
}

TEST(MotionJudge, CreationSpacing)
{
    struct Row {
        std::vector<double> times;
        bool pass;
        double worst;
    };
    const std::vector<Row> rows = {
        {{0.0, 0.5, 1.0, 1.5}, true, 0.5},
        {{3.0, 0.0, 0.5, 0.93}, false, 0.43},  // out of order: sorted first
        {{7.0}, true, 0.0},                    // one creation: nothing to measure
    };
    for (const Row& row : rows) {
        const Verdict v = motionjudge::judgeAll({}, row.times);
        EXPECT_EQ(v.pass(), row.pass);
        EXPECT_NEAR(v.spacing.worst, row.worst, 1e-9);
        EXPECT_EQ(v.spacing.measured, row.times.size() > 1);
    }
    // The machine stalled just before the second creation was read: it came
    // 0.3 s after the first, excused; the same 0.3 s with a stall far off is not.
    using motionjudge::Stall;
    const auto near = std::make_shared<const std::vector<Stall>>(std::vector<Stall>{{0.05, 0.25}});
    const auto far = std::make_shared<const std::vector<Stall>>(std::vector<Stall>{{5.0, 5.2}});
    const Verdict excused = motionjudge::judgeAll({}, {0.0, 0.3, 1.0}, {}, near);
    EXPECT_TRUE(excused.pass()) << excused.table("near");
    EXPECT_EQ(excused.excused, 1u);
    EXPECT_NEAR(excused.spacing.worst, 0.7, 1e-9);
    const Verdict charged = motionjudge::judgeAll({}, {0.0, 0.3, 1.0}, {}, far);
    EXPECT_EQ(charged.failures(), "spacing");
}

// A stream written as CSV reads back to the same verdict.
TEST(MotionJudge, CsvRoundTrip)
{
    Motion m;
    m.headingDeg = [](double t) { return t > 30 ? 120.0 : 90.0; };
    Stream s = lf_fly(m);
    s.groundFt = -11.0;
    s.served.push_back(Served{0.0, -11.0, 15.0, false});
    for (Seen& x : s.seen) x.altitudeFt = -11.0;
    s.name = "100 KLM1234";
    s.title = "VRMT Demo KLM B77W PH-BAV, long";
    s.removedAt = 61.5;
    s.fed.push_back({-30.0, 52.3, 4.76, 500.0, 15.0, false});
    s.fed.push_back({-28.0, 52.3, 4.7601, 0.0, 3.0, false, 183.0});  // with the heading served
    s.frameTimes = std::make_shared<std::vector<double>>(std::vector<double>{0.5, 0.533});
    s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(std::vector<motionjudge::Stall>{{2.0, 2.25}});
    const std::string csv = motionjudge::streamsCsv({s}, {1.0, 1.4});
    std::vector<Stream> back;
    std::vector<double> created;
    std::string error;
    ASSERT_TRUE(motionjudge::parseStreamsCsv(csv, back, created, &error)) << error;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].seen.size(), s.seen.size());
    EXPECT_EQ(created.size(), 2u);
    EXPECT_EQ(back[0].title, s.title);
    EXPECT_DOUBLE_EQ(back[0].removedAt, 61.5);
    ASSERT_EQ(back[0].fed.size(), 2u);
    EXPECT_DOUBLE_EQ(back[0].fed[0].t, -30.0);
    EXPECT_TRUE(std::isnan(back[0].fed[0].headingDeg));
    EXPECT_DOUBLE_EQ(back[0].fed[1].headingDeg, 183.0);
    ASSERT_TRUE(back[0].frameTimes);
    EXPECT_EQ(*back[0].frameTimes, *s.frameTimes);
    ASSERT_TRUE(back[0].stalls);
    ASSERT_EQ(back[0].stalls->size(), 1u);
    EXPECT_DOUBLE_EQ(back[0].stalls->front().to, 2.25);
    // Watched, and no stall: still watched.
    s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>();
    ASSERT_TRUE(motionjudge::parseStreamsCsv(motionjudge::streamsCsv({s}, {}), back, created, &error)) << error;
    ASSERT_TRUE(back.back().stalls);
    EXPECT_TRUE(back.back().stalls->empty());
    back.resize(1);
    created.resize(2);
    EXPECT_DOUBLE_EQ(motionjudge::halfSpanOfTitle(back[0].title, 18.0), 32.4);
    const Verdict a = motionjudge::judgeAll({s}, {1.0, 1.4});
    const Verdict b = motionjudge::judgeAll(back, created);
    EXPECT_EQ(a.failures(), "crab, spacing");
    EXPECT_EQ(b.failures(), a.failures());
    EXPECT_NEAR(b.crab.worst, a.crab.worst, 0.01);
    EXPECT_FALSE(motionjudge::parseStreamsCsv("100,1,2\n", back, created, &error));
    EXPECT_EQ(error, "line 1: a position row has 8 fields");
    // The feed's times are the wall clock's: without the clock they cannot be placed.
    EXPECT_FALSE(motionjudge::parseStreamsCsv("#feed,KLM1,1700000000,52.3,4.7,100,15,0\n", back, created, &error));
}

}  // namespace

namespace motionjudge_bursts {

using motionjudge::Seen;
using motionjudge::Stream;
using motionjudge::Verdict;

// The positions of `holdS` from every 10 s (from 10 s on) come at once at its
// end, 1 ms apart: the motion of those seconds in a burst (what the simulator
// receives of a program held up, whose ticks then catch up). Where each burst
// was, as stalls.
std::vector<motionjudge::Stall> lf_burstAfter(Stream& s, double holdS)
{
    std::vector<motionjudge::Stall> holds;
    double next = 10.0;
    for (std::size_t k = 1; k < s.seen.size(); ++k) {
        if (s.seen[k].t < next) continue;
        const double from = s.seen[k].t, to = from + holdS;
        holds.push_back({from, to});
        int n = 0;
        for (; k < s.seen.size() && s.seen[k].t < to; ++k) s.seen[k].t = to + 0.001 * n++;
        next += 10.0;
    }
    return holds;
}

}  // namespace motionjudge_bursts

// The slow manoeuvres on the ground (a push-back's speed, the nose's turn at a
// creep) measured across a burst of positions: excused where the machine was
// measured stalling there, charged where it was not (the program's own delay).
TEST(MotionJudge, ABurstOnTheGroundIsExcusedOnlyWhereTheMachineStalled)
{
    using namespace motionjudge_bursts;
    struct Row {
        const char* name;
        std::function<void(Motion&)> motion;
        std::function<void(Stream&)> feed;
        bool stalled;           // the machine's stalls recorded at the bursts (else watched and quiet)
        const char* property;   // the figure the bursts spoil
        bool charged;
    };
    const auto creepTurning = [](Motion& m) {
        m.speedKt = [](double) { return 2.0; };
        m.courseDeg = [](double t) { return 90.0 + 5.0 * t; };
    };
    const std::vector<Row> rows = {
        {"a push-back at the 3 kt served, 0.8 s bursts, the machine quiet", lf_pushedAt(3.0), lf_servedPush(3.0),
         false, "pushSpeed", true},
        {"a push-back at the 3 kt served, 0.8 s bursts, the machine stalled there", lf_pushedAt(3.0),
         lf_servedPush(3.0), true, "pushSpeed", false},
        {"a creep at 2 kt turning at 5 deg/s, 0.8 s bursts, the machine quiet", creepTurning, nullptr, false, "pivot",
         true},
        {"a creep at 2 kt turning at 5 deg/s, 0.8 s bursts, the machine stalled there", creepTurning, nullptr, true,
         "pivot", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Motion m;
        row.motion(m);
        Stream s = lf_fly(m);
        if (row.feed) row.feed(s);
        const std::vector<motionjudge::Stall> holds = lf_burstAfter(s, 0.8);
        s.stalls = std::make_shared<const std::vector<motionjudge::Stall>>(
            row.stalled ? motionjudge::mergeStalls(holds) : std::vector<motionjudge::Stall>{});
        const Verdict v = motionjudge::judgeStream(s);
        const std::string failed = v.failures();
        EXPECT_EQ(failed.find(row.property) != std::string::npos, row.charged) << v.table(row.name);
        if (!row.charged) {
            EXPECT_EQ(failed, "") << v.table(row.name);
            EXPECT_GT(v.excused, 0u) << v.stallLine();
        }
    }
}

// The rotation figure is the speed at the lift-off against the one served at
// the feed's: a roll gaining 3.5 kt a second to its lift-off at 160 kt, then
// climbing at 2,000 ft a minute and gaining 1 kt a second, served a fix a
// second at any phase of its lift-off. The true speed over the second before a
// lift-off is its speed half a second before (1.75 kt under), and the mean of
// the fixes round the feed's switch is up to 1.2 kt off the speed there, so
// both are taken where the lift-off is: a program that lifts off as served is
// within half a knot whatever the feed's phase, one 3.5 or 6 kt slower is that
// much off.
TEST(MotionJudge, RotationIsTheSpeedAtTheLiftOffAgainstTheServedOne)
{
    struct Row {
        double phaseS;  // the feed's fixes this far into each second
        double slowerKt;  // the program's roll this much slower all along
    };
    const Row rows[] = {{0.05, 0.0}, {0.3, 0.0}, {0.7, 0.0}, {0.95, 0.0}, {0.3, 3.5}, {0.95, 3.5}, {0.5, 6.0}};
    constexpr double liftOffS = 40.0;
    const auto servedKt = [](double t) { return t < liftOffS ? 20.0 + 3.5 * t : 160.0 + (t - liftOffS); };
    const auto heightFt = [](double t) { return t < liftOffS ? 0.0 : (t - liftOffS) * 2000.0 / 60.0; };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "phase " << row.phaseS << " s, " << row.slowerKt << " kt slower");
        Motion m;
        m.step = 1.0 / 30.0;
        m.seconds = 60.0;
        m.speedKt = [&](double t) { return servedKt(t) - row.slowerKt; };
        m.altitudeFt = heightFt;
        Stream s = lf_fly(m);
        // The feed: where it was served at each fix (the same way, as the program flies it as served).
        Motion served = m;
        served.speedKt = servedKt;
        const Stream truth = lf_fly(served);
        for (double t = row.phaseS; t < m.seconds; t += 1.0) {
            const Seen& x = truth.seen[static_cast<std::size_t>(std::lround(t / m.step))];
            s.fed.push_back({t - 30.0, x.latitude, x.longitude, heightFt(t), servedKt(t), t >= liftOffS});
        }
        const Verdict v = motionjudge::judgeStream(s);
        ASSERT_TRUE(v.rotation.measured) << v.rotation.where;
        EXPECT_NEAR(v.rotation.worst, row.slowerKt, 0.5) << v.rotation.where;
        EXPECT_EQ(v.rotation.pass, row.slowerKt < 5.0) << v.rotation.where;
    }
}
