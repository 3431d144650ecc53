// The typed-text parsers and the edit controls' Enter.

#include <functional>

#include "core/fmt.h"
#include "shell/edit_controls.h"
#include "shell/main_cycle.h"
#include "shell/text_options.h"
#include "shell/window_fixture.h"

namespace {

TEST(TypedText, Integers)
{
    using K = TypedInt::Kind;
    // Each row is a typed text, the kind the parser gives it and, only for numbers, the value it
    // reads.
    struct Row {
        std::string text;
        K kind;
        std::int32_t value;
    };
    // Leading spaces and one sign are read, and digits stop at the first other character. A lone
    // sign or space is invalid rather than empty. The int32 limits are read exactly and one past
    // the top is out of range. Twenty leading zeros still read as 12, so range is judged on the
    // value, not the length. The lowest value is written as -2147483647 - 1 because the literal
    // 2147483648 is not an int.
    const Row rows[] = {
        {"", K::empty, 0},          {"150", K::number, 150},       {"42abc", K::number, 42},
        {"  -7", K::number, -7},    {"+5", K::number, 5},          {"abc", K::invalid, 0},
        {"-", K::invalid, 0},       {" ", K::invalid, 0},          {"99999999999", K::outOfRange, 0},
        {"2147483647", K::number, 2147483647}, {"-2147483648", K::number, -2147483647 - 1},
        {"2147483648", K::outOfRange, 0}, {"0000000000000000000012", K::number, 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const TypedInt t = parseTypedInt(r.text);
        EXPECT_EQ(t.kind, r.kind);
        // Values are compared only for numbers; for the other kinds the row's 0 is never checked.
        if (r.kind == K::number) { EXPECT_EQ(t.value, r.value); }
    }
}

TEST(TypedText, FloatsAndMaxFit)
{
    using K = TypedFloat::Kind;
    struct Row {
        std::string text;
        K kind;
        std::int32_t slots;  // for numbers
        float hours;
    };
    // Hours map to slots of half an hour, read as hours = (slots + 1) × 0.5, from 0 (0.5 h) to 47
    // (24 h). For example, 3.2 rounds up to slot 6, which reads back as 3.5 h; 3 gives slot 5,
    // exactly 3.0 h; 99 and -4 are clamped to slots 47 and 0. nan and inf are invalid, and 1e99 is
    // out of range.
    const Row rows[] = {
        {"0.2", K::number, 0, 0.5f},  {"3.2", K::number, 6, 3.5f},  {"24", K::number, 47, 24.0f},
        {"3.5", K::number, 6, 3.5f},  {"3", K::number, 5, 3.0f},    {"99", K::number, 47, 24.0f},
        {"-4", K::number, 0, 0.5f},   {" 2.5h", K::number, 4, 2.5f}, {"", K::empty, 0, 0.0f},
        {"abc", K::invalid, 0, 0.0f}, {"nan", K::invalid, 0, 0.0f}, {"inf", K::invalid, 0, 0.0f},
        {"1e99", K::outOfRange, 0, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const TypedFloat t = parseTypedFloat(r.text);
        EXPECT_EQ(t.kind, r.kind);
        if (r.kind != K::number) continue;
        EXPECT_EQ(maxFitSlots(t.value), r.slots);
        // The hours read back from the slot are what the edit ends up holding, so this checks that
        // the two maps agree both ways.
        EXPECT_EQ(maxFitHours(maxFitSlots(t.value)), r.hours);
    }
}

TEST(TypedText, CallsignsAndDestinations)
{
    struct Row {
        std::string text;
        std::optional<std::string> callsign;
        std::optional<std::string> destination;
    };
    // Callsigns are upper-cased and must be four to eight bytes long: three and nine are refused,
    // and eight is kept.
    const Row rows[] = {
        {"abc", std::nullopt, std::nullopt},
        {"eham", "EHAM", "EHAM"},
        {"klm123", "KLM123", std::nullopt},
        {"abcdefgh", "ABCDEFGH", std::nullopt},
        {"abcdefghi", std::nullopt, std::nullopt},
        {"k\xc3\xa4x1", "K\xc3\xa4X1", "K\xc3\xa4X"},  // bytes beyond ASCII stay
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(normalizeCallsign(r.text), r.callsign);
        // Only four-byte texts are checked as destinations, which in these rows is "eham"; the
        // three-letter refusal is checked after the loop.
        if (r.text.size() == 4) { EXPECT_EQ(normalizeDestination(r.text), r.destination); }
    }
    EXPECT_EQ(normalizeDestination("abc"), std::nullopt);
}

class Edits : public WindowFixture {
protected:
    std::string message() const { return mainWindow().message(); }
};

TEST_F(Edits, IntegerEdit)
{
    struct Row {
        std::string typed;
        std::int32_t before;
        bool changed;
        std::int32_t after;
        std::string message;
        std::string shown;
    };
    // The rows show the handler's rules. Empty text keeps the old value yet counts as changed. 150
    // is cut to 100. Trailing letters are dropped. The same value is not a change. A number past
    // int32 changes nothing and leaves the message line empty, only logging it (checked below).
    const Row rows[] = {
        {"", 55, true, 55, "The new parking_percentage is 55", "55"},  // the percentage keeps its value
        {"150", 30, true, 100, "The new parking_percentage is 100", "100"},
        {"42abc", 30, true, 42, "The new parking_percentage is 42", "42"},
        {"abc", 30, false, 30, "invalid input: abc", "30"},
        {"30", 30, false, 30, "Same parking_percentage value 30, no changes made", "30"},
        {"99999999999", 30, false, 30, "", "30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Each row starts from its own value and an empty message line, so no row's outcome leaks
        // into the next.
        parking_percentage.set(r.before);
        clearMessage();
        ui::setWindowText(item(parking_percentage), r.typed);
        EXPECT_EQ(lf_processTbInt(parking_percentage), r.changed);
        EXPECT_EQ(parking_percentage.get(), r.after);
        EXPECT_EQ(message(), r.message);
        EXPECT_EQ(text(parking_percentage), r.shown);
    }
    EXPECT_NE(logText().find("===> lf_processTbInt: stoi, h=99999999999 "), std::string::npos);
    EXPECT_NE(logText().find("invalid input: abc"), std::string::npos);
}

// The worker applies the window's requests in the running flight: while it is
// paused the message line says that they wait.
TEST_F(Edits, RequestsWhileTheFlightIsPausedSayTheyWait)
{
    const std::string waits = "The flight is paused: the change applies when it resumes";
    struct Row {
        const char* name;
        std::function<void()> act;
        std::atomic<bool>* flag;
    };
    // Each row's action raises one request flag on the main cycle, which the worker would take up.
    const Row rows[] = {
        {"time shift",
         [this] {
             TIME_SHIFT_DAYS.set(0);
             enter(TIME_SHIFT_DAYS, "1");
         },
         &mainCycle().timeShiftRemovalRequested},
        {"unblock",
         [] {
             BLOCK_CALLSIGN.set("KLM1");
             unblockCallsign();
         },
         &mainCycle().blockCallsignChanged},
    };
    for (const bool paused : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(vr::format("{}{}", r.name, paused ? ", paused" : ""));
            mainCycle().flightPaused = paused;
            clearMessage();
            r.act();
            // exchange both checks that the flag was raised and lowers it, so the paused pass
            // cannot pass on the flag left by the unpaused one.
            EXPECT_TRUE(r.flag->exchange(false));
            EXPECT_EQ(message() == waits, paused) << message();
        }
    }
    // The main cycle's paused state is put back to unpaused so what runs after does not start with
    // the flight paused.
    mainCycle().flightPaused = false;
}

TEST_F(Edits, TimeShift)
{
    // Enter in an empty hours edit: its default, saved, the shift applied.
    TIME_SHIFT_HOURS.set(5);
    enter(TIME_SHIFT_HOURS, "");
    EXPECT_EQ(TIME_SHIFT_HOURS.get(), 0);
    EXPECT_EQ(message(), "Time shift = 0");
    EXPECT_EQ(text(TIME_SHIFT_HOURS), "");
    EXPECT_TRUE(mainCycle().timeShiftRemovalRequested.exchange(false));
    // 29 days is capped at four weeks.
    enter(TIME_SHIFT_DAYS, "29");
    EXPECT_EQ(TIME_SHIFT_DAYS.get(), 28);
    EXPECT_EQ(TIME_SHIFT_HOURS.get(), 0);
    EXPECT_EQ(TIME_SHIFT_MINS.get(), 0);
    // 28 days × 1440 minutes = 40320, the four-week cap in minutes.
    EXPECT_EQ(message(), "Time shifted 40320 minutes");
    // The shift reaches the simulator side as one call with the total in minutes.
    EXPECT_EQ(calls.count("setTimeOffsets 40320"), 1u);
    enter(TIME_SHIFT_HOURS, "30");
    EXPECT_EQ(TIME_SHIFT_DAYS.get(), 28);  // 28 days and 23 hours is still more than four weeks
    EXPECT_EQ(TIME_SHIFT_HOURS.get(), 0);
    EXPECT_NE(logText().find("Time shifting is limited to 4 weeks"), std::string::npos);
    // The removals of the shown traffic are the worker's.
    EXPECT_TRUE(mainCycle().timeShiftRemovalRequested.load());
    EXPECT_EQ(calls.count("removeAircraftFromSim"), 0u);
}

TEST_F(Edits, FloatEdit)
{
    struct Row {
        std::string typed;
        bool changed;
        float hours;
        std::int32_t slots;
        std::string shown;
    };
    // The rows run in order on the same edit. The second "24" is no change because the first one
    // set it. Empty text keeps 24 but counts as changed. Letters change nothing and are logged.
    const Row rows[] = {
        {"0.2", true, 0.5f, 0, "0.5"},   {"3.2", true, 3.5f, 6, "3.5"}, {"24", true, 24.0f, 47, "24"},
        {"24", false, 24.0f, 47, "24"},  {"", true, 24.0f, 47, "24"},   {"letters", false, 24.0f, 47, "24"},
    };
    // The airport file must count as loaded for Enter to take effect, as the last check shows.
    fake.airportFileLoaded = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        ui::setWindowText(item(MAX_FIT_FL), r.typed);
        EXPECT_EQ(lf_processTbFloat(MAX_FIT_FL), r.changed);
        EXPECT_EQ(MAX_FIT_FL.get(), r.hours);
        EXPECT_EQ(MAX_FIT.get(), r.slots);
        EXPECT_EQ(text(MAX_FIT_FL), r.shown);
    }
    EXPECT_NE(logText().find("lf_processTbFloat: stof, h=letters"), std::string::npos);
    // Before the airport file is loaded Enter changes nothing.
    fake.airportFileLoaded = false;
    enter(MAX_FIT_FL, "3.2");
    EXPECT_EQ(MAX_FIT_FL.get(), 24.0f);
}

TEST_F(Edits, Callsigns)
{
    struct Row {
        std::string typed;
        std::string blocked;
        std::string message;
        bool request;
    };
    // The rows run in order. Retyping the blocked callsign asks for nothing. An invalid text keeps
    // the previous callsign. Empty text unblocks and raises the request again.
    const Row rows[] = {
        {"abc", "", "callsign 'abc' is not valid", false},
        {"klm123", "KLM123", "live aircraft with callsign 'KLM123' will be blocked", true},
        {"KLM123", "KLM123", "callsign 'KLM123' was already set ...", false},
        {"abcdefghi", "KLM123", "callsign 'abcdefghi' is not valid", false},
        {"", "", "no more blocking of live aircraft 'KLM123'", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        mainCycle().blockCallsignChanged = false;
        enter(BLOCK_CALLSIGN, r.typed);
        EXPECT_EQ(BLOCK_CALLSIGN.get(), r.blocked);
        EXPECT_EQ(text(BLOCK_CALLSIGN), r.blocked);
        EXPECT_EQ(message(), r.message);
        EXPECT_EQ(mainCycle().blockCallsignChanged.load(), r.request);
        // The unblock button is enabled only while a callsign is blocked.
        EXPECT_EQ(ui::isWindowEnabled(item(UNBLOCK)), !r.blocked.empty());
    }
}

TEST_F(Edits, Destinations)
{
    struct Row {
        std::string typed;
        std::optional<LatLon> known;
        std::string destination;
        std::string message;
    };
    // A three-letter text is refused even when an airport is known. An unknown one keeps the
    // previous destination. Empty text clears it.
    const Row rows[] = {
        {"ams", LatLon{52.3, 4.76}, "", "destination 'ams' is not valid"},
        {"eham", LatLon{52.3, 4.76}, "EHAM", "New destination: EHAM"},
        {"EHAM", LatLon{52.3, 4.76}, "EHAM", "destination 'EHAM' was already set ..."},
        {"zzzz", std::nullopt, "EHAM", "destination 'ZZZZ' is unknown ..."},
        {"", std::nullopt, "", "destination set to empty"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        fake.airport = r.known;
        enter(DESTINATION, r.typed);
        applyWindowRequests();  // the worker's step applies a new destination
        EXPECT_EQ(DESTINATION.get(), r.destination);
        EXPECT_EQ(message(), r.message);
        // For the empty row the shown text is not compared.
        if (!r.typed.empty()) { EXPECT_EQ(text(DESTINATION), r.destination); }
    }
    // Only the first EHAM adds a destination; retyping it adds none.
    EXPECT_EQ(calls.count("addDestination EHAM"), 1u);
    EXPECT_TRUE(ui::isWindowEnabled(item(RE_READ)));  // enabled by the empty destination
}

TEST_F(Edits, InstallPath)
{
    const std::filesystem::path exists = folder_ / "P3D v5";
    std::filesystem::create_directories(exists);
    const std::filesystem::path locked = folder_ / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::error_code listed;
    std::filesystem::directory_iterator(locked, listed);
    // The listing attempt decides whether the unreadable case can be shown on this machine.
    const bool rootReadsAll = !listed;  // root reads a folder without permissions
    struct Row {
        std::string typed;
        std::string message;
        std::string saved;
        bool restart;
    };
    const std::vector<Row> rows = {
        {(folder_ / "missing").string(), "This install path does not exist: " + (folder_ / "missing").string(), "",
         false},
        {(locked / "inner").string(), "This install path cannot be read: " + (locked / "inner").string(), "", false},
        {exists.string(), "Install path exists, VRMT_P3D will restart", exists.string(), true},
        {"", "", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // When the locked folder can be listed, its row could never give the unreadable message,
        // so it is skipped.
        if (r.typed.find("locked") != std::string::npos && rootReadsAll) continue;
        // The run state is reset so a restart that an earlier row asked for does not show in this
        // row's closing reason.
        resetRunState();
        // Every Enter is expected to clear an earlier error, whatever the typed path.
        mainWindow().setError("old error");
        enter(ALL_INSTALL_PATH, r.typed);
        EXPECT_EQ(mainWindow().error(), "");
        EXPECT_EQ(mainWindow().message(), r.message);
        EXPECT_EQ(SIM_INSTALL_PATH.get(), r.saved);
        EXPECT_EQ(text(ALL_INSTALL_PATH), r.saved);
        // Only an existing, readable path saves it and asks for a restart, after 3 seconds.
        EXPECT_EQ(closingReason() == ClosingReason::NewSettings, r.restart);
        if (r.restart) { EXPECT_EQ(restartDelaySeconds(), 3); }
    }
    // The owner gets its rights back; without them a non-root user could not remove the folder
    // tree.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(Edits, OtherMessagesGoToThePreviousProcedure)
{
    // The count is static because a procedure converted to a plain function pointer cannot
    // capture.
    static int seen = 0;
    seen = 0;
    BLOCK_CALLSIGN.setPreviousProc(reinterpret_cast<WindowProc>(
        +[](ui::Handle, std::uint32_t message, ui::WParam, ui::LParam) -> ui::LResult {
            ++seen;
            return message;
        }));
    // A character other than Enter goes to the previous procedure, whose result is the message
    // number it was given.
    EXPECT_EQ(ui::sendMessage(item(BLOCK_CALLSIGN), ui::WM_CHAR, 'a', 0), static_cast<ui::LResult>(ui::WM_CHAR));
    // Enter (13) is handled by the edit itself and returns 0 without reaching the previous
    // procedure, so the count stays at 1.
    EXPECT_EQ(ui::sendMessage(item(BLOCK_CALLSIGN), ui::WM_CHAR, 13, 0), 0);
    EXPECT_EQ(seen, 1);
}

}  // namespace

namespace {

class TypedBytes : public WindowFixture {};

TEST_F(TypedBytes, InvalidUtf8ReadsAsTheEmptyText)
{
    BLOCK_CALLSIGN.set("KLM123");
    // The literal is split because a hex escape takes every hex digit after it, and "\xfe12" would
    // read as one escape.
    enter(BLOCK_CALLSIGN, "KL\xff\xfe" "12");
    // The empty text unblocks: the bytes were logged and read as nothing.
    EXPECT_EQ(BLOCK_CALLSIGN.get(), "");
    EXPECT_NE(logText().find("===> lf_getTextFromId"), std::string::npos);
}

TEST_F(TypedBytes, SimTimeSwitch)
{
    SIM_TIME.set(false);
    for (EditParameter* p : {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS}) p->enable(true);
    // The first switch disables all three time-shift edits.
    EXPECT_TRUE(handleCheckboxes(window, SIM_TIME.controlId()));
    for (EditParameter* p : {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS})
        EXPECT_FALSE(ui::isWindowEnabled(item(*p))) << p->name();
    TIME_SHIFT_HOURS.set(3);
    // With 3 hours of shift set, the second switch zeroes the shift, reports it, and enables the
    // edits again.
    EXPECT_TRUE(handleCheckboxes(window, SIM_TIME.controlId()));
    EXPECT_EQ(TIME_SHIFT_HOURS.get(), 0);
    EXPECT_EQ(mainWindow().message(), "Time shift = 0");
    for (EditParameter* p : {&TIME_SHIFT_DAYS, &TIME_SHIFT_HOURS, &TIME_SHIFT_MINS})
        EXPECT_TRUE(ui::isWindowEnabled(item(*p))) << p->name();
}

}  // namespace
