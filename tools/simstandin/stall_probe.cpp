#include "simstandin/stall_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "core/fmt.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/thread_affinity.h"
#include "platform/thread_name.h"

namespace simstandin {
namespace {
double lf_seconds(platform::Clock::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// How long (ns) each thread of a process ("self" or its id) has run and
// waited for a CPU while ready to run, the CPU it is on and its name, into
// `out` by "<process>/<thread id>"; nothing where the system keeps no such count.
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
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open)
            t.name = stat.substr(open + 1, close - open - 1);
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 1));
            std::string field;
            for (int n = 0; n < 37 && fields >> field; ++n)
                if (n == 36) t.cpu = std::atoi(field.c_str());
        }
        out[process + "/" + it->path().filename().string()] = t;
    }
}

// The wineserver of a Wine process ("self" or its id), 0 if none: the
// process's program is Wine's loader, and its server runs in the folder Wine
// names after the device and inode of the process's prefix (WINEPREFIX, else
// ~/.wine): server-<device>-<inode> in hex. Found once a process while it runs.
int lf_wineServerOf(const std::string& process)
{
    static std::mutex mutex;
    static std::map<std::string, int> known;
    std::error_code ec;
    const std::filesystem::path proc = "/proc/" + process;
    if (!std::filesystem::read_symlink(proc / "exe", ec).filename().string().starts_with("wine")) return 0;
    std::lock_guard lock(mutex);
    if (const auto it = known.find(process); it != known.end() && std::filesystem::exists(
                                                                       "/proc/" + std::to_string(it->second), ec))
        return it->second;
    std::ifstream variables(proc / "environ", std::ios::binary);
    std::string prefix, home;
    for (std::string var; std::getline(variables, var, '\0');) {
        if (var.starts_with("WINEPREFIX=")) prefix = var.substr(11);
        if (var.starts_with("HOME=")) home = var.substr(5);
    }
    if (prefix.empty()) prefix = home + "/.wine";
    struct stat st {};
    if (prefix.empty() || ::stat(prefix.c_str(), &st) != 0) return 0;
    const std::string folder = vr::format("server-{:x}-{:x}", static_cast<unsigned long long>(st.st_dev),
                                          static_cast<unsigned long long>(st.st_ino));
    for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
        std::ifstream comm(p->path() / "comm");
        std::string name;
        std::error_code cwdEc;
        if (std::getline(comm, name) && name.starts_with("wineserver") &&
            std::filesystem::read_symlink(p->path() / "cwd", cwdEc).filename() == folder) {
            const int server = std::atoi(p->path().filename().string().c_str());
            known[process] = server;
            return server;
        }
    }
    return 0;
}

StallProbe::Look lf_procLook(int programPid)
{
    StallProbe::Look look = StallProbe::procLook("self");
    if (look.threads.empty()) return look;
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self", ec).string();
    if (programPid > 0 && std::to_string(programPid) != self)
        look.threads.merge(StallProbe::procLook(std::to_string(programPid)).threads);
    return look;
}

// A look as the look server sends it: a line a thread, "<key> <ran> <waited> <cpu>".
std::string lf_lookText(const StallProbe::Look& look)
{
    std::string text;
    for (const auto& [key, t] : look.threads) text += vr::format("{} {} {} {}\n", key, t.ran, t.waited, t.cpu);
    return text + "\n";
}

// Answers each byte the client sends with the look at its process, until
// `stopping` or the client's end.
void lf_serveLookClient(platform::net::Socket client, const std::atomic<bool>& stopping)
{
    // Asked once the client has written: a Windows program under Wine holds
    // its socket only from then on.
    int pid = 0;
    std::uint8_t asked[64];
    while (!stopping) {
        if (platform::net::waitReadable({&client, 1}, 100) < 0) continue;
        int err = 0;
        const long n = platform::net::recvSome(client, asked, &err);
        if (n <= 0) break;
        if (pid == 0) {
            pid = platform::net::peerProcessId(client);
            // Said once a client, for the reader of a run whose stalls look wrong.
            const StallProbe::Look first = pid > 0 ? StallProbe::procLook(std::to_string(pid)) : StallProbe::Look{};
            std::printf("%s\n", pid > 0 ? vr::format("looks for process {}: {} threads", pid, first.threads.size()).c_str()
                                         : "a client whose process cannot be told: closed");
            std::fflush(stdout);
            if (pid == 0) break;
        }
        const std::string text = lf_lookText(StallProbe::procLook(std::to_string(pid)));
        bool sent = true;
        for (long i = 0; i < n && sent; ++i)
            sent = platform::net::sendAll(client, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (!sent) break;
    }
    platform::net::closeSocket(client);
}

// How much of the looks the run-queue watch keeps: enough to reach back over
// any late wake of a probe it is asked about.
constexpr double lf_lookHistoryS = 5.0;
}  // namespace

