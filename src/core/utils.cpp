/*
 * String helpers for comma lists, text comparison, counts and percentages, banner lines, half-hour
 * sets, aircraft-type filtering and XML attributes. The splitters share lf_splitTokens, which
 * trims each piece, so their results differ only in the container and in sorting. gf_trimSplit
 * rebuilds a list through gf_tokenize and gf_joinWithComma. gf_hours2bitset and gf_bitsetToList
 * turn a comma list of slot numbers into a bitset and back.
 */
#include "core/utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <pugixml.hpp>

#include "core/fmt.h"
#include "core/log.h"

namespace {

constexpr std::string_view lf_whitespace = " \t\n\r";

char lf_upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char lf_lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Empty text gives no pieces; otherwise n delimiters give n+1 trimmed pieces, empty ones kept: "a,
// ,b" gives "a", "", "b".
template <typename Out>
void lf_splitTokens(const std::string& text, char delimiter, Out out)
{
    if (text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            out(gf_trim(std::string_view(text).substr(start)));
            return;
        }
        out(gf_trim(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
}

// Reads a whole-range int from the start of text by from_chars rules.
bool lf_readInt(std::string_view text, int& value)
{
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
}

}  // namespace

// Only space, tab, LF and CR are stripped; text made only of them gives an empty string.
std::string gf_trim(std::string_view text)
{
    const auto first = text.find_first_not_of(lf_whitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(lf_whitespace);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> gf_tokenize(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    // One more than the delimiter count is exactly the number of pieces lf_splitTokens emits.
    pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
    lf_splitTokens(text, delimiter, [&](std::string piece) { pieces.push_back(std::move(piece)); });
    return pieces;
}

std::vector<std::string> gf_appendCommaList(const std::string& text) { return gf_tokenize(text, ','); }

std::vector<std::string> splitTokens(const std::string& text)
{
    std::vector<std::string> pieces;
    lf_splitTokens(text, ',', [&](std::string piece) { pieces.push_back(std::move(piece)); });
    return pieces;
}

std::list<std::string> gf_splitString(const std::string& text)
{
    std::list<std::string> pieces;
    lf_splitTokens(text, ',', [&](std::string piece) { pieces.push_back(std::move(piece)); });
    // std::list::unique drops only adjacent equals, so sorting first removes every duplicate and
    // leaves the pieces in ascending order.
    pieces.sort();
    pieces.unique();
    return pieces;
}

void gf_trimSplit(std::string& text)
{
    // Text without whitespace is left as is; otherwise each piece is trimmed and rejoined: " a ,
    // b" becomes "a,b".
    if (text.find_first_of(lf_whitespace) == std::string::npos) return;
    text = gf_joinWithComma(gf_tokenize(text, ','));
}

std::string gf_joinWithComma(const std::vector<std::string>& items)
{
    std::string joined;
    if (items.empty()) return joined;
    // The separators plus the item lengths, so the reserve is the exact joined size.
    std::size_t length = items.size() - 1;
    for (const auto& item : items) length += item.size();
    joined.reserve(length);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += ',';
        joined += items[i];
    }
    return joined;
}

// Only text is uppercased, so an expected value holding lowercase letters never matches: ("ABC",
// "abc") is true, ("abc", "abc") is false.
bool gf_toUpper(std::string_view expected, std::string_view text)
{
    return expected.size() == text.size() &&
           std::equal(text.begin(), text.end(), expected.begin(), [](char t, char e) { return lf_upper(t) == e; });
}

// The search matches part at any position in text, ignoring case.
bool endsWithNoCase(std::string_view text, std::string_view part)
{
    if (part.empty()) return true;
    if (part.size() > text.size()) return false;
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lf_lower(a) == lf_lower(b); }) != text.end();
}

// True when b is a followed by one '*': ("EDDF", "EDDF*") is true.
bool gf_equalsWithStar(std::string_view a, std::string_view b)
{
    return b.size() == a.size() + 1 && b.substr(0, a.size()) == a && b.back() == '*';
}

bool PrefixedNumberParser::parsePrefixedNumber(const std::string& text)
{
    // False only when the prefix does not match; a bad number is logged, leaves value unchanged
    // and still returns true.
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    // The number is read at the fifth character, whatever the prefix's length:
    // the callers' prefixes are four-letter airport codes.
    int number = 0;
    // from_chars reads the leading digits only, so "EDDF12x" sets 12; a number outside the int
    // range fails and is logged.
    if (text.size() > 4 && lf_readInt(std::string_view(text).substr(4), number))
        value = number;
    else
        logLineMarked("{} {} {} {}", owner, prefix, text, "invalid number");
    return true;
}

// Negative counts and 1 take no suffix; the unsigned overload treats only 1 so.
std::string pluralSuffix(int n) { return n == 1 || n < 0 ? "" : "s"; }
std::string gf_pluralS(std::int64_t n) { return n == 1 || n < 0 ? "" : "s"; }
std::string gf_pluralSuffix(std::uint64_t n) { return n == 1 ? "" : "s"; }

std::string gf_numberToText(float x)
{
    // Whole values print without decimals, others with one: 2.0 gives "2", 2.5 gives "2.5".
    return x != std::trunc(x) ? vr::format("{:.1f}", x) : vr::format("{:.0f}", x);
}

int gf_round(std::int64_t part, std::int64_t whole)
{
    // A whole below 1 gives 0; part 1 of 3 gives 33.
    if (whole < 1) return 0;
    const double percent = std::round(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    // Outside the int range the result is not defined; clamp rather than overflow.
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(percent, lo, hi));
}

std::string gf_joinTokens(int leftWidth, int rightWidth, bool newlineBefore, bool newlineAfter,
                          const std::string& text)
{
    // The total width is rounded up to even. Widths 10 and 11 with "ABC" give 22, so ten stars
    // stand on each side of " ABC ".
    std::int64_t n = std::int64_t(leftWidth) + rightWidth;
    if (n % 2 != 0) ++n;
    std::string line = newlineBefore ? "\n" : "";
    if (text.empty()) {
        // A negative width appends no stars.
        line.append(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), '*');
    } else if (n > std::int64_t(text.size()) + 2) {
        const std::string stars(static_cast<std::size_t>(n / 2 - 1), '*');
        line += stars + " " + text + " " + stars;
    } else {
        line = text;  // the leading line feed goes too
    }
    if (newlineAfter) line += '\n';
    return line;
}

