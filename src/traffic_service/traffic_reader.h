#pragma once
// The traffic reader: the one global TrafficReader and its detached thread,
// which fetches the buffered traffic once and then the live traffic around the
// user aircraft, serving parked-traffic requests in between, and hands each
// decoded batch to the traffic engine.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_services.h"
#include "platform/clock.h"
#include "traffic_service/curl_client.h"
#include "traffic_service/parked_record.h"
#include "traffic_service/service_types.h"
#include "traffic_service/traffic_record.h"

class TrafficAnswer;
class WeatherClient;

// A session is open at the service (shown by the status panel, read by the UI thread).
// The traffic and weather lamps are the status panel's (core/app_services.h).
extern std::atomic<bool> sessionOpen;

struct QueryBox {
    double top = 52.44;
    double bottom = 52.17;
    double left = 4.54;
    double right = 4.98;
};

// The names and ids of the live traffic collected while collect maps is set.
struct CollectedTraffic {
    std::unordered_map<std::string, std::uint32_t> byCallsign;
    std::unordered_map<std::uint32_t, std::string> byAircraftId;
};

class TrafficReader : public CurlClient {
public:
    TrafficReader();
    ~TrafficReader() override;

    // --- worker side ---
    void updateQueryBox();
    QueryBox queryBox() const;
    QueryBox parkedQueryBox() const;
    void setParkedQueryBox(const QueryBox& box);
    LatLon userPosition() const;
    void setUserPosition(const LatLon& p);
    // The reference elevation set here, else the park airport's while its stands are in use.
    std::optional<double> referenceElevation() const;
    void setReferenceElevation(std::optional<double> feet);
    // Takes the collected maps over and clears them and the collect flag.
    CollectedTraffic takeCollectedTraffic();
    // The state part of the reset before a new run.
    void resetForRun();

    // --- reader thread ---
    bool buffer(int& status);
    bool receive(int& status);
    void parkedtraffic();
    void collect(const std::string& callsign, std::uint32_t aircraftId);

    std::atomic<bool> trafficLampLit{false};
    std::atomic<double> lastRecordTime{0.0};
    std::atomic<int> qnh{1013};
    // Set once the weather reader has stored a QNH in `qnh` this run.
    std::atomic<bool> qnhKnown{false};
    std::atomic<std::int64_t> recordCount{0};
    std::atomic<int> parkedStatus{-1};
    std::atomic<bool> collectMaps{false};
    std::atomic<bool> parkedPending{false};
    std::atomic<bool> loopRunning{false};
    std::atomic<bool> blockedState{true};

    // Owned by the reader thread for its whole life (made on first use, freed when it ends).
    CurlHandle trafficHandle;
    CurlHandle parkedHandle;
    std::string readerAnswer;
    std::vector<TrafficRecord> records;
    // The aircraft decoded in the air, by id, with the time of their last such
    // record: a ground record away from the park airport is kept for them (a landing).
    // Emptied for every run.
    std::unordered_map<std::uint32_t, double> airborneSeen;
    // Up to this many entries the map is kept as it is; at this size the ones
    // too old for a landing go and the size that brings the next look doubles.
    static constexpr std::size_t airborneKept = 8192;
    std::size_t airbornePruneAt = airborneKept;

    // Worker side: the parked records as the last readParkedTraffic left them.
    std::vector<ParkedTrafficRecord> parkedRecords;

    // Hand-over of one parked answer from the reader thread to the worker, by value.
    struct ParkedResult {
        std::uint64_t requestId = 0;
        int status = -1;
        // The request reached the service side (a session was open): the parked
        // records are then replaced, by nothing when the answer was not taken in.
        bool asked = false;
        std::vector<ParkedTrafficRecord> records;
    };
    std::atomic<std::uint64_t> parkedRequestId{0};
    void publishParked(ParkedResult result);
    std::optional<ParkedResult> takeParked(std::uint64_t requestId);
    // The answer to the request is in (not taken yet).
    bool parkedAnswerIn(std::uint64_t requestId);

