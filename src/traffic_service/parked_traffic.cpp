// Parked traffic at the park airport: asked for on the worker thread, fetched
// by the traffic reader between two live requests, handed back by value.

#include <algorithm>
#include <stdexcept>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_reader.h"

namespace {

constexpr double kParkedHalfBoxDeg = 0.04996402877697842;  // 3 nm: 3 * 1.852 / 111.2
constexpr double kParkedHalfBoxFeet = 18228.34647;         // 3 nm in feet

// Ages from the current slot, the age filter, the sort by age and the dedup by stand and flight.
void lf_processParked(std::vector<ParkedTrafficRecord>& records)
{
    // Turns each absolute slot into an age in half-hour slots, wrapping over 48. A record from
    // slot 46 read at slot 2 gives 2 - 46 = -44, which becomes 4.
    auto& h = serviceHandover();
    const int s = h.halfHourSlot();
    for (auto& r : records) {
        r.slot = s - r.slot;
        if (r.slot < 0) r.slot += 48;
    }
    // With park traffic only, records of any age stay; otherwise records older than maxFit slots
    // are removed.
    if (!h.parkTrafficOnly()) {
        const int maxFit = h.maxFit();
        std::erase_if(records, [maxFit](const ParkedTrafficRecord& r) { return r.slot > maxFit; });
    }
    // A stable sort by age puts the youngest first and keeps the answer's order among equal ages.
    // The dedup below keeps the first record it meets, so the youngest one per stand and per
    // flight survives.
    std::stable_sort(records.begin(), records.end(),
                     [](const ParkedTrafficRecord& a, const ParkedTrafficRecord& b) { return a.slot < b.slot; });
    std::vector<ParkedTrafficRecord> kept;
    kept.reserve(records.size());
    for (auto& r : records) {
        // A record is a duplicate when a kept record has the same stand or, for a non-empty
        // callsign, the same callsign.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&r](const ParkedTrafficRecord& k) {
            return k.stand == r.stand || (!r.callsign.empty() && k.callsign == r.callsign);
        });
        if (!duplicate) kept.push_back(std::move(r));
    }
    records = std::move(kept);
}

}  // namespace

// Runs on the reader thread inside receive's loop. The result carries the request id current at
// entry and starts at status 1, and each path ends in publishParked, which readParkedTraffic polls
// by that id. asked is set once a request is about to go out, so the waiting side clears its old
// records even when this answer fails.
void TrafficReader::parkedtraffic()
{
    auto& h = serviceHandover();
    ParkedResult result;
    result.requestId = parkedRequestId.load();
    result.status = 1;
    try {
        const std::string guid = sessionGuid();
        // No session: the result has status 1 and asked false, so the waiting side keeps its
        // earlier parked records.
        if (guid.empty()) {
            publishParked(std::move(result));
            return;
        }
        result.asked = true;
        const QueryBox b = parkedQueryBox();
        const std::string body =
            vr::format("GUID={}&top={:.2F}&bottom={:.2F}&left={:.2F}&right={:.2F}&querytype=parkedtraffic&toffset={}",
                       formValue(guid), b.top, b.bottom, b.left, b.right, toffset.load());
        // Uses its own parkedHandle but the shared readerAnswer buffer; receive runs this and the
        // live requests one after another on the same thread.
        prepareReaderPost(parkedHandle, "ptcurl_", "/v4/traffic", body, readerAnswer, stop);
        const CURLcode rc = performTransfer(parkedHandle.get(), &stop, true);
        if (rc != CURLE_OK) {
            // A transfer ended by the stop flag is not logged.
            if (!stoppedTransfer(stop))
                logServiceFault(vr::format("parkedtraffic: transfer {}", static_cast<int>(rc)), [&] {
                    return vr::format("{} curl parkedtraffic code: {}", h.formatNow(), curl_easy_strerror(rc));
                });
        } else if (readerAnswer.empty()) {
            logServiceFault("parkedtraffic: empty", [] { return std::string("parkedtraffic: empty content"); });
        } else {
            // Parses without exceptions; a discarded value marks invalid JSON.
            const nlohmann::json answer = nlohmann::json::parse(readerAnswer, nullptr, false);
            if (answer.is_discarded()) {
                logServiceFault("parkedtraffic: invalid JSON", [&] {
                    return vr::format("parkedtraffic: invalid JSON: {}", vr::outside(readerAnswer));
                });
            } else {
                const int s = readerStatus(answer);
                // A 406 carries a message and counts as an answer without records (status 0).
                // Other non-200 statuses pass through to readParkedTraffic, and only 100 is
                // logged, as an answer without a status.
                if (s == 406) {
                    logServiceFault(faultKind("parkedtraffic: status 406", jsonValueString(answer, "message", "")),
                                    [&] {
                                        return vr::format("parkedtraffic msg: {}",
                                                          vr::outside(jsonValueString(answer, "message", "")));
                                    });
                    result.status = 0;
                } else if (s != 200) {
                    if (s == 100)
                        logServiceFault("parkedtraffic: no status", [&] {
                            return vr::format("Parked traffic: {}",
                                              describeAnswerWithoutStatus(answer, readerAnswer.size()));
                        });
                    result.status = s;
                } else {
                    // Each successful answer updates the pause (rrl) that receive waits after this
                    // request.
                    rrl = serviceInterval(answer, "rrl");
                    const auto it = answer.find("data");
                    // Missing, null or empty data is an empty answer, not a fault. A scalar data
                    // value throws and ends in the catch below with status 1.
                    if (it != answer.end() && !it->is_null() && !(it->is_structured() && it->empty())) {
                        if (!it->is_structured())
                            throw std::runtime_error(vr::format("parked data is not a container: {}", it->type_name()));
                        std::size_t index = 0;
                        for (const auto& item : it->items()) {
                            // Object members keep their keys, which lf_decode reads as the hex
                            // aircraft id; array elements get their index as the key.
                            const std::string key = it->is_object() ? item.key() : std::to_string(index);
                            ++index;
                            const auto& value = item.value();
                            if (value.is_null() || (value.is_structured() && value.empty())) continue;
                            processParkedTrafficLine(key, value, result.records);
                        }
                    }
                    result.status = 0;
                }
            }
        }
    } catch (const std::exception& e) {
        logServiceFault(faultKind("parkedtraffic: exception", e.what()),
                        [&] { return vr::format("{}: {}", "parkedtraffic", vr::outside(e.what())); });
        // An exception discards the records decoded so far and reports status 1.
        result.status = 1;
        result.records.clear();
    }
    publishParked(std::move(result));
}

