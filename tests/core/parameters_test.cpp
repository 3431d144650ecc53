/*
 * Tests how the stored options are loaded from and saved to parameters.xml, and how the meta
 * header of generated XML files is written and read back. Most tests follow one path: writeFile
 * puts a file in the fixture's folder, loadStored or a save call reads or rewrites it, and the
 * results are checked three ways. Option records are checked through currentText and
 * findOptionRecord, file entries through entries and valueOf, and Log.txt through logLines. The
 * options are global records that keep their values between calls, so tests call
 * resetOptionsToDefaults where an earlier value would change the result. Tests that need a fresh
 * folder and log for each row call TearDown and then SetUp.
 */
#include "core/parameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/app_services.h"
#include "core/options.h"
#include "core/startup_globals.h"
#include "support/parameters_fixture.h"

namespace {

using testing::Contains;
using testing::Not;

// Wraps the given entries in an XML declaration and a parameters root. The entries are pasted in
// as they are, so callers must escape XML themselves, as with &amp; or &#10; below.
std::string fileWith(const std::string& entriesXml)
{
    return "<?xml version=\"1.0\"?>\n<parameters>\n" + entriesXml + "</parameters>\n";
}

// The value text of one entry, and what the record reads from it.
struct ReadCase {
    // The record looked up after loading, which is also the name expected as the file's first
    // entry.
    const char* name;
    const char* entry;  // the whole <parameter .../> element
    // The current value in currentText's form: "true"/"false", a decimal integer, or the raw
    // string.
    std::string expected;
};

// Gives a record's current value as text. It tries a bool record first, then an int record, and
// otherwise reads the record as a StringParameter.
std::string currentText(Parameter* p)
{
    if (auto* b = dynamic_cast<BoolParameter*>(p)) return b->get() ? "true" : "false";
    if (auto* i = dynamic_cast<IntParameter*>(p)) return std::to_string(i->get());
    return dynamic_cast<StringParameter*>(p)->get();
}

// Adds nothing to the fixture; it only names the group of tests.
class ParametersTest : public ParametersFixture {};

TEST_F(ParametersTest, ValueTextsAreReadWithTheirClampsAndBoolRules)
{
    // Worked clamps: RANGE 150 gives 100 and 1 gives 2, and LAST_EPOCH_TIME: 99999999999 gives
    // 2147483647. " 0x10" gives 16, so leading blanks and a hex prefix are accepted. Bools take
    // Yes, y, T and 1 as true and no, 0, an empty value or a missing value as false. "%" and
    // "maybe" keep their defaults: false for WEEK, true for LIGHT_AIRCRAFT.
    const ReadCase cases[] = {
        {"RANGE", R"(<parameter name="RANGE" value="7"/>)", "7"},  // not a choice, but within range
        {"RANGE", R"(<parameter name="RANGE" value="150"/>)", "100"},
        {"RANGE", R"(<parameter name="RANGE" value="1"/>)", "2"},
        {"MAX_FIT", R"(<parameter name="MAX_FIT" value="99"/>)", "47"},
        // No whole number: refused, the default stays (a log line says so).
        {"MAX_FIT", R"(<parameter name="MAX_FIT" value="abc"/>)", "47"},
        {"MAX_FIT", R"(<parameter name="MAX_FIT" value="  0x10"/>)", "16"},
        {"MAX_FIT", R"(<parameter name="MAX_FIT"/>)", "47"},
        {"MAIN_WINDOW_X", R"(<parameter name="MAIN_WINDOW_X" value="-120"/>)", "-120"},
        {"LAST_EPOCH_TIME:", R"(<parameter name="LAST_EPOCH_TIME:" value="99999999999"/>)", "2147483647"},
        {"P3D_VERSION", R"(<parameter name="P3D_VERSION" value="4"/>)", "5"},
        {"WEEK", R"(<parameter name="WEEK" value="Yes"/>)", "true"},
        {"WEEK", R"(<parameter name="WEEK" value="y"/>)", "true"},
        {"WEEK", R"(<parameter name="WEEK" value="T"/>)", "true"},
        {"WEEK", R"(<parameter name="WEEK" value="1"/>)", "true"},
        {"LOG", R"(<parameter name="LOG" value="no"/>)", "false"},
        {"LOG", R"(<parameter name="LOG" value="0"/>)", "false"},
        {"LOG", R"(<parameter name="LOG" value=""/>)", "false"},
        {"LOG", R"(<parameter name="LOG"/>)", "false"},
        {"LOG", R"(<parameter name="LOG" value="false"/>)", "false"},
        // Neither yes nor no: the default stays (a log line says so, below).
        {"LIGHT_AIRCRAFT", R"(<parameter name="LIGHT_AIRCRAFT" value="maybe"/>)", "true"},
        {"WEEK", R"(<parameter name="WEEK" value="%"/>)", "false"},
        {"BLOCK_CALLSIGN", R"(<parameter name="BLOCK_CALLSIGN" value="DLH4&amp;&lt;x&gt;"/>)", "DLH4&<x>"},
        {"DESTINATION", R"(<parameter name="DESTINATION"/>)", ""},
        {"SIM_INSTALL_PATH", R"(<parameter name="SIM_INSTALL_PATH" value="D:\Prepar3D v6"/>)", "D:\\Prepar3D v6"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.entry);
        // Reset for every case, so a value from the previous case cannot pass for a default kept
        // after a refusal.
        resetOptionsToDefaults();
        writeFile(fileWith(c.entry));
        loadStored();
        // The file holds a single entry, so that entry must be the first one in entries().
        EXPECT_EQ(currentText(findOptionRecord(c.name)), c.expected);
        // The stored text stays until the option is saved again.
        EXPECT_EQ(entries().front().first, c.name);
    }
}

// What the start-up log says of an entry; a secret never appears in it.
TEST_F(ParametersTest, LogLinesOfTheEntriesRead)
{
    struct Row {
        const char* entry;
        // Must match a whole line exactly, since Contains compares complete strings.
        std::string line;       // a line of Log.txt
        std::string forbidden;  // no line of Log.txt contains it ("" for none)
    };
    // For the license key, only whether it is set is logged. The value must be absent from every
    // line, and an empty key gets no RT_LICENSE=" line either.
    const Row rows[] = {
        {R"(<parameter name="RT_LICENSE" value="k3y-Secr3t"/>)", "RT_LICENSE is set", "k3y-Secr3t"},
        {R"(<parameter name="RT_LICENSE" value=""/>)", "RT_LICENSE is not set", "RT_LICENSE=\""},
        {R"(<parameter name="DESTINATION" value="EDDF"/>)", "DESTINATION=\"EDDF\"", ""},
        {R"(<parameter name="LIGHT_AIRCRAFT" value="maybe"/>)",
         "===> LIGHT_AIRCRAFT has the value 'maybe', which is neither true nor false: true taken", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        // Gives each row an empty log, so one row's lines cannot satisfy the next row's check.
        TearDown();  // each row on a fresh folder and log
        SetUp();
        writeFile(fileWith(row.entry));
        loadStored();
        const auto lines = logLines();
        EXPECT_THAT(lines, Contains(row.line));
        if (!row.forbidden.empty()) {
            // Scans every line, not just the expected one, so the secret cannot appear anywhere in
            // the log.
            for (const std::string& line : lines) EXPECT_EQ(line.find(row.forbidden), std::string::npos) << line;
        }
    }
}

// A value with junk after its number is refused with a line, never read up to
// the junk: the option keeps its default, or the last good value when the file
// is read again. Values of the file cannot forge a line of Log.txt.
TEST_F(ParametersTest, JunkValuesAreRefusedAndSaidOnOneLine)
{
    struct Row {
        const char* name;
        // Empty means the first load is skipped and the option starts from its default.
        const char* good;   // a first file's value ("" for none)
        const char* entry;  // the value attribute of the file read then
        std::string kept;
        std::string line;  // a line of Log.txt
    };
    // For example, "12&#27;" is decoded by the XML parser to 12 followed by an escape character.
    // That value is refused whole rather than read as 12, and the log shows the character as \x1B.
    // The option keeps -1, or 40 when a first file set it. Blanks around the number and a leading
    // sign are accepted.
    const Row rows[] = {
        {"junk after the number, default kept", "", "12&#27;", "-1",
         "===> MAX_LIVE has the value '12\\x1B', which is not a whole number: -1 kept"},
        {"junk after the number, last good value kept", "40", "12&#27;", "40",
         "===> MAX_LIVE has the value '12\\x1B', which is not a whole number: 40 kept"},
        {"letters after the number", "", "12abc", "-1",
         "===> MAX_LIVE has the value '12abc', which is not a whole number: -1 kept"},
        {"a line feed after the number", "", "12&#10;===> forged", "-1",
         "===> MAX_LIVE has the value '12\\n===> forged', which is not a whole number: -1 kept"},
        {"a float", "", "1e3", "-1", "===> MAX_LIVE has the value '1e3', which is not a whole number: -1 kept"},
        {"blanks around a number are fine", "", " 12 ", "12", "MAX_LIVE=12"},
        {"a sign is fine", "", "+12", "12", "MAX_LIVE=12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();  // each row on a fresh folder and log
        SetUp();
        resetOptionsToDefaults();
        // A non-empty good value means a first file is loaded, to set a last good value that the
        // refusal must keep.
        if (*row.good) {
            writeFile(fileWith(std::string(R"(<parameter name="MAX_LIVE" value=")") + row.good + "\"/>\n"));
            loadStored();
        }
        writeFile(fileWith(std::string(R"(<parameter name="MAX_LIVE" value=")") + row.entry + "\"/>\n"));
        loadStored();
        EXPECT_EQ(currentText(findOptionRecord("MAX_LIVE")), row.kept);
        const auto lines = logLines();
        EXPECT_THAT(lines, Contains(row.line));
        // A value holding a decoded line feed must stay escaped on its own line, so no line may
        // start with the mark of an error.
        for (const std::string& line : lines) EXPECT_NE(line.rfind("===> forged", 0), 0u) << line;
    }
    // A text value with a line feed is logged on its one line.
    TearDown();
    SetUp();
    // &#10; is decoded to a line feed by the parser, so the value that reaches the log really
    // holds one.
    writeFile(fileWith(R"(<parameter name="DESTINATION" value="EDDF&#10;===> forged"/>)"));
    loadStored();
    const auto lines = logLines();
    EXPECT_THAT(lines, Contains("DESTINATION=\"EDDF\\n===> forged\""));
    for (const std::string& line : lines) EXPECT_NE(line.rfind("===> forged", 0), 0u) << line;
}

// A service key saved from the window is not logged either.
TEST_F(ParametersTest, SavingTheKeyDoesNotLogIt)
{
    // Loads first so that a file exists for setStringParameter to save into.
    loadStored();
    setStringParameter(&RT_LICENSE, "k3y-Secr3t");
    EXPECT_EQ(valueOf("RT_LICENSE"), "k3y-Secr3t");
    for (const std::string& line : logLines()) EXPECT_EQ(line.find("k3y-Secr3t"), std::string::npos) << line;
    // The save still logs a line, but only whether the key is set.
    EXPECT_THAT(logLines(), Contains("RT_LICENSE is set"));
}

TEST_F(ParametersTest, MissingFileIsBuiltWithEveryStoredOptionInListOrder)
{
    // These current values are changed on purpose: a missing file must reset every option to its
    // default, not keep what is current.
    WEEK.set(true);  // the defaults are taken, whatever was current
    lfolder[2]->set("C:\\liveries");
    loadStored();

    // The expected entry order follows the stored lists: checkboxes, ints, control ints, strings
    // except folder entries, and then control strings.
    std::vector<std::string> expected;
    const ParameterLists& l = storedParameterLists();
    for (auto* p : l.checkboxes) expected.push_back(p->name());
    for (auto* p : l.ints) expected.push_back(p->name());
    for (auto* p : l.controlInts) expected.push_back(p->name());
    for (auto* p : l.strings)
        if (!isFolderParameter(p->name())) expected.push_back(p->name());
    for (auto* p : l.controlStrings) expected.push_back(p->name());

    std::vector<std::string> names;
    for (const auto& [n, v] : entries()) names.push_back(n);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(valueOf("SIM_TIME"), "false");
    EXPECT_EQ(valueOf("MAIN_WINDOW_X"), "400");
    EXPECT_EQ(valueOf("PROGRAM_VERSION"), "");
    EXPECT_FALSE(WEEK.get());
    EXPECT_EQ(lfolder[2]->get(), "");
    EXPECT_THAT(logLines(), Contains(file().string() + " not found, default values taken:"));
    // A missing file is built anew and leaves no .bak copy; only an unloadable file is kept aside.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "parameters.xml.bak"));
}

// Each row is a file that cannot be used: XML cut short, the wrong root element, or a file over a
// million bytes.
TEST_F(ParametersTest, UnloadableFileIsKeptAsBakAndRebuilt)
{
    // Far bigger than an options file: kept aside, not loaded and rewritten at every save.
    const std::string huge = fileWith(R"(<parameter name="RANGE" value="8"/>)" + std::string(1100000, ' '));
    struct Row {
        std::string broken;
        std::string problem;  // what the first line says of the file
    };
    const Row rows[] = {
        {"<parameters><parameter name=\"RANGE\" value=\"8\"", "could not be read ("},
        {"<foo/>", "holds no <parameters> element"},
        {huge, "is too big ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.problem);
        TearDown();  // each row on a fresh folder and log
        SetUp();
        writeFile(row.broken);
        loadStored();
        // The broken file is copied byte for byte, so its content is not lost when the file is
        // rebuilt.
        EXPECT_EQ(readFile(dir_ / "parameters.xml.bak"), row.broken);
        EXPECT_EQ(valueOf("RANGE"), "40");
        EXPECT_EQ(RANGE.get(), 40);
        // The rebuilt file holds 58 entries, all defaults; RANGE is 40 even where the broken text
        // said 8.
        EXPECT_EQ(entries().size(), 58u);
        const auto lines = logLines();
        const std::string first = file().string() + " " + row.problem;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(first, 0) == 0; }))
            << first;
        // The log describes the file's problem and does not report the file as missing.
        EXPECT_THAT(lines, Not(Contains(file().string() + " not found, default values taken:")));
    }
}

// When no copy of an unreadable file can be kept, the file is not replaced:
// neither the start-up load nor a single save may destroy the user's only copy.
TEST_F(ParametersTest, UnreadableFileThatCannotBeKeptIsLeftAlone)
{
    const std::string broken = "<parameters><parameter name=\"RANGE\" value=\"8\"";
    writeFile(broken);
    // A directory at the .bak path blocks the copy. Without a kept copy, the load must not
    // overwrite the original.
    std::filesystem::create_directory(dir_ / "parameters.xml.bak");  // no copy can go there

    loadStored();
    EXPECT_EQ(readFile(file()), broken);
    // The defaults still apply in memory even though the file is left as it was.
    EXPECT_EQ(RANGE.get(), 40);  // the defaults are in force all the same
    EXPECT_THAT(logLines(), Contains("could not save to '" + file().string() + "'"));

    MAX_FIT.set(12);
    // A later save must refuse too, and must not leave its temporary file behind.
    saveIntParameter(&MAX_FIT);
    EXPECT_EQ(readFile(file()), broken);
    EXPECT_THAT(logLines(), Contains("Saving '" + file().string() + "' failed"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "parameters.xml.tmp"));
}

// A file with only RANGE is completed: the other 57 entries are appended with their defaults, for
// 58 in all, HOLDING_THRESHOLD_METERS among them at 250. RANGE stays first with its stored "8".
TEST_F(ParametersTest, MissingEntryIsAppendedAndSaved)
{
    writeFile(fileWith(R"(<parameter name="RANGE" value="8"/>)"));
    loadStored();
    const auto e = entries();
    ASSERT_EQ(e.size(), 58u);
    EXPECT_EQ(e.front(), (std::pair<std::string, std::optional<std::string>>("RANGE", "8")));
    EXPECT_EQ(RANGE.get(), 8);
    EXPECT_EQ(valueOf("HOLDING_THRESHOLD_METERS"), "250");
    EXPECT_THAT(logLines(), Contains("from '" + file().string() + "'"));
    EXPECT_THAT(logLines(), Contains("RANGE=8"));
}

TEST_F(ParametersTest, EmptyFolderEntryLeavesTheFile)
{
    // lfolder3 has an empty value, so its entry is removed. lfolder4 has a value, so it is kept
    // and loaded. lfolder5 is absent and logs no empty value.
    writeFile(fileWith(R"(<parameter name="lfolder3" value=""/><parameter name="lfolder4" value="C:\AI"/>)"));
    loadStored();
    EXPECT_EQ(valueOf("lfolder3"), std::nullopt);
    EXPECT_EQ(valueOf("lfolder4"), "C:\\AI");
    EXPECT_EQ(lfolder[4]->get(), "C:\\AI");
    EXPECT_THAT(logLines(), Contains("Parameter 'lfolder3' removed"));
    EXPECT_THAT(logLines(), Contains("lfolder4=\"C:\\AI\""));
    EXPECT_THAT(logLines(), Not(Contains("lfolder5=\"\"")));
}

TEST_F(ParametersTest, SaveAfterTheFileWasDeletedWritesOnlyThatEntry)
{
    // Loads while the file exists, then deletes it, so the save must start a new file instead of
    // writing the whole list again.
    loadStored();
    std::filesystem::remove(file());
    MAX_FIT.set(12);
    saveIntParameter(&MAX_FIT);
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::optional<std::string>>>{{"MAX_FIT", "12"}}));
    EXPECT_THAT(logLines(), Contains("MAX_FIT=12"));
}

// Entries without a value attribute get one when saved. The string save also works without
// loadStored being called first.
TEST_F(ParametersTest, SaveAppendsAMissingValueAttribute)
{
    writeFile(fileWith(R"(<parameter name="DESTINATION"/><parameter name="WEEK"/>)"));
    setStringParameter(&DESTINATION, "EDDF");
    WEEK.set(true);
    saveBoolParameter(&WEEK);
    EXPECT_EQ(valueOf("DESTINATION"), "EDDF");
    EXPECT_EQ(valueOf("WEEK"), "true");
    EXPECT_THAT(logLines(), Contains("DESTINATION=\"EDDF\""));
    EXPECT_THAT(logLines(), Contains("WEEK=true"));
}

// Every stored option is set away from its default and saved. Bools are flipped; ints alternate,
// with n = 1 giving max-1 and n = 2 giving max, so both the top and the value below it are
// covered; strings hold quotes and XML specials to test escaping.
TEST_F(ParametersTest, EveryStoredOptionRoundTrips)
{
    loadStored();
    const ParameterLists& l = storedParameterLists();
    int n = 0;
    for (auto* b : l.checkboxes) {
        b->set(!b->defaultValue());
        saveBoolParameter(b);
    }
    for (const auto* list : {&l.ints, &l.controlInts})
        for (auto* i : *list) {
            i->set(i->max() - (++n % 2));
            saveIntParameter(i);
        }
    for (const auto* list : {&l.strings, &l.controlStrings})
        for (auto* s : *list) setStringParameter(s, s->name() + " \"text\" <&>");
    // No temporary file may be left after the whole series of saves.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "parameters.xml.tmp"));

    // Values are reset before the reload, so a match can only come from the file.
    resetOptionsToDefaults();
    loadStored();
    // n restarts at 0 so the same alternating ints are expected again.
    n = 0;
    for (auto* b : l.checkboxes) EXPECT_EQ(b->get(), !b->defaultValue()) << b->name();
    for (const auto* list : {&l.ints, &l.controlInts})
        for (auto* i : *list) EXPECT_EQ(i->get(), i->max() - (++n % 2)) << i->name();
    for (const auto* list : {&l.strings, &l.controlStrings})
        for (auto* s : *list) EXPECT_EQ(s->get(), s->name() + " \"text\" <&>");
}

TEST_F(ParametersTest, RemoveParameterDropsTheEntry)
{
    loadStored();
    removeParameter(&MAX_LIVE);
    // A second removal of an entry that is already gone does nothing and logs nothing.
    removeParameter(&MAX_LIVE);  // gone: silently nothing
    EXPECT_EQ(valueOf("MAX_LIVE"), std::nullopt);
    // One entry fewer than the 58 of a complete file.
    EXPECT_EQ(entries().size(), 57u);
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parameter 'MAX_LIVE' removed"), 1);
}

TEST_F(ParametersTest, InitParametersLoadsRunsTheVersionUpdateAndSetsTheRange)
{
    writeFile(fileWith(R"(<parameter name="RANGE" value="65"/>)"));
    // The range in metres before initParameters runs.
    EXPECT_EQ(rangeMetres.load(), 74080);
    initParameters();
    EXPECT_EQ(RANGE.get(), 65);
    EXPECT_EQ(rangeNm.load(), 65.0);
    // For a range of 65 nm: 65 * 1852 + 10000 = 130380 metres.
    EXPECT_EQ(rangeMetres.load(), 65 * 1852 + 10000);
}

TEST_F(ParametersTest, WindowPositionIsReadFromItsOwnCopy)
{
    // -40000 is below the lowest value allowed, so the read clamps it to -30000.
    writeFile(fileWith(R"(<parameter name="MAIN_WINDOW_X" value="-40000"/>)"));
    pugi::xml_document doc;
    // The document is loaded into the test's own object, and readIntParameter reads from that
    // object.
    ASSERT_TRUE(loadParametersDocument(doc));
    EXPECT_TRUE(readIntParameter(&MAIN_WINDOW_X, doc, false));
    // MAIN_WINDOW_Y has no entry, so the read returns false and the value stays 20.
    EXPECT_FALSE(readIntParameter(&MAIN_WINDOW_Y, doc, false));
    EXPECT_EQ(MAIN_WINDOW_X.get(), -30000);
    EXPECT_EQ(MAIN_WINDOW_Y.get(), 20);
}

// ---------------------------------------------------------------------------
// The meta header of generated files.

class MetaInfoTest : public ParametersFixture {};

TEST_F(MetaInfoTest, HeaderNamesTheSimulatorOfTheWriter)
{
    // Each case pairs the value of generatedFileSimulator with the fifth info entry it expects, as
    // a name and a value. "X" gets the MSFS 2024 entry in these cases.
    const std::pair<const char*, const char*> cases[][2] = {
        {{"P3D", "P3D"}, {"P3D", "v5/v6"}},
        {{"MSFS", "MSFS"}, {"MSFS", "2020"}},
        {{"X", "X"}, {"MSFS", "2024"}},
    };
    for (const auto& c : cases) {
        generatedFileSimulator.set(c[0].first);
        pugi::xml_document doc;
        ASSERT_TRUE(writeMetaInfo(doc));
        std::vector<std::string> names;
        for (pugi::xml_node info : doc.child("meta").children("info")) names.push_back(info.attribute("name").value());
        EXPECT_THAT(names, testing::ElementsAre("author", "version", "date", "copyright", c[1].first));
        EXPECT_STREQ(doc.child("meta").find_child_by_attribute("info", "name", c[1].first).attribute("value").value(),
                     c[1].second);
        EXPECT_STREQ(doc.child("meta").find_child_by_attribute("info", "name", "version").attribute("value").value(),
                     "11.0.3");
    }
}

TEST_F(MetaInfoTest, NoHeaderUnderANullNode)
{
    // A null node gives false instead of writing a header.
    EXPECT_FALSE(writeMetaInfo(pugi::xml_node()));
}

// Writes a header and a body, saves it, and reads it back. Each readMetaInfo call fills one record
// from the info entry with the record's name.
TEST_F(MetaInfoTest, FragmentDocumentIsReadBack)
{
    generatedFileSimulator.set("P3D");
    pugi::xml_document out;
    ASSERT_TRUE(writeMetaInfo(out));
    out.append_child("parkpositions").append_child("parkpos").append_attribute("name") = "A1";
    const std::filesystem::path path = dir_ / "EDDF.xml";
    ASSERT_TRUE(out.save_file(path.c_str()));

    pugi::xml_document in;
    ASSERT_TRUE(in.load_file(path.c_str()));
    EXPECT_TRUE(readMetaInfo(in, &metaAuthor));
    EXPECT_EQ(metaAuthor.get(), "VRMT_P3D");
    EXPECT_TRUE(readMetaInfo(in, &metaVersion));
    EXPECT_EQ(metaVersion.get(), "11.0.3");
    EXPECT_TRUE(readMetaInfo(in, &metaDate));
    EXPECT_FALSE(metaDate.get().empty());
    // A file written for P3D has no MSFS entry. The read returns false and clears the stale value.
    metaMSFS.set("stale");
    EXPECT_FALSE(readMetaInfo(in, &metaMSFS));
    EXPECT_EQ(metaMSFS.get(), "");
}

TEST_F(MetaInfoTest, MissingEntriesAndBadNamesGiveFalse)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<meta><info name="author" value="VRMT_P3D"/><info name="date"/></meta>
                                   <parkpositions/>)"));
    EXPECT_TRUE(readMetaInfo(doc, &metaAuthor));
    EXPECT_TRUE(readMetaInfo(doc, &metaDate));  // present without a value
    EXPECT_EQ(metaDate.get(), "");
    EXPECT_FALSE(readMetaInfo(doc, &metaVersion));

    // An apostrophe in the record's name breaks the query. The read returns false, clears the
    // value and logs the error.
    StringParameter quoted("it's", "x");
    quoted.set("x");
    EXPECT_FALSE(readMetaInfo(doc, &quoted));
    EXPECT_EQ(quoted.get(), "");
    EXPECT_GE(logLines().size(), 2u);  // banner and the XPath error
}

// setBoolAttribute only changes an attribute that already exists. For a missing name it returns
// false and adds nothing.
TEST(SetBoolAttributeTest, SetsOnlyExistingAttributes)
{
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("parkpos");
    node.append_attribute("cargo") = "false";
    EXPECT_TRUE(setBoolAttribute(node, "cargo", true));
    EXPECT_STREQ(node.attribute("cargo").value(), "true");
    EXPECT_FALSE(setBoolAttribute(node, "ramp", true));
    EXPECT_FALSE(node.attribute("ramp"));
}

}  // namespace
