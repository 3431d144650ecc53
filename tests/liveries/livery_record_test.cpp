/*
 * Checks the Livery record and the writing of the scanned-liveries file. lf_makeLivery hands out
 * each title once per scan until lf_resetScanLists is called, and lf_liveryEquals ignores only the
 * folder number. A move empties its source. lf_writeLiveriesScanned turns ScannedLiveries into an
 * XML file with a meta header and one liv element per livery. The text writer
 * lf_liveriesScannedText is held byte for byte to a document built with pugixml, and an existing
 * file must stay as it was when the list is empty or the temporary file cannot be made.
 */
#include "liveries/livery.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "core/paths.h"
#include "core/startup_globals.h"
#include "liveries/folder_scan.h"
#include "liveries/support/aircraft_folder.h"
#include "liveries/support/dbase_fixture.h"

namespace {

namespace fs = std::filesystem;

// Calls resetScanState both when built and when torn down, and resetStartupGlobals at the end, so
// scan state and globals set by one test do not reach the next; folder_ is the working folder
// whose files and log lines the tests read.
class LiveryRecord : public ::testing::Test {
protected:
    LiveryRecord() { resetScanState(); }
    ~LiveryRecord() override
    {
        resetScanState();
        resetStartupGlobals();
    }
    WorkingFolder folder_;
};

TEST_F(LiveryRecord, ATitleIsHandedOutOncePerScan)
{
    // liveryText joins airline, model, title, atc id and pax or cargo with bars; here the fourth
    // argument true gives pax, while the Livery constructor's last argument true gives cargo.
    const Livery first = lf_makeLivery(1, "AAA", "B738", true, "T", "G-ABCD");
    EXPECT_EQ(liveryText(first), "AAA|B738|T|G-ABCD|pax");
    EXPECT_EQ(first.folderNumber, 1u);
    // Title T was already handed out in this scan, so the second call yields an empty livery with
    // folder number 0, whatever its other arguments.
    const Livery again = lf_makeLivery(2, "CGX", "B744", false, "T", "");
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(liveryText(again), "||||pax");
    EXPECT_EQ(again.folderNumber, 0u);
    // After the scan lists are reset, the same title is accepted again and the livery comes out
    // whole.
    lf_resetScanLists();
    EXPECT_EQ(liveryText(lf_makeLivery(2, "CGX", "B744", false, "T", "")), "CGX|B744|T||cargo");
}

TEST_F(LiveryRecord, Equality)
{
    const Livery base("AAA", "B738", "T", "G-ABCD", 1, false);
    struct Row {
        const char* name;
        void (*edit)(Livery&);
        bool equal;
    };
    // Each row edits one field of a copy; only a different folder number keeps the liveries equal,
    // and the title compares case-sensitively, as T against t shows.
    const Row rows[] = {
        {"same", [](Livery&) {}, true},
        {"folder number", [](Livery& l) { l.folderNumber = 7; }, true},
        {"cargo", [](Livery& l) { l.cargo = true; }, false},
        {"title", [](Livery& l) { l.title = "T2"; }, false},
        {"airline", [](Livery& l) { l.airline = "AAB"; }, false},
        {"model", [](Livery& l) { l.model = "B739"; }, false},
        {"registration", [](Livery& l) { l.atcId.clear(); }, false},
        {"title case", [](Livery& l) { l.title = "t"; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Livery other = base;
        row.edit(other);
        // Checked both ways, so a comparison that holds in one direction only fails the test.
        EXPECT_EQ(lf_liveryEquals(base, other), row.equal);
        EXPECT_EQ(lf_liveryEquals(other, base), row.equal);
    }
}

TEST_F(LiveryRecord, AMoveLeavesTheSourceEmpty)
{
    Livery source("AAA", "B738", "T", "G-ABCD", 3, true);
    // Both move construction and move assignment must clear every field of the source, folder
    // number included.
    Livery moved(std::move(source));
    EXPECT_EQ(liveryText(moved), "AAA|B738|T|G-ABCD|cargo");
    EXPECT_EQ(liveryText(source), "||||pax");
    EXPECT_EQ(source.folderNumber, 0u);
    Livery target;
    target = std::move(moved);
    EXPECT_EQ(liveryText(moved), "||||pax");
    EXPECT_EQ(target.folderNumber, 3u);
}

// Returns the attribute names in document order, so the tests can check the order the writer uses.
std::vector<std::string> attributeNames(const pugi::xml_node& node)
{
    std::vector<std::string> names;
    for (const auto& a : node.attributes()) names.emplace_back(a.name());
    return names;
}

TEST_F(LiveryRecord, WritesTheFileWithItsHeaderAndAttributeOrder)
{
    // The second livery is cargo with no atc id, to exercise both optional attributes.
    ScannedLiveries.emplace_back("AAA", "B738", "TEST B738 Alpha G-ABCD", "G-ABCD", 1, false);
    ScannedLiveries.emplace_back("CGX", "B738", "TEST B738 Cargo", "", 2, true);
    lf_writeLiveriesScanned();

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((folder_ / liveriesScannedPath).c_str()));
    EXPECT_EQ(std::string(doc.first_child().name()), "meta");
    EXPECT_STREQ(doc.select_node("/meta/info[@name='P3D']") ? "found" : "missing", "found");
    const auto livs = doc.child("liveries").children("liv");
    std::vector<pugi::xml_node> nodes(livs.begin(), livs.end());
    ASSERT_EQ(nodes.size(), 2u);
    // cargo appears between type and title only for cargo liveries, and atcid is written last only
    // when it is not empty.
    EXPECT_EQ(attributeNames(nodes[0]), (std::vector<std::string>{"airl", "type", "title", "atcid"}));
    EXPECT_EQ(attributeNames(nodes[1]), (std::vector<std::string>{"airl", "type", "cargo", "title"}));
    EXPECT_STREQ(nodes[1].attribute("cargo").value(), "true");
    EXPECT_STREQ(nodes[0].attribute("title").value(), "TEST B738 Alpha G-ABCD");
    const auto log = folder_.logLines();
    // The writer logs the count together with the native form of the output path.
    EXPECT_NE(std::find(log.begin(), log.end(), "2 liveries in " + nativePath("output/LiveriesScanned.xml")), log.end());
}

// The text writer against the document form it replaces, on odd liveries:
// every byte in the texts, markup, a NUL, empty fields.
TEST_F(LiveryRecord, TheTextIsByteForByteTheDocumentsText)
{
    std::string everyByte;
    // Bytes 1 to 255; the NUL byte is tried separately in the fourth livery.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    std::list<Livery> liveries;
    liveries.emplace_back("AAA", "B738", "TEST B738 Alpha G-ABCD", "G-ABCD", 1, false);
    liveries.emplace_back(everyByte, everyByte, everyByte, everyByte, 2, true);
    liveries.emplace_back("<&\"'>", "", "T\xc3\xa9st \xe2\x9c\x88", "", 3, true);
    liveries.emplace_back(std::string("N\0UL", 4), "B7\t8", std::string("cut\0here", 8), std::string("\0", 1), 4, false);
    // Drops the date value, from the start of its attribute up to its closing quote (19 is the
    // length of the searched prefix), so the two texts don't differ by when they were written; a
    // text with no date is returned unchanged.
    const auto withoutDate = [](std::string text) {
        const std::size_t date = text.find("name=\"date\" value=\"");
        if (date != std::string::npos) text.erase(date, text.find('"', date + 19) - date);
        return text;
    };
    // Compares an empty list, a single livery and all four.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, liveries.size()}) {
        SCOPED_TRACE(count);
        std::list<Livery> some;
        for (const Livery& l : liveries)
            if (some.size() < count) some.emplace_back(l.airline, l.model, l.title, l.atcId, l.folderNumber, l.cargo);
        // The document as the writer built it before.
        pugi::xml_document doc;
        // The header is built with generatedFileSimulator set to P3D, the info name the written
        // file is checked for above.
        generatedFileSimulator.set("P3D");
        writeMetaInfo(doc);
        auto list = doc.append_child("liveries");
        // Attributes follow the order checked in the written file: cargo only when set, atcid only
        // when not empty.
        for (const Livery& livery : some) {
            auto liv = list.append_child("liv");
            liv.append_attribute("airl").set_value(livery.airline.c_str());
            liv.append_attribute("type").set_value(livery.model.c_str());
            if (livery.cargo) liv.append_attribute("cargo").set_value("true");
            liv.append_attribute("title").set_value(livery.title.c_str());
            if (!livery.atcId.empty()) liv.append_attribute("atcid").set_value(livery.atcId.c_str());
        }
        std::ostringstream expected;
        doc.save(expected);
        EXPECT_EQ(withoutDate(lf_liveriesScannedText(some)), withoutDate(expected.str()));
    }
}

TEST_F(LiveryRecord, AnEmptyListWritesNothing)
{
    // An empty ScannedLiveries must leave an existing file and the log as they were.
    writeWholeFile(folder_ / liveriesScannedPath, "previous");
    const auto logBefore = folder_.logLines();
    lf_writeLiveriesScanned();
    EXPECT_EQ(readWholeFile(folder_ / liveriesScannedPath), "previous");
    EXPECT_EQ(folder_.logLines(), logBefore);
}

TEST_F(LiveryRecord, AFailedWriteLeavesThePreviousFileWhole)
{
    writeWholeFile(folder_ / liveriesScannedPath, "previous");
    // The temporary file cannot be made: a folder stands in its place.
    fs::create_directories(folder_ / "output" / "LiveriesScanned.xml.tmp" / "x");
    ScannedLiveries.emplace_back("AAA", "B738", "T", "", 1, false);
    // The write cannot finish, so the earlier contents must stay.
    lf_writeLiveriesScanned();
    EXPECT_EQ(readWholeFile(folder_ / liveriesScannedPath), "previous");
}

}  // namespace
