/*
 * Runs the live-traffic reader. It is a thread that first requests the session's buffered
 * snapshots, then loops posting location queries around the user's position; it decodes each
 * answer's entries into records and hands them to the main cycle with a delay. Between live
 * requests it serves parked-traffic requests queued by other threads, and after each request it
 * waits the service's rrl pause. While the first QNH or the park airport is still missing within
 * firstQnhWait, entries are copied into held_ and released later, in order and whole per aircraft.
 * Values other threads touch go through atomics or boxMutex_, mapsMutex_ and parkedMutex_.
 */
#include "traffic_service/traffic_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "core/run_state.h"
#include "core/start_moments.h"
#include "platform/clock.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_answer.h"
#include "traffic_service/weather.h"

// Set by a successful login and cleared by a logout; updateStatusLamps does nothing while it is
// false.
std::atomic<bool> sessionOpen{false};

namespace {

// NaN marks that no reference elevation is set, so referenceElevation falls back to the handover's
// value.
constexpr double kNoElevation = std::numeric_limits<double>::quiet_NaN();

void lf_repaint() { serviceHandover().repaintStatusPanel(); }

// Coordinates go out with two decimals.
std::string lf_trafficBody(const std::string& guid, const QueryBox& b, int toffset)
{
    return vr::format("GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype=locationtraffic&toffset={}",
                      formValue(guid), b.top, b.bottom, b.left, b.right, toffset);
}

// The message of a 406 answer, when it is a string.
std::string lf_message(const nlohmann::json& answer) { return jsonValueString(answer, "message", ""); }

}  // namespace

// Reserves room for a typical answer and record count up front.
TrafficReader::TrafficReader() : answer_(std::make_unique<TrafficAnswer>()), referenceElevation_(kNoElevation)
{
    readerAnswer.reserve(16384);
    records.reserve(384);
}

TrafficReader::~TrafficReader() = default;

// Allocated on first use and never deleted, so the reader still exists during static destruction.
TrafficReader& trafficReader()
{
    static auto* r = new TrafficReader;
    return *r;
}

// Rebuilds the live box only when the user position moved by 0.00015 degrees or more or the range
// changed. A position within 0.0001 of 0,0 counts as unknown and leaves the old box. Example: 10
// nm gives half = 10 * 1.852 / 111.2 ≈ 0.1665 degrees of latitude each way; the longitude edges
// come from points 10 nm due west and east.
void TrafficReader::updateQueryBox()
{
    const double range = serviceHandover().rangeNm();
    std::lock_guard lock(boxMutex_);
    const LatLon p = userPosition_;
    if (std::fabs(p.lat) <= 0.0001 && std::fabs(p.lon) <= 0.0001) return;
    if (std::fabs(p.lat - boxCentre_.lat) < 0.00015 && std::fabs(p.lon - boxCentre_.lon) < 0.00015 &&
        range == lastRange_)
        return;
    lastRange_ = range;
    boxCentre_ = p;
    const double half = range * 1.852 / 111.2;
    box_.top = p.lat + half;
    box_.bottom = p.lat - half;
    box_.left = destinationPoint(p, -geo::twoPi / 4, range * geo::feetPerNm).lon;
    box_.right = destinationPoint(p, geo::twoPi / 4, range * geo::feetPerNm).lon;
}

// The box and position accessors share boxMutex_ with updateQueryBox, so no caller sees a box that
// is half written.
QueryBox TrafficReader::queryBox() const
{
    std::lock_guard lock(boxMutex_);
    return box_;
}

QueryBox TrafficReader::parkedQueryBox() const
{
    std::lock_guard lock(boxMutex_);
    return parkedBox_;
}

void TrafficReader::setParkedQueryBox(const QueryBox& box)
{
    std::lock_guard lock(boxMutex_);
    parkedBox_ = box;
}

LatLon TrafficReader::userPosition() const
{
    std::lock_guard lock(boxMutex_);
    return userPosition_;
}

void TrafficReader::setUserPosition(const LatLon& p)
{
    std::lock_guard lock(boxMutex_);
    userPosition_ = p;
}

// A set elevation wins; otherwise the handover's value is used, and that may be empty.
std::optional<double> TrafficReader::referenceElevation() const
{
    const double e = referenceElevation_.load();
    if (!std::isnan(e)) return e;
    return serviceHandover().referenceElevationFt();
}