// Each overload fills in one argument: first the global reader, then a fresh request.
bool readParkedTraffic() { return readParkedTraffic(trafficReader()); }

bool readParkedTraffic(TrafficReader& reader) { return readParkedTraffic(reader, requestParkedTraffic(reader)); }

ParkedRequest requestParkedTraffic(TrafficReader& reader)
{
    const LatLon park = serviceHandover().parkAirport().position;
    QueryBox box;
    box.top = park.lat + kParkedHalfBoxDeg;
    box.bottom = park.lat - kParkedHalfBoxDeg;
    box.left = destinationPoint(park, -geo::twoPi / 4, kParkedHalfBoxFeet).lon;
    box.right = destinationPoint(park, geo::twoPi / 4, kParkedHalfBoxFeet).lon;
    reader.setParkedQueryBox(box);

    ParkedRequest request;
    // fetch_add returns the old value, so ids start at 1 and each request gets a new one; a result
    // published under an older id is never taken.
    request.id = reader.parkedRequestId.fetch_add(1) + 1;
    // The pending flag makes the reader thread fetch parked traffic before its next live request;
    // the status reads -1 until a result is published.
    reader.parkedStatus = -1;
    reader.parkedPending = true;
    request.start = platform::steadyNow();
    return request;
}

bool readParkedTraffic(TrafficReader& reader, const ParkedRequest& request)
{
    auto& h = serviceHandover();
    const std::uint64_t id = request.id;
    const auto start = request.start;
    std::optional<TrafficReader::ParkedResult> result;
    // Polls every 100 ms for a result with this request's id.
    while (!(result = reader.takeParked(id))) {
        // A close ends the wait at once: the request is withdrawn as after a time-out.
        const bool stopped = !sleepUnlessStopped(std::chrono::milliseconds(100));
        if (stopped) {
            bool pending = true;
            // compare_exchange clears the flag only if the reader has not taken the request yet;
            // if it has, the result is still published, but nobody takes it.
            reader.parkedPending.compare_exchange_strong(pending, false);
            return false;
        }
        if (platform::steadyNow() - start > std::chrono::seconds(10)) {
            // Withdraw the request, so the reader does not serve it for nobody.
            bool pending = true;
            reader.parkedPending.compare_exchange_strong(pending, false);
            h.logLine("ParkedTraffic receiving timed out after 10 seconds");
            return false;
        }
    }
    // Every request that was sent empties the parked records first; only an
    // answer taken in (status 0) fills them again.
    if (result->asked) reader.parkedRecords.clear();
    // Status 0 replaces the parked records. Status 1 (no session, failed transfer or exception),
    // 401 and other statuses return false, and 400 and 403 throw to the caller.
    switch (result->status) {
    case 0:
        // Ageing, filtering and dedup run here on the waiting thread, so the published result
        // holds raw slots.
        lf_processParked(result->records);
        reader.parkedRecords = std::move(result->records);
        return true;
    case 1: return false;
    case 400: throw std::runtime_error("RT API parameter fault");
    case 403: throw std::runtime_error("RT API: no parked traffic data for this session (403)");
    case 401:
        h.logLineMarked(vr::format("RT Parkedtraffic: re-authentication to RT API is needed {}", kSoftwareId));
        return false;
    default: h.logLineMarked(vr::format("RT Parkedtraffic error status: {}", result->status)); return false;
    }
}
