#pragma once
// Repeated log lines of one kind from one file, cut after a few. A reader that
// logs per line of a file (a skipped double, a line of wrong syntax) would turn
// a broken file of millions of lines into a log of millions of lines: through a
// RepeatedLines it writes the first `keep` lines of each kind, counts the rest
// and, at finish() or when it goes out of scope, writes one line per kind with
// the count of those left out.
//
// One object per reading of one file, used by one thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

class RepeatedLines {
public:
    explicit RepeatedLines(std::string file, std::size_t keep = 5);
    ~RepeatedLines();
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // Whether the next line of `kind` is to be written; counts it either way.
    // The caller formats and writes the line only when this says so.
    bool admit(std::string_view kind);
    // admit, then logLineMarked(text) when admitted.
    void logMarked(std::string_view kind, std::string_view text);
    // Writes "{file}: {n} more '{kind}' lines not logged" (marked) for every kind
    // that was cut, once; later calls write nothing new.
    void finish();

private:
    std::string file_;
    std::size_t keep_;
    std::map<std::string, std::size_t, std::less<>> counts_;
};

// Faults of outside peers that repeat at every retry (a service that answers
// no JSON, a weather answer without QNH): the first of each kind in the
// program's run is logged whole (quoting what came, bounded: vr::outside), the
// later ones only counted, and a short line "{kind}: {n} more since {s} s" is
// written at most once a minute while they go on. So an hour of a misbehaving
// service adds a few kilobytes to Log.txt, not one line per retry.
//
// Thread-safe (every reader thread shares the one of the program, faultLines()).
// Time comes from the program clock.
class RepeatedFaults {
public:
    explicit RepeatedFaults(std::chrono::seconds every = std::chrono::seconds(60));

    // Kinds told apart at once at most. A kind whose last fault came longer
    // than `every` ago makes room for a new one (its count not yet said is
    // said then, and the new kind is quoted); while as many kinds as this are busy, a new kind
    // counts as one, "other faults" (a peer that varies its texts cannot make
    // every fault a new kind, yet a kind new in a later hour is still quoted).
    static constexpr std::size_t maxKinds = 64;

    // Logs the marked line `text()` for the first fault of `kind`; later ones
    // are counted and summed up as above. `text` is called only when written.
    void logMarked(std::string_view kind, const std::function<std::string()>& text);
    // The same for a caller with a log sink of its own: counts the fault and
    // gives the lines to write (marked), if any: the count of a kind forgotten
    // to make room for this one, then this fault's.
    std::vector<std::string> linesFor(std::string_view kind, const std::function<std::string()>& text);
    // The summary lines of every kind with faults not yet said (a reader that
    // ends says them), as lineFor writes them; they count as said.
    std::vector<std::string> takeUnsaid();
    // How many faults of `kind` came in all.
    std::size_t count(std::string_view kind) const;
    // Forgets every kind (tests).
    void clear();

private:
    struct Kind {
        std::size_t total = 0;
        std::size_t unsaid = 0;  // counted since the last line of this kind
        platform::Clock::TimePoint lastLine{};
        platform::Clock::TimePoint lastFault{};
    };
    // Forgets the kinds idle longer than `every_`; their summary lines, where
    // something was left unsaid, go to `lines`.
    void forgetIdleLocked(platform::Clock::TimePoint now, std::vector<std::string>& lines);
    // Counts the fault; returns the summary line to write, if one is due.
    std::optional<std::string> countLocked(std::string_view kind, Kind& k);
    static std::string summaryLocked(std::string_view kind, Kind& k, platform::Clock::TimePoint now);

    std::chrono::seconds every_;
    mutable std::mutex mutex_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

// The program's one, for the readers of outside peers.
RepeatedFaults& faultLines();

// A kind named after an outside text too (an exception's text, a service's
// message): `name` and the detail's start, up to its first ':' and at most 40
// bytes, so that faults that differ only in a position or a quoted token count
// as one.
std::string faultKind(std::string_view name, std::string_view detail);