// Both nullopt and NaN clear the elevation back to the NaN marker.
void TrafficReader::setReferenceElevation(std::optional<double> feet)
{
    referenceElevation_ = feet && !std::isnan(*feet) ? *feet : kNoElevation;
}

// emplace keeps the first id per callsign and the first callsign per id; an empty callsign still
// enters the id map.
void TrafficReader::collect(const std::string& callsign, std::uint32_t aircraftId)
{
    std::lock_guard lock(mapsMutex_);
    if (!callsign.empty()) collected_.byCallsign.emplace(callsign, aircraftId);
    collected_.byAircraftId.emplace(aircraftId, callsign);
}

// Hands over and empties both maps, and stops further collection until buffer sets collectMaps
// again.
CollectedTraffic TrafficReader::takeCollectedTraffic()
{
    std::lock_guard lock(mapsMutex_);
    collectMaps = false;
    CollectedTraffic out = std::move(collected_);
    collected_ = {};
    return out;
}

// Brings the shared state back to its start values for a new run. The reader thread's buffers are
// cleared only once the reader has finished.
void TrafficReader::resetForRun()
{
    lastRecordTime = 0.0;
    trafficLastRecordTime = 0.0;
    {
        std::lock_guard lock(mapsMutex_);
        collected_ = {};
    }
    collectMaps = false;
    parkedPending = false;
    loopRunning = false;
    recordCount = 0;
    setReferenceElevation(std::nullopt);
    qnh = 1013;
    qnhKnown = false;
    {
        std::lock_guard lock(boxMutex_);
        // -1 can never equal a real range, so the next updateQueryBox builds a new box.
        lastRange_ = -1.0;
        boxCentre_ = {};
        box_ = {};
    }
    trafficLampLit = true;
    blockedState = true;
    setSessionGuid("");
    if (finished) {  // reader-thread state: only when no reader thread uses it
        readerAnswer.clear();
        records.clear();
        airborneSeen.clear();
        airbornePruneAt = airborneKept;
    }
}

// Stores the result under the lock and the status after it. There is one slot, so a newer result
// replaces an untaken one.
void TrafficReader::publishParked(ParkedResult result)
{
    const int status = result.status;
    {
        std::lock_guard lock(parkedMutex_);
        parked_ = std::move(result);
    }
    parkedStatus = status;
}

// Takes the result only if it carries this id and leaves a result for another id in place; after a
// take the slot is empty.
std::optional<TrafficReader::ParkedResult> TrafficReader::takeParked(std::uint64_t requestId)
{
    std::lock_guard lock(parkedMutex_);
    if (!parked_ || parked_->requestId != requestId) return std::nullopt;
    std::optional<ParkedResult> out = std::move(parked_);
    parked_.reset();
    return out;
}

bool TrafficReader::parkedAnswerIn(std::uint64_t requestId)
{
    std::lock_guard lock(parkedMutex_);
    return parked_ && parked_->requestId == requestId;
}

void TrafficReader::prepareTrafficHandle(std::string body)
{
    // libcurl keeps a pointer to the body until the transfer ends.
    requestBody_ = std::move(body);
    prepareReaderPost(trafficHandle, "trcurl_", "/v4/traffic", requestBody_, readerAnswer, stop);
}

// Opens the hold window: until firstQnhWait from now, entries may wait for the first QNH from this
// weather client or for the park airport. Both hold lists start empty.
void TrafficReader::beginQnhWait(const WeatherClient* weather)
{
    qnhFrom_ = weather;
    qnhDeadline_ = platform::steadyNow() + firstQnhWait;
    held_.clear();
    heldIds_.clear();
}

// Holds while the window is open, no QNH is known, the weather reader has not finished and no stop
// was asked.
bool TrafficReader::holdingForQnh() const
{
    return qnhFrom_ && !qnhKnown && !qnhFrom_->finished && !stop && platform::steadyNow() < qnhDeadline_;
}

// Holds for the park airport while its code is empty inside the window, whether or not a QNH is
// known.
bool TrafficReader::holdingForPark() const
{
    return qnhFrom_ && !stop && platform::steadyNow() < qnhDeadline_ && serviceHandover().parkAirport().code.empty();
}

