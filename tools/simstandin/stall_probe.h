#pragma once
// A probe of the machine's stalls: one thread a CPU, each kept on its CPU,
// waking every `periodS` and keeping each wake-up later than `lateS` (from
// when it was due to when it ran, seconds of the program clock) as a stall.
// A whole machine descheduled, or one CPU taken from under the threads that
// run there, shows as late wake-ups; a program that holds up its own threads
// delays none. Times go through the program clock (platform::clock()): a
// test's faster clock scales the period and the lateness with it.
//
// A busy machine stalls a thread without stalling the probe's: a thread that
// ran a while waits for its CPU behind the others (a probe that runs a
// microsecond a wake does not). With `runQueues`, the threads of this process
// are watched too where the system keeps their scheduler statistics (Linux:
// the time each thread ran, and was ready to run but waited for a CPU).
//
// Only what other programs cause is the machine's: the program's own threads
// competing for the CPUs are the program's load, not a stall. The program is
// this process (where the program runs in it beside the stand-in, the
// end-to-end tests) and the program's process (Options::programProcess: the
// stand-in's client), but for the stand-ins' own threads in this process
// (named with `standInThreadPrefix`): they are the simulator and the service,
// other programs on a user's machine, and what they run on a CPU holds the
// program's threads there up as any other program's would. Over any span, a thread kept from its CPU by the
// program's threads waited at most as long as they ran there: a wait of one
// thread counts only by how much it exceeds the time the program's other
// threads ran on its CPU meanwhile, and a probe woken late only by how much
// its lateness exceeds the time the program's threads ran on its CPU from when
// it was due to when it ran (the run of a thread between two looks is put on
// the CPU it is on at the second, and counts in a late wake by no more than
// the part of those two looks' span that the wake was late; an unpinned probe
// is charged the run on every CPU). A machine that stalls stops the program's
// threads too (they run nothing meanwhile): such a stall counts whole. Without
// the statistics every late wake counts.
//
// The probe's own threads are no part of the program, though they run in its
// process: each tells how long it ran and on which CPU (the run-queue watch's
// looks cost it a few milliseconds of a CPU each under a sanitizer), and that
// is taken off the program's run there. Counted as the program's, it wiped out
// stalls of the CPU the watch ran on.
//
// Under Wine the threads of a Windows program are the tasks of its Linux
// process, whose statistics the program cannot read itself: there, where the
// environment names a look server (VRMT_STALL_LOOKS_PORT, a port on
// 127.0.0.1: `vrmt-stallprobe --serve-looks`, a Linux program), the looks
// are taken there, of the process at this end of the connection. A Wine
// process's wineserver does its system calls: its threads count as the
// program's (their waits for a CPU hold the program up, their runs are its
// load), in either kind of look.
//
// The probe's threads share one mutex, held only to keep a stall (never by a
// caller for longer than a copy); stop() (or the destructor) ends them within
// a period.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "motion_judge.h"

namespace simstandin {

class StallProbe {
public:
    // One look at the scheduler's statistics: for each thread of this process
    // and of the program's process (if any), by "<process>/<thread id>", the
    // ns it ran, the ns it waited for a CPU and the CPU it is on. Empty
    // `threads`: no statistics here.
    struct Thread {
        std::uint64_t ran = 0;
        std::uint64_t waited = 0;
        int cpu = -1;
        std::string name;  // as the system keeps it (empty: not told)
    };
    // The name a stand-in's thread begins with (platform::nameThisThread).
    static constexpr std::string_view standInThreadPrefix = "standin-";
    // Whether a thread looked at is the program's: all but a stand-in's.
    static bool programThread(const Thread& t) { return !t.name.starts_with(standInThreadPrefix); }
    struct Look {
        std::map<std::string, Thread> threads;
    };
    struct Options {
        double periodS = 1.0 / 120.0;  // a quarter of the simulator's frame
        double lateS = 1.0 / 90.0;     // a third of a frame
        unsigned threads = 0;          // 0: one a CPU
        bool runQueues = false;        // also this process's threads waiting for a CPU
        // How a look is taken (the program's process id, 0: none); empty:
        // /proc, or where this process cannot read it, the look server
        // VRMT_STALL_LOOKS_PORT names.
        std::function<Look(int programPid)> look;
        // The program's process, if another (0: none); called from the probe's threads.
        std::function<int()> programProcess;
    };
    explicit StallProbe(Options options);
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    void start();
    void stop();

