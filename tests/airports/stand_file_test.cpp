/*
 * Tests of the stand file code: writing an airport's stands as a parkpositions XML document in
 * full or learned mode, reading parkpos and opt elements back into stands, mapping an airport
 * reference to its learned-file path, reading link files, and locating an airport's file. Most
 * tests are tables: each row builds an AirportFile or an XML fragment, calls one function and
 * compares attribute names, parameters or paths. The fixture's handmadeMark and liveries.dbase are
 * shared state that change what is written, so a test sets them before building. The last tests
 * check that standFileText yields the same bytes as the saved pugixml document, and that a failed
 * save leaves the old file in place.
 */
#include "airports/stand_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

#include "core/fmt.h"
#include "core/paths.h"
#include "platform/fs_path.h"
#include "support/airport_fixture.h"

namespace {

using testing::ElementsAre;

// Static helpers shared by the tests; they read from or build on the fixture's state but keep none
// of their own.
class StandFileTest : public AirportFixture {
protected:
    // The stands of a document's <parkpositions> read with source 1.
    static std::vector<Stand> readStands(const pugi::xml_document& doc)
    {
        std::vector<Stand> out;
        // Each parkpos is passed its own id and source 1. A stand that readParkpos rejects is not
        // appended, so the result can be shorter than the element count.
        for (pugi::xml_node p : doc.child("parkpositions").children("parkpos"))
            readParkpos(p, p.attribute("id").as_string(), 1, out);
        return out;
    }
    // Names come back in document order, so ElementsAre checks both which attributes were written
    // and their order.
    static std::vector<std::string> attributeNames(const pugi::xml_node& node)
    {
        std::vector<std::string> names;
        for (pugi::xml_attribute a : node.attributes()) names.push_back(a.name());
        return names;
    }
    // A slot record for a KLM B738 with callsign KLM123 at slots 14 and 15 on weekday 3. Passing
    // real = 0 gives the record that is written with soft=true.
    static SlotRecord record(std::string reg, std::uint32_t index, std::uint32_t real = 1)
    {
        SlotRecord r;
        r.airl = "KLM";
        r.type = "B738";
        r.reg = std::move(reg);
        r.cs = "KLM123";
        // set returns the bitset, so the calls chain; these two bits appear as hh=14,15 in a
        // written option.
        r.slots.set(14).set(15);
        r.optionIndex = index;
        r.weekday = 3;
        r.real = real;
        return r;
    }
};

TEST_F(StandFileTest, FullModeRoundTrip)
{
    AirportFile airport;
    airport.airportName = "Schiphol";
    airport.bglPath = "D:\\Scenery\\EHAM\\scenery\\AF2_EHAM.bgl";
    airport.altitude = -11;
    // 359.9 degrees goes in as radians and must be written back as the text "359.9", with one
    // decimal.
    airport.stands.push_back(Stand("g1", std::vector<SlotRecord>{record("PH-BXA", 1)}, 52.3, 4.76, 359.9 * kDegToRad,
                                25.0, StandKind{}));
    airport.stands.push_back(Stand("helipad1", std::vector<SlotRecord>{}, 52.31, 4.77, 2 * std::numbers::pi, 10.0,
                                StandKind{.cargo = true, .ramp = false, .heli = true}));
    airport.stands.back().manual = true;
    // The save must not leave its .tmp file behind after it succeeds.
    ASSERT_TRUE(writeParkpositions(airport, "airports/EHAM.xml", StandFileMode::full));
    EXPECT_FALSE(exists("airports/EHAM.xml.tmp"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file("airports/EHAM.xml"));
    std::vector<std::string> tops;
    for (pugi::xml_node n : doc.children()) tops.push_back(n.name());
    EXPECT_THAT(tops, ElementsAre("meta", "parameters", "parkpositions"));
    // No publisher is set on this airport, and the written parameter reads "unknown".
    EXPECT_EQ(*lf_getApfParameterString(doc, "publisher"), "unknown");
    EXPECT_EQ(*lf_getApfParameterInt(doc, "altitude"), -11);
    EXPECT_EQ(*lf_getApfParameterInt(doc, "num_parkpos"), 2);
    EXPECT_EQ(*lf_getApfParameterString(doc, "BGLpath"), airport.bglPath);
    // Full mode writes neither Qf_real nor WEEK; learned mode writes WEEK in every case and
    // Qf_real only when handmade.
    EXPECT_FALSE(lf_getApfParameterInt(doc, "Qf_real"));
    EXPECT_FALSE(lf_getApfParameterInt(doc, "WEEK"));

    const pugi::xml_node g1 = doc.child("parkpositions").child("parkpos");
    EXPECT_THAT(attributeNames(g1), ElementsAre("id", "latitude", "longitude", "heading", "radius", "cargo", "ramp"));
    // Latitude is written with six decimals and radius with one, as in "25.0".
    EXPECT_STREQ(g1.attribute("latitude").value(), "52.300000");
    EXPECT_STREQ(g1.attribute("heading").value(), "359.9");
    EXPECT_STREQ(g1.attribute("radius").value(), "25.0");
    // g1 carries a slot record, yet full mode writes no opt children.
    EXPECT_FALSE(g1.child("opt")) << "no options in a generated file";
    const pugi::xml_node heli = g1.next_sibling("parkpos");
    // On a helipad, heli takes the place of cargo in the attribute list, and manual comes last.
    EXPECT_THAT(attributeNames(heli), ElementsAre("id", "latitude", "longitude", "heading", "radius", "heli", "ramp", "manual"));
    EXPECT_STREQ(heli.attribute("heading").value(), "360.0");

    const std::vector<Stand> back = readStands(doc);
    ASSERT_EQ(back.size(), 2u);
    // 0.0134989 is 25 / 1852, so the radius is read back in a unit 1852 times the written one.
    EXPECT_NEAR(back[0].radius, 0.0134989, 1e-7);
    EXPECT_NEAR(back[0].heading * kRadToDeg, 359.9, 1e-9);
    EXPECT_TRUE(back[1].heli);
    // The helipad was built with cargo = true; that flag is lost on the round trip because the
    // helipad is written without it.
    EXPECT_FALSE(back[1].cargo) << "a helipad is written without its cargo flag";
}

TEST_F(StandFileTest, LearnedModeWritesWhatEachStandNeeds)
{
    struct Row {
        const char* name;
        bool manual, radiusChange, cargoChange, handmade;
        std::vector<std::string> attributes;
    };
    // The attribute list a full stand carries in either mode.
    const std::vector<std::string> full{"id", "latitude", "longitude", "heading", "radius", "cargo", "ramp"};
    std::vector<std::string> fullManual = full;
    fullManual.push_back("manual");
    // A manual stand gets every attribute plus manual. A changed radius or cargo writes only id,
    // its *_change flag and the value. An unchanged stand writes only id unless the file is
    // handmade, in which case it gets the full list. Handmade does not widen a stand that has
    // changes.
    const Row rows[] = {
        {"manual", true, false, false, false, fullManual},
        {"manual, handmade", true, true, false, true, fullManual},
        {"radius change", false, true, false, false, {"id", "radius_change", "radius"}},
        {"cargo change", false, false, true, false, {"id", "cargo_change", "cargo"}},
        {"both changes", false, true, true, false, {"id", "radius_change", "radius", "cargo_change", "cargo"}},
        {"both changes, handmade", false, true, true, true, {"id", "radius_change", "radius", "cargo_change", "cargo"}},
        {"nothing", false, false, false, false, {"id"}},
        {"nothing, handmade", false, false, false, true, full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // handmadeMark is fixture state read during the build; it decides whether Qf_real,
        // altitude and handmade appear among the parameters.
        handmadeMark = row.handmade;
        AirportFile airport;
        airport.publisher = "Pub";
        Stand s("A1", {}, 52.0, 4.0, 0.0, 20.0, {.cargo = true});
        s.manual = row.manual;
        s.radiusChange = row.radiusChange;
        s.cargoChange = row.cargoChange;
        airport.stands.push_back(s);
        pugi::xml_document doc;
        ASSERT_TRUE(buildStandDocument(doc, airport, StandFileMode::learned));
        EXPECT_EQ(attributeNames(doc.child("parkpositions").child("parkpos")), row.attributes);
        EXPECT_EQ(lf_getApfParameterInt(doc, "Qf_real").has_value(), row.handmade);
        EXPECT_EQ(lf_getApfParameterInt(doc, "altitude").has_value(), row.handmade);
        EXPECT_EQ(lf_getApfParameterString(doc, "handmade").has_value(), row.handmade);
        EXPECT_FALSE(lf_getApfParameterString(doc, "BGLpath")) << "a known publisher";
        // WEEK, MAX_LIVE and LATERAL_RANGE are written in every row with these values, none of
        // them set by the test.
        EXPECT_EQ(*lf_getApfParameterInt(doc, "WEEK"), 27);
        EXPECT_EQ(*lf_getApfParameterInt(doc, "MAX_LIVE"), 500);
        EXPECT_EQ(*lf_getApfParameterInt(doc, "LATERAL_RANGE"), 40);
    }
}

TEST_F(StandFileTest, OptionsAreWrittenByTheirRules)
{
    // A registration found in liveries.dbase is written without airl and type, since they can be
    // looked up again on reading.
    liveries.dbase["PH-BXA"] = DbaseRecord{"PH-BXA", "KLM", "B738", "", false};
    struct Row {
        const char* name;
        SlotRecord record;
        std::string expected;  // the <opt> attributes as name=value, or "" for none written
    };
    SlotRecord known = record("PH-BXA", 1);
    SlotRecord unknown = record("N123AB", 2);
    // real = 0 is written as soft=true, placed after type.
    SlotRecord soft = record("N123AB", 3, 0);
    SlotRecord second = record("N123AB", 4);
    // A second callsign is joined to the first with a colon: KLM123:KLM1.
    second.cs2 = "KLM1";
    SlotRecord noCs = record("N123AB", 5);
    // With cs empty, no cs attribute is written, even though cs2 is set.
    noCs.cs.clear();
    noCs.cs2 = "X";
    // Records with option index 0, and invented (fake) records, produce no opt element at all;
    // both rows expect "".
    SlotRecord indexZero = record("N123AB", 0);
    SlotRecord fake = record("REGFAKE1", 6, 0);
    fake.fake = true;
    const Row rows[] = {
        {"registration in the database", known, "reg=PH-BXA day=3 hh=14,15 cs=KLM123"},
        {"unknown registration", unknown, "reg=N123AB airl=KLM type=B738 day=3 hh=14,15 cs=KLM123"},
        {"soft", soft, "reg=N123AB airl=KLM type=B738 soft=true day=3 hh=14,15 cs=KLM123"},
        {"second callsign", second, "reg=N123AB airl=KLM type=B738 day=3 hh=14,15 cs=KLM123:KLM1"},
        {"no callsign", noCs, "reg=N123AB airl=KLM type=B738 day=3 hh=14,15"},
        {"option index 0", indexZero, ""},
        {"invented", fake, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AirportFile airport;
        airport.stands.push_back(Stand("A1", std::vector<SlotRecord>{row.record}, 52.0, 4.0, 0.0, 20.0, StandKind{}));
        pugi::xml_document doc;
        ASSERT_TRUE(buildStandDocument(doc, airport, StandFileMode::learned));
        const pugi::xml_node opt = doc.child("parkpositions").child("parkpos").child("opt");
        std::string text;
        // Joins the attributes as name=value with single spaces. When opt is a null node the range
        // is empty, which leaves the text "".
        for (pugi::xml_attribute a : opt.attributes())
            text += (text.empty() ? "" : " ") + std::string(a.name()) + "=" + a.value();
        EXPECT_EQ(text, row.expected);
    }
}

TEST_F(StandFileTest, ReadOptAttributesPrefersTheDatabase)
{
    // The fourth field of a database record, when not empty, replaces the airline (row 2 expects
    // KLC rather than KLM).
    liveries.dbase["PH-BXA"] = DbaseRecord{"PH-BXA", "KLM", "B738", "", false};
    liveries.dbase["PH-EXA"] = DbaseRecord{"PH-EXA", "KLM", "E190", "KLC", false};
    struct Row {
        const char* opt;
        OptAttributes expected;
    };
    // Database entries override the airl and type written in the opt. cs splits at its first colon
    // only, so "A:B:C" gives cs "A" and cs2 "B:C". Without a reg, or with one not in the database,
    // the opt's own airl and type stand.
    const Row rows[] = {
        {R"(<opt reg="PH-BXA" airl="XXX" type="A320" cs="ABC123:X"/>)", {"ABC123", "X", "KLM", "B738"}},
        {R"(<opt reg="PH-EXA" airl="XXX" type="A320" cs="ABC123"/>)", {"ABC123", "", "KLC", "E190"}},
        {R"(<opt reg="N1" airl="PVT" type="C172" cs="A:B:C"/>)", {"A", "B:C", "PVT", "C172"}},
        {R"(<opt airl="PVT" type="C172"/>)", {"", "", "PVT", "C172"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opt);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(row.opt));
        const OptAttributes a = readOptAttributes(doc.child("opt"));
        EXPECT_EQ(a.cs, row.expected.cs);
        EXPECT_EQ(a.cs2, row.expected.cs2);
        EXPECT_EQ(a.airl, row.expected.airl);
        EXPECT_EQ(a.type, row.expected.type);
    }
}

TEST_F(StandFileTest, ReadParkposKeepsWhatIsAStand)
{
    struct Row {
        const char* parkpos;
        bool added;
    };
    // Coordinates that are both zero or both missing are rejected, but latitude alone is enough.
    // Any non-finite number rejects the stand; "1e999" overflows to infinity and is rejected the
    // same way.
    const Row rows[] = {
        {R"(<parkpos id="a" latitude="0.0" longitude="0.0" radius="20"/>)", false},
        {R"(<parkpos id="a" radius="20"/>)", false},
        {R"(<parkpos id="a" latitude="52.1" radius="20"/>)", true},
        {R"(<parkpos id="a" latitude="nan" longitude="4" radius="20"/>)", false},
        {R"(<parkpos id="a" latitude="52" longitude="4" radius="inf"/>)", false},
        {R"(<parkpos id="a" latitude="52" longitude="4" heading="-nan" radius="20"/>)", false},
        {R"(<parkpos id="a" latitude="52" longitude="4" heading="1e999" radius="20"/>)", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parkpos);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(row.parkpos));
        std::vector<Stand> out;
        EXPECT_EQ(readParkpos(doc.child("parkpos"), "a", 1, out), row.added);
        EXPECT_EQ(out.size(), row.added ? 1u : 0u);
    }
    // Four rows hold a not-a-number or infinite value (nan, inf, -nan, 1e999), and each is logged
    // once.
    EXPECT_EQ(logLinesWith("is not a number").size(), 4u);
}

TEST_F(StandFileTest, ReadParkposReadsOptionsInOrder)
{
    pugi::xml_document doc;
    // Both cargo="yes" and ramp="1" are read as true. hh lists slots, and soft="true" marks the
    // option as not real.
    ASSERT_TRUE(doc.load_string(R"(<parkpos id="b2" latitude="52" longitude="4" heading="180" radius="30" cargo="yes" ramp="1">
        <opt reg="N1" airl="PVT" type="C172" soft="true" day="7" hh="47"/>
        <opt reg="N2" airl="PVT" type="C172" day="1" hh="0,x,48,3"/>
    </parkpos>)"));
    std::vector<Stand> out;
    ASSERT_TRUE(readParkpos(doc.child("parkpos"), "b2", 0, out));
    const Stand& s = out.front();
    EXPECT_TRUE(s.cargo);
    EXPECT_TRUE(s.ramp);
    EXPECT_FALSE(s.heli);
    // 180 degrees in the file becomes π radians in the stand.
    EXPECT_NEAR(s.heading, std::numbers::pi, 1e-12);
    ASSERT_EQ(s.options.size(), 2u);
    // Option indexes count from 1 in document order.
    EXPECT_EQ(s.options[0].optionIndex, 1u);
    // soft="true" gives real 0; an opt without soft gives real 1.
    EXPECT_EQ(s.options[0].real, 0u);
    EXPECT_EQ(s.options[0].weekday, 7u);
    EXPECT_TRUE(s.options[0].slots.test(47));
    EXPECT_EQ(s.options[1].optionIndex, 2u);
    EXPECT_EQ(s.options[1].real, 1u);
    EXPECT_EQ(s.options[1].source, 0u);
    // From "0,x,48,3" only 0 and 3 remain: the non-number x and the value 48 are both dropped.
    EXPECT_EQ(s.options[1].slots.to_ullong(), (1ull << 0) | (1ull << 3)) << "bad hours skipped";
}

TEST_F(StandFileTest, LearnedFilePathTable)
{
    struct Row {
        std::string reference;
        std::string publisher;
        std::string expected;
    };
    // Empty maps to empty. archive/<kind>/ maps to learned/<kind>/ with %20 decoded. my_thirdparty
    // and any my_thirdparty* folder map to thirdparty/<publisher>. The second my_ folder maps to
    // simaddon, and plain airports/ maps to learned/. Backslashes count as separators, an empty
    // publisher becomes "_", and "/", "\" and ":" in a publisher become "_".
    const Row rows[] = {
        {"", "P", ""},
        {"archive/stock/EGLL.xml", "P", "airports/learned/stock/EGLL.xml"},
        {"archive/thirdparty/Some%20Publisher/EGLL.xml", "P", "airports/learned/thirdparty/Some Publisher/EGLL.xml"},
        {"airports/my_thirdparty/ABCD.xml", "P", "airports/learned/thirdparty/P/ABCD.xml"},
        {"airports/my_thirdparty2024/ABCD.xml", "Q", "airports/learned/thirdparty/Q/ABCD.xml"},
        {"airports\\my_thirdparty\\ABCD.xml", "P", "airports/learned/thirdparty/P/ABCD.xml"},
        {"airports/my_ORBX/EGLL.xml", "ORBX", "airports/learned/simaddon/EGLL.xml"},
        {"airports\\my_ORBX\\EGLL.xml", "ORBX", "airports/learned/simaddon/EGLL.xml"},
        {"airports/EGLL.xml", "P", "airports/learned/EGLL.xml"},
        // The publisher as a folder name of its own, as the saver makes it.
        {"airports/my_thirdparty/ABCD.xml", "", "airports/learned/thirdparty/_/ABCD.xml"},
        {"airports/my_thirdparty/ABCD.xml", "A/B\\C:D", "airports/learned/thirdparty/A_B_C_D/ABCD.xml"},
        // A file elsewhere: never the airport file itself, the publisher's learned folder.
        {"D:\\Scenery\\X.xml", "P", "airports/learned/thirdparty/P/X.xml"},
        {"D:\\Scenery\\X.xml", "stock", "airports/learned/stock/X.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        // generic_string gives forward slashes, so the expected paths are the same on every
        // platform.
        EXPECT_EQ(learnedFilePath(row.reference, row.publisher).generic_string(), row.expected);
    }
}

TEST_F(StandFileTest, ReadAirportLinkTable)
{
    struct Row {
        const char* name;
        std::string content;
        std::string expected;  // the reference afterwards (it starts as "old")
    };
    // Only the first line is used, with trailing blanks cut and everything after the last ".xml"
    // dropped. A line with no .xml, or an empty file, leaves the reference as it was, yet the read
    // still returns true.
    const Row rows[] = {
        {"plain", "archive/thirdparty/Some%20Publisher/EGLL.xml\n", "archive/thirdparty/Some%20Publisher/EGLL.xml"},
        {"trailing blanks", "archive/x/EGLL.xml \t \r\nsecond line\n", "archive/x/EGLL.xml"},
        {"cut after the last .xml", "a.xml/b.xml.bak\n", "a.xml/b.xml"},
        {"no .xml", "archive/x/EGLL.txt\n", "old"},
        {"empty file", "", "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row overwrites the same link file before it is read.
        write("airports/my_thirdparty/EGLL.txt", row.content);
        std::string reference = "old";
        EXPECT_TRUE(readAirportLink(myThirdpartyFolder / "EGLL.txt", reference));
        EXPECT_EQ(reference, row.expected);
    }
    std::string reference = "old";
    // A missing link file returns false.
    EXPECT_FALSE(readAirportLink(myThirdpartyFolder / "NONE.txt", reference));
}

TEST_F(StandFileTest, LocatingAnAirportFile)
{
    // A served answer for EHAM's stock archive lets the "archived" row succeed without any local
    // file.
    app.serve("https://downloads.test/P3D/archive/stock/EHAM.xml", "<x/>");
    write("EHAM.xml", "the user's own file");
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string icao;
        std::string reference;
        bool have;
    };
    // A link in my_thirdparty wins over a file beside it, then a file there, then the second my_
    // folder's link or file, then the archive. An icao that holds a path, or one that is empty,
    // finds nothing.
    const Row rows[] = {
        {"link in my_thirdparty first", {{"airports/my_thirdparty/EGLL.txt", "archive/thirdparty/P/EGLL.xml"},
                                         {"airports/my_thirdparty/EGLL.xml", "x"}}, "EGLL",
         "archive/thirdparty/P/EGLL.xml", true},
        {"file in my_thirdparty", {{"airports/my_thirdparty/EGLL.xml", "x"}}, "EGLL", "airports/my_thirdparty/EGLL.xml", true},
        {"link in my_ORBX", {{"airports/my_ORBX/EGLL.txt", "archive/orbx/EGLL.xml"}}, "EGLL", "archive/orbx/EGLL.xml", true},
        {"file in my_ORBX", {{"airports/my_ORBX/EGLL.xml", "x"}}, "EGLL", "airports/my_ORBX/EGLL.xml", true},
        {"archived", {}, "EHAM", "archive/stock/EHAM.xml", true},
        {"nowhere", {}, "EGLL", "", false},
        {"a path is no code", {{"airports/my_thirdparty/x.txt", "archive/stock/EHAM.xml"}}, "../my_thirdparty/x", "",
         false},
        {"empty code", {}, "", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [path, text] : row.files) write(path, text);
        EXPECT_EQ(locateArchivedAirport(row.icao), row.reference);
        EXPECT_EQ(haveAirportFile(row.icao), row.have);
        // The row's files are removed so later rows cannot find them.
        for (const auto& [path, text] : row.files) std::filesystem::remove(path);
    }
    EXPECT_EQ(read("EHAM.xml"), "the user's own file") << "the probe does not touch a file of the airport's name";
    // Only EHAM.xml and Log.txt may remain at the top level; a probe that left a file behind would
    // raise the count.
    EXPECT_EQ(topLevelFileCount(), 2u) << "EHAM.xml, Log.txt and nothing left of the probes";
    // Every download made while probing is expected to be requested raw.
    for (bool raw : app.downloadRawFlags()) EXPECT_TRUE(raw);
}

// The text writer against the document form it replaces: the same bytes for
// every odd stand (names with every byte, numbers at rounding edges, NaN and
// infinities, huge values), in both modes, handmade or not.
TEST_F(StandFileTest, TheTextIsByteForByteTheDocumentsText)
{
    liveries.dbase["PH-BXA"] = DbaseRecord{"PH-BXA", "KLM", "B738", "", false};
    // The date parameter's value differs between the two writes, so it is cut. 19 is the length of
    // name="date" value=", and the erase keeps the closing quote.
    const auto withoutDate = [](std::string text) {
        const std::size_t date = text.find("name=\"date\" value=\"");
        if (date != std::string::npos) text.erase(date, text.find('"', date + 19) - date);
        return text;
    };
    std::string everyByte;
    // Bytes 1 to 255; NUL is tested in a row of its own, since it would end a C string.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::string id;
        double lat, lon, headingDeg, radiusM;
        StandKind kind;
        bool manual, radiusChange, cargoChange;
    };
    const Row rows[] = {
        {"plain", "A1", 52.308613, 4.763889, 359.95, 25.0, {}, false, false, false},
        {"every byte in the id", everyByte, 1e-7, -1e-7, 0.05, 0.25, {.cargo = true}, false, false, false},
        {"markup in the id", "<a & \"b\" 'c'>", -89.9999995, 179.9999995, -0.05, 12.35, {.ramp = true}, true, false, false},
        {"rounding edges", "B 2", 0.0000005, 2.5e-6, 0.25, 0.15, {.heli = true}, false, true, false},
        {"huge values", "C", 1e300, -1e300, 1e20, 1e-300, {.cargo = true, .ramp = true}, false, true, true},
        {"not numbers", "D", nan, inf, -inf, nan, {.cargo = true, .heli = true}, false, false, true},
        {"negative zero", "", -0.0, -0.0, -0.0, -0.0, {}, true, true, true},
        {"negative not-numbers", "F", -nan, -nan, -inf, -nan, {}, false, true, false},
        {"a NUL in the id", std::string("G\0H", 3), 51.0, 5.0, 10.0, 20.0, {}, false, false, false},
        {"non-ASCII", "Stand \xc3\xa9\xe2\x82\xac \xff\xfe", 47.4647, 8.5492, 123.456789, 33.33, {}, false, false, false},
    };
    std::vector<Stand> stands;
    for (const Row& row : rows) {
        // Three options per stand: a database registration, one carrying the row's odd id as
        // registration, airline and second callsign with real 0, and an index 0 option that is
        // never written.
        std::vector<SlotRecord> options{record("PH-BXA", 1), record(row.id, 2, 0), record("N1", 0)};
        options[1].airl = row.id;
        options[1].cs2 = row.id;
        options[1].slots.set(0).set(47);
        // A weekday above INT_MAX, which checks unsigned formatting in both writers.
        options[1].weekday = 4000000000u;
        Stand s(row.id, std::move(options), row.lat, row.lon, row.headingDeg * kDegToRad, row.radiusM, row.kind);
        s.manual = row.manual;
        s.radiusChange = row.radiusChange;
        s.cargoChange = row.cargoChange;
        stands.push_back(s);
    }
    Stand bare("E", {}, 1.0, 2.0, 3.0, 4.0, StandKind{});
    // Saves the built document to a stream and compares it with standFileText for the same airport
    // and mode, date excepted.
    const auto expectSameText = [&](const AirportFile& airport, StandFileMode mode) {
        pugi::xml_document doc;
        ASSERT_TRUE(buildStandDocument(doc, airport, mode));
        std::ostringstream expected;
        doc.save(expected);
        std::string text;
        ASSERT_TRUE(standFileText(airport, mode, text));
        EXPECT_EQ(withoutDate(text), withoutDate(expected.str()));
    };
    for (const StandFileMode mode : {StandFileMode::full, StandFileMode::learned}) {
        for (const bool handmade : {false, true}) {
            handmadeMark = handmade;
            // The extra pass at i == size(rows) writes every stand at once, followed by the bare
            // one.
            for (std::size_t i = 0; i <= std::size(rows); ++i) {
                SCOPED_TRACE(vr::format("mode {}, handmade {}, {}", static_cast<int>(mode), handmade,
                                        i < std::size(rows) ? rows[i].name : "all stands and a bare one"));
                AirportFile airport;
                airport.airportName = everyByte;
                airport.bglPath = "D:\\Scenery\\<X>\\AF2.bgl";
                if (i < std::size(rows)) airport.stands.push_back(stands[i]);
                else airport.stands = stands, airport.stands.push_back(bare);
                expectSameText(airport, mode);
            }
            // This trace stays active for the rest of the handmade loop body, which covers only
            // the empty airport.
            SCOPED_TRACE("no stands");
            expectSameText(AirportFile{}, mode);
        }
        // Numbers of every size and rounding, from a seeded engine.
        std::mt19937_64 random(26);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::uniform_int_distribution<int> exponent(-12, 12);
        AirportFile airport;
        for (int i = 0; i < 2000; ++i) {
            const auto number = [&] { return std::ldexp(unit(random), exponent(random) * 4); };
            Stand s(vr::format("R{}", i), {}, number(), number(), number(), number(), StandKind{});
            // radiusChange makes learned mode write each stand's radius too, so every random
            // number reaches the text.
            s.radiusChange = true;
            airport.stands.push_back(s);
        }
        SCOPED_TRACE(vr::format("mode {}, numbers from a seeded engine", static_cast<int>(mode)));
        expectSameText(airport, mode);
    }
    // Reset because handmadeMark is fixture state that would otherwise leak into the order check
    // below.
    handmadeMark = false;

    // An order of indexes writes the stands in that order and leaves the vector as it is.
    AirportFile airport;
    airport.stands = {stands[0], bare, stands[3]};
    // Indexes into airport.stands: 2, 0, 1 picks stands[3] ("B 2"), stands[0] ("A1") and then bare
    // ("E").
    const std::uint32_t order[] = {2, 0, 1};
    std::string text;
    ASSERT_TRUE(standFileText(airport, StandFileMode::full, text, order));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    std::vector<std::string> ids;
    for (pugi::xml_node p : doc.child("parkpositions").children("parkpos")) ids.push_back(p.attribute("id").value());
    EXPECT_THAT(ids, ElementsAre("B 2", "A1", "E"));
    // The order changes only the output; the vector itself is not sorted.
    EXPECT_EQ(airport.stands[0].name, "A1");
}

TEST_F(StandFileTest, AFailedSaveKeepsTheOldFile)
{
    write("airports/EHAM.xml", "old content");
    // A directory at the temporary path makes the temporary file impossible to create, so the save
    // must fail before it touches the old file.
    std::filesystem::create_directories(root() / "airports/EHAM.xml.tmp");  // the temporary file cannot be made
    AirportFile airport;
    airport.stands.push_back(Stand("A1", std::vector<SlotRecord>{}, 52.0, 4.0, 0.0, 20.0, StandKind{}));
    EXPECT_FALSE(writeParkpositions(airport, "airports/EHAM.xml", StandFileMode::full));
    EXPECT_EQ(read("airports/EHAM.xml"), "old content");
}

}  // namespace
