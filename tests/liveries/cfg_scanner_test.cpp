/*
 * Tests the aircraft.cfg livery scanner. Each test writes aircraft folders under a working folder,
 * runs the normal or IVAO scan task on them, and compares the accepted livery texts and report
 * lines with tables of expected rows. Before each test the fixture loads the database, clears the
 * scan state and sets four task slots; each row clears the scan state again. scan() works like the
 * folder walk: it takes a task slot, runs the task body, passes the candidates through
 * lf_acceptCandidates and flattens both report sets into (list, text) pairs. expand() fills the
 * path marks in the expected texts, so rows do not depend on where their folder lands.
 */
#include "liveries/cfg_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/app_services_fake.h"
#include "core/fmt.h"
#include "core/task_slots.h"
#include "liveries/support/aircraft_folder.h"
#include "liveries/support/dbase_fixture.h"
#include "platform/fs_path.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::pair<ScanReport, std::string>>;

// Short names for the report lists, so each expected row fits on a line; the list index decides
// which of these a report line is filed under.
constexpr ScanReport Airline = ScanReport::InvalidAirlineCodes;
constexpr ScanReport Model = ScanReport::InvalidAircraftCodes;
constexpr ScanReport Fix = ScanReport::Fixes;
constexpr ScanReport Cfg = ScanReport::InvalidAircraftCfgFiles;
constexpr ScanReport Incomplete = ScanReport::IncompleteSections;
constexpr ScanReport NoSection = ScanReport::NoFltsimSection;

// One section [fltsim.0] of a pax livery of AAA without registration, with
// `extra` lines after its keys, and the [General] section naming `model`.
std::string oneSection(const std::string& extra, const std::string& model = "B738",
                       const std::string& codes = "atc_parking_codes=AAA\n")
{
    // The codes line comes before `extra`, so a test can add a second codes line or other keys
    // after it. A blank line always closes the section. For example, oneSection("atc_id=X\n")
    // gives the keys, "atc_parking_codes=AAA", "atc_id=X", an empty line, and then [General] with
    // atc_model=B738.
    return "[fltsim.0]\ntitle=T0\nsim=B738\nmodel=\ntexture=AAA\n" + codes + extra + "\n[General]\natc_model=" + model +
           "\n";
}

// Only the config text is set; every other AircraftFolder field keeps its default, so a row
// changes just the file contents unless it edits the folder further, as the sim.cfg row does.
AircraftFolder folderWith(std::string cfg)
{
    AircraftFolder f;
    f.cfg = std::move(cfg);
    return f;
}

class CfgScanner : public ::testing::Test {
protected:
    // The database is loaded first, so the airline, model and registration checks in the scan have
    // tables to look in. The scan state is then cleared, and four task slots are made available.
    CfgScanner()
    {
        loadDbase();
        resetScanState();
        resetTaskSlots(4);
    }
    // Clears the scan state again, so nothing gathered here is seen by the next test.
    ~CfgScanner() override { resetScanState(); }

    // The result of one scan: the accepted livery texts in acceptance order, and every report line
    // tagged with its list.
    struct Outcome {
        std::vector<std::string> liveries;
        Lines lines;
    };

    // Scans the aircraft.cfg like the folder walk: the task body, then the
    // titles handed out in file order.
    Outcome scan(const fs::path& cfg, bool ivao = false)
    {
        // Takes a slot as the folder walk does before it starts a task. The task body must give it
        // back, which Sections checks after every row.
        ++runningTasks;
        // With ivao set, the IVAO reader runs instead. It takes the model from the folder name
        // rather than from atc_model, as IvaoSections shows.
        CfgScanResult result = ivao ? lf_searchIvaoLiveriesinFile(1, cfg) : lf_searchLiveriesinFile(1, cfg);
        Outcome out;
        // Acceptance can add report lines of its own. They are kept apart here and appended after
        // the task's own lines.
        ScanReportLines accepted;
        for (const auto& l : lf_acceptCandidates(result.liveries, accepted)) out.liveries.push_back(liveryText(l));
        // The task's reports come first, then acceptance's; within each, lines go by list index
        // and then in the order they were added. Expected rows must list their lines in that same
        // order.
        for (const auto* reports : {&result.reports, &accepted}) {
            for (std::size_t i = 0; i < scanReportCount; ++i) {
                // Casting the index back to ScanReport assumes the enum's values run from 0 up to
                // scanReportCount - 1.
                for (const auto& line : reports->lines[i]) out.lines.emplace_back(static_cast<ScanReport>(i), line);
            }
        }
        return out;
    }

