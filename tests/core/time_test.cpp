/*
 * Tests the time helpers. They format seconds since the epoch as text, find the half-hour slot and
 * weekday (Monday is 1) of a time, and pack both into one 64-bit value. Other tests cover
 * comparing, formatting and parsing program versions. A time the calendar cannot break down yields
 * -1 or "Invalid time". The clock is read through platform::clock(), so the fixture installs a
 * virtual clock standing at a Sunday 14:03:07.75 for each test. nowSeconds and logTimePrefix
 * follow the traffic record time only while a time shift is active and that time rounds to a
 * nonzero second.
 */
#include "core/time.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <regex>

#include <gsl/narrow>
#include <gtest/gtest.h>

#include <ctime>

#include "core/run_state.h"
#include "platform/clock.h"
#include "support/scratch_folder.h"

namespace {

// Reference instants: a Sunday at 14:03:07 and the next Monday at 00:00:00, as the formatTime
// table below prints them.
constexpr std::int64_t sunday_2025_10_05_140307 = 1759672987;
constexpr std::int64_t monday_2025_10_06 = 1759708800;

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { resetRunState(); }
    void TearDown() override { resetRunState(); }
    // Starts 0.75 s into the reference second, so the whole-second reads show truncation rather
    // than rounding.
    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>(1759672987.75);
    // Declared after clock_, so it is built after the clock and torn down before it.
    platform::ScopedClock scoped_{clock_};
};

// True when the C library can break the time into calendar fields. The table uses it to choose the
// expected text for a time before 1970.
bool lf_systemBreaksDown(std::time_t t) { return std::gmtime(&t) != nullptr; }

