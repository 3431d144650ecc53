#include "traffic_service/traffic_record.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "core/run_state.h"
#include "core/utils.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_reader.h"

namespace {

using Kind = TrafficValue::Kind;

double lf_number(const TrafficEntry& entry, std::size_t i)
{
    const TrafficValue& v = entry.values[i];
    return v.kind == Kind::number ? v.number : 0.0;
}

// A text position; empty for anything that is not a text.
std::string_view lf_text(const TrafficEntry& entry, std::size_t i)
{
    const TrafficValue& v = entry.values[i];
    return v.kind == Kind::text ? v.text : std::string_view();
}

// What a name of the service (callsign, type, airport) may be long at most: a
// longer one is no name; it is cut there, and that is said (once, then counted).
constexpr std::size_t lf_fieldBytes = 64;

// A text position kept in the record: line ends escaped (the log shows it in many
// lines), and at most lf_fieldBytes long.
std::string lf_fieldText(const TrafficEntry& entry, std::size_t i)
{
    const std::string_view text = lf_text(entry, i);
    if (text.size() <= lf_fieldBytes) return vr::escapeLineEnds(text);
    logServiceFault("traffic: records with overlong texts", [&] {
        return vr::format("Traffic record {}: a text of {} bytes at position {} cut to {}: {}",
                          vr::outside(lf_text(entry, 0), 16), text.size(), i, lf_fieldBytes, vr::outside(text, 64));
    });
    std::size_t n = lf_fieldBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return vr::escapeLineEnds(text.substr(0, n));
}

bool lf_isNumber(const TrafficEntry& entry, std::size_t i) { return entry.values[i].kind == Kind::number; }

// The last reported blocked callsign lives for the whole run, across resets.
std::mutex& lf_blockedMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::string& lf_lastBlockedCallsign()
{
    static auto* s = new std::string;
    return *s;
}

bool lf_decodeRegistration(TrafficRecord& record, const TrafficEntry& entry)
{
    record.registration.clear();
    const std::string_view reg = lf_text(entry, 9);
    if (reg.size() > 12) return false;
    if (reg != "null") record.registration = vr::escapeLineEnds(reg);
    return true;
}

bool lf_acceptCategory(const TrafficRecord& record, const TrafficEntry& entry)
{
    return gf_isAircraftCategory(record.type, lf_text(entry, 28));
}

bool lf_decodeHexId(TrafficRecord& record, const TrafficEntry& entry)
{
    const std::string_view hex = lf_text(entry, 0);
    if (hex.empty()) return false;
    record.aircraftId = leadingHexValue(hex);
    return record.aircraftId > 10000;
}

// A raw 0 with less climb or descent than this is the feed's "no altitude" of
// an aircraft on the ground; with more it is a pressure altitude passing 0
// (aloft, above sea level, whenever the QNH is above 1013 hPa).
constexpr double lf_passingZeroFpm = 200.0;

// The feed's altitude is a pressure altitude: the QNH comes first and the
// ground is decided on the height it gives. At 1030 hPa an aircraft 500 ft
// above a runway at sea level reports -10 ft.
// At this ground speed or below an aircraft is on the ground at any altitude.
constexpr double lf_taxiKt = 35.0;

// The pressure altitude an entry reports; none for an aircraft on the ground
// by the feed's word.
std::optional<double> lf_pressureAltitude(const TrafficEntry& entry)
{
    std::optional<double> raw;
    if (lf_isNumber(entry, 4))
        raw = lf_number(entry, 4);
    else if (lf_isNumber(entry, 18))
        raw = lf_number(entry, 18);
    if (!raw || !std::isfinite(*raw)) return std::nullopt;
    if (*raw == 0) {
        // Both altitudes 0 is the feed's "none" whatever rate comes with it (a
        // touchdown's record may still carry the descent): an aircraft passing
        // a pressure altitude of 0 is not at 0 over the ellipsoid as well.
        const bool geometricNone = lf_isNumber(entry, 18) && lf_number(entry, 18) == 0;
        if (geometricNone || !(std::fabs(lf_number(entry, 15)) >= lf_passingZeroFpm)) return std::nullopt;
    }
    return raw;
}

// Round the park airport, within this distance, the feed's aircraft on the
// ground are kept, and its elevation is the ground.
constexpr double lf_parkRadiusNm = 5.0;

// The elevation the height of a record is taken over: the reference elevation
// (the park airport's) only round the park airport. Elsewhere the ground is not
// known here: an aircraft on final to a field 1,400 ft below the park airport
// is in the air down to its own runway, not on the ground from 1,400 ft up.
std::optional<double> lf_groundReference(const TrafficReader& reader, const TrafficRecord& record)
{
    const std::optional<double> ref = reader.referenceElevation();
    if (!ref) return std::nullopt;
    const ServiceParkAirport park = serviceHandover().parkAirport();
    if (!park.code.empty() && distanceNm(park.position, {record.lat, record.lon}) > lf_parkRadiusNm)
        return std::nullopt;
    return ref;
}

void lf_decodeAltitude(TrafficReader& reader, TrafficRecord& record, const TrafficEntry& entry)
{
    const std::optional<double> raw = lf_pressureAltitude(entry);
    if (!raw) {
        record.altitude = 0;
        return;
    }
    double a = std::max(0.0, (reader.qnh.load() - 1013) * 30.0 + *raw);
    if (a > 0 && a < 14000) {
        const std::optional<double> ref = lf_groundReference(reader, record);
        const double h = a - (ref ? *ref : -1000.0);
        const double gs = record.groundSpeed;
        if (h <= 0 || (h <= 45 && gs <= 120) || (h <= 90 && gs <= 80) || (h <= 120 && gs <= 43)) a = 0;
    }
    if (a > 0 && record.groundSpeed <= lf_taxiKt) a = 0;
    record.altitude = a;
}

bool lf_checkBlockedCallsign(TrafficReader& reader, TrafficRecord& record, const TrafficEntry& entry)
{
    record.callsign.clear();
    record.callsign = lf_fieldText(entry, 13);
    if (record.callsign == "null" || containsChar(record.callsign, '@')) record.callsign.clear();
    if (record.callsign == "ERARMTR0" || record.callsign == "AIRPORT1") return false;
    const std::string blocked = serviceHandover().blockCallsign();
    if (blocked.empty() || blocked != record.callsign) return true;

    auto& h = serviceHandover();
    std::unique_lock lock(lf_blockedMutex());
    std::string& last = lf_lastBlockedCallsign();
    if (reader.blockedState.load()) {
        reader.blockedState = false;
        last = blocked;
        lock.unlock();
        h.pushBlockedReply(record.aircraftId);
        h.showMessage("Reader: Live aircraft " + record.callsign + " blocked", true);
    } else if (last != blocked) {
        const std::string previous = last;
        last.clear();
        reader.blockedState = true;
        lock.unlock();
        h.showMessage("Reader: Live aircraft " + previous + " no longer blocked", true);
    }
    return false;
}

// How long after its last record in the air a ground record of an aircraft
// away from the park airport is still taken for its landing: the roll-out and
// the taxi that follow it.
constexpr double lf_landedWithinSeconds = 600.0;

// A time stamp the landing test can go by (a missing or wrong [10] reads 0).
bool lf_usableTime(double t) { return std::isfinite(t) && t > 0; }

void lf_noteAirborne(TrafficReader& reader, const TrafficRecord& r)
{
    if (!lf_usableTime(r.time)) return;
    auto& seen = reader.airborneSeen;
    if (seen.size() >= reader.airbornePruneAt) {
        std::erase_if(seen, [&r](const auto& e) { return !(r.time - e.second <= lf_landedWithinSeconds); });
        // Many aircraft seen lately stay: the next look comes only when the map
        // has doubled, not on every record (each look walks the whole map).
        reader.airbornePruneAt = std::max(TrafficReader::airborneKept, 2 * seen.size());
    }
    auto [it, added] = seen.try_emplace(r.aircraftId, r.time);
    if (!added) it->second = std::max(it->second, r.time);
}

// A ground record away from the park airport is a landing only when it comes
// after the aircraft's last record in the air, and not long after it: an older
// one (a record of the ground before its take-off, served late) or one with no
// usable time says nothing of a landing.
bool lf_airborneLately(const TrafficReader& reader, const TrafficRecord& r)
{
    if (!lf_usableTime(r.time)) return false;
    const auto it = reader.airborneSeen.find(r.aircraftId);
    if (it == reader.airborneSeen.end()) return false;
    const double since = r.time - it->second;
    return since >= 0 && since <= lf_landedWithinSeconds;
}

double lf_defaultSpeed(double altitude)
{
    if (altitude <= 2000) return 180;
    if (altitude <= 5000) return 220;
    if (altitude <= 10000) return 250;
    if (altitude <= 20000) return 350;
    return 430;
}

// A record dropped for a value no aircraft has: counted, the first of its kind
// logged and the count said at most once a minute (logServiceFault). False.
bool lf_dropAbsurd(std::string_view kind, const std::function<std::string()>& text)
{
    logServiceFault(kind, text);
    return false;
}

// The physical ranges of the numbers of a record that end in the simulator: a
// value outside (or not finite) is no aircraft's, and drops the record. Each
// is wider than any aircraft flies (and the feed's own encodings reach).
struct lf_Range {
    std::size_t field;
    const char* name;
    double low, high;
    const char* kind;  // the fault's kind: counted, said at most once a minute
};
constexpr lf_Range lf_ranges[] = {
    {3, "track", 0.0, 360.0, "traffic: records with a track out of range"},
    {4, "altitude", -5000.0, 130000.0, "traffic: records with an altitude out of range"},
    {5, "ground speed", 0.0, 2500.0, "traffic: records with a ground speed out of range"},
    {15, "vertical rate", -40000.0, 40000.0, "traffic: records with a vertical rate out of range"},
    {18, "geometric altitude", -5000.0, 130000.0, "traffic: records with an altitude out of range"},
    {20, "true airspeed", -1.0, 2500.0, "traffic: records with an airspeed out of range"},
    {23, "roll", -180.0, 180.0, "traffic: records with a roll out of range"},
};

// The ranged number out of its range, if any (a field that is no number is the
// feed's none: not checked here).
const lf_Range* lf_outOfRange(const TrafficEntry& entry)
{
    for (const lf_Range& range : lf_ranges) {
        if (!lf_isNumber(entry, range.field)) continue;
        const double v = lf_number(entry, range.field);
        if (!(v >= range.low && v <= range.high)) return &range;
    }
    return nullptr;
}

// The steps of one record; false drops it (said only for absurd values).
bool lf_decode(TrafficReader& reader, TrafficRecord& r, const TrafficEntry& entry)
{
    if (!entry.typeName.empty() || entry.size < trafficEntryPositions)
        throw std::runtime_error(
            vr::format("entry is not an array of 48 values: {}", entry.typeName.empty() ? "array" : entry.typeName));
    auto& h = serviceHandover();

    r.time = lf_number(entry, 10);
    reader.lastRecordTime = r.time;
    trafficLastRecordTime = r.time;  // the program's time while a time shift is active
    if (!lf_decodeRegistration(r, entry)) return false;
    r.type = lf_fieldText(entry, 8);
    if (r.type == "0" || r.type == "ZZZZ") r.type.clear();
    if (!lf_acceptCategory(r, entry)) return false;

    r.lat = lf_number(entry, 1);
    r.lon = lf_number(entry, 2);
    if (!(r.lat >= -90 && r.lat <= 90 && r.lon >= -180 && r.lon <= 180) ||
        (std::fabs(r.lat) <= 0.0001 && std::fabs(r.lon) <= 0.0001))
        return lf_dropAbsurd("traffic: records with no usable position", [&] {
            return vr::format("Traffic record {} dropped: lalo: {:.5F}, {:.5F}", vr::outside(lf_text(entry, 0), 16),
                              r.lat, r.lon);
        });
    if (distanceNm(reader.userPosition(), {r.lat, r.lon}) > h.rangeNm()) return false;

    r.trueHeading.reset();
    r.trueHeadingGiven = false;
    // The service prefixes the source with its feed ("X_adsb_icao", "T_adsb_icao").
    if (lf_text(entry, 17).ends_with("adsb_icao")) {
        const double th = lf_number(entry, 25);
        if (th == 0) {
            r.trueHeading = geo::twoPi;
        } else if (th > 0 && th <= 360) {
            r.trueHeading = th * geo::degToRad;
        } else if (th > 360) {
            return lf_dropAbsurd("traffic: records with a true heading over 360", [&] {
                return vr::format("Traffic record {} dropped: true heading: {:.2F}", vr::outside(lf_text(entry, 0), 16),
                                  th);
            });
        }
        r.trueHeadingGiven = r.trueHeading.has_value();
    }

    if (const lf_Range* out = lf_outOfRange(entry))
        return lf_dropAbsurd(out->kind, [&] {
            return vr::format("Traffic record {} dropped: {}: {} (not within {} to {})",
                              vr::outside(lf_text(entry, 0), 16), out->name, lf_number(entry, out->field), out->low,
                              out->high);
        });

    if (!lf_decodeHexId(r, entry)) return false;
    r.groundSpeed = lf_number(entry, 5);
    lf_decodeAltitude(reader, r, entry);
    r.airborne = r.altitude > 0;
    if (!lf_checkBlockedCallsign(reader, r, entry)) return false;
    if (r.callsign.empty() && r.registration.empty()) return false;

    if (reader.collectMaps.load()) reader.collect(r.callsign, r.aircraftId);

    if (r.airborne) {
        lf_noteAirborne(reader, r);
    } else {
        const ServiceParkAirport park = h.parkAirport();
        if (park.code.empty() || distanceNm(park.position, {r.lat, r.lon}) > lf_parkRadiusNm) {
            // Away from the park airport only a landing is followed on the ground:
            // an aircraft seen in the air lately rolls out and taxis as served.
            if (!lf_airborneLately(reader, r)) return false;
            r.awayFromPark = true;
        }
    }

    r.track = lf_number(entry, 3);
    if (r.track == 0 && r.trueHeadingGiven) r.track = *r.trueHeading * geo::radToDeg;
    r.verticalRate = lf_number(entry, 15);
    r.origin = lf_fieldText(entry, 11);
    if (r.origin == "null") r.origin.clear();
    r.destination = lf_fieldText(entry, 12);
    if (r.destination == "null") r.destination.clear();

    if (r.airborne && lf_isNumber(entry, 23)) {
        const double v = lf_number(entry, 23);
        if (v != 0 && v != -1) r.bankAngle = -v * geo::degToRad;
    }
    if (lf_isNumber(entry, 20) && lf_number(entry, 20) != -1)
        r.speed = lf_number(entry, 20);
    else
        r.speed = lf_defaultSpeed(r.altitude);
    r.stationary = false;
    return true;
}

}  // namespace