    // The expected lines with {PATH} and {FOLDER} filled in.
    static Lines expand(const Lines& lines, const fs::path& cfg)
    {
        Lines out;
        // Each pair is taken by value, so the text can be edited without touching the row table.
        for (auto [list, text] : lines) {
            // This conversion runs before the marks are filled, so the real paths put in
            // afterwards are never converted a second time.
            text = nativePath(text);  // the paths of the rows, as this system writes them
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{PATH}", platform::pathText(cfg)},
                  std::pair<std::string, std::string>{"{FOLDER}", platform::pathText(cfg.parent_path())}}) {
                // Every occurrence of the mark is replaced, each search starting from the front.
                // {PATH} is filled before {FOLDER}.
                for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
            }
            out.emplace_back(list, text);
        }
        return out;
    }

    // The root under which each test builds its aircraft folders. A numbered subfolder per row
    // keeps the files of different rows apart.
    WorkingFolder folder_;
};

// One case of a table: a trace name, the folder to write, the expected livery texts, the expected
// lines with path marks, and titles installed as don't-use titles before the scan.
struct Row {
    const char* name;
    AircraftFolder aircraft;
    std::vector<std::string> liveries;
    Lines lines;
    // Defaults to empty, so only the row that tests don't-use titles has to name it.
    std::vector<std::string> dontUse = {};
};