// key selects one buffer member of the answer; null visits all entries. Without a wait each entry
// decodes at once. Otherwise a first pass collects the ids of aircraft with an entry that needs a
// QNH, so all of that aircraft's entries, ground ones included, follow the QNH wait. A second pass
// decodes the entries whose wait is over and copies the rest into held_.
void TrafficReader::decodeAnswer(const char* key, int delaySeconds)
{
    const auto decode = [this](const TrafficEntry& entry) { decodeEntry(entry); };
    const auto visit = [this, key](const TrafficAnswer::EntryVisitor& v) {
        if (key)
            answer_->forEachEntry(key, v);
        else
            answer_->forEachEntry(v);
    };
    releaseHeld();  // before anything newer of the same aircraft
    const bool waitQnh = holdingForQnh();
    const bool waitPark = holdingForPark();
    if (!waitQnh && !waitPark) {
        visit(decode);
        return;
    }
    // An aircraft goes whole or waits whole, in this answer and the ones after
    // while the wait lasts: its ground records must not come before the
    // records of its approach.
    std::size_t entries = 0;
    visit([this, &entries](const TrafficEntry& e) {
        ++entries;
        if (trafficEntryNeedsQnh(e)) heldIds_.push_back(trafficEntryAircraftId(e));
    });
    // Sorted and unique for the binary_search below. heldIds_ also keeps ids from earlier answers,
    // until releaseHeld ends the wait.
    std::sort(heldIds_.begin(), heldIds_.end());
    heldIds_.erase(std::unique(heldIds_.begin(), heldIds_.end()), heldIds_.end());
    // The others are on the ground: they need no QNH, but the park airport,
    // which the main cycle sets once the first ticks run (without it they
    // would be dropped); they wait for that only.
    const auto now = platform::steadyNow();
    // Room for all of them at once: the list is not moved as it grows.
    held_.reserve(held_.size() + entries);
    visit([&](const TrafficEntry& e) {
        const bool needsQnh = std::binary_search(heldIds_.begin(), heldIds_.end(), trafficEntryAircraftId(e));
        // True when this entry's own wait (QNH for listed aircraft, park airport for the rest) is
        // over.
        if (needsQnh ? !waitQnh : !waitPark) {
            decodeEntry(e);
            return;
        }
        // Texts are copied end to end into one owned string with their sizes, and rebuilt as views
        // into it on release.
        HeldEntry& h = held_.emplace_back();
        h.typeName = e.typeName;
        h.size = e.size;
        std::size_t size = 0;
        for (const TrafficValue& v : e.values)
            if (v.kind == TrafficValue::Kind::text) size += v.text.size();
        h.texts.reserve(size);
        for (std::size_t i = 0; i < trafficEntryPositions; ++i) {
            const TrafficValue& v = e.values[i];
            h.kinds[i] = v.kind;
            h.numbers[i] = v.number;
            if (v.kind == TrafficValue::Kind::text) {
                h.texts += v.text;
                h.textSizes[i] = static_cast<std::uint32_t>(v.text.size());
            }
        }
        h.needsQnh = needsQnh;
        // The delay and hand-over time let the release shorten the delay by the time spent
        // waiting.
        h.delaySeconds = delaySeconds;
        h.handedAt = now;
    });
}