    // This system's look at a process ("self" or its id) and, where it is a
    // Wine process, its wineserver: nothing where the system keeps no such
    // statistics.
    static Look procLook(const std::string& process);
    // Looks taken by the look server on 127.0.0.1:port, of this process; a
    // look the server does not answer within a second repeats the last one
    // (the next covers both spans). The connection is made at the first look.
    static std::function<Look(int programPid)> serverLook(std::uint16_t port);
    // The look server: answers each byte a client sends with the look at the
    // client's process (procLook), a line a thread ("<key> <ran> <waited>
    // <cpu>") and an empty line, until `stopping`; a connection whose peer it
    // cannot tell is closed. Blocks; false when it cannot listen. `listening`
    // gets the port once it listens.
    static bool serveLooks(std::uint16_t port, const std::atomic<bool>& stopping,
                           const std::function<void(std::uint16_t)>& listening);

    // The stalls seen since the start (or the last clear): from, to in seconds
    // of the program clock (platform::steadyNow() from its epoch), in the order
    // they ended.
    std::vector<motionjudge::Stall> stalls() const;
    void clear();
    // Since the start: how many, and the longest (s); clear() keeps them.
    std::size_t count() const;
    double longestS() const;

    // The run-queue watch's looks: when (s of the program clock) and the ns
    // the program's threads had run by then on each CPU, in time order.
    using RanAt = std::deque<std::pair<double, std::vector<std::uint64_t>>>;
    // Of a probe's wake late from `from` to `to` (s of the program clock) on
    // `cpu` (-1: unpinned, any), the part the program's threads did not run on
    // its CPU meanwhile as the looks tell (their ns times `programPerReal`).
    static double lateBeyondProgram(const RanAt& looks, double from, double to, int cpu, double programPerReal);

private:
    void watch(unsigned cpu);
    void watchRunQueues(std::size_t probes);
    void keep(double from, double to);
    Look look() const;
    // A probe's late wake from `from` to `to` (s of the program clock) on
    // `cpu` (-1: any), kept by the run-queue watch once it has looked past it.
    struct Late {
        double from, to;
        int cpu;
    };
    // Keeps what of each late wake that ended by the look at `now` the
    // program's threads did not run on its CPU (mutex_ held).
    void settleLocked(double now, bool all);
    // Tells how long the calling probe thread (`slot`: its CPU's, or the
    // run-queue watch's after them) has run, and where.
    void noteOwnRun(std::size_t slot);

    // What each of the probe's threads ran (ns) and the CPU it was on when it
    // last said; written by that thread, read by the run-queue watch.
    struct OwnRun {
        std::atomic<std::uint64_t> ran{0};
        std::atomic<int> cpu{-1};
    };

    Options options_;
    std::atomic<bool> stopping_{false};
    bool statistics_ = false;  // set by start() before the threads, read by them
    // The program clock's seconds per second of the machine's, as the run-queue watch last saw it.
    std::atomic<double> programPerReal_{1.0};
    std::vector<std::thread> threads_;
    std::unique_ptr<OwnRun[]> ownRuns_;  // one a probe thread, then the run-queue watch's (made by start())
    mutable std::mutex mutex_;  // guards the stalls and the counts
    std::vector<motionjudge::Stall> stalls_;
    // The run-queue watch's looks, the last seconds of them; the late wakes not yet settled.
    RanAt ranAt_;
    std::vector<Late> late_;
    std::size_t count_ = 0;
    double longestS_ = 0.0;
};

}  // namespace simstandin
