// vrmt-servicestandin: serves a synthetic traffic scene on loopback, and the
// program's download site from a folder.
//   vrmt-servicestandin [--port N] [--airport ICAO,lat,lon[,elevationFt,runwayHeading]]
//                       [--per-role N] [--sites N] [--holding N] [--light N] [--light-departures N] [--rrl ms]
//                       [--lost-approaches N[,FT[,KT]]]
//                       [--wrrl ms] [--qnh hPa] [--downloads DIR] [--fault ROUTE=KIND]... [--record FILE]
// Try: curl -d 'GUID=x&top=53&bottom=52&left=4&right=5.5&querytype=locationtraffic&toffset=0'
//      http://127.0.0.1:PORT/v4/traffic

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "scene.h"
#include "service_standin.h"

namespace {

// Set only by onSignal and polled by the wait loop in main every 100 ms; the volatile sig_atomic_t
// type lets the handler's write be seen there.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Keeps empty fields between separators: "a,,b" gives "a", "", "b". A trailing separator adds no
// empty last part, and an empty string gives an empty vector, so callers that use parts.at(0)
// throw out_of_range for an empty value.
std::vector<std::string> split(const std::string& s, char c)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, c)) out.push_back(part);
    return out;
}

constexpr const char* usage =
    "usage: vrmt-servicestandin [--port N] [--airport ICAO,lat,lon[,elevationFt,runwayHeading]]\n"
    "                           [--per-role N] [--sites N] [--holding N] [--light N] [--light-departures N] [--rrl ms]\n"
    "                           [--wrrl ms] [--qnh hPa] [--downloads DIR] [--fault ROUTE=KIND]... [--record FILE]\n"
    "                           [--lost-approaches N[,FT[,KT]]]\n"
    "                           [--ground-scenes]\n"
    "Serves a synthetic live-traffic scene on 127.0.0.1 (default port 8080; 0: any\n"
    "free port, printed). --per-role: planes approaching, landing, taxiing, parked,\n"
    "pushing back and departing, each (default 3); --holding: planes circling above\n"
    "the airport for as long as it runs (default 0); --light: light planes seen by\n"
    "multilateration (a fix every 4 s, no airspeed), circling low 1 to 20 nm out at\n"
    "60 to 90 kt (default 0); --light-departures: light planes seen so that depart\n"
    "from a strip beside the runway every 600 s and climb away slowly at 65 to 80 kt\n"
    "(default 0); --sites: the landing, taxiing, parked, pushing back and departing\n"
    "planes spread over that many fields (the airport and fields on rings 3.5, 6.1, ...\n"
    "nm round it), each with its share of every role, clear of each other (default 1).\n"
    "The parked answer holds, as the service's does, the aircraft parked at the\n"
    "airport over the last hours: the parked and pushing-back planes (live too) and\n"
    "15 silent ones (not in the live feed) on the stands of two rings 0.3 and 0.7 nm\n"
    "round the airport, last seen there 4 minutes to 4.5 hours before the start.\n"
    "--lost-approaches: planes on the 3-degree path to the runway at KT (default 140)\n"
    "whose fixes end FT above it (default 900), as real feeds lose aircraft low on\n"
    "final; a new flight every round (default 0).\n"
    "--ground-scenes adds, 2.5 nm beside the airport, two pairs passing each other on\n"
    "parallel taxiways (two B777-300ER 76 m apart, an A320 and a B737-800 44 m apart)\n"
    "and four A320s queueing at a holding point 45 to 70 m nose to tail.\n"
    "With --downloads,\n"
    "GET /downloads/<path> answers with the file DIR/<path> (the download site:\n"
    "versions.json, the data files, P3D/...).\n"
    "--fault answers every request of ROUTE (auth, deauth, traffic.live, weather, ...,\n"
    "or a path such as /downloads/dbase.enc) with KIND: 5xx (HTTP 503), garbage\n"
    "(status 200, bytes that are no answer), cut (the body cut in the middle), hang,\n"
    "huge (2 MB of no JSON, with line feeds that would forge log lines), huge-json\n"
    "(status 406 with a 2 MB message of such lines), no-status (JSON without \"status\")\n"
    "or absurd (the scene's answer, every altitude, speed and vertical rate of it\n"
    "1e308, the positions true: a feed gone wrong).\n"
    "--qnh serves a day of that pressure (930 to 1080 hPa): its weather answer and\n"
    "every altitude as a receiver reads it, 30 ft a hectopascal below the true one\n"
    "above 1013 (default: 1013).\n"
    "--record FILE writes, when it ends, where every plane was served, a line a second\n"
    "(the feed for vrmt-motiontrace --judge-file ... --feed FILE).\n";

