/*
 * Tests of livery matching against the world that buildLiveryWorld makes: the live match with its
 * counted steps 1 to 6, and the static match with its logged mark, across matching depths, cargo,
 * blocked titles and random picks. They also cover the log-line format and the LOG option, how the
 * pick avoids special titles, refused liveries blocking titles until the twentieth ends the run,
 * the summary and no-match lists, and the same calls through the installed livery services. Random
 * picks are made repeatable by seeding the engine before each match, and TearDown resets the run
 * state and the world.
 */
#include "liveries/livery_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fmt.h"
#include "core/run_state.h"
#include "engine/ac_records.h"
#include "liveries/livery_services_impl.h"
#include "support/livery_world.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

class LiveryMatching : public testing::Test {
protected:
    void SetUp() override
    {
        readWorldDbase();
        setParametersFile(dir / "parameters.xml");
        buildLiveryWorld();
    }
    void TearDown() override
    {
        resetRunState();
        resetLiveryWorld();
    }

    WorkingFolder dir;
};

LiveryRequest request(const std::string& airline, const std::string& type, AcCategory category,
                      const std::string& registration = "", bool cargo = false)
{
    // A fixed callsign, origin and destination give the log lines a stable description.
    LiveryRequest r{airline, type, registration, "CS1", category, cargo};
    r.origin = "EDDF";
    r.destination = "EGLL";
    return r;
}

AcIdentity identity(const LiveryRequest& r)
{
    AcIdentity id;
    id.airline = r.airline;
    id.type = r.type;
    id.registration = r.registration;
    id.callsign = r.callsign;
    id.origin = r.origin;
    id.destination = r.destination;
    return id;
}
std::string describe(const LiveryRequest& r) { return acDescription(identity(r)); }
std::string describe3(const LiveryRequest& r) { return acDescription3(identity(r)); }

constexpr AcCategory Light = AcCategory::Light;
constexpr AcCategory Large = AcCategory::Large;
constexpr AcCategory Heavy = AcCategory::Heavy;
constexpr AcCategory Rotor = AcCategory::Rotorcraft;

// One match of the live or the static kind. `step` is the counted step of a
// live match, the logged mark of a static one (0: no match).
struct Row {
    const char* name;
    int depth;
    LiveryRequest ac;
    std::set<std::string> titles;  // the possible results; empty: no livery
    int step;
    std::optional<bool> standCargo = std::nullopt;  // set: the static match at stand "V1"
    // Put into BlockedTitles before the row runs.
    std::vector<std::string> blocked = {};
    // The fsltl flag the match is expected to set.
    bool fsltl = false;
};