// Returns early while the QNH is still awaited and either nothing is held or the park airport is
// awaited too. When both waits are over, the window closes for good, a missing QNH is logged once,
// and everything held goes; otherwise only the entries whose own wait ended go.
void TrafficReader::releaseHeld()
{
    if (!qnhFrom_) return;
    const bool waitQnh = holdingForQnh();
    const bool waitPark = holdingForPark();
    if (waitQnh && (held_.empty() || waitPark)) return;
    if (!waitQnh && !waitPark) {
        // std::exchange ends the wait for good: later calls return at the top.
        const WeatherClient* weather = std::exchange(qnhFrom_, nullptr);
        if (!qnhKnown && !weather->finished && !stop)
            serviceHandover().logLineMarked(vr::format("Traffic Reader: no QNH after {} s, altitudes taken at {} hPa",
                                                       firstQnhWait.count(), qnh.load()));
        heldIds_.clear();
    }
    // The aircraft in the air wait for the QNH, the ones on the ground for the
    // park airport; the ones whose wait is over go, in their order, the others
    // keep theirs. Once both are over all go, and the list's room with them
    // (thousands of entries at the buffered start).
    std::vector<HeldEntry> going;
    if (!waitQnh && !waitPark) {
        going.swap(held_);
    } else {
        const auto waits = [waitQnh, waitPark](const HeldEntry& h) { return h.needsQnh ? waitQnh : waitPark; };
        going.reserve(static_cast<std::size_t>(
            std::count_if(held_.begin(), held_.end(), [&](const HeldEntry& h) { return !waits(h); })));
        std::size_t kept = 0;
        // Compacts in place: entries still waiting slide down in their order, and the others move
        // to going.
        for (std::size_t k = 0; k < held_.size(); ++k) {
            if (!waits(held_[k]))
                going.push_back(std::move(held_[k]));
            else if (kept++ != k)
                held_[kept - 1] = std::move(held_[k]);
        }
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(kept), held_.end());
    }
    const auto now = platform::steadyNow();
    // Batch by batch as they were handed over, each the later by what it waited.
    std::size_t i = 0;
    // Groups consecutive entries with the same delay and hand-over time, which is one decodeAnswer
    // batch, and schedules each group on its own.
    while (i < going.size()) {
        std::size_t j = i;
        while (j < going.size() && going[j].delaySeconds == going[i].delaySeconds &&
               going[j].handedAt == going[i].handedAt)
            ++j;
        const double waited = std::chrono::duration<double>(now - going[i].handedAt).count();
        // Never the live delay itself: that hand-over replaces the adding stack.
        const int delay = std::clamp(static_cast<int>(std::lround(going[i].delaySeconds - waited)), 0, 29);
        for (std::size_t k = i; k < j; ++k) {
            const HeldEntry& h = going[k];
            TrafficEntry entry;
            entry.typeName = h.typeName;
            entry.size = h.size;
            std::size_t at = 0;
            for (std::size_t v = 0; v < trafficEntryPositions; ++v) {
                TrafficValue& value = entry.values[v];
                value.kind = h.kinds[v];
                value.number = h.numbers[v];
                if (value.kind != TrafficValue::Kind::text) continue;
                // Texts were stored in position order, so a running offset finds each one.
                value.text = std::string_view(h.texts).substr(at, h.textSizes[v]);
                at += h.textSizes[v];
            }
            decodeEntry(entry);
        }
        schedule(delay);
        i = j;
    }
}

// Spends the pause releasing held entries in steps of at most 20 ms. Once nothing is held, the
// rest of the pause goes to waitInterval.
void TrafficReader::waitReleasing(int ms)
{
    const auto until = platform::steadyNow() + std::chrono::milliseconds(ms);
    while (!held_.empty() && !stop) {
        releaseHeld();
        const auto left = until - platform::steadyNow();
        if (held_.empty() || left <= platform::Clock::Duration::zero()) break;
        sleepUnlessSet(std::min<platform::Clock::Duration>(left, std::chrono::milliseconds(20)), stop);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - platform::steadyNow());
    if (left.count() > 0) waitInterval(static_cast<int>(left.count()));
}

void TrafficReader::decodeEntry(const TrafficEntry& entry) { processTrafficRecord(*this, entry); }

void TrafficReader::schedule(int delaySeconds)
{
    // Traffic came with the answer, held back or not: the main cycle starts on
    // it (and the park airport that the ground records wait for comes then).
    recordCount = static_cast<std::int64_t>(records.size() + held_.size());
    serviceHandover().scheduleTrafficRecords(records, delaySeconds);
    records.clear();
}