// The answer of a scripted fault; false for an unknown kind.
bool faultReply(const std::string& kind, standin::Reply& reply)
{
    using standin::Reply;
    // Maps each known KIND to a fixed reply. "absurd" returns true without touching `reply`,
    // because its answer is built from the scene on every request; any other unknown kind returns
    // false.
    if (kind == "5xx") reply = Reply::text("<html>503 Service Unavailable</html>", 503);
    else if (kind == "garbage") reply = Reply::bytes("<html>Please log in to the network</html>");
    else if (kind == "cut") reply = Reply::cutBytes(std::string(200000, 'x'));
    else if (kind == "hang") reply = Reply::hang();
    else if (kind == "huge")
        reply = Reply::bytes(standin::forgingText(2'000'000));
    else if (kind == "huge-json")
        reply = Reply::json({{"status", 406}, {"message", standin::forgingText(2'000'000)}});
    else if (kind == "no-status")
        reply = Reply::json({{"message", "no status here\n===> forged"}, {"data", nullptr}});
    else if (kind != "absurd") return false;  // absurd: made from the scene's answer (lf_absurd)
    return true;
}

// The scene's answer with every altitude, speed and vertical rate of its
// records 1e308 (a feed gone wrong), the positions as they are.
standin::Reply lf_absurd(standin::Reply reply)
{
    // Parsing without exceptions turns a non-JSON body into a discarded value, which is not an
    // object. So a 5xx, garbage or 404 answer without a "data" object comes back unchanged.
    nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object()) return reply;
    // Only arrays longer than 20 elements are spoiled, which skips the buffer_N objects. Indices
    // 4, 5, 15, 18 and 20 are the scene entry's pressure altitude, ground speed, vertical rate,
    // geometric altitude and airspeed; latitude and longitude at 1 and 2 are kept.
    const auto spoil = [](nlohmann::json& records) {
        for (auto& [key, e] : records.items())
            if (e.is_array() && e.size() > 20)
                for (const int field : {4, 5, 15, 18, 20}) e[static_cast<std::size_t>(field)] = 1e308;
    };
    spoil(answer["data"]);
    // A buffered answer nests its records one level deeper, under buffer_0 to buffer_4, so each of
    // those objects is spoiled too. An rfind at position 0 is a starts-with test.
    for (auto& [key, buffer] : answer["data"].items())
        if (key.rfind("buffer_", 0) == 0 && buffer.is_object()) spoil(buffer);
    reply.body = answer.dump();
    return reply;
}

}  // namespace