TEST_F(LiveryMatching, StepsOfLiveAndStaticAircraft)
{
    const std::set<std::string> aaaA320{"AAA A320 One", "AAA A320 Two"};
    const std::set<std::string> c152{"BBB C152 Light", "PVT C152 Private"};
    // E.g. G-REGC has a regcode to "AAA B738 Pax", so it matches at step 1 even at depth 1, while
    // an A320 without registration finds nothing at depth 1. With only special titles the pick
    // keeps its fifth draw, so either special may come back.
    const Row rows[] = {
        // live
        {"regcode at depth 1", 1, request("AAA", "B738", Large, "G-REGC"), {"AAA B738 Pax"}, 1},
        {"depth 1 without a regcode", 1, request("AAA", "A320", Large), {}, 0},
        {"a regcode of a special title is taken", 2, request("SPC", "A320", Large, "G-SPCL"), {"SPC A320 Special 1"}, 1},
        {"a registration without regcode goes on", 4, request("AAA", "A320", Large, "X-NONE"), aaaA320, 2},
        {"cargo aircraft with pax liveries only", 2, request("AAA", "A320", Large, "", true), aaaA320, 2},
        {"cargo aircraft with a cargo livery", 2, request("AAA", "B738", Large, "", true), {"AAA B738 Cargo"}, 2},
        {"pax aircraft with cargo liveries only", 2, request("CGX", "B744", Heavy), {}, 0},
        {"PVT with a ZZZ livery: step 4 at depth 2", 2, request("PVT", "B744", Heavy), {"ZZZ B744 Generic"}, 4},
        {"PVT with its own livery only: step 2", 2, request("PVT", "C152", Light), {"PVT C152 Private"}, 2},
        {"empty airline, heavy, depth 4: only ZZZ", 4, request("", "B744", Heavy), {"ZZZ B744 Generic"}, 4},
        {"empty airline, heavy, depth 3: nothing", 3, request("", "B744", Heavy), {}, 0},
        {"empty airline, light: the type alone", 4, request("", "C152", Light), c152, 5},
        {"light at depth 3 without ZZZ: the type alone", 3, request("XYZ", "C152", Light), c152, 5},
        {"wet lease: the database airline", 2, request("XYZ", "A20N", Large, "G-WETL"), {"OWN A20N Paint"}, 2},
        {"no operator: no database airline", 2, request("XYZ", "A20N", Large, "D-NOOP"), {}, 0},
        {"similar type of the same category", 3, request("AAA", "A20N", Large), aaaA320, 3},
        {"similar type of another category is not taken", 3, request("AAA", "B744", Heavy), {}, 0},
        {"similar type under the database airline", 3, request("CGO", "A20N", Large, "G-LEAS"), {"LSE A320 Paint"}, 3},
        {"similar installed model alone", 3, request("XYZ", "PA28", Light),
         {"BBB C152 Light", "PVT C152 Private", "ZZZ C172 Generic"}, 6},
        {"random model of the category", 4, request("XYZ", "EC30", Rotor), {"HEL EC35 Heli"}, 6},
        {"all special: the fifth pick stays", 2, request("SPC", "A320", Large), {"SPC A320 Special 1", "SPC A320 Special 2"}, 2},
        {"mixed key never gives the special title", 2, request("MIX", "B738", Large), {"MIX B738 Normal"}, 2},
        {"blocked pick at step 2", 2, request("MIX", "B738", Large), {}, 0, std::nullopt, {"MIX B738 Normal"}},
        {"blocked pick at step 6", 4, request("XYZ", "EC30", Rotor), {}, 0, std::nullopt, {"HEL EC35 Heli"}},
        {"FSLTL title", 2, request("FSL", "A320", Large), {"FSLTL_A320_FSL"}, 2, std::nullopt, {}, true},
        // static
        {"static: no regcode at depth 1", 1, request("AAA", "A320", Large), {}, 0, false},
        {"static: similar type of another category", 3, request("AAA", "B744", Heavy), {"AAA B738 Pax"}, 3, false},
        {"static: the stand makes it cargo", 2, request("AAA", "B738", Large), {"AAA B738 Cargo"}, 2, true},
        {"static: second pass under the database airline", 3, request("CGO", "A20N", Large, "G-LEAS"),
         {"LSE A320 Paint"}, 3, false},
        {"static: cargo stand takes the own airline's cargo", 3, request("CGO", "A20N", Large, "G-LEAS"),
         {"CGO A320 Freighter"}, 3, true},
        {"static: counts nothing, no fsltl", 2, request("FSL", "A320", Large), {"FSLTL_A320_FSL"}, 2, false},
        {"static: blocked hit", 2, request("MIX", "B738", Large), {}, 0, false, {"MIX B738 Normal"}},
        {"static: PVT with ZZZ", 2, request("PVT", "B744", Heavy), {"ZZZ B744 Generic"}, 4, false},
        {"static: rotorcraft fallback", 3, request("XYZ", "EC30", Rotor), {"HEL EC35 Heli"}, 6, false},
        {"static: on a cargo stand no pax model fits", 3, request("XYZ", "EC30", Rotor), {}, 0, true},
        {"static: nothing at depth 2", 2, request("XYZ", "EC30", Rotor), {}, 0, false},
    };
    // The seed grows over rows and repeats, so the four repeats draw differently; `titles` lists
    // every allowed result.
    std::uint32_t seed = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MATCHING_DEPTH.set(row.depth);
        BlockedTitles = row.blocked;
        for (int repeat = 0; repeat < 4; ++repeat) {
            seedRandomEngine(seed++);
            // Counters and log length are taken before the match so only this match's effects are
            // compared.
            const auto counters = MatchStepCounters;
            const std::size_t logged = dir.logLines().size();
            MatchAc ac{row.ac, row.ac.cargo, {}};
            if (row.standCargo)
                gf_matchStaticAcLivery(ac, *row.standCargo, "V1");
            else
                gf_matchLiveAcLivery(ac);
            if (row.titles.empty())
                EXPECT_EQ(ac.title, "");
            else
                EXPECT_EQ(row.titles.count(std::string(ac.title)), 1u) << ac.title;
            EXPECT_EQ(ac.fsltl, row.fsltl);
            auto expectedCounters = counters;
            // Only a live match counts: step s raises counter s - 1, e.g. step 2 raises index 1.
            if (!row.standCargo && row.step > 0) ++expectedCounters[static_cast<std::size_t>(row.step - 1)];
            EXPECT_EQ(MatchStepCounters, expectedCounters);
            const std::vector<std::string> lines = dir.logLines();
            const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end());
            // A hit logs one line with "=step=". A static miss at stand V1 logs "no livery match"
            // unless the title was blocked. A live miss logs nothing.
            if (row.step > 0) {
                EXPECT_THAT(added, ElementsAre(vr::format("          {} ={}= {}", describe(row.ac), row.step, ac.title)));
            } else if (row.standCargo && row.blocked.empty()) {
                EXPECT_THAT(added, ElementsAre(vr::format("V1      : {} no livery match ...", describe3(row.ac))));
            } else {
                EXPECT_TRUE(added.empty());
            }
        }
    }
}