StallProbe::StallProbe(Options options) : options_(options)
{
    if (options_.look) return;
    // The server only where this process cannot read its own threads: a Linux
    // program started from a run that names one (the stand-ins beside the
    // Windows tests) reads them itself, and its program's process with them.
    if (const char* port = std::getenv("VRMT_STALL_LOOKS_PORT");
        port && std::atoi(port) > 0 && std::atoi(port) < 65536 && procLook("self").threads.empty())
        options_.look = serverLook(static_cast<std::uint16_t>(std::atoi(port)));
}

StallProbe::~StallProbe() { stop(); }

StallProbe::Look StallProbe::procLook(const std::string& process)
{
    Look look;
    lf_schedStats(process, look.threads);
    if (look.threads.empty()) return look;
    if (const int server = lf_wineServerOf(process); server > 0) lf_schedStats(std::to_string(server), look.threads);
    return look;
}

std::function<StallProbe::Look(int)> StallProbe::serverLook(std::uint16_t port)
{
    struct Link {
        std::mutex mutex;
        platform::net::Socket socket = platform::net::invalidSocket;
        Look last;
    };
    auto link = std::make_shared<Link>();
    // The program's process, where another, is not the server's to find: its
    // id is the one Windows gives, which names no Linux process.
    return [link, port](int) {
        std::lock_guard lock(link->mutex);
        auto& s = link->socket;
        const auto fail = [&] {
            platform::net::closeSocket(s);
            s = platform::net::invalidSocket;
            return link->last;
        };
        int err = 0;
        if (s == platform::net::invalidSocket) {
            s = platform::net::connectTcp(platform::net::Family::IPv4, "127.0.0.1", std::to_string(port), true, &err);
            if (s == platform::net::invalidSocket) return link->last;
        }
        const std::uint8_t ask = 'L';
        if (!platform::net::sendAll(s, {&ask, 1})) return fail();
        std::string text;
        while (text != "\n" && !text.ends_with("\n\n")) {
            if (platform::net::waitReadable({&s, 1}, 1000) < 0) return fail();
            char buffer[8192];
            const long n =
                platform::net::recvSome(s, {reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer}, &err);
            if (n <= 0) return fail();
            text.append(buffer, static_cast<std::size_t>(n));
        }
        Look look;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            std::istringstream fields(line);
            std::string key;
            Thread t;
            if (fields >> key >> t.ran >> t.waited >> t.cpu) look.threads[key] = t;
        }
        link->last = look;
        return look;
    };
}

bool StallProbe::serveLooks(std::uint16_t port, const std::atomic<bool>& stopping,
                            const std::function<void(std::uint16_t)>& listening)
{
    int err = 0;
    const platform::net::Listener listener = platform::net::listenTcp(platform::net::Family::IPv4, port, &err);
    if (listener.fd == platform::net::invalidSocket) return false;
    listening(listener.port);
    std::vector<std::thread> clients;
    while (!stopping) {
        if (platform::net::waitReadable({&listener.fd, 1}, 100) < 0) continue;
        const platform::net::Socket client = platform::net::acceptClient(listener.fd, &err);
        if (client != platform::net::invalidSocket)
            clients.emplace_back([client, &stopping] { lf_serveLookClient(client, stopping); });
    }
    for (std::thread& t : clients) t.join();
    platform::net::closeSocket(listener.fd);
    return true;
}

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
    // The probe's threads are among those looked at where this process's are
    // ("self/…", or its id through the look server); a look the server took at
    // another process (a Windows program's) has none of them.
    std::error_code noSelf;
    const std::string selfPrefix = std::filesystem::read_symlink("/proc/self", noSelf).string() + "/";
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
            bool program;
        };
        std::vector<Since> since;
        std::vector<std::uint64_t> ranHere;  // by CPU, since the last look
        for (const auto& [thread, t] : next.threads) {
            const auto was = before.threads.find(thread);
            const bool anew = was == before.threads.end() || t.waited < was->second.waited || t.ran < was->second.ran;
            const Since s{t.ran - (anew ? 0 : was->second.ran), t.waited - (anew ? 0 : was->second.waited), t.cpu,
                          programThread(t)};
            since.push_back(s);
            // A stand-in's run is another program's load: a stall of the program's threads there.
            if (s.cpu < 0 || !s.program) continue;
            const auto c = static_cast<std::size_t>(s.cpu);
            if (ranHere.size() <= c) ranHere.resize(c + 1, 0);
            ranHere[c] += s.ran;
        }
        // The probe's threads ran on their CPUs meanwhile, but not as the program.
        const bool probeLookedAt =
            std::any_of(next.threads.begin(), next.threads.end(), [&](const auto& thread) {
                return thread.first.starts_with("self/") || (!noSelf && thread.first.starts_with(selfPrefix));
            });
        for (std::size_t i = 0; i <= probes && probeLookedAt; ++i) {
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
            if (s.cpu >= 0 && static_cast<std::size_t>(s.cpu) < ranHere.size()) {
                const std::uint64_t here = ranHere[static_cast<std::size_t>(s.cpu)];
                others = s.program ? here - std::min(s.ran, here) : here;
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
