#include "simstandin/stall_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/thread_affinity.h"
#include "platform/thread_name.h"

namespace simstandin {
namespace {
double lf_seconds(platform::Clock::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// How long (ns) each thread of a process ("self" or its id) has run and
// waited for a CPU while ready to run, and the CPU it is on, into `out` by
// "<process>/<thread id>"; nothing where the system keeps no such count.
void lf_schedStats(const std::string& process, std::map<std::string, StallProbe::Thread>& out)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + process + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        StallProbe::Thread t;
        if (!(in >> t.ran >> t.waited)) continue;
        // The CPU: the 39th field of stat, the 37th after the name's closing parenthesis.
        // Read through the stream (a thread that ended meanwhile fails the read: no CPU then).
        std::ifstream statIn(it->path() / "stat");
        std::string stat;
        std::getline(statIn, stat);
        const auto close = stat.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 1));
            std::string field;
            for (int n = 0; n < 37 && fields >> field; ++n)
                if (n == 36) t.cpu = std::atoi(field.c_str());
        }
        out[process + "/" + it->path().filename().string()] = t;
    }
}

StallProbe::Look lf_procLook(int programPid)
{
    StallProbe::Look look;
    lf_schedStats("self", look.threads);
    if (look.threads.empty()) return look;
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self", ec).string();
    if (programPid > 0 && std::to_string(programPid) != self) lf_schedStats(std::to_string(programPid), look.threads);
    return look;
}

// How much of the looks the run-queue watch keeps: enough to reach back over
// any late wake of a probe it is asked about.
constexpr double lf_lookHistoryS = 5.0;
}  // namespace

StallProbe::StallProbe(Options options) : options_(options) {}

StallProbe::~StallProbe() { stop(); }

void StallProbe::start()
{
    if (!threads_.empty()) return;
    stopping_ = false;
    statistics_ = options_.runQueues && !look().threads.empty();
    const unsigned n = options_.threads > 0 ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
    ownRuns_ = std::make_unique<OwnRun[]>(n + 1);
    for (unsigned cpu = 0; cpu < n; ++cpu) threads_.emplace_back([this, cpu] { watch(cpu); });
    if (options_.runQueues) threads_.emplace_back([this, n] { watchRunQueues(n); });
}

void StallProbe::stop()
{
    stopping_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    // Late wakes that came after the run-queue watch's last look: by the looks there are.
    std::lock_guard lock(mutex_);
    settleLocked(0.0, true);
}

std::vector<motionjudge::Stall> StallProbe::stalls() const
{
    std::lock_guard lock(mutex_);
    return stalls_;
}

void StallProbe::clear()
{
    std::lock_guard lock(mutex_);
    stalls_.clear();
}

std::size_t StallProbe::count() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

double StallProbe::longestS() const
{
    std::lock_guard lock(mutex_);
    return longestS_;
}

StallProbe::Look StallProbe::look() const
{
    const int pid = options_.programProcess ? options_.programProcess() : 0;
    return options_.look ? options_.look(pid) : lf_procLook(pid);
}

double StallProbe::lateBeyondProgram(const RanAt& looks, double from, double to, int cpu, double programPerReal)
{
    double lateS = to - from;
    // Of the run between two looks, no more than the part of their span it was
    // late: a run before it was due, or after it ran, did not hold it up.
    for (std::size_t k = 1; k < looks.size() && looks[k - 1].first < to; ++k) {
        const auto& [lookedAt, ranBefore] = looks[k - 1];
        const auto& [nextAt, ranAfter] = looks[k];
        const double overlapS = std::min(nextAt, to) - std::max(lookedAt, from);
        if (overlapS <= 0.0) continue;
        for (std::size_t c = 0; c < ranAfter.size(); ++c) {
            if (cpu >= 0 && c != static_cast<std::size_t>(cpu)) continue;
            const std::uint64_t was = c < ranBefore.size() ? ranBefore[c] : 0;
            const std::uint64_t ran = ranAfter[c] > was ? ranAfter[c] - was : 0;
            lateS -= std::min(static_cast<double>(ran) * 1e-9 * programPerReal, overlapS);
        }
    }
    return lateS;
}

void StallProbe::settleLocked(double now, bool all)
{
    const double perReal = programPerReal_.load();
    std::erase_if(late_, [&](const Late& x) {
        if (!all && x.to > now) return false;
        const double lateS = lateBeyondProgram(ranAt_, x.from, x.to, x.cpu, perReal);
        if (lateS > options_.lateS) {
            ++count_;
            longestS_ = std::max(longestS_, lateS);
            stalls_.push_back({x.to - lateS, x.to});
        }
        return true;
    });
}

void StallProbe::watch(unsigned cpu)
{
    using namespace std::chrono;
    platform::nameThisThread("vrmt-stallprobe");
    // Unpinned (the system refused), the probe still sees the CPUs it runs on.
    if (options_.threads == 0) platform::pinThisThreadToCpu(cpu);
    const auto period = duration_cast<platform::Clock::Duration>(duration<double>(options_.periodS));
    const auto late = duration_cast<platform::Clock::Duration>(duration<double>(options_.lateS));
    auto due = platform::steadyNow() + period;
    while (!stopping_) {
        platform::clock().sleepUntil(due);
        const auto now = platform::steadyNow();
        if (now - due > late) {
            if (statistics_) {
                // Late by what the program's threads ran on this CPU meanwhile is
                // the program's load; the run-queue watch keeps the rest once it
                // has looked past it.
                std::lock_guard lock(mutex_);
                late_.push_back({lf_seconds(due), lf_seconds(now), options_.threads == 0 ? static_cast<int>(cpu) : -1});
            } else {
                keep(lf_seconds(due), lf_seconds(now));
            }
        }
        // From now: a stall is noted once, not again by the wake-ups it swallowed.
        due = std::max(due + period, now + period / 2);
        noteOwnRun(cpu);
    }
}