// Exits with 0 after --help or a stop by signal, 2 for a bad or unknown option, and 1 when the
// service cannot start or the record cannot be written.
int main(int argc, char** argv)
{
    int port = 8080, perRole = 3, sites = 1, holding = 0, light = 0, lightDepartures = 0, rrl = 2000, wrrl = 2000;
    int lostApproaches = 0;
    double lostAtFt = 900.0, lostKt = 140.0;
    bool groundScenes = false;
    standin::SceneAirport airport;
    std::string downloads, recordTo;
    std::optional<int> qnh;
    // A fixed reply, or none: the scene's answer made absurd.
    std::vector<std::pair<std::string, std::optional<standin::Reply>>> faults;
    // Steps by two, one option and its value. The one flag without a value undoes half a step, so
    // its next option is read right after it.
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (opt == "--ground-scenes") {
            groundScenes = true;
            --i;  // no value
            continue;
        }
        // The last option on the line has no value to read.
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n%s", opt.c_str(), usage);
            return 2;
        }
        const std::string val = argv[i + 1];
        // std::stoi and std::stod throw invalid_argument or out_of_range on a bad number. The
        // checks below throw invalid_argument too, so each bad value ends at the catch below with
        // exit code 2.
        try {
            if (opt == "--port") {
                port = std::stoi(val);
            } else if (opt == "--per-role") {
                perRole = std::stoi(val);
            } else if (opt == "--sites") {
                sites = std::stoi(val);
                if (sites < 1) throw std::invalid_argument("at least 1");
            } else if (opt == "--holding") {
                holding = std::stoi(val);
            } else if (opt == "--light") {
                light = std::stoi(val);
            } else if (opt == "--light-departures") {
                lightDepartures = std::stoi(val);
            } else if (opt == "--lost-approaches") {
                // "4,600" gives 4 planes whose fixes end 600 ft above the runway, at the default
                // 140 kt. An empty value leaves `parts` empty, so at(0) throws.
                const auto parts = split(val, ',');
                lostApproaches = std::stoi(parts.at(0));
                if (parts.size() > 1) lostAtFt = std::stod(parts[1]);
                if (parts.size() > 2) lostKt = std::stod(parts[2]);
                // Checked after parsing so that a value left at its default passes too.
                if (lostApproaches < 0 || lostAtFt < 0 || lostKt < 30) throw std::invalid_argument("N, FT >= 0, KT >= 30");
            } else if (opt == "--rrl") {
                rrl = std::stoi(val);
            } else if (opt == "--wrrl") {
                wrrl = std::stoi(val);
            } else if (opt == "--qnh") {
                qnh = std::stoi(val);
                // Only the range is checked here; the parsed value stays set even though the
                // program exits on the throw.
                if (*qnh < 930 || *qnh > 1080) throw std::invalid_argument("930 to 1080 expected");
            } else if (opt == "--downloads") {
                downloads = val;
            } else if (opt == "--record") {
                recordTo = val;
            } else if (opt == "--fault") {
                // "traffic.live=absurd" splits at the first '=' into route "traffic.live" and kind
                // "absurd". A value without '=' or with an unknown kind is refused.
                const auto eq = val.find('=');
                standin::Reply reply;
                if (eq == std::string::npos || !faultReply(val.substr(eq + 1), reply))
                    throw std::invalid_argument(
                        "ROUTE=KIND expected, KIND one of 5xx, garbage, cut, hang, huge, huge-json, no-status, "
                        "absurd");
                // An absurd fault is stored as nullopt. Its handler is built after the scene
                // exists, because it needs the scene's live answer.
                faults.emplace_back(val.substr(0, eq), val.substr(eq + 1) == "absurd" ? std::nullopt
                                                                                      : std::optional(reply));
            } else if (opt == "--airport") {
                // Elevation and runway heading are optional; when absent, the SceneAirport
                // defaults stay.
                const auto parts = split(val, ',');
                if (parts.size() < 3) throw std::invalid_argument("ICAO,lat,lon expected");
                airport.icao = parts[0];
                airport.lat = std::stod(parts[1]);
                airport.lon = std::stod(parts[2]);
                if (parts.size() > 3) airport.elevationFt = std::stod(parts[3]);
                if (parts.size() > 4) airport.runwayHeadingDeg = std::stod(parts[4]);
            } else {
                std::fprintf(stderr, "unknown option %s\n%s", opt.c_str(), usage);
                return 2;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bad value for %s: %s\n", opt.c_str(), e.what());
            return 2;
        }
    }
    standin::FakeTrafficService service;
    service.setIntervals(rrl, wrrl);
    service.setRequestLimit(1000);  // a record of every request would grow for as long as it runs
    // The scene reads the wall clock for its start when it is constructed, so every role's phase
    // counts from this moment. The additions below must come before setScene hands it to the
    // service.
    const auto scene =
        std::make_shared<standin::Scene>(airport, perRole, [] { return platform::wallSeconds(); }, holding, light,
                                         lightDepartures, sites);
    if (lostApproaches > 0) scene->addApproachesLosingFixes(lostApproaches, lostAtFt, lostKt);
    scene->setQnh(qnh);
    if (groundScenes) scene->addGroundScenes();
    service.setScene(scene);
    // The start of the recorded window: the feed is written from two minutes before this time.
    const double startedAt = platform::wallSeconds();
    if (!downloads.empty()) service.setDownloadFolder(downloads);
    for (const auto& [route, reply] : faults) {
        if (reply)
            service.setHandler(route, [reply = *reply](const standin::Request&) { return reply; });
        else
            service.setHandler(route, [scene, rrl, wrrl](const standin::Request& r) {
                return lf_absurd(scene->answer(r, rrl, wrrl));
            });
    }
    try {
        // Fails, for example, when the port is taken; port 0 lets the service pick a free one,
        // which baseUrl then reports.
        service.start(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("service stand-in at %s, scene around %s (%.4f, %.4f)\n", service.baseUrl().c_str(),
                airport.icao.c_str(), airport.lat, airport.lon);
    if (!downloads.empty()) std::printf("downloads at %s/downloads/ from %s\n", service.baseUrl().c_str(), downloads.c_str());
    // Flushed so that a process reading stdout through a pipe learns the address before the long
    // wait below.
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop) platform::sleepFor(std::chrono::milliseconds(100));
    // The service is stopped before its record of requests is counted, so no request arrives
    // during the count.
    service.stop();
    // Whether the program said goodbye: the logouts it sent (its orderly close does).
    std::printf("logouts received: %zu\n", service.requests("deauth").size());
    if (!recordTo.empty()) {
        // The buffered start reaches 24 s back, a time offset further: two minutes cover it.
        std::ofstream out(recordTo, std::ios::binary | std::ios::trunc);
        // Rows start on a whole second. A start at 1000.7 s gives rows from 880 s up to the time
        // of stopping, with feedCsv's default step.
        out << scene->feedCsv(std::floor(startedAt) - 120.0, platform::wallSeconds());
        // Checked after writing, so a file that failed to open and a failed write both end with
        // exit code 1.
        if (!out) {
            std::fprintf(stderr, "vrmt-servicestandin: cannot write %s\n", recordTo.c_str());
            return 1;
        }
        std::printf("the feed served recorded in %s\n", recordTo.c_str());
    }
    return 0;
}
