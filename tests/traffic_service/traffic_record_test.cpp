// Decoding of live traffic entries: one table of the edge cases, then the
// callsign block, the collected maps and entries of the wrong shape.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "service_standin.h"
#include "support/recording_handover.h"
#include "traffic_service/traffic_reader.h"

using nlohmann::json;
using standin::makeEntry;

namespace {

// One degree in radians; the checks compare headings and bank angles against multiples of it, so
// heading 91 in an entry must come out as 91 × kDeg.
constexpr double kDeg = 0.017453292519943295;

// The entry every row and test starts from, as the checks below read its indices: 0 hex id, 1 and
// 2 latitude and longitude, 3 track, 4 pressure altitude, 5 ground speed, 8 type, 9 registration,
// 10 time, 11 and 12 origin and destination, 13 callsign, 15 vertical rate, 17 source, 18
// geometric altitude, 20 true airspeed, 23 roll, 25 true heading, 28 category.
json baseEntry()
{
    // Kept as airborne: about 3 nm from the user position SetUp sets, 5000 ft, true airspeed 260
    // against ground speed 250, heading 91 against track 90 so the two can be told apart, and a
    // source ending in adsb_icao so the heading is taken.
    return makeEntry({{0, "3c6444"}, {1, 52.35}, {2, 4.80}, {3, 90.0}, {4, 5000}, {5, 250}, {8, "A320"},
                      {9, "D-AIZA"}, {10, 1700000000.5}, {11, "EDDF"}, {12, "EHAM"}, {13, "DLH123"},
                      {15, -500}, {17, "adsb_icao"}, {18, 5100}, {20, 260}, {23, 2.5}, {25, 91.0}, {28, "A3"}});
}

// The reader decodes the entry's aircraft in the air `before` seconds earlier (nothing kept of it).
void lf_seenAloft(TrafficReader& reader, const json& entry, double before)
{
    // Starts from the base entry so the sighting is airborne whatever the row changed in `entry`,
    // such as an altitude of 0.
    json aloft = baseEntry();
    // Same hex id, so the reader files the sighting under the entry's aircraft.
    aloft[0] = entry[0];
    // The sighting's time is the entry's time less `before`; a negative `before`, as one row uses,
    // puts the sighting after the entry.
    aloft[10] = entry[10].get<double>() - before;
    processTrafficRecord(reader, aloft);
    // Drops the sighting's own record so the table's size check counts only the entry under test;
    // the reader's note of the sighting stays until DecodeTable::run clears airborneSeen.
    reader.records.clear();
}

// Each test gets a fresh reader and recording handover; the tests steer the reader through the
// handover's park, range and blockCallsign fields.
class DecodeTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Forgets which callsigns were already reported as blocked, so a report made in an earlier
        // test does not hide this test's first report.
        resetBlockedCallsignReport();
        // Installed before any record is processed, so every decision the reader asks of the
        // handover in this test comes from `fake`.
        fake.install();
        // The point the range check measures from; the base entry lies about 3 nm away, so it
        // stays in range unless a row moves it.
        reader.setUserPosition({52.3, 4.76});
    }
    // Puts the park airport at the entry's position (ground records are then kept).
    void parkAtEntry(const json& e) { fake.park = {"EHAM", {e[1].get<double>(), e[2].get<double>()}}; }

    RecordingHandover fake;
    TrafficReader reader;
};

// One case of the edge-case table, run in the order edit, setup, process, check.
struct Row {
    const char* name;
    // Changes the copy of the base entry; null leaves the base entry as it is.
    std::function<void(json&)> edit;
    // Runs after edit, so it sees the edited entry, for example to put the park airport at the
    // entry's new position or a set distance from it.
    std::function<void(DecodeTest&, RecordingHandover&, TrafficReader&, const json&)> setup;
    // True when exactly one record must come out, false when the entry must be dropped.
    bool kept;
    // Only called when `kept` is true and the one record exists.
    std::function<void(const TrafficRecord&)> check;
};

class DecodeTable : public DecodeTest {
public:
    void run(const Row& row)
    {
        SCOPED_TRACE(row.name);
        // Clears the records so the size check sees only this row's entry, not a sighting's or an
        // earlier row's record.
        reader.records.clear();
        json e = baseEntry();
        if (row.edit) row.edit(e);
        if (row.setup) row.setup(*this, fake, reader, e);
        processTrafficRecord(reader, e);
        // ASSERT, not EXPECT: a dropped record must stop the row before records[0] is read.
        ASSERT_EQ(reader.records.size(), row.kept ? 1u : 0u);
        if (row.kept && row.check) row.check(reader.records[0]);
        // Puts back every setting a row may change; otherwise it leaks into the rows after it. For
        // example, after "position near 0,0 drops" the user would stay at 0,0 and every later base
        // entry would be out of range.
        fake.park = {};
        // Forgets the sightings lf_seenAloft made, so a later row's ground record is not kept for
        // a landing it never made.
        reader.airborneSeen.clear();
        fake.range = 40;
        reader.qnh = 1013;
        reader.setReferenceElevation(std::nullopt);
        reader.setUserPosition({52.3, 4.76});
    }
};