TEST(FormatTime, Table)
{
    struct Case {
        std::int64_t t;
        const char* text;
    };
    // Times print in UTC with German month abbreviations, so October is "Okt".
    const Case cases[] = {
        {0, "Thu Jan 01 00:00:00 1970"},
        {sunday_2025_10_05_140307, "Sun Okt 05 14:03:07 2025"},
        {monday_2025_10_06, "Mon Okt 06 00:00:00 2025"},
        // The system's gmtime decides: Windows refuses the times before 1970.
        {-1, lf_systemBreaksDown(-1) ? "Wed Dec 31 23:59:59 1969" : "Invalid time"},
        {std::numeric_limits<std::int64_t>::max(), "Invalid time"},
        {std::numeric_limits<std::int64_t>::min(), "Invalid time"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTime(c.t), c.text) << c.t;
}

TEST(HalfHourSlot, TableOfBoundaries)
{
    struct Case {
        int h, m, s, slot;
    };
    const Case cases[] = {
        {0, 0, 0, 0},     {10, 29, 29, 20}, {10, 29, 30, 21}, {10, 59, 59, 21},
        {11, 0, 0, 22},   {23, 45, 0, 47},  {23, 59, 59, 47}, {0, 29, 30, 1},
    };
    // The second half of an hour starts at mm:ss 29:30, while the next hour's slot starts only at
    // :00:00. So 10:29:29 is slot 20, 10:29:30 is slot 21, 10:59:59 is still slot 21, and 11:00:00
    // is slot 22.
    for (const auto& c : cases)
        EXPECT_EQ(halfHourSlotAt(monday_2025_10_06 + c.h * 3600 + c.m * 60 + c.s), c.slot)
            << c.h << ":" << c.m << ":" << c.s;
    // The largest int64 cannot be broken into calendar fields, so the slot is -1.
    EXPECT_EQ(halfHourSlotAt(std::numeric_limits<std::int64_t>::max()), -1);
}

TEST(Weekday, MondayIsOneSundayIsSeven)
{
    EXPECT_EQ(weekdayAt(monday_2025_10_06), 1);
    EXPECT_EQ(weekdayAt(sunday_2025_10_05_140307), 7);
    // The epoch fell on a Thursday, which is 4 when Monday is 1.
    EXPECT_EQ(weekdayAt(0), 4);
    EXPECT_EQ(weekdayAt(std::numeric_limits<std::int64_t>::max()), -1);

    // The week slot the users form: Monday 00:00 is 0, Sunday 23:30 is 335.
    const auto weekSlot = [](std::int64_t t) { return (weekdayAt(t) - 1) * 48 + halfHourSlotAt(t); };
    EXPECT_EQ(weekSlot(monday_2025_10_06), 0);
    EXPECT_EQ(weekSlot(monday_2025_10_06 + 6 * 86400 + 23 * 3600 + 30 * 60), 335);
}

TEST(PackSlotAndWeekday, KeepsHalvesApart)
{
    // The slot fills the upper 32 bits and the weekday the lower 32.
    EXPECT_EQ(packSlotAndWeekday(21, 3), (std::uint64_t{21} << 32) | 3);
    // -1 must not spread into the other half.
    EXPECT_EQ(packSlotAndWeekday(5, -1), (std::uint64_t{5} << 32) | 0xFFFFFFFFu);
    EXPECT_EQ(packSlotAndWeekday(-1, 2) >> 32, 0xFFFFFFFFu);
    EXPECT_EQ(packSlotAndWeekday(-1, 2) & 0xFFFFFFFFu, 2u);
}

TEST_F(TimeTest, NowSecondsFollowsTrafficOnlyWhileShifted)
{
    // 0.75 s past the second is dropped, not rounded up.
    EXPECT_EQ(nowSeconds(), sunday_2025_10_05_140307);  // whole seconds, truncated
    EXPECT_EQ(logTimePrefix(), "14:03:07");

    trafficLastRecordTime.store(1000.6);
    EXPECT_EQ(nowSeconds(), sunday_2025_10_05_140307);  // no shift: wall clock

    timeShiftActive.store(true);
    // 1000.6 rounds to 1001 here, which is 00:16:41 in the prefix behind the "<<< " marker.
    // timeOfDay ignores the shift.
    EXPECT_EQ(nowSeconds(), 1001);
    EXPECT_EQ(logTimePrefix(), "<<< 00:16:41");
    EXPECT_EQ(timeOfDay(), "14:03:07");  // always the wall clock

    // A traffic time of zero, or one that rounds to zero, counts as none, so the wall clock is
    // used even during a shift.
    trafficLastRecordTime.store(0.0);  // shift but no traffic yet
    EXPECT_EQ(nowSeconds(), sunday_2025_10_05_140307);
    EXPECT_EQ(logTimePrefix(), "14:03:07");
    trafficLastRecordTime.store(0.4);  // rounds to 0: still no traffic time
    EXPECT_EQ(nowSeconds(), sunday_2025_10_05_140307);
}

TEST_F(TimeTest, GarbageTrafficTimeThrowsFromNowSecondsButNotFromThePrefix)
{
    timeShiftActive.store(true);
    // Each value is NaN, infinite or beyond the int64 range (9.3e18 exceeds about 9.22e18), so the
    // narrowing throws. The prefix shows question marks instead of throwing.
    for (double bad : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity(), 9.3e18}) {
        trafficLastRecordTime.store(bad);
        EXPECT_THROW(nowSeconds(), gsl::narrowing_error) << bad;
        EXPECT_EQ(logTimePrefix(), "<<< ??:??:??") << bad;
    }
    // Fits an int64 but not the calendar.
    trafficLastRecordTime.store(9.0e18);
    EXPECT_EQ(nowSeconds(), 9000000000000000000);
    EXPECT_EQ(logTimePrefix(), "<<< ??:??:??");
    EXPECT_EQ(halfHourSlot(), -1);
    EXPECT_EQ(slotAndWeekday(), packSlotAndWeekday(-1, -1));
}

TEST_F(TimeTest, WallClockTexts)
{
    EXPECT_EQ(timeOfDay(), "14:03:07");
    EXPECT_EQ(dateTimeString(), "Okt 05, 2025");
    // 14:03 gives slot 14 * 2 = 28, and Sunday is weekday 7.
    EXPECT_EQ(halfHourSlot(), 28);
    EXPECT_EQ(slotAndWeekday(), packSlotAndWeekday(28, 7));
}

// A clock that moves on by 0.2 s at every wall-clock read.
class CreepingClock final : public platform::Clock {
public:
    explicit CreepingClock(double start) : wall_(start) {}
    // Only wall-clock reads matter to the test using this clock: now returns a default time point,
    // sleeps return at once, and a wait only checks ready once.
    TimePoint now() override { return {}; }
    double wallSeconds() override
    {
        const double w = wall_;
        wall_ += 0.2;
        return w;
    }
    void sleepFor(Duration) override {}
    bool waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint,
                   const std::function<bool()>& ready) override
    {
        return ready();
    }

private:
    double wall_;
};

TEST(SlotAndWeekday, ReadsTheClockOnceAtMidnight)
{
    resetRunState();
    // Sunday 23:59:59.9: a second read would already be Monday 00:00:00.1.
    platform::ScopedClock scoped(std::make_shared<CreepingClock>(double(monday_2025_10_06) - 0.1));
    EXPECT_EQ(slotAndWeekday(), packSlotAndWeekday(47, 7));
}