std::bitset<48> gf_hours2bitset(const std::string& text)
{
    std::bitset<48> bits;
    if (text.empty()) return bits;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(',', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int value = -1;
        // Slots are 0 to 47, the range lf_slot yields; "5x" still sets 5, since only the leading
        // number is read. Other pieces, empty ones too, are logged and skipped.
        if (lf_readInt(piece, value) && value >= 0 && value <= 47)
            bits.set(static_cast<std::size_t>(value));
        else
            logLineMarked("{} invalid hour '{}' in {}", "gf_hours2bitset", piece, text);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return bits;
}

std::string gf_bitsetToList(const std::bitset<48>& bits)
{
    std::string list;
    // Ascending order, so "3,1" read by gf_hours2bitset comes back as "1,3".
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (!bits.test(i)) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(i);
    }
    return list;
}

bool gf_isNonAircraftType(std::string_view type)
{
    // Allocated once and never destroyed.
    static const std::set<std::string_view>& nonAircraft =
        *new std::set<std::string_view>{"BALL", "EMER", "GLID", "GRND", "GND", "PARA", "SERV", "SHIP", "VENT"};
    // Any type longer than four characters counts as non-aircraft.
    return type.size() > 4 || nonAircraft.count(type) > 0;
}

bool gf_isAircraftCategory(std::string_view type, std::string_view category)
{
    if (type.empty()) return false;
    // An empty or "null" category accepts the type before the category and type lists are
    // consulted.
    if (category.empty() || category == "null") return true;
    // ADS-B emitter categories of gliders, lighter-than-air, ultralights and surface vehicles.
    for (std::string_view c : {"B1", "B2", "B4", "C1", "C2"})
        if (category == c) return false;
    return !gf_isNonAircraftType(type);
}

std::string getAttribute(const pugi::xml_node& node, const char* name)
{
    // An empty node gives an empty string rather than reading an attribute.
    if (node.empty()) return {};
    return node.attribute(name).value();
}

std::string getAttribute(const pugi::xml_node& node, const std::string& name) { return getAttribute(node, name.c_str()); }