// The boundaries are pinned in pairs: registration of 12 kept, 13 dropped; hex 2710 (10000)
// dropped, 2711 (10001) kept; heading 360 kept, 360.5 dropped; 4.99 nm from the park airport kept,
// 5.01 dropped; a sighting 540 s or 60 s back kept, 660 s dropped.
TEST_F(DecodeTable, EdgeCases)
{
    // The setup the ground-record rows share: the park airport at the entry's own position, so a
    // ground record there is kept.
    auto parkHere = [](DecodeTest& t, RecordingHandover&, TrafficReader&, const json& e) { t.parkAtEntry(e); };
    // Rows that set range 20000 move the entry far from the user; "beyond range drops" moves it
    // only to latitude 53.0, 0.7° or 42 nm north of the user, past the range of 40 that run
    // restores.
    const std::vector<Row> rows = {
        {"base record", nullptr, nullptr, true,
         [](const TrafficRecord& r) {
             // The hex id read base 16: 0x3c6444 is 3957828.
             EXPECT_EQ(r.aircraftId, 3957828u);
             // The pressure altitude as given, with no QNH correction at the QNH this fixture
             // starts with.
             EXPECT_EQ(r.altitude, 5000);
             EXPECT_TRUE(r.airborne);
             // The speed is the true airspeed at index 20 (260), not the ground speed at index 5
             // (250), which is kept separately.
             EXPECT_EQ(r.speed, 260);
             EXPECT_EQ(r.track, 90);
             EXPECT_EQ(r.groundSpeed, 250);
             EXPECT_EQ(r.verticalRate, -500);
             EXPECT_EQ(r.callsign, "DLH123");
             EXPECT_EQ(r.registration, "D-AIZA");
             EXPECT_EQ(r.type, "A320");
             EXPECT_EQ(r.origin, "EDDF");
             EXPECT_EQ(r.destination, "EHAM");
             EXPECT_DOUBLE_EQ(r.time, 1700000000.5);
             ASSERT_TRUE(r.trueHeading);
             // The heading from index 25 (91), not the track (90), in radians.
             EXPECT_DOUBLE_EQ(*r.trueHeading, 91 * kDeg);
             EXPECT_TRUE(r.trueHeadingGiven);
             ASSERT_TRUE(r.bankAngle);
             // The roll of 2.5° at index 23 comes out with its sign flipped, in radians: 2.5 ×
             // 0.0174533 = 0.0436332, so the bank angle is -0.0436332.
             EXPECT_NEAR(*r.bankAngle, -0.0436332, 1e-7);
             EXPECT_TRUE(r.airline.empty());
             EXPECT_EQ(r.dueTick, 0);
         }},
        {"registration of 12 kept", [](json& e) { e[9] = "ABCDEFGHIJKL"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.registration, "ABCDEFGHIJKL"); }},
        {"registration of 13 drops", [](json& e) { e[9] = "ABCDEFGHIJKLM"; }, nullptr, false, nullptr},
        {"registration null empty", [](json& e) { e[9] = "null"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.registration, ""); }},
        {"registration not a string", [](json& e) { e[9] = 123; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.registration, ""); }},
        {"type ZZZZ drops", [](json& e) { e[8] = "ZZZZ"; }, nullptr, false, nullptr},
        {"type 0 drops", [](json& e) { e[8] = "0"; }, nullptr, false, nullptr},
        {"category null with GRND kept", [](json& e) { e[8] = "GRND"; e[28] = "null"; }, nullptr, true, nullptr},
        {"category A3 with GRND drops", [](json& e) { e[8] = "GRND"; }, nullptr, false, nullptr},
        {"category A3 with 5-letter type drops", [](json& e) { e[8] = "ABCDE"; }, nullptr, false, nullptr},
        {"category B2 drops any type", [](json& e) { e[28] = "B2"; }, nullptr, false, nullptr},
        {"category C1 drops", [](json& e) { e[28] = "C1"; }, nullptr, false, nullptr},
        {"category missing accepts", [](json& e) { e[28] = nullptr; }, nullptr, true, nullptr},
        {"position near 0,0 drops", [](json& e) { e[1] = 0.00005; e[2] = 0.00005; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader& r, const json&) {
             // Puts the user at the entry and widens the range, so the position itself is the only
             // reason left for the drop.
             f.range = 20000;
             r.setUserPosition({0, 0});
         },
         false, nullptr},
        {"position 0.00005,3 kept", [](json& e) { e[1] = 0.00005; e[2] = 3.0; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json&) { f.range = 20000; }, true, nullptr},
        {"latitude 91 drops", [](json& e) { e[1] = 91.0; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json&) { f.range = 20000; }, false, nullptr},
        {"latitude as text reads 0", [](json& e) { e[1] = "52.35"; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json&) { f.range = 20000; }, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.lat, 0.0); }},
        {"beyond range drops", [](json& e) { e[1] = 53.0; }, nullptr, false, nullptr},
        {"hex 00002710 drops", [](json& e) { e[0] = "00002710"; }, nullptr, false, nullptr},
        {"hex 2711 kept", [](json& e) { e[0] = "2711"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.aircraftId, 10001u); }},
        {"hex zzz drops", [](json& e) { e[0] = "zzz"; }, nullptr, false, nullptr},
        {"hex of nine digits drops", [](json& e) { e[0] = "123456789"; }, nullptr, false, nullptr},
        {"hex with tail", [](json& e) { e[0] = "3c6444-x"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.aircraftId, 3957828u); }},
        {"hex not a string drops", [](json& e) { e[0] = 3957828; }, nullptr, false, nullptr},
        {"heading 0 is 2 pi, track 0 becomes 360", [](json& e) { e[25] = 0; e[3] = 0; }, nullptr, true,
         [](const TrafficRecord& r) {
             ASSERT_TRUE(r.trueHeading);
             // Heading 0 comes out as 360°, 2π radians, and track 0 as 360.
             EXPECT_DOUBLE_EQ(*r.trueHeading, 6.283185307179586);
             EXPECT_DOUBLE_EQ(r.track, 360.0);
         }},
        {"heading 360 kept", [](json& e) { e[25] = 360; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_DOUBLE_EQ(*r.trueHeading, 360 * kDeg); }},
        {"heading 360.5 drops", [](json& e) { e[25] = 360.5; }, nullptr, false, nullptr},
        {"heading -5 empty", [](json& e) { e[25] = -5; }, nullptr, true,
         [](const TrafficRecord& r) {
             // A negative heading leaves the record without a heading and without the flag that
             // one was given, but still kept.
             EXPECT_FALSE(r.trueHeading);
             EXPECT_FALSE(r.trueHeadingGiven);
         }},
        {"other source ignores heading", [](json& e) { e[17] = "mlat"; e[25] = 400; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_FALSE(r.trueHeading); }},
        {"feed-prefixed ADS-B source gives the heading", [](json& e) { e[17] = "X_adsb_icao"; }, nullptr, true,
         [](const TrafficRecord& r) {
             // A prefix before adsb_icao still counts as that source, unlike the X_mlat and T_adsb
             // rows below.
             ASSERT_TRUE(r.trueHeading);
             EXPECT_DOUBLE_EQ(*r.trueHeading, 91 * kDeg);
         }},
        {"a slow ground record with track 0 takes its heading", [](json& e) {
             // Track 0 with a heading from an adsb_icao source takes the heading as its track: 245
             // here, as heading 0 gave track 360 two rows up.
             e[17] = "T_adsb_icao";
             e[3] = 0;
             e[25] = 245.0;
         },
         nullptr, true, [](const TrafficRecord& r) { EXPECT_DOUBLE_EQ(r.track, 245.0); }},
        {"feed-prefixed mlat ignores heading", [](json& e) { e[17] = "X_mlat"; e[25] = 400; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_FALSE(r.trueHeading); }},
        {"plain adsb (no icao) ignores heading", [](json& e) { e[17] = "T_adsb"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_FALSE(r.trueHeadingGiven); }},
        {"QNH 1023 adds 300 ft", nullptr,
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json&) { r.qnh = 1023; }, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 5300); }},
        {"QNH 993 and 500 ft is on the ground", [](json& e) { e[4] = 500; e[5] = 100; },
         [](DecodeTest& t, RecordingHandover&, TrafficReader& r, const json& e) {
             // 500 − (1013 − 993) × 30 = −100 ft, below the field, so the record is on the ground;
             // parking at the entry keeps it.
             r.qnh = 993;
             t.parkAtEntry(e);
         },
         true,
         [](const TrafficRecord& r) {
             // A ground record's altitude is 0, and it gets no bank angle even though the roll is
             // 2.5.
             EXPECT_EQ(r.altitude, 0);
             EXPECT_FALSE(r.airborne);
             EXPECT_FALSE(r.bankAngle);
         }},
        {"altitude from geometric when baro is null", [](json& e) { e[4] = nullptr; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 5100); }},
        {"700 ft at 60 kt without reference is airborne", [](json& e) { e[4] = 700; e[5] = 60; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 700); }},
        {"700 ft at 60 kt with reference 600 is airborne", [](json& e) { e[4] = 700; e[5] = 60; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json&) { r.setReferenceElevation(600.0); },
         true, [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 700); }},
        {"700 ft at 43 kt with reference 600 is on the ground", [](json& e) { e[4] = 700; e[5] = 43; },
         [](DecodeTest& t, RecordingHandover&, TrafficReader& r, const json& e) {
             // 700 ft is 100 ft over the reference of 600; at 43 kt this is on the ground, where
             // 60 kt in the row above was airborne.
             r.setReferenceElevation(600.0);
             t.parkAtEntry(e);
         },
         true, [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 0); }},
        // The park airport at 1,440 ft with its stands in use: its elevation is
        // the ground round it, not under a final to a field 1,400 ft lower.
        {"300 ft over a field 1,400 ft below the park airport, 20 nm from it, is airborne",
         [](json& e) { e[4] = 340; e[5] = 140; e[15] = -700; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader& r, const json& e) {
             // 340 ft is 1,100 ft below the reference of 1440, but the park airport lies 20 nm
             // north (20/60 of a degree of latitude), so the reference does not apply here.
             r.setReferenceElevation(1440.0);
             f.park = {"EDXP", {e[1].get<double>() + 20.0 / 60.0, e[2].get<double>()}};
         },
         true, [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 340); }},
        {"the same 4.99 nm from the park airport is below its ground: on the ground",
         [](json& e) { e[4] = 340; e[5] = 140; e[15] = -700; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader& r, const json& e) {
             // Within 5 nm of the park airport, the same 340 ft counts as below its ground.
             r.setReferenceElevation(1440.0);
             f.park = {"EDXP", {e[1].get<double>() + 4.99 / 60.0, e[2].get<double>()}};
         },
         true, [](const TrafficRecord& r) { EXPECT_EQ(r.altitude, 0); }},
        {"30 kt at 30000 ft is on the ground, no park airport drops", [](json& e) { e[4] = 30000; e[5] = 30; },
         nullptr, false, nullptr},
        {"ground record 4.99 nm from the park airport kept", [](json& e) { e[4] = 0; e[5] = 10; e[20] = -1; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json& e) {
             // 4.99 nm north of the park airport, just inside the 5 nm kept; a true airspeed of −1
             // at altitude 0 gives a speed of 180.
             f.park = {"EHAM", {e[1].get<double>() + 4.99 / 60.0, e[2].get<double>()}};
         },
         true, [](const TrafficRecord& r) { EXPECT_EQ(r.speed, 180); }},
        {"ground record 5.01 nm from the park airport drops", [](json& e) { e[4] = 0; e[5] = 10; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json& e) {
             // 5.01 nm, just past the 5 nm, with no sighting to keep it.
             f.park = {"EHAM", {e[1].get<double>() + 5.01 / 60.0, e[2].get<double>()}};
         },
         false, nullptr},
        {"ground record away from the park airport, seen aloft 9 min before, kept for its landing",
         [](json& e) { e[4] = 0; e[5] = 60; },
         [](DecodeTest&, RecordingHandover& f, TrafficReader& r, const json& e) {
             // 12 nm from the park airport, outside the 5 nm, so only the sighting 540 s before
             // keeps it.
             f.park = {"EHAM", {e[1].get<double>() + 12.0 / 60.0, e[2].get<double>()}};
             lf_seenAloft(r, e, 540.0);
         },
         true,
         [](const TrafficRecord& r) {
             // Kept as a ground record, not airborne, and marked as away from the park airport.
             EXPECT_FALSE(r.airborne);
             EXPECT_TRUE(r.awayFromPark);
         }},
        {"ground record with no park airport, seen aloft 1 min before, kept for its landing",
         [](json& e) { e[4] = 0; e[5] = 20; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json& e) { lf_seenAloft(r, e, 60.0); }, true,
         [](const TrafficRecord& r) { EXPECT_TRUE(r.awayFromPark); }},
        {"ground record with no park airport, seen aloft 11 min before, drops", [](json& e) { e[4] = 0; e[5] = 20; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json& e) { lf_seenAloft(r, e, 660.0); }, false,
         nullptr},
        {"ground record away from the park airport, older than its last record aloft, drops",
         [](json& e) { e[4] = 0; e[5] = 20; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json& e) { lf_seenAloft(r, e, -30.0); }, false,
         nullptr},
        {"ground record away from the park airport with no usable time drops",
         [](json& e) { e[4] = 0; e[5] = 20; e[10] = "soon"; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json& e) {
             // Neither the sighting (null) nor the entry ("soon") has a usable time, so no age can
             // be worked out and the ground record is dropped.
             json aloft = baseEntry();  // seen aloft with no usable time either
             aloft[0] = e[0];
             aloft[10] = nullptr;
             processTrafficRecord(r, aloft);
             r.records.clear();
         },
         false, nullptr},
        {"a new run forgets the aircraft seen aloft in the last one", [](json& e) { e[4] = 0; e[5] = 20; },
         [](DecodeTest&, RecordingHandover&, TrafficReader& r, const json& e) {
             // resetForRun forgets the sighting; the user position is set again afterwards, as in
             // SetUp, so that range is not what drops the row.
             lf_seenAloft(r, e, 60.0);
             r.resetForRun();
             r.setUserPosition({52.3, 4.76});
         },
         false, nullptr},
        {"ground record at the park airport is not marked away", [](json& e) { e[4] = 0; e[5] = 20; },
         [](DecodeTest& t, RecordingHandover&, TrafficReader& r, const json& e) {
             // At the park airport the ground record would be kept anyway; the sighting must not
             // mark it as away.
             t.parkAtEntry(e);
             lf_seenAloft(r, e, 60.0);
         },
         true, [](const TrafficRecord& r) { EXPECT_FALSE(r.awayFromPark); }},
        {"TAS -1 at 8000 ft gives 250", [](json& e) { e[20] = -1; e[4] = 8000; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.speed, 250); }},
        {"TAS as text gives the default", [](json& e) { e[20] = "300"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.speed, 220); }},
        {"TAS 0 stays 0", [](json& e) { e[20] = 0; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.speed, 0); }},
        {"TAS default above 20000 ft", [](json& e) { e[20] = nullptr; e[4] = 25000; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.speed, 430); }},
        {"bank 0 empty", [](json& e) { e[23] = 0; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_FALSE(r.bankAngle); }},
        {"bank -1 empty", [](json& e) { e[23] = -1; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_FALSE(r.bankAngle); }},
        {"callsign with at sign and no registration drops", [](json& e) { e[13] = "AB@C"; e[9] = "null"; }, nullptr,
         false, nullptr},
        {"callsign with at sign and a registration kept", [](json& e) { e[13] = "AB@C"; }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.callsign, ""); }},
        {"callsign ERARMTR0 drops", [](json& e) { e[13] = "ERARMTR0"; }, nullptr, false, nullptr},
        {"callsign AIRPORT1 drops", [](json& e) { e[13] = "AIRPORT1"; }, nullptr, false, nullptr},
        {"callsign not a string", [](json& e) { e[13] = json::object(); }, nullptr, true,
         [](const TrafficRecord& r) { EXPECT_EQ(r.callsign, ""); }},
        {"origin null empty", [](json& e) { e[11] = "null"; e[12] = 7; }, nullptr, true,
         [](const TrafficRecord& r) {
             // The text "null" and a non-string value both give an empty field.
             EXPECT_EQ(r.origin, "");
             EXPECT_EQ(r.destination, "");
         }},
        {"ground record on a parked stand", [](json& e) { e[4] = 0; e[5] = 0; }, parkHere, true,
         [](const TrafficRecord& r) {
             // On a stand with ground speed 0, the speed is still the true airspeed of 260.
             EXPECT_FALSE(r.airborne);
             EXPECT_EQ(r.speed, 260);
         }},
        {"latitude not a number drops", [](json& e) { e[1] = std::nan(""); },
         [](DecodeTest&, RecordingHandover& f, TrafficReader&, const json&) { f.range = 20000; }, false, nullptr},
        {"altitude 1e308 drops", [](json& e) { e[4] = 1e308; }, nullptr, false, nullptr},
        {"altitude 130000 kept", [](json& e) { e[4] = 130000; }, nullptr, true, nullptr},
        {"altitude -6000 drops", [](json& e) { e[4] = -6000; }, nullptr, false, nullptr},
        {"altitude infinite drops", [](json& e) { e[4] = HUGE_VAL; }, nullptr, false, nullptr},
        {"altitude not a number drops", [](json& e) { e[4] = std::nan(""); }, nullptr, false, nullptr},
        {"geometric altitude 1e308 drops", [](json& e) { e[18] = 1e308; }, nullptr, false, nullptr},
        {"ground speed 1e308 drops", [](json& e) { e[5] = 1e308; }, nullptr, false, nullptr},
        {"ground speed -5 drops", [](json& e) { e[5] = -5; }, nullptr, false, nullptr},
        {"vertical rate -1e308 drops", [](json& e) { e[15] = -1e308; }, nullptr, false, nullptr},
        {"vertical rate 6000 kept", [](json& e) { e[15] = 6000; }, nullptr, true, nullptr},
        {"track 361 drops", [](json& e) { e[3] = 361.0; }, nullptr, false, nullptr},
        {"track -1 drops", [](json& e) { e[3] = -1.0; }, nullptr, false, nullptr},
        {"true airspeed 1e308 drops", [](json& e) { e[20] = 1e308; }, nullptr, false, nullptr},
        {"roll 1e308 drops", [](json& e) { e[23] = 1e308; }, nullptr, false, nullptr},
    };
    // All rows run on one fixture; run's resets keep them apart.
    for (const auto& row : rows) run(row);
}