TEST_F(CfgScanner, Sections)
{
    // Fields are separated by '|': airline, model, title, registration, then pax or cargo. This is
    // the text for the plain oneSection: airline AAA, model B738, title T0, no registration, pax.
    const std::string t0 = "AAA|B738|T0||pax";
    // Worked examples from the rows: "BAWX,EZY" gives BAW, because only the first code counts and
    // its trailing X is cut. "G-ABCD,G-EFGH" followed by atc_id=G-XYZ gives G-XYZ, because the
    // list is refused and the later line is read. A thirteen-character atc_id is refused, while
    // "atc_id =" with a blank is not counted as a second atc_id key. [fltsim.10001] rejects the
    // file with a report line, but a number too wide for 32 bits rejects it with no line at all.
    const Row rows[] = {
        {"the minimal folder", {}, {"AAA|B738|TEST B738 Alpha G-ABCD|G-ABCD|pax", "CGX|B738|TEST B738 Cargo||cargo"}, {}},
        {"first code of the list, X cut", folderWith(oneSection("", "B738", "atc_parking_codes=BAWX,EZY\n")),
         {"BAW|B738|T0||pax"}, {}},
        {"RFO drops the section without a line", folderWith(oneSection("", "B738", "atc_parking_codes=RFO\n")), {}, {}},
        {"an unknown code is reported and a later codes line read",
         folderWith(oneSection("atc_parking_codes=EZY\n", "B738", "atc_parking_codes=QQQ\n")),
         {"EZY|B738|T0||pax"},
         {{Airline, "QQQ          in {PATH} [fltsim.0]"}}},
        {"a second codes line aborts", folderWith(oneSection("atc_parking_codes=EZY\n")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] has more than one atc_parking_codes key"}}},
        {"no code at all", folderWith(oneSection("", "C172", "")), {"PVT|C172|T0||pax"},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "}}},
        {"atc_id cut at ';'", folderWith(oneSection("atc_id=G-ABCD;comment\n")), {"AAA|B738|T0|G-ABCD|pax"}, {}},
        {"two registrations give none", folderWith(oneSection("atc_id=G-ABCD,G-EFGH\natc_id=G-XYZ\n")),
         {"AAA|B738|T0|G-XYZ|pax"}, {}},
        {"a star is refused and a later atc_id read",
         folderWith(oneSection("atc_id=G-AB*\natc_id=G-XYZ\n")),
         {"AAA|B738|T0|G-XYZ|pax"},
         {{Incomplete, "invalid atc_id=G-AB* in: T0"}}},
        {"thirteen characters are refused", folderWith(oneSection("atc_id=ABCDEFGHIJKLM\n")), {t0},
         {{Incomplete, "invalid atc_id=ABCDEFGHIJKLM in: T0"}}},
        {"a second atc_id with a blank is no duplicate", folderWith(oneSection("atc_id=G-ABCD\natc_id =G-EFGH\n")),
         {"AAA|B738|T0|G-ABCD|pax"}, {}},
        {"a second atc_id aborts", folderWith(oneSection("atc_id=G-ABCD\natc_id=G-EFGH\n")), {},
         {{Incomplete, "{FOLDER}, [fltsim.0], has more than one atc_id key"}}},
        {"a commented atc_id inside the section aborts",
         folderWith(oneSection("atc_id=G-ABCD\n//atc_id=G-EFGH\nui_type=x\n")), {},
         {{Incomplete, "{FOLDER}, [fltsim.0], has more than one atc_id key"}}},
        {"trailing comment lines are dropped", folderWith(oneSection("atc_id=G-ABCD\n//atc_id=G-EFGH\n\n")),
         {"AAA|B738|T0|G-ABCD|pax"}, {}},
        {"a second title aborts", folderWith(oneSection("title=T1\n")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] has more than one title key"}}},
        {"a second types line aborts", folderWith(oneSection("atc_parking_types=GATE\natc_parking_types=RAMP\n")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] has more than one atc_parking_types key"}}},
        {"cargo anywhere in the types", folderWith(oneSection("atc_parking_types=gate , ramp_cargo\n")),
         {"AAA|B738|T0||cargo"}, {}},
        {"no airline, registration in the database",
         folderWith(oneSection("atc_id=DABCD\n", "B738", "")), {"DLH|B738|T0|DABCD|pax"},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "}}},
        {"heavy without airline and registration", folderWith(oneSection("", "B744", "")), {},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "},
          {Incomplete, "'{FOLDER}' '[fltsim.0]' has no airline and no regcode info"}}},
        {"heavy with an unknown registration", folderWith(oneSection("atc_id=N12345\n", "B744", "")), {},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "},
          {Incomplete, "'{FOLDER}' '[fltsim.0]' has no airline and regcode not in dbase"}}},
        {"light with an unknown registration", folderWith(oneSection("atc_id=N12345\n", "C172", "")),
         {"PVT|C172|T0|N12345|pax"},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "}}},
        {"light without registration takes a short key of the title",
         folderWith("[fltsim.0]\ntitle=C172 DABCD Private\nsim=B738\ntexture=AAA\n[General]\natc_model=C172\n"),
         {"PVT|C172|C172 DABCD Private|DABCD|pax"},
         {{Incomplete, "{PATH} [fltsim.0] icao_airline is missing, or it has invalid info "}}},
        {"ZZZ clears the registration", folderWith(oneSection("atc_id=G-ABCD\n", "B738", "atc_parking_codes=ZZZ\n")),
         {"ZZZ|B738|T0||pax"}, {}},
        {"a model fix", folderWith(oneSection("", "B73H")), {t0},
         {{Fix, "Model fix: B73H found in {PATH} changed into B738"}}},
        {"an unknown model skips the file", folderWith(oneSection("", "XXXX")), {},
         {{Model, "XXXX             in {PATH}"}}},
        {"no atc_model skips the file", folderWith("[fltsim.0]\ntitle=T0\n"), {},
         {{Cfg, "Line atc_model= is missing in [General] section of {PATH}"}}},
        {"a section numbered above 10000 skips the file",
         folderWith(oneSection("") + "[fltsim.10001]\ntitle=T1\n"), {},
         {{Cfg, "{PATH} contains a [fltsim.x] section with a number < 0 or > 10000"}}},
        {"a number beyond 32 bits skips the file silently", folderWith(oneSection("") + "[fltsim.99999999999]\n"), {},
         {}},
        {"minus sign and comment count as section 10000",
         folderWith("[fltsim.-1]\ntitle=T0\nsim=B738\ntexture=AAA\natc_parking_codes=AAA\n"
                    "[fltsim.1] //x\ntitle=T1\nsim=B738\ntexture=AAA\natc_parking_codes=EZY\n[General]\natc_model=B738\n"),
         {t0, "EZY|B738|T1||pax"}, {}},
        {"no header at all", folderWith("[General]\natc_model=B738\n"), {}, {{NoSection, "{PATH}"}}},
        {"a commented header ends the section before it",
         folderWith(oneSection("//[fltsim.2]\natc_id=G-ABCD\n")), {t0}, {}},
        {"another section ends it", folderWith(oneSection("[Other]\natc_id=G-ABCD\n")), {t0}, {}},
        {"a missing texture folder is reported under the model folder",
         folderWith("[fltsim.0]\ntitle=T0\nsim=B738\ntexture=NONE\natc_parking_codes=AAA\n[General]\natc_model=B738\n"),
         {}, {{Incomplete, "{FOLDER}/model or related path does not exist: [fltsim.0]"}}},
        {"a missing flight-model file",
         folderWith("[fltsim.0]\ntitle=T0\nsim=B7X\ntexture=AAA\natc_parking_codes=AAA\n[General]\natc_model=B738\n"),
         {}, {{Incomplete, "{FOLDER}/model or related path does not exist: [fltsim.0]"}}},
        {"misses title", folderWith("[fltsim.0]\nsim=B738\ntexture=AAA\natc_parking_codes=AAA\n[General]\natc_model=B738\n"),
         {}, {{Incomplete, "{FOLDER} [fltsim.0] misses title"}}},
        {"quoted values", folderWith("[fltsim.0]\ntitle=\"T0\"\nsim=B738\nmodel=\"\"\ntexture=\"AAA\"\n"
                                     "atc_parking_codes=AAA\n[General]\natc_model=B738\n"),
         {t0}, {}},
        {"a don't-use title", folderWith(oneSection("")), {}, {}, {"T0"}},
        {"the same title twice in one file",
         folderWith(oneSection("") + "[fltsim.1]\ntitle=T0\nsim=B738\ntexture=AAA\natc_parking_codes=EZY\n"),
         {t0}, {{Incomplete, "{FOLDER} [fltsim.1] title 'T0' already exists"}}},
        {"sim.cfg", [] {
             // The same section is written to a file named sim.cfg; the row expects the same
             // livery t0 as the aircraft.cfg case.
             AircraftFolder f = folderWith(oneSection(""));
             f.cfgName = "sim.cfg";
             return f;
         }(),
         {t0}, {}},
    };
    // Numbers the row folders, so each row scans only its own file.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same scan state as the first. Duplicate-title checks, for
        // example, would otherwise see titles from earlier rows.
        resetScanState();
        // Assigned for every row, so a row without dontUse clears the list left by the row before
        // it.
        DontUseTitles = row.dontUse;
        // The config lands in a folder named T; {PATH} stands for the file and {FOLDER} for that
        // folder.
        const fs::path cfg = makeAircraftFolder(folder_ / "lib" / std::to_string(n++) / "T", row.aircraft);
        // The count before the scan, used to check that the task body released exactly the one
        // slot scan() took.
        const int before = runningTasks.load();
        const Outcome got = scan(cfg);
        EXPECT_EQ(runningTasks.load(), before);
        EXPECT_EQ(got.liveries, row.liveries);
        EXPECT_EQ(got.lines, expand(row.lines, cfg));
    }
}

TEST_F(CfgScanner, IvaoSections)
{
    // atc_model=XXXX is no known model, and in Sections such a model skips the file. Here the rows
    // still produce B738 liveries, because the IVAO reader takes the model from the IVAO_B738w
    // folder name. The title is left out so each row supplies its own.
    const auto ivaoCfg = [](const std::string& keys) {
        return "[fltsim.0]\nsim=B738\nmodel=\ntexture=AAA\n" + keys + "\n[General]\natc_model=XXXX\n";
    };
    // The rows show the IVAO rules. The airline comes from the title's first word, and codes and
    // types keys are ignored, so every livery is pax. atc_id is kept whole, ';' included. When the
    // title gives no code, a registration found in the database supplies the airline. A '['
    // anywhere in a line ends the section, so the atc_id after ui_type=[x] is never read.
    const Row rows[] = {
        {"airline from the title, always pax",
         folderWith(ivaoCfg("title=AAA Boeing 737\natc_parking_codes=EZY\natc_parking_types=CARGO\natc_id=G-ABCD")),
         {"AAA|B738|AAA Boeing 737|G-ABCD|pax"}, {}},
        {"atc_id not cut at ';'", folderWith(ivaoCfg("title=AAA x\natc_id=G-ABCD;x")), {"AAA|B738|AAA x|G-ABCD;x|pax"}, {}},
        {"a refused atc_id", folderWith(ivaoCfg("title=AAA x\natc_id=G-AB*")), {"AAA|B738|AAA x||pax"},
         {{Incomplete, "invalid atc_id=G-AB* in AAA x"}}},
        {"an unknown airline code", folderWith(ivaoCfg("title=QQQ x")), {},
         {{Airline, "QQQ          in {PATH} [fltsim.0]"}}},
        {"ZZZ clears the registration", folderWith(ivaoCfg("title=ZZZ x\natc_id=G-ABCD")), {"ZZZ|B738|ZZZ x||pax"}, {}},
        {"no code in the title, registration known", folderWith(ivaoCfg("title=A-B x\natc_id=DABCD")),
         {"DLH|B738|A-B x|DABCD|pax"}, {}},
        {"no code in the title, no registration", folderWith(ivaoCfg("title=A-B x")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] misses airlinecode in title: A-B x, and no regcode"}}},
        {"no code in the title, unknown registration", folderWith(ivaoCfg("title=A-B x\natc_id=N1")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] misses airlinecode in title: A-B x, and regcode unknown N1"}}},
        {"a second title", folderWith(ivaoCfg("title=AAA x\ntitle=AAA y")), {},
         {{Incomplete, "{FOLDER} [fltsim.0] has more than one title key"}}},
        {"every missing file is named", folderWith("[fltsim.0]\ntitle=AAA x\nmodel=M\nsim=S\ntexture=T\n"), {},
         {{Incomplete, "{FOLDER}/model.M [fltsim.0] does not exist"},
          {Incomplete, "{FOLDER}/S.air [fltsim.0] does not exist"},
          {Incomplete, "{FOLDER}/texture.T [fltsim.0] does not exist"}}},
        {"misses title", folderWith(ivaoCfg("atc_id=G-ABCD")), {}, {{Incomplete, "{FOLDER} [fltsim.0] misses title"}}},
        {"any '[' ends the section", folderWith(ivaoCfg("title=AAA x\nui_type=[x]\natc_id=G-ABCD")),
         {"AAA|B738|AAA x||pax"}, {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetScanState();
        // The IVAO_MTL/IVAO_B738w folders are where the reader finds the model B738 for every row.
        const fs::path cfg =
            makeAircraftFolder(folder_ / "lib" / std::to_string(n++) / "IVAO_MTL" / "IVAO_B738w", row.aircraft);
        // Runs the IVAO reader; the outcome is flattened the same way as for the normal reader.
        const Outcome got = scan(cfg, true);
        EXPECT_EQ(got.liveries, row.liveries);
        EXPECT_EQ(got.lines, expand(row.lines, cfg));
    }
}

// Calls the model lookup directly on paths that are never created, so the result comes from the
// path text alone.
TEST_F(CfgScanner, IvaoModelFromTheFolder)
{
    struct ModelRow {
        const char* folder;
        const char* model;
        Lines lines;
    };
    // The four characters after the prefix name the model, and anything after them is ignored:
    // IVAO_B738w gives B738, IVAO_GLID_KA6 gives GLID, and lowercase ivao_ also matches. IVAO_B73H
    // goes through the model fixes to B738 and files a Fix line. An unknown code gives "" with a
    // Model line, and a folder without the prefix gives "" with a Model line whose code part is
    // blank.
    const ModelRow rows[] = {
        {"IVAO_B738w", "B738", {}},
        {"IVAO_B744F", "B744", {}},
        {"ivao_T154M", "T154", {}},
        {"IVAO_T154B2", "T154", {}},
        {"IVAO_GLID_SH", "GLID", {}},
        {"IVAO_GLID_KA6", "GLID", {}},
        {"IVAO_B73H", "B738", {{Fix, "Model fix: B73H found in {PATH} changed into B738"}}},
        {"IVAO_XXXX", "", {{Model, "XXXX             in {PATH}"}}},
        {"OTHER_B738", "", {{Model, "                 in {PATH}"}}},
    };
    for (const ModelRow& row : rows) {
        SCOPED_TRACE(row.folder);
        const fs::path cfg = fs::path("/data/AI/IVAO_MTL") / row.folder / "aircraft.cfg";
        // A fresh report set for each row, so each row's lines are compared alone.
        ScanReportLines reports;
        EXPECT_EQ(lf_fixIvaoModel(cfg, reports), row.model);
        Lines got;
        for (std::size_t i = 0; i < scanReportCount; ++i) {
            for (const auto& line : reports.lines[i]) got.emplace_back(static_cast<ScanReport>(i), line);
        }
        EXPECT_EQ(got, expand(row.lines, cfg));
    }
    // A Windows path text read from a file matches with backslashes too.
    ScanReportLines reports;
    // Where '\' is not a separator, fs::path holds this whole string as one name, so the folder
    // can only be found in the text itself.
    EXPECT_EQ(lf_fixIvaoModel(fs::path("D:\\AI\\IVAO_MTL\\IVAO_B744F\\aircraft.cfg"), reports), "B744");
}

// The same sections in every character set give the same Liveries; an ANSI
// title keeps its bytes.
TEST_F(CfgScanner, Charsets)
{
    // CRLF line ends, with a blank line before [General]; every encoding below carries exactly
    // this text.
    const std::string utf8 = "[fltsim.0]\r\ntitle=TEST Caf\xC3\xA9\r\nsim=B738\r\ntexture=AAA\r\n"
                             "atc_parking_codes=AAA\r\natc_id=G-ABCD\r\n\r\n[General]\r\natc_model=B738\r\n";
    // Writes the byte-order mark, then splits each UTF-16 code unit into two bytes in the chosen
    // order.
    const auto utf16 = [&](bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        const std::u16string text = u"[fltsim.0]\r\ntitle=TEST Caf\u00E9\r\nsim=B738\r\ntexture=AAA\r\n"
                                    u"atc_parking_codes=AAA\r\natc_id=G-ABCD\r\n\r\n[General]\r\natc_model=B738\r\n";
        for (char16_t c : text) {
            // The unit's high and low bytes; big-endian writes the high byte first.
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // The ANSI copy has the title's two-byte UTF-8 sequence replaced by a single byte. Its
    // expected title keeps that single byte unchanged.
    std::string ansi = utf8;
    ansi.replace(ansi.find("\xC3\xA9"), 2, "\xE9");
    const std::string expected = "AAA|B738|TEST Caf\xC3\xA9|G-ABCD|pax";
    const std::pair<const char*, std::string> files[] = {
        {"UTF-8", utf8}, {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8}, {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)}, {"ANSI", ansi}};
    int n = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        resetScanState();
        const fs::path cfg = makeAircraftFolder(folder_ / "cs" / std::to_string(n++) / "T", folderWith(bytes));
        const Outcome got = scan(cfg);
        const std::string want = std::string(name) == "ANSI" ? "AAA|B738|TEST Caf\xE9|G-ABCD|pax" : expected;
        EXPECT_EQ(got.liveries, std::vector<std::string>{want});
        // No encoding may cause a report line.
        EXPECT_TRUE(got.lines.empty());
    }
}

TEST_F(CfgScanner, ABinaryFileGivesNothingAndNoCrash)
{
    std::string bytes;
    // 70000 bytes from a fixed formula, so the file is the same on every run.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    // The header sits after the binary bytes and carries a 200000-character title. The test asks
    // only that the scan returns and accepts no livery.
    bytes += "\n[fltsim.3]\ntitle=" + std::string(200000, 'x') + "\n";
    const fs::path cfg = makeAircraftFolder(folder_ / "bin" / "T", folderWith(bytes));
    const Outcome got = scan(cfg);
    EXPECT_TRUE(got.liveries.empty());
}

// A section header whose number does not fit is quoted in Log.txt bounded, with
// its length: a file line of 200 kB cannot fill the log.
TEST_F(CfgScanner, AWrongFltsimNumberIsQuotedBounded)
{
    // The number has 200000 digits, so it cannot be read as an int; the header is 200009
    // characters long: eight for "[fltsim.", the digits, and "]".
    const std::string header = "[fltsim." + std::string(200000, '9') + "]";
    ScanReportLines reports;
    // The check rejects the list because of this one header; its report is read back from the log
    // file.
    EXPECT_FALSE(lf_checkFltsimNumbers({header}, "aircraft.cfg", reports));
    const std::vector<std::string> lines = folder_.logLines();
    // Finds the log line that quotes the header, by its start.
    const auto said = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("===> fltsim num [fltsim.999", 0) == 0; });
    ASSERT_NE(said, lines.end());
    // The line must state the header's full length, 200009 bytes, in place of the cut-off rest.
    EXPECT_NE(said->find(vr::format("... [{} bytes] incorrect", header.size())), std::string::npos)
        << said->substr(0, 80);
    // The quoted line stays short however long the header is.
    EXPECT_LT(said->size(), 400u);
}

// The task body gives its slot back exactly once, also when it throws: here
// the message line throws while an invalid UTF-16 file is read.
class ThrowingMessages : public AppServicesFake {
public:
    // Every message shown while this object is in place throws an exception that carries the
    // message text.
    void showMessage(const std::string& text, bool) override { throw std::runtime_error("message: " + text); }
};

TEST_F(CfgScanner, TheSlotIsReleasedOnceOnAThrow)
{
    ThrowingMessages messages;
    // A six-byte file that the test's own comment calls invalid UTF-16; reading it leads to the
    // throwing message.
    const fs::path cfg = makeAircraftFolder(folder_ / "bad" / "T", folderWith(std::string("\xFF\xFE\x00\xD8\x41\x00", 6)));
    // Takes one slot; after the throw the count must be back to zero, so the slot was given back
    // once and no more.
    ++runningTasks;
    EXPECT_THROW(lf_searchLiveriesinFile(1, cfg), std::runtime_error);
    EXPECT_EQ(runningTasks.load(), 0);
    // The same check for the IVAO reader, in an IVAO_MTL folder so the model lookup succeeds.
    const fs::path ivao = makeAircraftFolder(folder_ / "bad" / "IVAO_MTL" / "IVAO_B738",
                                             folderWith(std::string("\xFF\xFE\x00\xD8\x41\x00", 6)));
    ++runningTasks;
    EXPECT_THROW(lf_searchIvaoLiveriesinFile(1, ivao), std::runtime_error);
    EXPECT_EQ(runningTasks.load(), 0);
    // A file that is not there gives nothing and releases its slot too.
    ++runningTasks;
    // A path with no file behind it: the call returns without liveries and still gives back the
    // slot it was handed.
    EXPECT_TRUE(lf_searchLiveriesinFile(1, folder_ / "none" / "aircraft.cfg").liveries.empty());
    EXPECT_EQ(runningTasks.load(), 0);
}

}  // namespace
