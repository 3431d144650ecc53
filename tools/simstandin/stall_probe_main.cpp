// vrmt-stallprobe: watches the machine's stalls (a thread a CPU, each kept on
// its CPU, waking every millisecond) until it is stopped (SIGINT, SIGTERM) or
// its time is up, then prints one line: how long it watched, how many
// wake-ups came more than --late-ms late, the share of the time they
// covered (on any CPU), and the longest. scripts/test runs it beside the
// tests, so that a reader of a failed run sees at a glance whether the
// machine was quiet.
//
//     vrmt-stallprobe [--seconds N] [--late-ms N] [--period-ms N]
//     vrmt-stallprobe --serve-looks [PORT]
//
// With --serve-looks it watches nothing itself: it serves the scheduler's
// statistics of each client's own process (and its wineserver) on
// 127.0.0.1:PORT (default: a free port, printed) until stopped, for the
// Windows programs under Wine, which cannot read them (VRMT_STALL_LOOKS_PORT).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/fmt.h"
#include "platform/clock.h"
#include "simstandin/stall_probe.h"

namespace {

std::atomic<bool> lf_stop{false};
extern "C" void lf_onSignal(int) { lf_stop = true; }

void lf_usage()
{
    std::puts("usage: vrmt-stallprobe [--seconds N] [--late-ms N] [--period-ms N]\n"
              "       vrmt-stallprobe --serve-looks [PORT]\n"
              "Watches the machine's stalls until SIGINT or SIGTERM (or N seconds): a thread a CPU wakes\n"
              "every --period-ms (default 1) and counts the wake-ups more than --late-ms (default 10)\n"
              "late. Prints one line: the longest stall, how many, and the share of the time they\n"
              "covered on any CPU.\n"
              "--serve-looks: serves each client on 127.0.0.1:PORT (default a free one, printed as\n"
              "\"looks served on 127.0.0.1:PORT\") the threads' scheduler statistics of its own process\n"
              "(a Windows program under Wine: the Linux tasks of its process and its wineserver), for\n"
              "the probe in a program that names the port in VRMT_STALL_LOOKS_PORT.");
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 0, lateMs = 10, periodMs = 1;
    bool serve = false;
    int servePort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--serve-looks") {
            serve = true;
            if (hasValue && argv[i + 1][0] != '-') servePort = std::atoi(argv[++i]);
        } else if (a == "--seconds" && hasValue) seconds = std::atof(argv[++i]);
        else if (a == "--late-ms" && hasValue) lateMs = std::atof(argv[++i]);
        else if (a == "--period-ms" && hasValue) periodMs = std::atof(argv[++i]);
        else {
            lf_usage();
            return a == "--help" ? 0 : 2;
        }
    }
    if (lateMs <= 0 || periodMs <= 0) {
        lf_usage();
        return 2;
    }
    std::signal(SIGINT, lf_onSignal);
    std::signal(SIGTERM, lf_onSignal);
    if (serve) {
        const bool served = servePort >= 0 && servePort <= 65535 &&
            simstandin::StallProbe::serveLooks(static_cast<std::uint16_t>(servePort), lf_stop, [](std::uint16_t port) {
                std::printf("looks served on 127.0.0.1:%u\n", static_cast<unsigned>(port));
                std::fflush(stdout);
            });
        if (!served) std::fprintf(stderr, "vrmt-stallprobe: cannot listen on 127.0.0.1:%d\n", servePort);
        return served ? 0 : 1;
    }
    simstandin::StallProbe::Options options;
    options.periodS = periodMs / 1000.0;
    options.lateS = lateMs / 1000.0;
    simstandin::StallProbe probe(options);
    const auto start = platform::steadyNow();
    probe.start();
    while (!lf_stop) {
        if (seconds > 0 && std::chrono::duration<double>(platform::steadyNow() - start).count() >= seconds) break;
        platform::sleepFor(std::chrono::milliseconds(50));
    }
    probe.stop();
    const double watched = std::chrono::duration<double>(platform::steadyNow() - start).count();
    const std::vector<motionjudge::Stall> stalls = motionjudge::mergeStalls(probe.stalls());
    double covered = 0;
    for (const motionjudge::Stall& s : stalls) covered += s.to - s.from;
    std::printf("%s\n", vr::format("machine stalls over {:.1f} s watched ({} CPUs): the longest {:.0f} ms; {} "
                                   "wake-ups more than {:.0f} ms late, {:.2f} % of the time",
                                   watched, std::max(1u, std::thread::hardware_concurrency()), probe.longestS() * 1000,
                                   probe.count(), lateMs, watched > 0 ? 100.0 * covered / watched : 0.0)
                            .c_str());
    return 0;
}