// First request of a run: it asks for five buffered snapshots and schedules buffer_4 with delay 0,
// buffer_3 with 6, down to buffer_0 with 24. It returns true only for a 200 answer with data, and
// sets status only for a non-200 answer.
bool TrafficReader::buffer(int& status)
{
    auto& h = serviceHandover();
    const std::string guid = sessionGuid();
    if (guid.empty()) return false;
    bool result = false;
    try {
        prepareTrafficHandle(lf_trafficBody(guid, queryBox(), toffset) + "&buffercount=5&buffertime=6");
        const CURLcode rc = performTransfer(trafficHandle.get(), &stop, true);
        if (rc != CURLE_OK) {
            if (!stoppedTransfer(stop))
                logServiceFault(vr::format("buffer traffic: transfer {}", static_cast<int>(rc)), [&] {
                    return vr::format("{} buffer traffic code: {}", h.formatNow(), curl_easy_strerror(rc));
                });
        } else if (readerAnswer.empty()) {
            logServiceFault("buffer traffic: empty", [] { return std::string("buffer traffic: empty content"); });
        } else {
            answer_->parse(readerAnswer);
            const nlohmann::json& answer = answer_->envelope();
            const int s = readerStatus(answer);
            if (s != 200) {
                status = s;
                if (s == 406)
                    logServiceFault(faultKind("buffer traffic: status 406", lf_message(answer)), [&] {
                        return vr::format(" buffer traffic msg {}", vr::outside(lf_message(answer)));
                    });
                if (s == 100)
                    h.logLineMarked(
                        vr::format("Buffer traffic: {}", describeAnswerWithoutStatus(answer, readerAnswer.size())));
            } else {
                markStartMoment(StartMoment::firstAnswer);
                rrl = serviceInterval(answer, "rrl");
                // Starts filling the callsign and id maps, which takeCollectedTraffic later hands
                // over and stops.
                collectMaps = true;
                if (answer_->hasData()) {
                    result = true;
                    static const char* const keys[] = {"buffer_4", "buffer_3", "buffer_2", "buffer_1", "buffer_0"};
                    for (int i = 0; i < 5; ++i) {
                        decodeAnswer(keys[i], 6 * i);
                        schedule(6 * i);
                    }
                }
                // The buffered traffic is handed over: the main cycle may start
                // its ticks while this reader keeps the pause before its next request.
                loopRunning = true;
            }
        }
    } catch (const std::exception& e) {
        // Records from a partly decoded answer are dropped.
        records.clear();
        logServiceFault(faultKind("buffer traffic: exception", e.what()),
                        [&] { return vr::format("{}: {}", "buffer", vr::outside(e.what())); });
    }
    // The service asks for this pause before the next request; a stopped
    // reader makes none.
    waitReleasing(rrl);
    if (stop) {
        // 9999 marks an end by stop; runTrafficReader reports no error for it.
        status = 9999;
        return false;
    }
    return result;
}

// Runs buffer once, then the live loop until a stop or a status other than 200 and 406. A failed
// buffer is only logged and the loop still starts. Each return is false, and status tells why it
// ended.
bool TrafficReader::receive(int& status)
{
    auto& h = serviceHandover();
    if (sessionGuid().empty()) {
        // A reader of a run that has ended (its stop asked, its session closed)
        // before it got going, on a machine that kept it waiting: no error.
        if (stop) status = 9999;
        return false;
    }
    if (!buffer(status)) {
        if (stop) {
            loopRunning = false;
            return false;
        }
        // A buffer request the close aborted has not failed.
        if (!anyStopFlag()) h.logLineMarked(vr::format("buffer failed {}", status));
    }
    if (stop) {
        loopRunning = false;
        return false;
    }
    loopRunning = true;
    while (!stop) {
        try {
            // exchange takes the parked request so it is served once; the rrl pause follows it
            // like any other request.
            if (parkedPending.exchange(false)) {
                parkedtraffic();
                waitInterval(rrl);
                continue;
            }
            prepareTrafficHandle(lf_trafficBody(sessionGuid(), queryBox(), toffset));
            const CURLcode rc = performTransfer(trafficHandle.get(), &stop, true);
            if (rc != CURLE_OK) {
                // No answer: the lamp follows the last answer, not the last traffic.
                if (!stoppedTransfer(stop)) {
                    recordCount = 0;
                    logServiceFault(vr::format("traffic: transfer {}", static_cast<int>(rc)), [&] {
                        return vr::format("curl traffic code:{} = {}", static_cast<int>(rc), curl_easy_strerror(rc));
                    });
                }
            } else if (readerAnswer.empty()) {
                recordCount = 0;
                logServiceFault("traffic: empty", [] { return std::string("traffic receive: empty content"); });
            } else {
                answer_->parse(readerAnswer);
                const nlohmann::json& answer = answer_->envelope();
                const int s = readerStatus(answer);
                // A 406 is logged and the loop goes on.
                if (s == 406) {
                    logServiceFault(faultKind("traffic: status 406", lf_message(answer)), [&] {
                        return vr::format("{} curl traffic msg: {}", h.formatNow(), vr::outside(lf_message(answer)));
                    });
                } else if (s != 200) {
                    status = s;
                    if (s == 100)
                        h.logLineMarked(
                            vr::format("Traffic: {}", describeAnswerWithoutStatus(answer, readerAnswer.size())));
                    // Any other status ends the loop with status set.
                    break;
                } else {
                    markStartMoment(StartMoment::firstAnswer);
                    rrl = serviceInterval(answer, "rrl");
                    // Live entries go with delay 30. schedule runs even without data, so
                    // recordCount falls to what is still held.
                    if (answer_->hasData()) decodeAnswer(nullptr, 30);
                    schedule(30);
                }
            }
        } catch (const std::exception& e) {
            recordCount = 0;
            records.clear();
            logServiceFault(faultKind("traffic: exception", e.what()),
                            [&] { return vr::format("{}: {}", "receive", vr::outside(e.what())); });
        }
        // Runs after faults too, so failed requests keep the service's pace.
        waitReleasing(rrl);
    }
    loopRunning = false;
    // Only a stop sets ended and status 9999; a status break leaves both as they were.
    if (stop) {
        status = 9999;
        ended = true;
    }
    return false;
}