TEST(VersionNumber, ComparesFieldByFieldAsSigned)
{
    const VersionNumber v{11, 0, 3};
    EXPECT_GT(v, (VersionNumber{10, 9, 9}));
    EXPECT_LT(v, (VersionNumber{11, 1, 0}));
    EXPECT_EQ(v, (VersionNumber{11, 0, 3}));
    // Fields compare as signed ints, so -1 sorts below 0.
    EXPECT_LT((VersionNumber{-1, 0, 0}), (VersionNumber{0, 0, 0}));
    // The program's version number and its text must round-trip through versionToString and
    // parseVersion.
    EXPECT_EQ(versionToString(programVersion), "11.0.3");
    EXPECT_EQ(parseVersion(programVersionText), programVersion);
}

TEST(ParseVersion, Table)
{
    struct Case {
        const char* text;
        VersionNumber expected;
        const char* logged;  // nullptr: no log line
    };
    // Three numbers with any single character between them parse, as in "1-2-3". A JSON object
    // gives major, minor and patch, each 0 when missing. Fields read before an error are kept, so
    // "1.99999999999.3" keeps only the 1. A fraction is truncated (2.5 gives 2) and a negative
    // value is allowed. A JSON array, or an empty text, gives zeros without a log line.
    const Case cases[] = {
        {"11.0.3", {11, 0, 3}, nullptr},
        {"1-2-3", {1, 2, 3}, nullptr},
        {"", {0, 0, 0}, nullptr},
        {R"({"major": 2, "patch": 7})", {2, 0, 7}, nullptr},
        {R"([1, 2, 3])", {0, 0, 0}, nullptr},
        {"v11.0.3", {0, 0, 0}, "VersionData exception: [json.exception.parse_error.101]"},
        {"1.99999999999.3", {1, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major": 4, "minor": "x"})", {4, 0, 0},
         "VersionData exception: [json.exception.type_error.302] type must be number, but is string"},
        {R"({"major": true})", {0, 0, 0}, "VersionData exception: [json.exception.type_error.302]"},
        {R"({"major": 1e300})", {0, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major": 3, "minor": 4294967297})", {3, 0, 0}, "VersionData exception: parse error in version string"},
        {R"({"major": 5, "minor": -2, "patch": 2.5})", {5, -2, 2}, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh log for each case, so only that case's lines are counted.
        ScratchLog log;
        EXPECT_EQ(parseVersion(c.text), c.expected) << c.text;
        const auto lines = log.lines();
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.text;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.text;
            // rfind with position 0 is a prefix test, so only the start of the logged line is
            // fixed.
            EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << c.text << " logged " << lines[0];
        }
    }
}

// The version matcher must pick the same groups as the ECMAScript pattern it
// stands for; std::regex is the oracle on short texts.
TEST(ParseVersion, MatchesTheRegularExpression)
{
    // The unescaped '.' matches any single character except, in ECMAScript, a line terminator,
    // which is why '\n' and '\r' are in the alphabet.
    const std::regex pattern(R"((\d+).(\d+).(\d+))", std::regex::ECMAScript);
    const std::string alphabet = "0123.-x\n\r ";
    // A fixed seed gives the same 20000 texts on every run.
    std::mt19937 engine(12345);
    for (int i = 0; i < 20000; ++i) {
        // Texts are 0 to 10 characters long. A match needs at least two separators, so a group has
        // at most 8 digits and std::stoi stays within int.
        std::string text(engine() % 11, ' ');
        for (char& c : text) c = alphabet[engine() % alphabet.size()];
        VersionNumber expected;
        std::smatch m;
        if (std::regex_match(text, m, pattern))
            expected = {std::stoi(m[1].str()), std::stoi(m[2].str()), std::stoi(m[3].str())};
        ASSERT_EQ(parseVersion(text), expected) << "'" << text << "'";
    }
}

TEST(ParseVersion, LongTextsDoNotOverflowTheStack)
{
    // 200000 digits with no separator do not match and give zeros, without the matcher going
    // deeper per character.
    EXPECT_EQ(parseVersion(std::string(200000, '1') + "x"), VersionNumber{});
    // The 200000 leading zeros of the third group still read as 3.
    EXPECT_EQ(parseVersion("1.2." + std::string(200000, '0') + "3"), (VersionNumber{1, 2, 3}));
}

}  // namespace