// A record dropped for a number out of its range is said in the log, once a
// kind, and counted.
TEST_F(DecodeTest, ANumberOutOfRangeIsSaidOnce)
{
    // faultLines is not reset by the fixture; clearing it makes the count below this test's alone.
    faultLines().clear();
    // Three entries of the same kind out of range.
    for (int n = 0; n < 3; ++n) {
        json e = baseEntry();
        e[4] = 1e308;
        processTrafficRecord(reader, e);
    }
    EXPECT_TRUE(reader.records.empty());
    // Only the first is marked, with its value and the range: −5000 to 130000, matching the
    // table's "altitude −6000 drops" and "altitude 130000 kept".
    EXPECT_EQ(fake.markedLines(),
              std::vector<std::string>{
                  "Traffic record 3c6444 dropped: altitude: 1e+308 (not within -5000 to 130000)"});
    // Every one of the three is counted, though only one was marked.
    EXPECT_EQ(faultLines().count("traffic: records with an altitude out of range"), 3u);
}

// Each row is served at every QNH from 980 to 1045, so a ground decision made before the QNH
// correction would fail at one of them.
TEST_F(DecodeTest, TheQnhComesBeforeTheGroundDecision)
{
    // The feed's altitude is a pressure altitude: 30 ft a hectopascal below the
    // true one above 1013 hPa. Each row serves an aircraft at a true height over
    // a field; it must be aloft at that height, or on the ground, at every QNH.
    struct Row {
        const char* name;
        double fieldFt;  // the park airport's elevation (the reference)
        double trueFt;   // the true altitude served (0: the feed reports none, on the ground)
        double gs;
        double vrate;
        bool aloft;
    };
    // The boundary lies between the flare, 30 ft above the runway at 120 kt (on the ground), and
    // 60 ft at 130 kt (aloft).
    const Row rows[] = {
        {"on final at EHAM, 500 ft above the runway", -11, 489, 140, -700, true},
        {"on final at EHAM, 150 ft above the runway", -11, 139, 140, -700, true},
        {"on final at EHAM, 60 ft above the runway at 130 kt", -11, 49, 130, -700, true},
        {"in the flare at EHAM, 30 ft above the runway at 120 kt", -11, 19, 120, -300, false},
        {"rolling out at EHAM at 110 kt", -11, -11, 110, 0, false},
        {"taxiing at EHAM", -11, -11, 15, 0, false},
        {"taxiing at EHAM, the feed reporting no altitude", -11, 0, 15, 0, false},
        {"rolling out at EHAM at 110 kt, the feed reporting no altitude", -11, 0, 110, 0, false},
        {"on final at a field at 5,400 ft, 300 ft above it", 5400, 5700, 130, -650, true},
        {"rolling out at a field at 5,400 ft", 5400, 5400, 90, 0, false},
        {"taxiing at a field at 5,400 ft", 5400, 5400, 20, 0, false},
    };
    for (const int qnh : {980, 990, 1000, 1013, 1020, 1030, 1045}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(vr::format("QNH {}: {}", qnh, row.name));
            reader.records.clear();
            reader.qnh = qnh;
            // The park airport's elevation is the reference the ground decision compares with.
            reader.setReferenceElevation(row.fieldFt);
            json e = baseEntry();
            // A true altitude of 0 stands for the feed's own 0, not a corrected value.
            const bool reported = row.trueFt != 0;
            // The inverse of the reader's correction. For example, at QNH 1030 a true 489 ft is
            // sent as 489 − 17 × 30 = −21; at 980 as 489 + 33 × 30 = 1479.
            e[4] = reported ? row.trueFt - (qnh - 1013) * 30.0 : 0.0;
            // No geometric altitude, so only the pressure altitude can decide.
            e[18] = nullptr;
            e[5] = row.gs;
            e[15] = row.vrate;
            // Parks at the entry so ground records are kept and every row yields exactly one
            // record.
            parkAtEntry(e);
            processTrafficRecord(reader, e);
            ASSERT_EQ(reader.records.size(), 1u);
            const TrafficRecord& r = reader.records[0];
            EXPECT_EQ(r.airborne, row.aloft);
            // An aloft record must give back the true altitude: −21 + 510 = 489 at QNH 1030.
            EXPECT_NEAR(r.altitude, row.aloft ? row.trueFt : 0.0, 1e-6);
        }
    }
}