TEST_F(LiveryMatching, StaticAircraftKeepsItsTitle)
{
    const std::string kept = "Kept title";
    LiveryRequest r = request("AAA", "B738", Large);
    // The aircraft already carries a title, so the static match must keep it.
    MatchAc ac{r, false, kept};
    gf_matchStaticAcLivery(ac, true, "V1");
    // Same storage, not only equal text, and the cargo stand leaves cargo false.
    EXPECT_EQ(ac.title.data(), kept.data());
    EXPECT_FALSE(ac.cargo);  // the cargo stand changes nothing
    EXPECT_THAT(dir.logLines(), Contains(HasSubstr("=s= Kept title")));
}

// A stand's name (from an airport's files) and an aircraft's title (from an
// aircraft.cfg) carrying a line end start no line of the log, whichever line
// end a viewer breaks at.
TEST_F(LiveryMatching, AStandNameOrATitleStartsNoLine)
{
    // Five line ends, two single-byte and three multi-byte.
    for (const char* end : {"\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        const std::string forged = std::string(end) + "===> forged" + end;
        const std::string title = "Kept title" + forged;  // the match keeps a view of it
        MatchAc kept{request("AAA", "B738", Large), false, title};
        gf_matchStaticAcLivery(kept, true, "V1");
        MatchAc unmatched{request("XYZ", "EC30", Rotor), false, {}};
        // At depth 1 the rotorcraft request finds nothing, so the forged stand name goes into a
        // "no livery match" line.
        MATCHING_DEPTH.set(1);
        gf_matchStaticAcLivery(unmatched, false, forged);
    }
    std::size_t marks = 0, stands = 0;
    for (const std::string& line : dir.logLines()) {
        // No log line may begin with the forged text.
        EXPECT_NE(line.rfind("===> forged", 0), 0u) << line;
        marks += line.find("=s= Kept title") != std::string::npos ? 1 : 0;
        stands += line.find("===> forged") != std::string::npos && line.find("no livery match") != std::string::npos;
    }
    // One mark and one stand line for each of the five line ends.
    EXPECT_EQ(marks, 5u);
    EXPECT_EQ(stands, 5u) << "the stand's name stays on its line";
}

TEST_F(LiveryMatching, LogLinesOnlyWithTheLogOption)
{
    // With LOG off the matches still give their titles but write no lines.
    LOG.set(false);
    const std::size_t logged = dir.logLines().size();
    LiveryRequest live = request("AAA", "B738", Large, "G-REGC");
    MatchAc a{live, false, {}};
    gf_matchLiveAcLivery(a);
    LiveryRequest parked = request("XYZ", "EC30", Rotor);
    MatchAc b{parked, false, {}};
    MATCHING_DEPTH.set(1);
    gf_matchStaticAcLivery(b, false, "V1");
    EXPECT_EQ(a.title, "AAA B738 Pax");
    EXPECT_EQ(dir.logLines().size(), logged);
}

TEST_F(LiveryMatching, SpecialTitlesAreAvoidedByThePick)
{
    LiveryRequest r = request("X", "Y", Large);
    const std::vector<std::string_view> allSpecial{SpecialTitles[1], SpecialTitles[2]};
    const std::vector<std::string_view> mixed{SpecialTitles[1], "plain", SpecialTitles[2]};
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        seedRandomEngine(seed);
        MatchAc a{r, false, {}};
        // "plain" is the only non-special title, so every seed must pick it.
        lf_pickRandomLivery(a, mixed);
        EXPECT_EQ(a.title, "plain");
        // Five special draws: the fifth stays.
        seedRandomEngine(seed);
        std::mt19937 copy = tlRandomEngine();
        std::string_view fifth;
        for (int i = 0; i < 5; ++i) fifth = allSpecial[copy() % 2];
        MatchAc b{r, false, {}};
        lf_pickRandomLivery(b, allSpecial);
        EXPECT_EQ(b.title, fifth);
    }
    MatchAc c{r, false, "before"};
    // An empty list leaves the title as it was.
    lf_pickRandomLivery(c, {});
    EXPECT_EQ(c.title, "before");
    // Steps run 1 to 6, so 7 is out of range.
    EXPECT_THROW(lf_logMatchStep(c, 7), std::out_of_range);
    EXPECT_THROW(lf_matchAirlineModel(c, {"AAA", "B738"}, 2), std::out_of_range);
}

