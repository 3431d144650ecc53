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
// the time each thread was ready to run but waited for a CPU): a thread that
// waited longer than `lateS` between two looks is a stall of the machine
// (a program whose own threads hold it up waits on a lock or runs: no CPU
// wait of its own).
//
// The probe's threads share one mutex, held only to keep a stall (never by a
// caller for longer than a copy); stop() (or the destructor) ends them within
// a period.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "motion_judge.h"

namespace simstandin {

class StallProbe {
public:
    struct Options {
        double periodS = 1.0 / 120.0;  // a quarter of the simulator's frame
        double lateS = 1.0 / 90.0;     // a third of a frame
        unsigned threads = 0;          // 0: one a CPU
        bool runQueues = false;        // also this process's threads waiting for a CPU
    };
    explicit StallProbe(Options options);
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    void start();
    void stop();

    // The stalls seen since the start (or the last clear): from, to in seconds
    // of the program clock (platform::steadyNow() from its epoch), in the order
    // they ended.
    std::vector<motionjudge::Stall> stalls() const;
    void clear();
    // Since the start: how many, and the longest (s); clear() keeps them.
    std::size_t count() const;
    double longestS() const;

private:
    void watch(unsigned cpu);
    void watchRunQueues();
    void keep(double from, double to);

    Options options_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;  // guards the stalls and the counts
    std::vector<motionjudge::Stall> stalls_;
    std::size_t count_ = 0;
    double longestS_ = 0.0;
};

}  // namespace simstandin
