/*
 * Gives the code under test a service hand-over whose callbacks write every call into the fake's
 * vectors and answer its queries from the fake's fields. install builds the callback table and
 * passes it on with setServiceHandover, so it must run before the code under test calls any
 * hand-over point. Each recording callback and each read-back accessor takes the same mutex, and
 * the accessors return copies. A test can therefore inspect the records while reader threads are
 * still writing them. eventually lets tests wait for reader threads to reach a state.
 */
#include "support/recording_handover.h"

#include <algorithm>

#include "platform/clock.h"

void RecordingHandover::install()
{
    ServiceHandover h;
    h.logLine = [this](const std::string& s) {
        std::lock_guard l(mutex);
        log.push_back(s);
    };
    h.logLineMarked = [this](const std::string& s) {
        std::lock_guard l(mutex);
        marked.push_back(s);
    };
    h.showMessage = [this](const std::string& s, bool) {
        std::lock_guard l(mutex);
        messages.push_back(s);
    };
    h.clearMessage = [this] {
        std::lock_guard l(mutex);
        // A clear is recorded as an empty string in messages, so its place among the shown texts
        // stays visible.
        messages.push_back("");
    };
    h.requestClosing = [this](int reason, int delay) {
        std::lock_guard l(mutex);
        closing.emplace_back(reason, delay);
    };
    h.reportStoppedWithError = [this](const std::string& name, bool restart) {
        std::lock_guard l(mutex);
        stopped.emplace_back(name, restart);
    };
    h.repaintStatusPanel = [this] {
        std::lock_guard l(mutex);
        ++repaints;
    };
    h.setPanelQnh = [this](int q) {
        std::lock_guard l(mutex);
        panelQnh.push_back(q);
    };
    h.setEngineQnh = [this](int q) {
        std::lock_guard l(mutex);
        engineQnh.push_back(q);
    };
    // A fixed time text lets tests match logged lines that start with it exactly.
    h.formatNow = [] { return std::string("Thu Nov 14 22:13:20 2023"); };
    h.halfHourSlot = [this] { return slot; };
    h.scheduleTrafficRecords = [this](std::vector<TrafficRecord>& batch, int delay) {
        std::lock_guard l(mutex);
        // The batch is moved in, then the caller's vector is cleared so it is left empty rather
        // than in a moved-from state.
        batches.push_back({delay, std::move(batch)});
        batch.clear();
    };
    h.pushBlockedReply = [this](std::uint32_t id) {
        std::lock_guard l(mutex);
        blockedReplies.push_back(id);
    };
    h.rangeNm = [this] { return range; };
    h.blockCallsign = [this] {
        std::lock_guard l(mutex);
        return blockCallsign;
    };
    h.maxFit = [this] { return maxFit; };
    h.parkTrafficOnly = [this] { return parkTrafficOnly; };
    h.serviceKey = [this] { return serviceKey; };
    h.parkAirport = [this] {
        std::lock_guard lock(mutex);
        return park;
    };
    h.reservedStandName = [this] { return reservedStand; };
    h.userStandAirport = [this] { return userStand; };
    // Always empty: the fake never supplies a reference elevation.
    h.referenceElevationFt = [] { return std::optional<double>(); };
    h.userAircraft = [this] { return user; };
    h.findDbaseRecord = [this](const std::string& reg) -> std::optional<DbaseRecord> {
        // Linear search; the first pair with a matching registration wins, and no match gives
        // nullopt.
        for (const auto& [r, rec] : dbase)
            if (r == reg) return rec;
        return std::nullopt;
    };
    h.isKnownType = [this](const std::string& t) {
        return std::find(knownTypes.begin(), knownTypes.end(), t) != knownTypes.end();
    };
    h.isTypeCategoryIncluded = [this](const std::string& t) {
        // True unless the type is in excludedTypes: with the defaults, "B738" gives true and
        // "C172" gives false.
        return std::find(excludedTypes.begin(), excludedTypes.end(), t) == excludedTypes.end();
    };
    setServiceHandover(std::move(h));
}

std::vector<std::string> RecordingHandover::markedLines() const
{
    std::lock_guard l(mutex);
    return marked;
}

std::vector<std::string> RecordingHandover::plainLines() const
{
    std::lock_guard l(mutex);
    return log;
}

std::vector<RecordedBatch> RecordingHandover::recordedBatches() const
{
    std::lock_guard l(mutex);
    return batches;
}

bool RecordingHandover::anyMarkedContains(const std::string& part) const
{
    std::lock_guard l(mutex);
    // Substring match: "too fast" matches the line "curl traffic msg: too fast".
    return std::any_of(marked.begin(), marked.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
}

bool RecordingHandover::anyPlainContains(const std::string& part) const
{
    std::lock_guard l(mutex);
    return std::any_of(log.begin(), log.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto deadline = platform::steadyNow() + limit;
    // The predicate is tried before any deadline check, so a predicate that already holds returns
    // true at once, even with a zero limit.
    while (!pred()) {
        if (platform::steadyNow() >= deadline) return false;
        platform::sleepFor(std::chrono::milliseconds(100));
    }
    return true;
}