bool trafficEntryNeedsQnh(const TrafficEntry& entry)
{
    if (!entry.typeName.empty() || entry.size < trafficEntryPositions) return false;
    return lf_pressureAltitude(entry) && lf_number(entry, 5) > lf_taxiKt;
}

std::uint32_t trafficEntryAircraftId(const TrafficEntry& entry)
{
    if (!entry.typeName.empty() || entry.size < trafficEntryPositions) return 0;
    return leadingHexValue(lf_text(entry, 0));
}

std::string jsonStringOr(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

std::string formatTrueHeading(double value) { return vr::format("true heading: {:.2F}", value); }

std::string formatLatLon(const LatLon& position)
{
    return vr::format("{:.6f},{:.6f}", position.lat, position.lon);
}

bool containsText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool containsChar(const std::string& text, char c) { return text.find(c) != std::string::npos; }

std::uint32_t leadingHexValue(std::string_view text)
{
    std::uint64_t v = 0;
    bool any = false;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        any = true;
        v = v * 16 + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFull) return 0;
    }
    return any ? static_cast<std::uint32_t>(v) : 0;
}

void resetBlockedCallsignReport()
{
    std::lock_guard lock(lf_blockedMutex());
    lf_lastBlockedCallsign().clear();
}

TrafficEntry trafficEntryOf(const nlohmann::json& entry)
{
    TrafficEntry e;
    if (!entry.is_array()) {
        e.typeName = entry.type_name();
        return e;
    }
    e.size = entry.size();
    const std::size_t n = std::min(e.size, trafficEntryPositions);
    for (std::size_t i = 0; i < n; ++i) {
        const nlohmann::json& v = entry[i];
        if (v.is_number()) {
            e.values[i].kind = Kind::number;
            e.values[i].number = v.get<double>();
        } else if (v.is_string()) {
            e.values[i].kind = Kind::text;
            e.values[i].text = v.get_ref<const std::string&>();
        }
    }
    return e;
}

void processTrafficRecord(TrafficReader& reader, const nlohmann::json& entry)
{
    processTrafficRecord(reader, trafficEntryOf(entry));
}

void processTrafficRecord(TrafficReader& reader, const TrafficEntry& entry)
{
    try {
        TrafficRecord r;
        if (lf_decode(reader, r, entry)) reader.records.push_back(std::move(r));
    } catch (const std::exception& e) {
        logServiceFault(faultKind("traffic: records not decoded", e.what()),
                        [&] { return vr::format("{}: {}", "processLine", vr::outside(e.what())); });
    }
}

void processTrafficRecord() { processTrafficRecord(trafficReader(), trafficReader().document); }
