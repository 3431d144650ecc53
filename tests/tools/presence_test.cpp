// The judge of what comes and goes, on recordings made up as a pilot would see
// them: each row one aircraft (or two) created, flown, perhaps removed, beside
// the feed the service served; each row spoils one property or none.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "motion_judge.h"
#include "presence.h"

using namespace motionjudge;

namespace {

// One degree of latitude is 60 nm, so nm divided by this gives degrees of latitude; for longitude
// the rows also divide by the latitude's cosine, written 0.61 for 52.30.
constexpr double nmPerDegree = 60.0;

// An aircraft from `from` to `to` (s) eastbound at `kt` from lon 4.70, at a height
// above the ground (0 on the ground), updated 30 times a second.
Stream lf_flight(const std::string& name, double from, double to, double kt, double heightFt, double lat = 52.30,
                 double startLon = 4.70)
{
    Stream s;
    s.name = name;
    // This matches the user place's -11 ft ground, so heightFt 0 puts the aircraft on the user's
    // ground and every sample's altitude is this plus heightFt.
    s.groundFt = -11.0;
    // Knots become degrees of longitude per second: kt/3600 is nm per second, /60 is degrees of
    // latitude, and /cos(lat) widens it to longitude; at 15 kt and 52.30 that is 15/3600/60/0.6115
    // ≈ 1.14e-4 deg/s, so 110 s moves it about 0.0125 deg.
    const double lonPerS = kt / 3600.0 / nmPerDegree / std::cos(lat * 3.14159265358979 / 180.0);
    // Samples come every 1/30 s from `from`, all at heading 90 and the given speed; with kt 0 the
    // aircraft stays at startLon and its height.
    for (double t = from; t <= to; t += 1.0 / 30.0)
        s.seen.push_back({t, lat, startLon + (t - from) * lonPerS, s.groundFt + heightFt, 90.0, kt, 0.0});
    return s;
}

// The feed of a flight: a fix every 2 s from `from` to `to` (receiver's clock).
std::vector<Fed> lf_feed(double from, double to)
{
    std::vector<Fed> out;
    // Every fix carries the same position, so the rows' feeds differ only in when they start and
    // stop.
    for (double t = from; t <= to; t += 2.0) out.push_back({t, 52.30, 4.70, 0.0, 15.0, false});
    return out;
}

TEST(Presence, EachRowSpoilsOneProperty)
{
    // Each number is the expected worst of one judged property; 0 means that property should pass,
    // and any other value means it should fail with that worst.
    struct Row {
        const char* name;
        std::function<std::vector<Stream>()> make;
        double removedServed = 0.0;  // the worst, s (0: none)
        double recreated = 0.0;
        double removedAloft = 0.0;
        double airProx = 0.0;
    };
    // The user stands at lat 52.30, lon 4.74 on the -11 ft ground; rows put aircraft west of it by
    // nm/60/0.61 degrees, so 8 nm is about 0.219 deg.
    const UserPlace user{0.0, 52.30, 4.74, -11.0};
    // Every row ends with an aircraft that flies on to 400 s: removals before it are not the run's end.
    const Row rows[] = {
        {"a taxi, never removed",
         [] {
             Stream a = lf_flight("101 KLM1", 10, 400, 15, 0);
             a.fed = lf_feed(0, 400);
             return std::vector<Stream>{a};
         }},
        {"removed while its flight is served 60 s more",
         [] {
             Stream a = lf_flight("101 KLM1", 10, 200, 15, 0);
             a.removedAt = 200;
             a.fed = lf_feed(0, 230);  // shown at 200 s: the feed's 170 s; it goes on to 230 s
             // The KLM2 at lat 52.40, 6 nm north, flies to 400 s and is the aircraft that every
             // row ends with.
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         },
         60.0},
        {"removed while served on, 8 nm from the user (out of its range)",
         [] {
             // At speed 0 it hangs at 4000 ft, 8 nm west of the user; the feed serves it to 400 s,
             // yet the row expects no failure.
             Stream a = lf_flight("101 KLM1", 10, 200, 0, 4000, 52.30, 4.74 - 8.0 / nmPerDegree / 0.61);
             a.removedAt = 200;
             a.fed = lf_feed(0, 400);
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"removed 30 s after its fixes ended (held, then gone)",
         [] {
             // On the feed's clock the removal at 230 s is 200 s, 30 s after its last fix at 170
             // s, so the row expects a pass.
             Stream a = lf_flight("101 KLM1", 10, 230, 0, 0);
             a.removedAt = 230;
             a.fed = lf_feed(0, 170);
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"removed and created again 28 s later, the feed serving it throughout",
         [] {
             Stream a = lf_flight("101 EZY104", 10, 120, 15, 0);
             a.removedAt = 120;
             a.fed = lf_feed(0, 400);
             // It is created at 148 s, 28 s after the removal, at lon 4.71, near where a stopped
             // (4.70 + 110 s × 1.14e-4 ≈ 4.7125). The removal falls at feed time 90 s and the feed
             // runs to 400 s, which gives the expected 310 s served after removal.
             Stream b = lf_flight("140 EZY104", 148, 400, 15, 0, 52.30, 4.71);
             b.fed = a.fed;
             return std::vector<Stream>{a, b};
         },
         310.0, 1.0},
        {"the same callsign again for a new flight, 5 minutes after the last",
         [] {
             Stream a = lf_flight("101 EZY104", 10, 60, 15, 0);
             a.removedAt = 60;
             std::vector<Fed> fed = lf_feed(0, 30);
             // This leaves a feed gap from 30 to 330 s: the old flight's fixes end at its removal
             // (shown 60 s) and the new one's begin at its creation (shown 360 s), 300 s apart.
             for (const Fed& f : lf_feed(330, 400)) fed.push_back(f);
             a.fed = fed;
             Stream b = lf_flight("140 EZY104", 360, 400, 15, 0);
             b.fed = fed;
             return std::vector<Stream>{a, b, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"removed on short final at 250 ft, 1.1 nm from the user",
         [] {
             // With no feed, only the removal in the air can fail here, at 250 ft and 1.1 nm west
             // (1.1/60/0.61 ≈ 0.030 deg).
             Stream a = lf_flight("101 KLM4510", 10, 100, 0, 250, 52.30, 4.74 - 1.1 / nmPerDegree / 0.61);
             a.removedAt = 100;
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         },
         0.0, 0.0, 1.0},
        {"removed at 250 ft, 8 nm from the user",
         [] {
             // At the same height but 8 nm away, the row expects a pass.
             Stream a = lf_flight("101 KLM4510", 10, 100, 0, 250, 52.30, 4.74 - 8.0 / nmPerDegree / 0.61);
             a.removedAt = 100;
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"removed at 4000 ft over the user",
         [] {
             // At 4000 ft over the user the row expects a pass, as it does for the next row, on
             // the ground beside the user.
             Stream a = lf_flight("101 KLM4510", 10, 100, 0, 4000, 52.30, 4.74);
             a.removedAt = 100;
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"removed on the ground beside the user",
         [] {
             Stream a = lf_flight("101 KLM4510", 10, 100, 0, 0, 52.30, 4.74);
             a.removedAt = 100;
             return std::vector<Stream>{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
         }},
        {"two in the air 0.3 m apart, 38 ft above each other",
         [] {
             // Both have the same start, track and 140 kt speed, so they keep 38 ft of height
             // between them for the whole flight; the row expects an airProx worst of 1.
             Stream a = lf_flight("101 KLM4510", 10, 400, 140, 600);
             Stream b = lf_flight("102 AFR103", 10, 400, 140, 638);
             return std::vector<Stream>{a, b};
         },
         0.0, 0.0, 0.0, 1.0},
        {"two in the air 150 m apart",
         [] {
             Stream a = lf_flight("101 KLM4510", 10, 400, 140, 600);
             // The offset north is 0.15 km / 1.852 km per nm / 60 ≈ 0.00135 deg, which is 150 m.
             Stream b = lf_flight("102 AFR103", 10, 400, 140, 600, 52.30 + 0.15 / 1.852 / nmPerDegree);
             return std::vector<Stream>{a, b};
         }},
        {"two in the air above each other, 300 ft apart",
         [] {
             return std::vector<Stream>{lf_flight("101 KLM4510", 10, 400, 140, 600),
                                        lf_flight("102 AFR103", 10, 400, 140, 900)};
         }},
        {"two on the ground 20 m apart",
         [] {
             // The offset is 0.02 km north, about 0.00018 deg; on the ground this row expects a
             // pass.
             return std::vector<Stream>{lf_flight("101 KLM1", 10, 400, 15, 0),
                                        lf_flight("102 KLM2", 10, 400, 15, 0, 52.30 + 0.02 / 1.852 / nmPerDegree)};
         }},
        {"everything removed at the recording's end",
         [] {
             // Both aircraft are removed at or just past their last samples at 400 s, one 250 ft
             // over the user and one whose feed runs to 420 s, yet nothing is expected to fail.
             Stream a = lf_flight("101 KLM1", 10, 400, 15, 0);
             a.removedAt = 400;
             a.fed = lf_feed(0, 420);
             Stream b = lf_flight("102 KLM4510", 10, 400, 140, 250, 52.30, 4.74);
             b.removedAt = 400.2;
             return std::vector<Stream>{a, b};
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<Stream> streams = r.make();
        Verdict v;
        // With one user place given, removal aloft and air proximity are always measured.
        judgePresence(streams, {user}, v);
        EXPECT_TRUE(v.removedAloft.measured);
        EXPECT_TRUE(v.airProx.measured);
        // An unmeasured or negative worst counts as 0; the 2.5 s of slack is more than one 2 s
        // feed interval.
        EXPECT_NEAR(v.removedServed.measured ? std::max(v.removedServed.worst, 0.0) : 0.0, r.removedServed, 2.5)
            << v.removedServed.where;
        EXPECT_EQ(v.removedServed.pass, r.removedServed == 0.0) << v.removedServed.where;
        // Re-creation is compared exactly, and it is taken as 0 when not measured.
        EXPECT_EQ(v.recreated.measured ? v.recreated.worst : 0.0, r.recreated) << v.recreated.where;
        EXPECT_EQ(v.recreated.pass, r.recreated == 0.0);
        EXPECT_EQ(v.removedAloft.worst, r.removedAloft) << v.removedAloft.where;
        EXPECT_EQ(v.removedAloft.pass, r.removedAloft == 0.0);
        EXPECT_EQ(v.airProx.worst, r.airProx) << v.airProx.where;
        EXPECT_EQ(v.airProx.pass, r.airProx == 0.0);
        // They are the verdict's: a failing one fails the run.
        EXPECT_EQ(v.pass(), r.removedServed == 0.0 && r.recreated == 0.0 && r.removedAloft == 0.0 && r.airProx == 0.0);
    }
}

// Without user places no removal in the air is judged; without a feed neither
// a removal while served nor a re-creation.
TEST(Presence, WhatARecordingDoesNotGiveIsNotMeasured)
{
    // It is removed at 50 s, before its samples end at 100 s; with no feed and no user place, only
    // air proximity is judged and the verdict passes.
    Stream a = lf_flight("101 KLM1", 10, 100, 15, 0);
    a.removedAt = 50;
    const std::vector<Stream> streams{a, lf_flight("102 KLM2", 10, 400, 15, 0, 52.40)};
    Verdict v;
    judgePresence(streams, {}, v);
    EXPECT_FALSE(v.removedAloft.measured);
    EXPECT_FALSE(v.removedServed.measured);
    EXPECT_FALSE(v.recreated.measured);
    EXPECT_TRUE(v.airProx.measured);
    EXPECT_TRUE(v.pass());
}

TEST(Presence, UserPlacesRoundTripAndABadRowIsRefused)
{
    const std::vector<UserPlace> places{{1.0, 52.3, 4.76, -11.0}, {2.0, 52.31, 4.77, 500.5}};
    std::vector<UserPlace> back;
    // The #user rows follow a CSV header and a #created line, so the parser has to pick them out
    // of mixed text.
    const std::string text = "object,t,lat,lon,alt_ft,heading_deg,speed_kt,vs_ftps\n#created,1.0\n" + userPlacesCsv(places);
    ASSERT_TRUE(parseUserPlaces(text, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NEAR(back[1].latitude, 52.31, 1e-7);
    EXPECT_NEAR(back[1].altitudeFt, 500.5, 0.05);
    // The rest of the judge passes the rows over.
    std::vector<Stream> streams;
    std::vector<double> created;
    EXPECT_TRUE(parseStreamsCsv(text, streams, created));
    // The bad rows have too few fields, a longitude that is not a number, and one field too many.
    for (const char* bad : {"#user,1.0,52.3,4.7\n", "#user,1.0,52.3,x,4\n", "#user,1,2,3,4,5\n"}) {
        SCOPED_TRACE(bad);
        std::vector<UserPlace> none;
        std::string error;
        EXPECT_FALSE(parseUserPlaces(bad, none, &error));
        // The error must name the expected layout of a #user row.
        EXPECT_NE(error.find("#user,t,lat,lon,alt_ft"), std::string::npos);
    }
}

}  // namespace