    // Reader thread: from now until the first QNH of `weather` (firstQnhWait at
    // most, and only while that reader runs) the aircraft whose altitude needs
    // the QNH are held back (heldForQnh); the others, on the ground, go at
    // once, or as soon as the park airport is known (within the same time,
    // whether the QNH came before or not). Null: nothing is held.
    void beginQnhWait(const WeatherClient* weather);
    // The entries held back for the QNH (reader thread; for tests).
    std::size_t heldForQnh() const { return held_.size(); }

private:
    // An entry held back for the QNH: its values, their texts back to back in
    // one string (the entry is made again when it is decoded: a short text
    // lives inside its string, which moves as the list grows), the batch's
    // delay and when the batch was handed over. The buffered start holds
    // thousands: a third of a full entry each, and one string, not one a text.
    struct HeldEntry {
        std::string_view typeName;  // the entry's (a JSON type's name, never its text)
        std::size_t size = 0;
        std::array<double, trafficEntryPositions> numbers{};
        std::array<TrafficValue::Kind, trafficEntryPositions> kinds{};
        std::array<std::uint32_t, trafficEntryPositions> textSizes{};
        std::string texts;
        bool needsQnh = false;  // its aircraft waits for the QNH (else only for the park airport)
        int delaySeconds = 0;
        platform::Clock::TimePoint handedAt{};
    };
    // The QNH is not known yet and may still come: aircraft whose altitude
    // depends on it wait.
    bool holdingForQnh() const;
    // The park airport is not known yet and the start's wait lasts: aircraft on
    // the ground wait (without it they would be dropped).
    bool holdingForPark() const;
    // Decodes the entries of one answer (all of `data`, or data[key]) into the
    // records, holding back those of the aircraft whose altitude needs the QNH.
    void decodeAnswer(const char* key, int delaySeconds);
    // Once the QNH is known (or no longer expected): the held entries decoded
    // with it and handed over, each batch's delay less the time it waited.
    void releaseHeld();
    // The service's pause before the next request; held entries go as soon as
    // the QNH comes in it.
    void waitReleasing(int ms);
    void prepareTrafficHandle(std::string body);
    void decodeEntry(const TrafficEntry& entry);
    void schedule(int delaySeconds);

    std::string requestBody_;  // reader thread: the body of the transfer under way
    // Reader thread: the weather reader whose first QNH the held entries wait
    // for, until this moment; null once the wait is over.
    const WeatherClient* qnhFrom_ = nullptr;
    platform::Clock::TimePoint qnhDeadline_{};
    std::vector<HeldEntry> held_;
    std::vector<std::uint32_t> heldIds_;  // scratch: the aircraft held in one answer
    std::unique_ptr<TrafficAnswer> answer_;  // reader thread: the answer last parsed
    mutable std::mutex boxMutex_;
    QueryBox box_;
    QueryBox parkedBox_;
    LatLon userPosition_;
    LatLon boxCentre_;
    double lastRange_ = -1.0;
    std::atomic<double> referenceElevation_;

    std::mutex mapsMutex_;
    CollectedTraffic collected_;

    std::mutex parkedMutex_;
    std::optional<ParkedResult> parked_;
};

// The global reader (never destroyed: the detached thread may outlive main).
TrafficReader& trafficReader();

// How long the traffic reader holds back the aircraft whose altitude needs the
// first QNH of a running weather reader (its requests are not held): their
// altitudes are converted with that QNH, or after this with 1013 hPa.
inline constexpr std::chrono::seconds firstQnhWait{5};

// Thread procedure "Traffic Reader" on the global readers.
void gf_trafficReader();
// The same on given readers (tests).
void runTrafficReader(TrafficReader& reader, WeatherClient& weather);
// Marks the reader as running and starts its detached thread; false (and no
// thread) while an earlier reader thread has not finished.
bool launchTrafficReader();
bool launchTrafficReader(TrafficReader& reader, WeatherClient& weather);

void updateStatusLamps();
void updateStatusLamps(TrafficReader& reader, WeatherClient& weather);
void logConnected(const std::string& name);

// Parked traffic around the park airport, on the worker thread (see parked_traffic.cpp).
// True when an answer was taken in and processed into the reader's parked records.
bool readParkedTraffic();
bool readParkedTraffic(TrafficReader& reader);

// The same in two halves: the request is raised at once, and the wait (up to
// 10 s from the request) and the processing follow when the caller is ready.
struct ParkedRequest {
    std::uint64_t id = 0;
    platform::Clock::TimePoint start{};
};
ParkedRequest requestParkedTraffic(TrafficReader& reader);
bool readParkedTraffic(TrafficReader& reader, const ParkedRequest& request);