TEST_F(LiveryMatching, RefusedLiveriesAreBlockedAndTheTwentiethEndsTheRun)
{
    // Titles are stored as views from lf_indexedTitle, by aircraft id.
    TitleByAircraftId[5] = lf_indexedTitle("AAA B738 Pax");
    TitleByAircraftId[6] = lf_indexedTitle("AAA A320 One");
    EXPECT_EQ(lf_titleById(5), "AAA B738 Pax");
    EXPECT_EQ(lf_titleById(7), "");
    // Refusing a title removes the ids that show it (5) and keeps the others (6).
    lf_liveryNotCreated("AAA1", "AAA B738 Pax", "B738", "AAA");
    EXPECT_EQ(lf_titleById(5), "");
    EXPECT_EQ(TitleByAircraftId.count(5), 0u);
    EXPECT_EQ(lf_titleById(6), "AAA A320 One");
    EXPECT_THAT(dir.logLines(), Contains("AAA1 'AAA B738 Pax' could not be created by your Sim!"));

    // 19 refusals only block (a repeated title counts again); the 20th throws.
    for (int i = 1; i < 19; ++i) lf_liveryNotCreated("AAA1", "AAA B738 Pax", "B738", "AAA");
    // The first refusal and 18 more, the same title each time, make 19 blocked entries.
    EXPECT_EQ(BlockedTitles.size(), 19u);
    try {
        // The twentieth refusal throws error 81 and logs it.
        lf_liveryNotCreated("CGX2", "CGX B744 Freighter", "B744", "CGX");
        ADD_FAILURE() << "no error 81";
    } catch (const qxv::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "81: There are too many liveries that could not be created by P3D!, see Log.txt");
    }
    EXPECT_THAT(dir.logLines(),
                Contains("===> Error 81, There are too many liveries that could not be created by P3D!"));
    // 19 refusals of one title give a single entry; entries read "  type airline".
    EXPECT_THAT(lf_notCreatedList(), ElementsAre("  B738 AAA", "  B744 CGX"));

    // Once the run stops nothing more is recorded.
    requestClosing(ClosingReason::SystemError, 0);
    lf_liveryNotCreated("XYZ3", "HEL EC35 Heli", "EC35", "XYZ");
    EXPECT_EQ(BlockedTitles.size(), 20u);
    EXPECT_EQ(NotCreatedSet.size(), 2u);
}

