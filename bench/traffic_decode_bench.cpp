// Parsing and decoding a live-traffic answer of 1,000 aircraft as the traffic
// reader does it (goal: under 2.5 ms), and the same with nlohmann alone (the
// path of an answer the fast reader does not take). Answers of 8,192 and
// 16,384 aircraft in the air, all seen within the last 100 s: the reader's
// memory of them (kept for their landings) must cost about the same per
// aircraft at either size (goal: 8,192 under 10 ms, 16,384 under 2.5 times
// that; a look at the whole memory on every record cost 84 and 321 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "traffic_service/handover.h"
#include "traffic_service/traffic_answer.h"
#include "traffic_service/traffic_reader.h"

namespace {

std::string aircraftAnswer(int count, double spacingDeg)
{
    nlohmann::json data = nlohmann::json::object();
    const int perRow = count <= 1000 ? 40 : 128;
    for (int i = 0; i < count; ++i) {
        nlohmann::json e = nlohmann::json::array();
        for (int k = 0; k < 48; ++k) e.push_back(nullptr);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06x", 0x400000 + i);
        e[0] = hex;
        e[1] = 52.0 + (i % perRow) * spacingDeg;
        e[2] = 4.5 + (i / perRow) * spacingDeg;
        e[3] = (i * 7) % 360;
        e[4] = 3000 + i * 10;
        e[5] = 250;
        e[8] = "A320";
        e[9] = "PH-" + std::to_string(i);
        e[10] = 1700000000.0 + i * std::min(0.1, 100.0 / count);  // all within 100 s
        e[11] = "EGLL";
        e[12] = "EHAM";
        e[13] = "KLM" + std::to_string(i);
        e[15] = -500;
        e[17] = "adsb_icao";
        e[18] = 3100 + i * 10;
        e[20] = 270;
        e[23] = 1.5;
        e[25] = (i * 7) % 360 + 0.5;
        e[28] = "A3";
        data[hex] = std::move(e);
    }
    return nlohmann::json{{"status", 200}, {"rrl", 2000}, {"data", std::move(data)}}.dump();
}

std::string thousandAircraftAnswer() { return aircraftAnswer(1000, 0.01); }

// Decodes `text` with `reader` once an iteration, as the traffic reader does
// with each answer; the records of the last pass are counted.
void lf_decodeEachIteration(benchmark::State& state, TrafficReader& reader, std::string& text)
{
    TrafficAnswer answer;
    const auto decode = [&reader](const TrafficEntry& entry) { processTrafficRecord(reader, entry); };
    std::size_t kept = 0;
    for (auto _ : state) {
        reader.records.clear();
        answer.parse(text);
        if (answer.hasData()) answer.forEachEntry(decode);
        kept = reader.records.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["records"] = static_cast<double>(kept);
}

void BM_DecodeThousandAircraft(benchmark::State& state)
{
    std::string text = thousandAircraftAnswer();
    TrafficReader reader;
    reader.setUserPosition({52.2, 4.75});
    lf_decodeEachIteration(state, reader, text);
}
BENCHMARK(BM_DecodeThousandAircraft)->Unit(benchmark::kMillisecond);

void BM_DecodeThousandAircraftNlohmann(benchmark::State& state)
{
    const std::string text = thousandAircraftAnswer();
    TrafficReader reader;
    reader.setUserPosition({52.2, 4.75});
    std::size_t kept = 0;
    for (auto _ : state) {
        reader.records.clear();
        const nlohmann::json answer = nlohmann::json::parse(text);
        for (const auto& entry : answer["data"])
            if (entry.is_structured() && entry.size() == 48) processTrafficRecord(reader, entry);
        kept = reader.records.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["records"] = static_cast<double>(kept);
}
BENCHMARK(BM_DecodeThousandAircraftNlohmann)->Unit(benchmark::kMillisecond);

// The same reader decodes the answer again and again: its memory of the
// aircraft seen in the air holds every one of them, all seen lately.
void BM_DecodeManyAircraftAloft(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text = aircraftAnswer(count, 0.002);  // 128 x 128 at most: 0.26 degrees square
    TrafficReader reader;
    reader.setUserPosition({52.13, 4.63});
    lf_decodeEachIteration(state, reader, text);
    state.counters["seenAloft"] = static_cast<double>(reader.airborneSeen.size());
}
BENCHMARK(BM_DecodeManyAircraftAloft)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
