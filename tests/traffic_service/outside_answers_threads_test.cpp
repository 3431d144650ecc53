// What the readers write to Log.txt of the answers of a misbehaving service
// (the stand-in over loopback): answers of 2 MB, line feeds in its texts,
// answers without "status", records with absurd values. Judged from Log.txt.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/fmt.h"
#include "core/log.h"
#include "core/log_repeats.h"
#include "core/run_state.h"
#include "support/reader_fixture.h"

using nlohmann::json;
using standin::makeEntry;
using standin::Reply;

namespace {

json entry(const char* hex, json callsign, double lat = 52.35)
{
    return makeEntry({{0, hex},
                      {1, lat},
                      {2, 4.80},
                      {3, 90.0},
                      {4, 5000},
                      {5, 250},
                      {8, "A320"},
                      {9, "D-AIZA"},
                      {10, 1700000000.0},
                      {11, "EHAM\n===> forged origin"},
                      {12, "EDDF\r\n===> forged destination"},
                      {13, std::move(callsign)},
                      {28, "A3"}});
}

json liveAnswer(json data) { return {{"status", 200}, {"rrl", 10}, {"data", std::move(data)}}; }

class OutsideAnswersTest : public ReaderFixture {
protected:
    OutsideAnswersTest()
    {
        closeLog();
        resetRunState();
        std::filesystem::create_directories(folder_);
        gf_openLog(folder_);
        // The readers' lines go to Log.txt itself.
        auto& h = serviceHandover();
        h.logLine = [](const std::string& s) { ::logLine(s); };
        h.logLineMarked = [](const std::string& s) { ::logLineMarked(s); };
        h.logLineIndented = [](const std::string& s) { ::logLineIndented(s); };
    }
    ~OutsideAnswersTest() override
    {
        if (HasFailure())
            std::filesystem::copy_file(folder_ / "Log.txt", "/tmp/outside-answers-failed-Log.txt",
                                       std::filesystem::copy_options::overwrite_existing);
        reader.stop = true;
        weather.stop = true;
        eventually([this] { return reader.finished.load() && weather.finished.load(); });
        closeLog();
        std::filesystem::remove_all(folder_);
    }
    std::vector<std::string> logLines()
    {
        flushLog();
        std::ifstream in(folder_ / "Log.txt", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::uintmax_t logBytes()
    {
        flushLog();
        return std::filesystem::file_size(folder_ / "Log.txt");
    }
    // No line of Log.txt starts with what the service wrote after a line end.
    void expectNoForgedLine()
    {
        for (const auto& l : logLines()) {
            EXPECT_NE(l.rfind("===> forged", 0), 0u) << "forged: " << l;
            EXPECT_EQ(l.find('\r'), std::string::npos) << l;
        }
    }
    std::size_t linesContaining(const std::string& part)
    {
        const auto lines = logLines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }

    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("vrmt-outside-answers-" + std::to_string(::getpid()));
};

// Non-JSON weather answers of 2 MB at every retry: one quote of a few hundred
// bytes with the full length, then only counts.
TEST_F(OutsideAnswersTest, HugeNonJsonWeatherIsQuotedOnceAndBounded)
{
    service.setHandler("weather",
                       [](const standin::Request&) { return Reply::bytes(standin::forgingText(2'000'000)); });
    const std::uintmax_t before = logBytes();
    ASSERT_TRUE(launchWeatherReader(weather, reader));
    ASSERT_TRUE(service.waitForRequests("weather", 30, std::chrono::seconds(60)));
    weather.stop = true;
    ASSERT_TRUE(finishes(weather));
    EXPECT_EQ(linesContaining("Invalid JSON: <html>\\n===> forged line 0\\r===> forged after CR 1"), 1u);
    EXPECT_EQ(linesContaining("... [2000000 bytes]"), 1u);
    for (const auto& l : logLines()) EXPECT_LT(l.size(), 400u) << l.substr(0, 80);
    expectNoForgedLine();
    // 30 answers of 2 MB (60 MB) leave a few lines.
    EXPECT_LT(logBytes() - before, 4u * 1024);
    // Every answer counted (the last one may be cut short by the stop).
    EXPECT_GE(faultLines().count("weather: invalid JSON") + 1, service.requests("weather").size());
}

// Traffic answers of 2 MB that are JSON: a message of 2 MB (status 406) and
// records whose texts hold line ends.
TEST_F(OutsideAnswersTest, HugeJsonAndLineFeedsInRecordsForgeNoLine)
{
    service.setHandler("traffic.live", [](const standin::Request&) {
        return Reply::json({{"status", 406}, {"message", standin::forgingText(2'000'000)}});
    });
    service.push("traffic.live", Reply::json(liveAnswer({{"400001", entry("400001", "KLM1\n===> forged callsign")},
                                                         {"400002", entry("400002", std::string(3000, 'C'))}})));
    ASSERT_TRUE(launchTrafficReader(reader, weather));
    ASSERT_TRUE(service.waitForRequests("traffic.live", 20, std::chrono::seconds(60)));
    reader.stop = true;
    ASSERT_TRUE(finishes(reader));
    EXPECT_EQ(linesContaining("curl traffic msg: <html>\\n===> forged line 0"), 1u);
    expectNoForgedLine();
    EXPECT_LT(logBytes(), 8u * 1024);
    // The fields are kept with their line ends escaped (every later line that
    // shows them is safe), a name of 3000 bytes cut and said.
    bool seen = false, cut = false;
    for (const auto& b : fake.recordedBatches())
        for (const auto& r : b.records) {
            if (r.aircraftId == 0x400001) {
                seen = true;
                EXPECT_EQ(r.callsign, "KLM1\\n===> forged callsign");
                EXPECT_EQ(r.origin, "EHAM\\n===> forged origin");
                EXPECT_EQ(r.destination, "EDDF\\r\\n===> forged destination");
            }
            if (r.aircraftId == 0x400002) {
                cut = true;
                EXPECT_EQ(r.callsign, std::string(64, 'C'));
            }
        }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(cut);
    EXPECT_EQ(linesContaining("a text of 3000 bytes at position 13 cut to 64"), 1u);
}

// An answer without "status" says what was missing, on every route: the live
// traffic ends the reader; the station request goes on asking (said once, not
// at every retry); the parked request gets no statics.
TEST_F(OutsideAnswersTest, AnAnswerWithoutStatusSaysWhatWasMissing)
{
    const json answer = {{"message", "no status\n===> forged"}};
    const Reply noStatus = Reply::json(answer);
    const auto said = [&](const char* who) {
        return vr::format("===> {}: an answer of {} bytes without \"status\" (members: message)", who,
                          answer.dump().size());
    };
    struct Row {
        const char* name;
        std::function<void()> drive;
        std::vector<std::string> lines;  // each in Log.txt once
    };
    const Row rows[] = {
        {"live traffic",
         [&] {
             service.push("traffic.live", noStatus);
             ASSERT_TRUE(launchTrafficReader(reader, weather));
             ASSERT_TRUE(finishes(reader));
         },
         {said("Traffic"),
          "===> Traffic RT API error: 100 (the answer had no \"status\")"}},
        {"nearest station, asked again and again",
         [&] {
             service.setHandler("nearestmetar", [&](const standin::Request&) { return noStatus; });
             ASSERT_TRUE(launchWeatherReader(weather, reader));
             ASSERT_TRUE(service.waitForRequests("nearestmetar", 5, std::chrono::seconds(60)));
             weather.stop = true;
             ASSERT_TRUE(finishes(weather));
         },
         {said("Nearest metar")}},
        {"parked traffic",
         [&] {
             fake.park = {"EHAM", {52.3086, 4.7639}};
             service.setHandler("traffic.live", [](const standin::Request&) { return Reply::json(liveAnswer({})); });
             service.push("traffic.parked", noStatus);
             ASSERT_TRUE(launchTrafficReader(reader, weather));
             // Taken once it is in: the wait of readParkedTraffic alone runs
             // on the fast clock and may end first on a busy machine.
             const ParkedRequest request = requestParkedTraffic(reader);
             ASSERT_TRUE(eventually([&] { return reader.parkedAnswerIn(request.id); }));
             EXPECT_FALSE(readParkedTraffic(reader, request));
             EXPECT_TRUE(reader.parkedRecords.empty());
             reader.stop = true;
             ASSERT_TRUE(finishes(reader));
         },
         {said("Parked traffic")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.drive();
        for (const std::string& line : row.lines) {
            const auto lines = logLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
        }
        expectNoForgedLine();
        // The next row on a fresh log and fresh readers' state.
        reader.stop = true;
        weather.stop = true;
        ASSERT_TRUE(eventually([this] { return reader.finished.load() && weather.finished.load(); }));
        reader.stop = false;
        weather.stop = false;
        faultLines().clear();
        closeLog();
        gf_openLog(folder_);
    }
}

// Records dropped for values no aircraft has are counted and said: the first
// with what it held, the rest as a count when the reader ends (or once a minute).
TEST_F(OutsideAnswersTest, RecordsWithAbsurdValuesAreCountedAndSaid)
{
    json data = json::object();
    for (int i = 0; i < 5; ++i) {
        const std::string hex = "50000" + std::to_string(i);
        data[hex] = entry(hex.c_str(), "ABS" + std::to_string(i), 95.0 + i);
    }
    data["400001"] = entry("400001", "GOOD1");
    service.setHandler("traffic.live", [data](const standin::Request&) { return Reply::json(liveAnswer(data)); });
    ASSERT_TRUE(launchTrafficReader(reader, weather));
    ASSERT_TRUE(service.waitForRequests("traffic.live", 4, std::chrono::seconds(60)));
    reader.stop = true;
    ASSERT_TRUE(finishes(reader));
    EXPECT_EQ(linesContaining("===> Traffic record 500000 dropped: lalo: 95.00000, 4.80000"), 1u);
    const auto lines = logLines();
    // The last count said: the reader's end says what the run counted in all
    // (on a slow machine the run may also outlast a periodic count before it).
    const auto said = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
        return l.rfind("===> traffic: records with no usable position: ", 0) == 0;
    });
    ASSERT_NE(said, lines.rend()) << "the count is said when the reader ends";
    const std::size_t all = faultLines().count("traffic: records with no usable position");
    EXPECT_GE(all + 5, 5 * service.requests("traffic.live").size()) << "each one counted";
    EXPECT_NE(said->find(vr::format("({} in all)", all)), std::string::npos) << *said;
    bool good = false;
    for (const auto& b : fake.recordedBatches())
        for (const auto& r : b.records) good = good || r.callsign == "GOOD1";
    EXPECT_TRUE(good) << "the sound record of the same answer is kept";
}

}  // namespace