void logConnected(const std::string& name) { serviceHandover().logLineIndented(vr::format("{} connected", name)); }

// Thread body. It lights the lamp, opens the QNH wait on this weather client and runs receive. An
// end other than status 9999 also stops the weather reader and reports an error, flagged when the
// status is 401. The handles are released and the reader is marked finished after the try block,
// so an exception caught there takes the same path.
void runTrafficReader(TrafficReader& reader, WeatherClient& weather)
{
    auto& h = serviceHandover();
    reader.finished = false;
    try {
        int status = 0;
        logConnected("Traffic Reader");
        statusPanel().trafficLamp = 1;
        lf_repaint();
        // The first request goes out at once; its records are converted with
        // the QNH the weather reader is about to bring, not the standard pressure.
        reader.airborneSeen.clear();
        reader.airbornePruneAt = TrafficReader::airborneKept;
        // Opens the hold window before the first request, so the buffered answer waits while no
        // QNH is known.
        reader.beginQnhWait(&weather);
        if (!reader.receive(status)) {
            statusPanel().trafficLamp = 3;
            lf_repaint();
            logReaderEnd("Traffic", status);
        }
        if (status != 9999) {
            stopReader(weather);
            h.reportStoppedWithError("Traffic Reader", status == 401);
        }
    } catch (const std::exception& e) {
        h.logLineMarked(vr::format("{}: {}", "gf_trafficReader", vr::outside(e.what())));
        h.reportStoppedWithError("Traffic Reader", false);
    }
    reader.loopRunning = false;
    reader.trafficHandle.reset();
    reader.parkedHandle.reset();
    logServiceFaultCounts();
    markReaderFinished(reader);
}

void gf_trafficReader() { runTrafficReader(trafficReader(), weatherClient()); }

bool launchTrafficReader() { return launchTrafficReader(trafficReader(), weatherClient()); }

bool launchTrafficReader(TrafficReader& reader, WeatherClient& weather)
{
    return launchReaderThread(reader, "Traffic Reader", [&reader, &weather] { runTrafficReader(reader, weather); });
}

void updateStatusLamps() { updateStatusLamps(trafficReader(), weatherClient()); }

// Repaints only on a change: exchange returns the old lit state, so lamp 2 is set once when
// weather or traffic goes out and lamp 1 once when it comes back.
void updateStatusLamps(TrafficReader& reader, WeatherClient& weather)
{
    if (!sessionOpen) return;
    if (!weather.weatherOk) {
        if (weather.weatherLampLit.exchange(false)) {
            statusPanel().weatherLamp = 2;
            lf_repaint();
        }
    } else if (!weather.weatherLampLit.exchange(true)) {
        statusPanel().weatherLamp = 1;
        lf_repaint();
    }
    if (reader.recordCount < 1) {
        if (reader.trafficLampLit.exchange(false)) {
            statusPanel().trafficLamp = 2;
            lf_repaint();
        }
    } else if (!reader.trafficLampLit.exchange(true)) {
        statusPanel().trafficLamp = 1;
        lf_repaint();
    }
}
