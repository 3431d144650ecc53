#pragma once
// Text that comes from outside the program (a service's answer or one of its
// fields, a line of a user's file, an option value of parameters.xml, a name a
// scan found) quoted into a log line or a message: vr::outside(text).
//
// Its formatter writes a line feed as "\n" and a carriage return as "\r", so
// such a text can never start a line of its own in Log.txt (a callsign
// "X\n===> ..." would otherwise forge a marked line). A backslash stays as it
// is (Windows paths read as they are). The program's own texts, formatted as
// they are, keep their line ends (blank lines before a section). A text longer
// than the limit is cut at a letter's boundary and its whole length said:
// "<first bytes>... [2000000 bytes]". Other control bytes are left to the log,
// which writes them as "\xNN".

#include <cstddef>
#include <string>
#include <string_view>

#include "core/fmt.h"

namespace vr {

// What a quote of outside text holds at most: enough to recognise an answer or a line.
inline constexpr std::size_t outsideQuoteBytes = 256;

struct OutsideText {
    std::string_view text;
    std::size_t limit = outsideQuoteBytes;
};

// The view must live until the text is formatted (use it inside vr::format).
inline OutsideText outside(std::string_view text, std::size_t limit = outsideQuoteBytes) { return {text, limit}; }

// Appends the escaped, bounded text to `out` (what the formatter writes).
void appendOutside(std::string& out, OutsideText text);

// A field of outside data that the program keeps and shows (a callsign, a
// registration, an airport code of the service): its line feeds and carriage
// returns as "\n" and "\r", the rest as it is. The readers store fields so, at
// the one boundary where they come in, so that no later line that shows the
// field (there are many, formatted in many ways) can be broken by it.
std::string escapeLineEnds(std::string_view text);

}  // namespace vr

template <>
struct fmt::formatter<vr::OutsideText> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const vr::OutsideText& t, Context& ctx) const
    {
        std::string out;
        vr::appendOutside(out, t);
        return std::copy(out.begin(), out.end(), ctx.out());
    }
};
