/*
 * Turns one member of the service's parked-traffic answer into a ParkedTrafficRecord, or drops it.
 * processParkedTrafficLine calls lf_decode, which reads the positional array: latitude, longitude,
 * stand, type, registration, time and flight. It cleans each value and fills airline, type and
 * registration from the handover's aircraft database. It rejects entries with no usable position,
 * an unknown or excluded type, or a stand that must be kept free. The record is appended only when
 * lf_decode returns true; a std::exception raised while decoding is logged and that member is
 * skipped.
 */
#include "traffic_service/parked_record.h"

#include <cmath>
#include <stdexcept>

#include <gsl/narrow>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "traffic_service/curl_client.h"
#include "core/time.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_record.h"

namespace {

using nlohmann::json;

// Accepts the time as an integer or a float; a float is rounded to nearest first, so 12.5 becomes
// 13 because std::round rounds halves away from zero.
std::int64_t lf_parkedTime(const json& v)
{
    if (v.is_number_float()) {
        const double r = std::round(v.get<double>());
        // Out of the 64-bit range (the cast itself would be undefined).
        if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) throw gsl::narrowing_error();
        return static_cast<std::int64_t>(r);
    }
    return v.get<std::int64_t>();  // a value that is not a number raises a type error
}

// Registrations longer than 12 characters, or the text null, become empty; lf_decode later uses an
// empty registration to choose the flight for the database lookup.
void lf_decodeParkedRegistration(ParkedTrafficRecord& record, const json& entry)
{
    std::string reg = jsonStringOr(entry[4]);
    record.registration = (reg.size() > 12 || reg == "null") ? std::string() : vr::escapeLineEnds(reg);
}

// A flight that is the text null, contains '@' or a run of five zeros, or is longer than 8
// characters counts as none. The length check comes before the strip, so ".ABCDEFGH" (9
// characters) is dropped, while ".ABC123" becomes "ABC123".
std::string lf_cleanFlight(std::string flight)
{
    if (flight == "null" || containsChar(flight, '@') || containsText(flight, "00000") || flight.size() > 8) return {};
    if (!flight.empty() && flight.front() == '.') flight.erase(0, 1);
    return vr::escapeLineEnds(flight);
}

// Returns false for members to skip quietly. It throws for a member whose key passes the id check
// but is not an array of at least 7 values; the id check comes first, so non-aircraft members of
// any shape never throw.
bool lf_decode(const std::string& key, const json& entry, ParkedTrafficRecord& r)
{
    // Members that are no aircraft ("ICAO", "QNH", "buffer_0", ids up to 10000) go
    // without a log line, whatever their shape.
    r.aircraftId = leadingHexValue(key);
    if (r.aircraftId <= 10000) return false;
    if (!entry.is_array() || entry.size() < 7)
        throw std::runtime_error(vr::format("entry is not an array of 7 values: {}", entry.type_name()));
    // Holds the absolute half-hour slot of the record's time; lf_processParked later turns it into
    // an age.
    r.slot = halfHourSlotAt(lf_parkedTime(entry[5]));
    lf_decodeParkedRegistration(r, entry);

    r.type = jsonStringOr(entry[3]);
    // '0' and 'ZZZZ' mean no type; the record is then rejected at the type check below unless the
    // database supplies a type.
    if (r.type == "0" || r.type == "ZZZZ") r.type.clear();
    // Maps these family names onto the designators used for lookups; the first match wins, and a
    // type such as A388 passes unchanged.
    static const char* const aliases[][2] = {{"A380", "A388"}, {"B767", "B763"}, {"B747", "B744"}, {"B757", "B752"}};
    for (const auto& a : aliases)
        if (r.type == a[0]) {
            r.type = a[1];
            break;
        }

    // Only floating-point numbers count as a position here.
    r.lat = entry[0].is_number_float() ? entry[0].get<double>() : 0.0;
    r.lon = entry[1].is_number_float() ? entry[1].get<double>() : 0.0;
    // Coordinates out of range, NaN (every comparison fails) and positions within 0.0001 degrees
    // of 0,0 reject the record; the last case includes the 0.0 given for non-float values.
    if (!(r.lat >= -90 && r.lat <= 90 && r.lon >= -180 && r.lon <= 180) ||
        (std::fabs(r.lat) <= 0.0001 && std::fabs(r.lon) <= 0.0001))
        return false;  // "lalo:": no usable position

    r.callsign = lf_cleanFlight(jsonStringOr(entry[6]));

    auto& h = serviceHandover();
    // Without a registration, the flight is looked up instead, and on a hit it also becomes the
    // registration. In both branches a non-empty operator from the database overrides the airline.
    if (r.registration.empty() && !r.callsign.empty()) {
        if (auto db = h.findDbaseRecord(r.callsign)) {
            r.airline = db->airline;
            r.type = db->type;
            r.registration = r.callsign;
            if (!db->op.empty()) r.airline = db->op;
        }
    } else if (!r.registration.empty()) {
        if (auto db = h.findDbaseRecord(r.registration)) {
            r.airline = db->airline;
            r.type = db->type;
            if (!db->op.empty()) r.airline = db->op;
            // A record with a registration but no flight takes the registration as its callsign,
            // and the dedup in lf_processParked then compares it.
            if (r.callsign.empty()) r.callsign = r.registration;
        }
    }

    // A type taken from the database goes through the same known-type and category checks as one
    // read from the entry.
    if (r.type.empty() || !h.isKnownType(r.type) || !h.isTypeCategoryIncluded(r.type)) return false;
    if (!entry[2].is_string()) return false;
    r.stand = entry[2].get<std::string>();
    // An empty reserved or user stand means there is none to keep free.
    const std::string reserved = h.reservedStandName();
    if (!reserved.empty() && r.stand == reserved) return false;
    const std::string userStand = h.userStandAirport();
    if (!userStand.empty() && r.stand == userStand) return false;
    return true;
}

}  // namespace

std::string formatParkedLineMessage(const std::string& text)
{
    return vr::format("{}: {}", "processParkedTrafficLine", text);
}

void processParkedTrafficLine(const std::string& key, const nlohmann::json& entry,
                              std::vector<ParkedTrafficRecord>& out)
{
    // A fresh record for each member, so nothing half-decoded is appended when lf_decode throws.
    try {
        ParkedTrafficRecord r;
        if (lf_decode(key, entry, r)) out.push_back(std::move(r));
    } catch (const std::exception& e) {
        // The detail text is passed as a lambda, so it is formatted only if logServiceFault calls
        // it.
        logServiceFault(faultKind("parkedtraffic: records not decoded", e.what()),
                        [&] { return formatParkedLineMessage(vr::format("{}", vr::outside(e.what()))); });
    }
}
