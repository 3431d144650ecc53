// vrmt-simstandin: the simulator stand-in as a program. It listens where it
// says, logs every packet it receives, and flies a scripted user aircraft:
// parked, then taxiing, then a circuit at the airport, then parked again.

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/fmt.h"
#include "platform/clock.h"
#include "simstandin/fake_sim_server.h"
#include "simstandin/world_loop.h"

namespace {

// Set only by the SIGINT and SIGTERM handler and read by runWorldLoop as its stop flag, so either
// signal ends the world loop and then the whole run.
std::atomic<bool> lf_stop{false};
// Set by the USR1 handler, which is installed only with --record-window. The window thread clears
// it with exchange, so several signals between two of its polls restart the record only once.
std::atomic<bool> lf_restartRecord{false};

// The handler only stores to an atomic flag. All the work on stopping happens in main after
// runWorldLoop returns.
void lf_onSignal(int)
{
    lf_stop = true;
}

void lf_onRecordSignal(int)
{
    lf_restartRecord = true;
}

void lf_usage()
{
    std::puts(
        "usage: vrmt-simstandin [--port4 N] [--port6 N] [--pipe-dir DIR] [--no-pipe] [--name TEXT]\n"
        "                       [--airport LAT LON ELEV_FT] [--seconds N] [--summary N] [--record FILE]\n"
        "                       [--user-stand NORTH_NM EAST_NM] [--user-aloft FT KT] [--stale-on-ground]\n"
        "                       [--record-window] [--field LAT LON RADIUS_NM ELEV_FT]...\n"
        "                       [--refuse-object-requests N]\n"
        "Serves the SimConnect protocol on 127.0.0.1, ::1 and the simulator's pipe socket.\n"
        "Prints every packet, or with --summary every N seconds one line: the AI aircraft\n"
        "in the world, how many moved since the line before, and the packets received.\n"
        "--record FILE writes, when it ends, every AI aircraft's creation and position stream\n"
        "with time stamps, when each frame was sent, and the machine's stalls (a probe thread a\n"
        "CPU woken more than a third of a frame late, a frame sent that late), for the motion judge:\n"
        "vrmt-motiontrace --judge-file FILE.\n"
        "--record-window keeps no positions until the signal USR1, and on each USR1 starts\n"
        "the record anew (the aircraft already there start where they are then): a record\n"
        "of a window of a long run, up to its end.\n"
        "--user-stand parks the user aircraft NORTH_NM and EAST_NM from the airport (default\n"
        "0 0); its taxi and circuit go with it.\n"
        "--user-aloft flies the user aircraft throughout at FT feet and KT knots, round a\n"
        "circle of 6 nm about the airport (moved by --user-stand).\n"
        "--stale-on-ground keeps each AI aircraft's on-ground flag as it was created (a\n"
        "simulator whose flag is wrong); its height above ground still follows its positions.\n"
        "--field puts the ground within RADIUS_NM of LAT LON at ELEV_FT (a field above or\n"
        "below the airport); elsewhere the ground is the airport's elevation.\n"
        "--refuse-object-requests answers every data request on one AI object with the\n"
        "SimConnect exception N (3: unrecognized id), as a simulator may refuse it; the\n"
        "requests on the user aircraft and by type are answered.");
}

// One summary line: the AI aircraft, how many moved since `last` (updated), the packets.
std::string lf_summary(const std::vector<simstandin::AiObject>& objects,
                       std::map<std::uint32_t, std::pair<double, double>>& last, std::size_t packets, double t)
{
    // Built fresh on each call and then moved into `last`. An aircraft that disappeared drops out
    // of the next comparison, and a new one is not counted as moving on its first line because it
    // is absent from `last`.
    std::map<std::uint32_t, std::pair<double, double>> now;
    int moving = 0;
    for (const auto& o : objects) {
        // Objects flagged foreign are neither counted in the total nor compared for movement.
        if (o.foreign) continue;
        now[o.id] = {o.latitude, o.longitude};
        const auto it = last.find(o.id);
        // Moving means a change above 1e-7 degrees in latitude or in longitude. A change of 5e-8
        // in both is counted as still.
        if (it != last.end() &&
            (std::abs(it->second.first - o.latitude) > 1e-7 || std::abs(it->second.second - o.longitude) > 1e-7))
            ++moving;
    }
    last = std::move(now);
    // last.size() is the number of non-foreign AI aircraft seen in this pass.
    return vr::format("[{:6.0f} s] AI aircraft: {}, moving: {}, packets: {}", t, last.size(), moving, packets);
}

// Every `every` seconds a summary line, until `stop`. The record of packets is
// emptied each time, so a long run does not grow.
void lf_summaries(simstandin::FakeSimServer& server, double every, const std::atomic<bool>& stop)
{
    using namespace std::chrono;
    const auto start = platform::steadyNow();
    const auto period = duration_cast<steady_clock::duration>(duration<double>(every));
    auto due = start + period;
    std::map<std::uint32_t, std::pair<double, double>> last;
    while (!stop) {
        // Polling every 100 ms means each line comes up to about 100 ms after it is due. A stop is
        // also noticed within that time.
        platform::sleepFor(100ms);
        if (platform::steadyNow() < due) continue;
        // Due advances by whole periods from the start, not from now, so lines keep to the start's
        // grid. After a long delay the missed lines follow one per poll.
        due += period;
        // The count is read and then cleared, so each line shows the packets since the previous
        // line. The stored packets also never accumulate over a long run.
        const std::size_t packets = server.packetCount();
        server.clearPackets();
        // Time is measured from the start of the summaries. With every = 5 the first line shows
        // about 5 s.
        const double t = duration<double>(platform::steadyNow() - start).count();
        std::printf("%s\n", lf_summary(server.aiObjects(), last, packets, t).c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    simstandin::StandInOptions options;
    simstandin::WorldScript script;
    double seconds = 0;
    // A value of 0 or below leaves the summary off, and every packet is printed instead.
    double summaryEvery = 0;
    std::string recordTo;
    bool recordWindow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the argument after the option. If none is left, it prints the usage and exits
        // with status 2.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                lf_usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // Values go through atoi and atof, so a value that is not a number reads as 0.
        if (a == "--port4") options.portIPv4 = static_cast<std::uint16_t>(std::atoi(next()));
        else if (a == "--port6") options.portIPv6 = static_cast<std::uint16_t>(std::atoi(next()));
        else if (a == "--pipe-dir") platform::net::setPipeDirectory(next());
        else if (a == "--no-pipe") options.listenPipe = false;
        else if (a == "--name") options.simName = next();
        else if (a == "--seconds") seconds = std::atof(next());
        else if (a == "--summary") summaryEvery = std::atof(next());
        else if (a == "--record") recordTo = next();
        else if (a == "--record-window") recordWindow = true;
        else if (a == "--user-stand") {
            script.userNorthNm = std::atof(next());
            script.userEastNm = std::atof(next());
        } else if (a == "--user-aloft") {
            script.aloftFt = std::atof(next());
            script.aloftKt = std::atof(next());
        } else if (a == "--stale-on-ground") options.holdOnGroundFlags = true;
        else if (a == "--refuse-object-requests")
            options.refuseObjectRequests = static_cast<std::uint32_t>(std::atoi(next()));
        else if (a == "--field") {
            simstandin::GroundField f;
            f.latitude = std::atof(next());
            f.longitude = std::atof(next());
            f.radiusNm = std::atof(next());
            f.elevationFt = std::atof(next());
            options.fields.push_back(f);
        }
        else if (a == "--airport") {
            script.lat0 = std::atof(next());
            script.lon0 = std::atof(next());
            script.elevation = std::atof(next());
        } else {
            lf_usage();
            return a == "--help" ? 0 : 2;
        }
    }

    // With --record-window no track is kept from the start; restartTracks, called on each USR1,
    // begins one. Stall probing runs whenever a record file is named, window or not.
    options.recordTracks = !recordTo.empty() && !recordWindow;  // a long run without --record keeps no tracks
    options.probeStalls = !recordTo.empty();
    simstandin::FakeSimServer server(options);
    // Packets are printed one by one only when no summary is asked for, so the two outputs never
    // interleave.
    if (summaryEvery <= 0) {
        server.setPacketObserver([](const simstandin::RecordedPacket& p) {
            std::printf("%s\n", p.describe().c_str());
            std::fflush(stdout);
        });
    }
    // If the server cannot listen, the program exits with 1 before any signal handler or thread is
    // set up.
    if (!server.start()) {
        std::fprintf(stderr, "vrmt-simstandin: cannot listen\n");
        return 1;
    }
    // The pipe path is printed only when the pipe is being served; otherwise "(none)" is shown.
    std::printf("%s\n", vr::format("listening: IPv4 127.0.0.1:{}  IPv6 [::1]:{}  pipe {}", server.portIPv4(),
                                   server.portIPv6(),
                                   options.listenPipe ? platform::net::pipeSocketPath(options.pipeName).string()
                                                      : std::string("(none)"))
                            .c_str());
    std::printf("%s\n", vr::format("SimConnect.cfg to reach it over TCP: [SimConnect] Protocol=IPv4 "
                                   "Address=127.0.0.1 Port={}",
                                   server.portIPv4())
                            .c_str());
    std::fflush(stdout);
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);
    // Without --record-window, USR1 keeps its default action.
    if (recordWindow) std::signal(SIGUSR1, lf_onRecordSignal);

    // Signals both helper threads to end once the world loop has returned, whether it ended by a
    // signal or by --seconds. Using lf_stop would not cover the second case.
    std::atomic<bool> worldEnded{false};
    std::thread summaries;
    // Captures server and worldEnded by reference. Both threads are joined before server.stop and
    // before main returns, so the references stay valid.
    if (summaryEvery > 0) summaries = std::thread([&] { lf_summaries(server, summaryEvery, worldEnded); });
    std::thread windows;
    // Runs only when recording in window mode, since restarting tracks matters only then.
    if (recordWindow && !recordTo.empty()) {
        windows = std::thread([&] {
            while (!worldEnded) {
                if (lf_restartRecord.exchange(false)) server.restartTracks();
                // Polling every 20 ms means the record restarts within about 20 ms of a USR1.
                platform::sleepFor(std::chrono::milliseconds(20));
            }
        });
    }
    // Blocks until lf_stop is set or the requested seconds have passed.
    simstandin::runWorldLoop(server, script, lf_stop, seconds);
    worldEnded = true;
    if (summaries.joinable()) summaries.join();
    if (windows.joinable()) windows.join();
    // The server is stopped only after both helper threads are joined, because both call into it.
    server.stop();
    if (!recordTo.empty()) {
        // Tracks are written only after the server has stopped. A failure to write exits with 1
        // after the listening lines have already been printed.
        if (!server.writeTracks(recordTo)) {
            std::fprintf(stderr, "vrmt-simstandin: cannot write %s\n", recordTo.c_str());
            return 1;
        }
        std::printf("%s\n", vr::format("{} AI aircraft recorded in {}", server.tracks().size(), recordTo).c_str());
    }
    return 0;
}
