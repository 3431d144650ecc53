/*
 * Reads an airports XML document into one process-wide list sorted by airport code, and answers
 * lookups against it. readAirports loads the file at most once until resetAirportList clears it.
 * readAirportsDocument passes each airport element to parseAirport, then sorts the list and marks
 * it read. findAirport's binary search depends on that sort order. closestAirportOrStand scans the
 * list by distance and, when two airports compete, reads their stand files through
 * gf_readDestApfForClosestStand to choose between them.
 */
#include "airports/airport_list.h"

#include <algorithm>

#include "airports/airport_load.h"
#include "airports/c_numbers.h"
#include "core/errors.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/fs_path.h"

// Allocated with new and never destroyed, so the list and the flag stay usable during static
// destruction.
std::vector<Airport>& airportList = *new std::vector<Airport>;
std::atomic<bool>& airportsRead = *new std::atomic<bool>(false);

namespace {

// Capacity reserved before a read so that appending many airports does not reallocate again and
// again; shrink_to_fit after the read returns what went unused.
constexpr std::size_t kReservedAirports = 44000;

// Takes the leading number of the attribute text; on failure the message tells an out-of-range
// value apart from text that holds no number.
bool lf_parseNumber(const pugi::xml_attribute& attribute, double& value, std::string& error)
{
    const ParsedNumber n = parseLeadingDouble(attribute.as_string());
    if (n.status == NumberStatus::ok) {
        value = n.value;
        return true;
    }
    error = n.status == NumberStatus::outOfRange ? "stod argument out of range" : "invalid stod argument";
    return false;
}

}  // namespace

void parseAirport(const pugi::xml_node& airport, const std::string& code)
{
    const pugi::xml_attribute lat = airport.attribute("lat");
    const pugi::xml_attribute lon = airport.attribute("lon");
    const pugi::xml_attribute alt = airport.attribute("alt");
    // An airport missing any of the three coordinates is logged and skipped, never added with
    // partial data.
    if (!lat || !lon || !alt) {
        logLineMarked("Missing lat/lon/alt for airport '{}'", code);
        return;
    }
    Airport a{.code = code, .iata = airport.attribute("iata").as_string()};
    std::string error;
    // Parsed in the order alt, lat, lon; the first failure ends the chain, so error holds that
    // attribute's message.
    if (!lf_parseNumber(alt, a.alt, error) || !lf_parseNumber(lat, a.lat, error) || !lf_parseNumber(lon, a.lon, error)) {
        logLineMarked("Error parsing coordinates for airport '{}': {}", code, error);
        return;
    }
    airportList.push_back(std::move(a));
}

bool readAirportsDocument(const pugi::xml_document& doc, const std::string& pathText)
{
    const pugi::xml_node root = doc.child("airports");
    if (!root) throw qxv::UserErrorException(88, "Missing <airports> root in: " + pathText);
    for (pugi::xml_node a = root.child("airport"); a; a = a.next_sibling("airport"))
        parseAirport(a, a.attribute("code").as_string());
    // stable_sort keeps airports with the same code in document order, so findAirport's
    // lower_bound returns the first of them.
    std::stable_sort(airportList.begin(), airportList.end(),
                     [](const Airport& x, const Airport& y) { return x.code < y.code; });
    logLine("{} airports read from '{}'", airportList.size(), pathText);
    airportList.shrink_to_fit();
    // Set even when no airport was read, so later calls return false without reading again until
    // resetAirportList runs.
    airportsRead = true;
    return !airportList.empty();
}

bool readAirports(const std::filesystem::path& fileName)
{
    // Once the list is read, the file is not read again.
    if (airportsRead) return !airportList.empty();
    // Whatever an earlier failed read appended goes: a retry must not hold airports twice.
    airportList.clear();
    const std::filesystem::path path = platform::toFsPath((inputFolder / fileName).generic_string());
    const std::string pathText = platform::pathText(path);
    try {
        // After resetAirportList the capacity is zero, so the reservation is made again.
        if (airportList.capacity() < kReservedAirports) airportList.reserve(kReservedAirports);
        pugi::xml_document doc;
        const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
        if (!loaded) throw qxv::UserErrorException(88, pathText + " not loaded: " + loaded.description());
        return readAirportsDocument(doc, pathText);
    } catch (const qxv::UserErrorException&) {
        airportList.clear();
        throw;
    } catch (const std::exception& e) {
        airportList.clear();
        throw qxv::UserErrorException(88, e.what());
    }
}

std::string airportLabel(const Airport& airport)
{
    std::string label = airport.code.empty() ? "?" : airport.code;
    if (!airport.iata.empty()) label += " (" + airport.iata + ")";
    return label;
}

// Binary search over the code-sorted list; returns null for an unknown code or an empty list.
const Airport* findAirport(std::string_view code)
{
    const auto it = std::lower_bound(airportList.begin(), airportList.end(), code,
                                     [](const Airport& a, std::string_view c) { return a.code < c; });
    return it != airportList.end() && it->code == code ? &*it : nullptr;
}

const Airport* closestAirportOrStand(const LatLon& position)
{
    // Only airports within 5 nm count; best starts above that, so the first airport in range is
    // always taken.
    double best = 100.0;
    const Airport* closest = nullptr;
    const Airport* neighbour = nullptr;
    for (const Airport& a : airportList) {
        const double d = distanceNm(position, {a.lat, a.lon});
        if (d <= 5.0 && d < best) {
            if (closest) neighbour = closest;
            closest = &a;
            best = d;
        }
    }
    // With one candidate no stand file is read.
    if (!closest || !neighbour) return closest;
    logLine("Airport {} is closest, neighbour is {}", closest->code, neighbour->code);
    std::string closestStand;
    std::string neighbourStand;
    const double closestDistance = gf_readDestApfForClosestStand(closest->code, position, closestStand);
    const double neighbourDistance = gf_readDestApfForClosestStand(neighbour->code, position, neighbourStand);
    // Both distances are in nm, and 100 means a stand file could not be read. On a tie the closest
    // airport is kept. The log converts nm to meters at 1852 m per nm.
    if (neighbourDistance < closestDistance) {
        logLine("Airport {} is closest, but stand {} at neighbouring airport {} is closer at {:.0F} meters ...",
                           closest->code, neighbourStand, neighbour->code, neighbourDistance * 1852.0);
        return neighbour;
    }
    return closest;
}

void resetAirportList()
{
    airportList.clear();
    airportList.shrink_to_fit();
    airportsRead = false;
}
