// The motion judge on the whole program: the program, the simulator stand-in
// and the service stand-in over real sockets; the judge reads only what the
// stand-in recorded of each AI aircraft.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/fmt.h"
#include "e2e_fixture.h"
#include "motion_judge.h"

namespace {

using namespace shelle2e;

// The motion judge on everything the simulator stand-in was told of the AI
// aircraft: the scene's planes for a minute of program time, the simulator
// lost and back, 40 s more. Every creation, position and time stamp is the
// stand-in's own record; the figures are printed on every run. The clock runs
// ten times faster than real time, not a hundred: a packet read a few
// milliseconds late would show as a second late, and the engine's 10 ms tick
// would lag behind its clock (judgedRealSecondsPerSecond()). The machine's
// stalls are watched (the stand-in's probe, one thread a CPU, and its frames
// sent late): what a stall did is excused, and counted in the table.

TEST_F(ShellEndToEnd, AircraftMoveAsAPilotWouldBelieveAlsoAfterAReconnect)
{
    scopedClock_.reset();
    scopedClock_ = std::make_unique<platform::ScopedClock>(
        std::make_shared<platform::ScaledClock>(judgedRealSecondsPerSecond()));
    standIn_.probeStalls = true;
    startWorld();
    standin::FakeTrafficService service;
    startService(service);
    std::vector<simstandin::ObjectTrack> tracks;
    std::vector<double> frames;  // when the simulator sent each frame, both runs
    std::vector<motionjudge::Stall> stalls;  // the machine's, both runs
    std::vector<std::string> runOf;  // "run1", "run2" for each track
    const auto keepTracks = [&](const char* run) {
        for (simstandin::ObjectTrack& t : server_->tracks()) {
            tracks.push_back(std::move(t));
            runOf.emplace_back(run);
        }
        for (const double t : server_->frameTimes())
            if (frames.empty() || t > frames.back()) frames.push_back(t);
        if (const auto seen = server_->stalls()) stalls.insert(stalls.end(), seen->begin(), seen->end());
    };
    std::string failure;
    const int code = runUntilClosed(
        [&] {
            // Each run flies its time (program time) and on until it has made two
            // aircraft to judge: on a busy machine the program's start (the
            // livery scan of the first run, the restart's login) takes more of
            // the program's time, which runs ten times faster than real time.
            const auto flyAndMake = [this](std::chrono::seconds time, std::uint32_t from) {
                platform::sleepFor(time);
                for (int i = 0; i < 120 && sim.creations.load() < from + 2; ++i)
                    platform::sleepFor(std::chrono::milliseconds(500));
            };
            flyAndMake(std::chrono::seconds(60), 0);
            const std::uint32_t firstRun = sim.creations.load();
            if (std::string lost = loseAndRegainSimulator(1, [&] { keepTracks("run1"); }); !lost.empty()) return lost;
            flyAndMake(std::chrono::seconds(40), firstRun);
            keepTracks("run2");  // a snapshot: the world runs on to the close
            return std::string();
        },
        failure);
    service.stop();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(code, 0);

    const double top = standin::Scene::topGroundSpeedKt();
    std::vector<motionjudge::Stream> streams = simstandin::judgeStreams(tracks, top, frames, stalls);
    const auto machine = streams.empty() ? nullptr : streams.front().stalls;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        streams[i].name = runOf[i] + "/" + streams[i].name;
        // This world's airport has no stand file: no aircraft taxis or parks in
        // this run, and a landing rolls out on the runway. Every stream is
        // judged as flying, up to its touchdown (the first update 15 ft or less
        // above the runway); the ground's properties are judged in the landing,
        // push-back and taxi scenes.
        auto& seen = streams[i].seen;
        const double runwayFt = streams[i].groundFt + 15.0;
        const auto down = std::find_if(seen.begin() + (seen.empty() ? 0 : 1), seen.end(),
                                       [runwayFt](const motionjudge::Seen& x) { return x.altitudeFt <= runwayFt; });
        seen.erase(down, seen.end());
        streams[i].onGroundBelowFt = -1.0;
    }
    // The feed the scene served, for the lag and the altitude served.
    ASSERT_EQ(attachFeed(streams), "");
    motionjudge::Bounds bounds;
    // A creation leaves with the next frame of the simulator's (every 33 ms):
    // seen at the stand-in, 0.5 s apart may be one frame less.
    bounds.spacingS = 0.5 - 0.034;
    // Creations are spaced within a run; the restart's pause lies between runs.
    motionjudge::Verdict v;
    for (const char* run : {"run1", "run2"}) {
        std::vector<simstandin::ObjectTrack> mine;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (runOf[i] == run) mine.push_back(tracks[i]);
        v.add(motionjudge::judgeAll({}, simstandin::creationTimes(mine), bounds, machine));
    }
    v.add(motionjudge::judgeAll(streams, {}, bounds));
    std::ofstream(world_ / "e2e_tracks.csv") << motionjudge::streamsCsv(streams, simstandin::creationTimes(tracks));
    std::printf("%s", v.table(vr::format("end to end, {} AI aircraft (tracks: {})", streams.size(),
                                         (world_ / "e2e_tracks.csv").string()))
                          .c_str());
    EXPECT_GE(streams.size(), 4u);
    // Every property but those whose faults are still being mended (notYetAsserted, "e2e").
    EXPECT_EQ(v.assertedFailures(judgedRun), "") << v.table("end to end");
    if (HasFailure() && !failure.empty()) std::printf("%s\n", logText().c_str());
}

}  // namespace