void StallProbe::noteOwnRun(std::size_t slot)
{
    ownRuns_[slot].ran = platform::thisThreadRanNs();
    ownRuns_[slot].cpu = platform::thisThreadCpu();
}

void StallProbe::keep(double from, double to)
{
    std::lock_guard lock(mutex_);
    ++count_;
    longestS_ = std::max(longestS_, to - from);
    stalls_.push_back({from, to});
}

void StallProbe::watchRunQueues(std::size_t probes)
{
    using namespace std::chrono;
    platform::nameThisThread("vrmt-runqueues");
    if (!statistics_) return;  // no such statistics here
    Look before = look();
    // What the program's threads ran on each CPU since the first look: each
    // thread's run between two looks put on the CPU it is on at the second.
    std::vector<std::uint64_t> ranOnCpu;
    // What each of the probe's threads (the run-queue watch last) had said it ran at the last look.
    std::vector<std::uint64_t> ownRan(probes + 1, 0);
    noteOwnRun(probes);
    for (std::size_t i = 0; i <= probes; ++i) ownRan[i] = ownRuns_[i].ran;
    // The waits are counted in the machine's time, the stalls kept in the
    // program clock's: the ratio of the two clocks over each look converts.
    // Looks come every period of the program clock, but no more often than
    // every 2 ms of the machine's (each reads a file a thread).
    auto lookedAt = platform::steadyNow();
    auto lookedAtReal = steady_clock::now();
    double programPerReal = 1.0;
    {
        std::lock_guard lock(mutex_);
        ranAt_.emplace_back(lf_seconds(lookedAt), ranOnCpu);
    }
    for (bool last = false; !last;) {
        last = stopping_.load();
        if (!last) {
            const double sleepS = std::max(options_.periodS, 0.002 * programPerReal);
            platform::clock().sleepFor(duration_cast<platform::Clock::Duration>(duration<double>(sleepS)));
        }
        const auto now = platform::steadyNow();
        const auto nowReal = steady_clock::now();
        const double programS = duration<double>(now - lookedAt).count();
        const double realS = duration<double>(nowReal - lookedAtReal).count();
        if (realS > 0.0 && programS > 0.0) programPerReal = programS / realS;
        programPerReal_ = programPerReal;
        Look next = look();
        noteOwnRun(probes);  // the look's own cost among it
        // Each thread's run and wait since the last look (a thread not there
        // at the last look, or its id taken again, its count anew, was born
        // since: all it ran and waited falls in this look).
        struct Since {
            std::uint64_t ran, waited;
            int cpu;
        };
        std::vector<Since> since;
        std::vector<std::uint64_t> ranHere;  // by CPU, since the last look
        for (const auto& [thread, t] : next.threads) {
            const auto was = before.threads.find(thread);
            const bool anew = was == before.threads.end() || t.waited < was->second.waited || t.ran < was->second.ran;
            const Since s{t.ran - (anew ? 0 : was->second.ran), t.waited - (anew ? 0 : was->second.waited), t.cpu};
            since.push_back(s);
            if (s.cpu < 0) continue;
            const auto c = static_cast<std::size_t>(s.cpu);
            if (ranHere.size() <= c) ranHere.resize(c + 1, 0);
            ranHere[c] += s.ran;
        }
        // The probe's threads ran on their CPUs meanwhile, but not as the program.
        for (std::size_t i = 0; i <= probes; ++i) {
            const std::uint64_t ran = ownRuns_[i].ran;
            const int cpu = ownRuns_[i].cpu;
            const std::uint64_t ranSince = ran > ownRan[i] ? ran - ownRan[i] : 0;
            ownRan[i] = ran;
            if (cpu < 0 || static_cast<std::size_t>(cpu) >= ranHere.size()) continue;
            std::uint64_t& here = ranHere[static_cast<std::size_t>(cpu)];
            here -= std::min(ranSince, here);
        }
        std::int64_t longest = 0;
        for (const Since& s : since) {
            // The program's other threads ran the rest on its CPU: the wait they could have made.
            // (A thread of the probe's own: its run is taken off there already.)
            std::uint64_t others = 0;
            if (s.cpu >= 0) {
                const std::uint64_t here = ranHere[static_cast<std::size_t>(s.cpu)];
                others = here - std::min(s.ran, here);
            }
            longest = std::max(longest, static_cast<std::int64_t>(s.waited) - static_cast<std::int64_t>(others));
        }
        // The longest wait of one thread since the last look beyond what the
        // program ran meanwhile on its CPU, in the program's time: a stall that ended by now.
        const double waitedS = static_cast<double>(longest) * 1e-9 * programPerReal;
        if (waitedS > options_.lateS) keep(std::max(lf_seconds(lookedAt), lf_seconds(now) - waitedS), lf_seconds(now));
        if (ranOnCpu.size() < ranHere.size()) ranOnCpu.resize(ranHere.size(), 0);
        for (std::size_t c = 0; c < ranHere.size(); ++c) ranOnCpu[c] += ranHere[c];
        {
            std::lock_guard lock(mutex_);
            ranAt_.emplace_back(lf_seconds(now), ranOnCpu);
            while (ranAt_.size() > 2 && ranAt_.front().first < lf_seconds(now) - lf_lookHistoryS) ranAt_.pop_front();
            settleLocked(lf_seconds(now), last);
        }
        before = std::move(next);
        lookedAt = now;
        lookedAtReal = nowReal;
    }
}

}  // namespace simstandin