TEST_F(LiveryMatching, SummaryAndNoMatchList)
{
    NotCreatedSet.insert("B738 AAA");
    std::size_t logged = dir.logLines().size();
    // All counters at 0 mean no summary, even with a not-created entry.
    gf_logLiveryMatchSummary();
    EXPECT_EQ(dir.logLines().size(), logged);  // all counters 0: nothing

    // One counter for each of the six steps.
    MatchStepCounters = {3, 0, 1, 0, 0, 12};
    gf_logLiveryMatchSummary();
    std::vector<std::string> lines = dir.logLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    // 31 stars, the 38-character title and 31 stars make a 100-character header, the same length
    // as the closing line.
    const std::string stars(31, '*');
    EXPECT_THAT(lines, ElementsAre("", stars + " live traffic livery matching summary " + stars, "Matches at step: ",
                                   "  1: 3", "  2: 0", "  3: 1", "  4: 0", "  5: 0", "  6: 12", "",
                                   "Could not be created by P3D:", "  B738 AAA", std::string(100, '*'), ""));
    EXPECT_EQ(lines[1].size(), 100u);

    logged = dir.logLines().size();
    // An empty set logs nothing, and with LOG off a non-empty set logs nothing either.
    gf_logNoMatchList(std::set<std::string>{});
    gf_logNoMatchList(std::set<std::string>{"AAA B738 G-X", "BBB C152 G-Y"});
    LOG.set(false);
    gf_logNoMatchList(std::set<std::string>{"not logged"});
    lines = dir.logLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    EXPECT_THAT(lines, ElementsAre("", "No match found for:", "AAA B738 G-X", "BBB C152 G-Y", ""));
}

TEST_F(LiveryMatching, ThroughTheLiveryServices)
{
    installLiveryServices();
    MATCHING_DEPTH.set(4);
    const auto live = gf_matchLiveAcLivery(request("FSL", "A320", Large));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->title, "FSLTL_A320_FSL");
    // The fsltl flag comes through the services as fsltlModel.
    EXPECT_TRUE(live->fsltlModel);
    EXPECT_FALSE(gf_matchLiveAcLivery(request("XYZ", "B738", Large)));

    liveryServices().rememberTitle(42, live->title);
    EXPECT_EQ(gf_lookupTitleById(42), "FSLTL_A320_FSL");
    EXPECT_EQ(liveryServices().regcodeTitle("G-REGC"), std::optional<std::string_view>("AAA B738 Pax"));
    EXPECT_FALSE(liveryServices().regcodeTitle("G-NONE"));

    const auto parked = gf_matchStaticAcLivery(request("FSL", "A320", Large), false, "V7");
    ASSERT_TRUE(parked);
    EXPECT_TRUE(parked->fsltlModel);  // as the live match
    LiveryRequest kept = request("AAA", "B738", Large);
    kept.title = live->title;
    // A kept title comes back as the same storage through the services too.
    EXPECT_EQ(gf_matchStaticAcLivery(kept, true, "V7")->title.data(), live->title.data());

    // A refusal blocks the title, forgets id 42 that showed it, and makes the same live request
    // find nothing.
    gf_liveryNotCreated("FSL1", live->title, "A320", "FSL");
    EXPECT_TRUE(liveryServices().isBlockedTitle("FSLTL_A320_FSL"));
    EXPECT_EQ(gf_lookupTitleById(42), "");
    EXPECT_FALSE(gf_matchLiveAcLivery(request("FSL", "A320", Large)));
    liveryServices().rememberTitle(43, "AAA A320 One");
    liveryServices().forgetTitle(43);
    EXPECT_EQ(gf_lookupTitleById(43), "");
    liveryServices().rememberTitle(44, lf_indexedTitle("AAA A320 One"));
    liveryServices().clearRememberedTitles();
    // Clearing the remembered titles empties TitleByAircraftId.
    EXPECT_TRUE(TitleByAircraftId.empty());
    // Uninstalling the services keeps later tests from using this one's.
    setLiveryServices(nullptr);
}

}  // namespace
