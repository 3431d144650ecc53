// Outside text quoted into log lines: line ends escaped, long texts cut with
// their length said; and faults of outside peers said once and then counted.

#include "core/outside_text.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/log_repeats.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "support/scratch_folder.h"

namespace {

TEST(OutsideText, QuotedOnOneLineAndBounded)
{
    struct Row {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string big(2'000'000, 'x');
    const Row rows[] = {
        {"plain", "KLM123", 256, "KLM123"},
        {"a line feed would start a forged line", "X\n===> forged", 256, "X\\n===> forged"},
        {"a carriage return too", "X\r===> forged", 256, "X\\r===> forged"},
        {"a backslash stays (Windows paths)", "C:\\AI\\new", 256, "C:\\AI\\new"},
        {"2 MB: cut, its length said", big, 10, "xxxxxxxxxx... [2000000 bytes]"},
        {"exactly the limit: whole", "abcd", 4, "abcd"},
        {"never cut inside a letter",
         "ab\xC3\xA9"
         "cd",
         3, "ab... [6 bytes]"},
        {"empty", "", 256, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vr::format("{}", vr::outside(row.text, row.limit)), row.expected);
    }
    // The default limit keeps a quote of an answer to a few hundred bytes.
    EXPECT_LT(vr::format("Invalid JSON: {}", vr::outside(big)).size(), 320u);
}

TEST(OutsideText, FieldsKeepEverythingButTheirLineEnds)
{
    EXPECT_EQ(vr::escapeLineEnds("DLH4AB"), "DLH4AB");
    EXPECT_EQ(vr::escapeLineEnds("A\n===> B\rC"), "A\\n===> B\\rC");
    EXPECT_EQ(vr::escapeLineEnds("a\\b"), "a\\b");
}

class RepeatedFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        closeLog();
        resetRunState();
        gf_openLog(folder_.path());
    }
    void TearDown() override { closeLog(); }
    std::vector<std::string> logLines() { return fileLines(folder_ / "Log.txt"); }

    ScratchFolder folder_;
    std::shared_ptr<platform::VirtualClock> virtual_ = std::make_shared<platform::VirtualClock>();
    platform::ScopedClock clock_{virtual_};
};

// A service that answers the same junk at every retry (every 4 s for an hour):
// the first is written whole, the rest counted and said once a minute.
TEST_F(RepeatedFaultsTest, AnHourOfRetriesIsAFewLines)
{
    RepeatedFaults faults;
    const std::string answer = std::string("<html>\n===> forged\n") + std::string(2'000'000, 'y');
    int texts = 0;
    for (int retry = 0; retry < 900; ++retry) {
        faults.logMarked("weather: invalid JSON", [&] {
            ++texts;
            return vr::format("Invalid JSON: {}", vr::outside(answer));
        });
        virtual_->advance(std::chrono::seconds(4));
    }
    const auto lines = logLines();
    EXPECT_EQ(texts, 1) << "the quote is made once";
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("===> Invalid JSON: <html>\\n===> forged\\ny", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("... [2000019 bytes]"), std::string::npos);
    std::size_t summaries = 0;
    for (const auto& l : lines) {
        EXPECT_NE(l.rfind("===> forged", 0), 0u) << "a forged line: " << l;
        if (l.rfind("===> weather: invalid JSON: ", 0) == 0) ++summaries;
    }
    // 900 retries over 60 minutes: a summary at most each minute.
    EXPECT_GE(summaries, 55u);
    EXPECT_LE(summaries, 61u);
    EXPECT_LT(std::filesystem::file_size(folder_ / "Log.txt"), 8u * 1024);
    EXPECT_EQ(faults.count("weather: invalid JSON"), 900u);
}

TEST_F(RepeatedFaultsTest, KindsAreCountedApartAndWhatIsLeftIsSaid)
{
    RepeatedFaults faults;
    for (int i = 0; i < 3; ++i) {
        faults.logMarked("traffic: status 406", [] { return std::string("406 too fast"); });
        faults.logMarked("traffic: transfer 7", [] { return std::string("no connection"); });
    }
    for (const std::string& line : faults.takeUnsaid()) logLineMarked(line);
    EXPECT_EQ(logLines(), (std::vector<std::string>{logLines()[0], "===> 406 too fast", "===> no connection",
                                                    "===> traffic: status 406: 2 more in the last 0 s (3 in all)",
                                                    "===> traffic: transfer 7: 2 more in the last 0 s (3 in all)"}));
    EXPECT_TRUE(faults.takeUnsaid().empty()) << "said once";
}

TEST_F(RepeatedFaultsTest, APeerThatVariesItsTextsCannotMakeEveryFaultANewKind)
{
    RepeatedFaults faults;
    for (int i = 0; i < 1000; ++i) {
        const std::string message = "message " + std::to_string(i);
        faults.logMarked(faultKind("traffic: status 406", message), [&] { return message; });
    }
    EXPECT_LE(logLines().size(), 1 + RepeatedFaults::maxKinds + 1);
    EXPECT_EQ(faultKind("traffic: exception", "[json.exception.parse_error.101] parse error at line 1, column 7: x"),
              "traffic: exception: [json.exception.parse_error.101] parse e");
    EXPECT_EQ(faultKind("weather: exception", "status is not a number: \"1\n2\""),
              "weather: exception: status is not a number");
}

// Past 64 kinds in one minute new ones count as "other faults"; a minute on,
// kinds that went quiet make room (what they left unsaid said then) and a new
// kind is quoted again, however many came before in the run.
TEST_F(RepeatedFaultsTest, NewKindsAreStillQuotedAfterTheFirst64)
{
    RepeatedFaults faults;
    const auto quoted = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::string message = "message " + std::to_string(i);
            faults.logMarked(faultKind("traffic: status 406", message), [&] { return "quoted " + message; });
        }
    };
    const auto count = [this](const std::string& part) {
        std::size_t n = 0;
        for (const std::string& line : logLines()) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    for (int hour = 0; hour < 3; ++hour) {
        SCOPED_TRACE(hour);
        quoted(hour * 1000, hour * 1000 + 100);  // 100 new kinds in one minute
        faults.logMarked(faultKind("traffic: status 406", "message 0"), [] { return std::string("quoted again"); });
        virtual_->advance(std::chrono::minutes(61));
    }
    // Each hour: 64 new kinds quoted (the 65th and later as one "other faults",
    // whose first text is quoted too).
    EXPECT_EQ(count("===> quoted message "), 3u * (RepeatedFaults::maxKinds + 1));
    EXPECT_EQ(count("===> quoted message 2000"), 1u) << "a new kind two hours on is quoted";
    EXPECT_EQ(count("===> quoted again"), 0u);
    EXPECT_EQ(count("===> other faults: 35 more in the last 3660 s (36 in all)"), 1u)
        << "forgotten after a quiet minute, what was left unsaid is said";
}

}  // namespace