TEST_F(DecodeTest, APressureAltitudeOfExactlyZeroInAClimbOrDescentIsAloft)
{
    // At 1030 hPa an aircraft 521 ft above EHAM reads 0 as it passes; the
    // feed's 0 of an aircraft on the ground comes with no climb or descent.
    // Both altitudes 0 is the feed's none, whatever the rate: a touchdown's
    // record may still carry the descent.
    struct Row {
        const char* name;
        double vrate;
        json geometric;
        bool aloft;
    };
    const Row rows[] = {{"descending", -700, 5100, true},
                        {"climbing", 1500, 5100, true},
                        {"descending, no geometric altitude", -700, nullptr, true},
                        {"level", 0, 5100, false},
                        {"no rate", -1, 5100, false},
                        {"descending, the geometric altitude 0 too", -700, 0, false},
                        {"climbing, the geometric altitude 0 too", 1500, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reader.records.clear();
        reader.qnh = 1030;
        reader.setReferenceElevation(-11.0);
        json e = baseEntry();
        e[4] = 0;
        e[18] = row.geometric;
        e[5] = 150;
        // −1 stands for "no rate" and is sent as JSON null; it is the only value in the rows
        // between −2 and 0.
        e[15] = row.vrate < 0 && row.vrate > -2 ? json() : json(row.vrate);
        parkAtEntry(e);
        processTrafficRecord(reader, e);
        ASSERT_EQ(reader.records.size(), 1u);
        EXPECT_EQ(reader.records[0].airborne, row.aloft);
        // A pressure altitude of 0 at QNH 1030 is (1030 − 1013) × 30 = 510 ft, 521 ft above EHAM
        // at −11.
        EXPECT_NEAR(reader.records[0].altitude, row.aloft ? 510.0 : 0.0, 1e-6);
    }
}

TEST_F(DecodeTest, TheAircraftSeenAloftArePrunedOncePerDoublingNotOnEveryRecord)
{
    // Many aircraft seen within the last ten minutes all stay: a look at the
    // whole map on every record in the air cost 133 ms a pass at 16,384.
    const double now = 1700000000.5;
    // The size of airborneSeen at which the first prune happens.
    const std::size_t kept = TrafficReader::airborneKept;
    auto& seen = reader.airborneSeen;
    // 100 sightings an hour older than the entry's time of 1700000000.5, equal to `now`: past the
    // ten minutes kept, so pruned.
    for (std::uint32_t id = 1; id <= 100; ++id) seen[id] = now - 3600.0;  // long gone
    std::uint32_t next = 1000;
    // Fills with sightings 60 s old under new ids from 1000 on; these stay through a prune.
    const auto fillTo = [&](std::size_t n) {
        while (seen.size() < n) seen[next++] = now - 60.0;
    };
    fillTo(kept);
    const json e = baseEntry();
    // The map has reached airborneKept, so this record prunes it.
    processTrafficRecord(reader, e);  // the map has its size: the old ones go
    EXPECT_EQ(seen.count(1), 0u);
    // The 100 stale sightings go and the entry's own id 3957828 is added: kept − 100 + 1.
    EXPECT_EQ(seen.size(), kept - 100 + 1);
    // The next prune comes at twice the size left by the prune, counted before the entry's id was
    // added: 2 × (kept − 100).
    EXPECT_EQ(reader.airbornePruneAt, 2 * (kept - 100));
    // Until the map has doubled no record looks again.
    seen[7] = now - 3600.0;
    // 50 more records, all below the threshold, leave id 7 in place.
    for (int i = 0; i < 50; ++i) processTrafficRecord(reader, e);
    EXPECT_EQ(seen.count(7), 1u);
    fillTo(reader.airbornePruneAt);
    processTrafficRecord(reader, e);
    EXPECT_EQ(seen.count(7), 0u);
    // The entry's id was already in the map, so its size did not change after the prune and the
    // threshold is twice the present size.
    EXPECT_EQ(reader.airbornePruneAt, 2 * seen.size());  // its own id was there already
}

TEST_F(DecodeTest, LastRecordTimeIsKeptEvenForDroppedRecords)
{
    json e = baseEntry();
    // Type ZZZZ is dropped, as in the table.
    e[8] = "ZZZZ";
    e[10] = 1700000123.0;
    processTrafficRecord(reader, e);
    EXPECT_TRUE(reader.records.empty());
    // The entry's time is noted before the record is dropped.
    EXPECT_EQ(reader.lastRecordTime.load(), 1700000123.0);
}

TEST_F(DecodeTest, BlockedCallsignReportsOnceThenNoLongerBlockedWhenChanged)
{
    // Entries that differ from the base only in hex id and callsign.
    auto entry = [](const char* hex, const char* cs) {
        json e = baseEntry();
        e[0] = hex;
        e[13] = cs;
        return e;
    };
    fake.blockCallsign = "AAA1";
    // The same blocked aircraft twice: one reply and one message, not two.
    processTrafficRecord(reader, entry("400001", "AAA1"));
    processTrafficRecord(reader, entry("400001", "AAA1"));
    processTrafficRecord(reader, entry("400002", "BBB2"));
    EXPECT_EQ(reader.records.size(), 1u);  // only BBB2
    // The reply carries the hex id as a number, 0x400001.
    EXPECT_EQ(fake.blockedReplies, std::vector<std::uint32_t>{0x400001});
    EXPECT_EQ(fake.messages, std::vector<std::string>{"Reader: Live aircraft AAA1 blocked"});

    // Changing the blocked callsign lifts the block on AAA1 and blocks BBB2.
    fake.blockCallsign = "BBB2";
    processTrafficRecord(reader, entry("400002", "BBB2"));
    processTrafficRecord(reader, entry("400002", "BBB2"));
    // Still only the BBB2 record from before: the records were not cleared, and both new BBB2
    // entries were dropped.
    EXPECT_EQ(reader.records.size(), 1u);
    // The change is reported in order: AAA1 no longer blocked, then BBB2 blocked, once.
    EXPECT_EQ(fake.messages, (std::vector<std::string>{"Reader: Live aircraft AAA1 blocked",
                                                       "Reader: Live aircraft AAA1 no longer blocked",
                                                       "Reader: Live aircraft BBB2 blocked"}));
    EXPECT_EQ(fake.blockedReplies, (std::vector<std::uint32_t>{0x400001, 0x400002}));
}

TEST_F(DecodeTest, CollectedMapsTakeRecordsTheGroundFilterDrops)
{
    // Collection is turned on before the entry is processed.
    reader.collectMaps = true;
    json e = baseEntry();
    // Dropped by the ground filter, as no park airport is set.
    e[4] = 0;  // on the ground, no park airport: dropped after collecting
    processTrafficRecord(reader, e);
    EXPECT_TRUE(reader.records.empty());
    const CollectedTraffic maps = reader.takeCollectedTraffic();
    // The callsign and hex id are collected both ways, though no record is kept.
    EXPECT_EQ(maps.byCallsign.at("DLH123"), 3957828u);
    EXPECT_EQ(maps.byAircraftId.at(3957828u), "DLH123");
    // Taking the maps turns collection off; it must be turned on again for the next collection.
    EXPECT_FALSE(reader.collectMaps.load());
}

TEST_F(DecodeTest, EntriesOfTheWrongShapeAreDroppedWithALogLine)
{
    faultLines().clear();
    json object = json::object();
    // An object with 48 members: the right count but not an array, so it is still dropped.
    for (int i = 0; i < 48; ++i) object[std::to_string(i)] = i;
    // Four wrong shapes: object, a short array, a string and null.
    for (const json& e : {object, json::array({1, 2, 3}), json("text"), json()}) {
        processTrafficRecord(reader, e);
    }
    EXPECT_TRUE(reader.records.empty());
    // A fault of the service: the first marked, the others of its kind counted
    // (said at most once a minute, not once per entry of every answer).
    EXPECT_EQ(fake.markedLines(), std::vector<std::string>{"processLine: entry is not an array of 48 values: object"});
    // All four are counted under one kind.
    EXPECT_EQ(faultLines().count("traffic: records not decoded: entry is not an array of 48 values"), 4u);
}

TEST(DecodeHelpers, TextsAndHexValues)
{
    // Rounds to two decimals.
    EXPECT_EQ(formatTrueHeading(3.14159), "true heading: 3.14");
    // Six decimals, comma-separated, with no space.
    EXPECT_EQ(formatLatLon({52.5, -0.25}), "52.500000,-0.250000");
    // An empty needle is always found.
    EXPECT_TRUE(containsText("abc", ""));
    EXPECT_FALSE(containsChar("abc", '@'));
    // Eight F digits give the largest 32-bit value.
    EXPECT_EQ(leadingHexValue("FFFFFFFF"), 0xFFFFFFFFu);
    // Leading zeros do not count toward the eight digits: "0000000000ff" gives 255.
    EXPECT_EQ(leadingHexValue("0000000000ff"), 255u);
    // Nine significant digits do not fit in 32 bits and give 0.
    EXPECT_EQ(leadingHexValue("100000000"), 0u);
    // A leading space gives 0; no whitespace is skipped.
    EXPECT_EQ(leadingHexValue(" 12"), 0u);
    // A non-string value gives an empty string.
    EXPECT_EQ(jsonStringOr(json(5)), "");
}

}  // namespace
