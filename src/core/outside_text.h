#pragma once
// Text that comes from outside the program (a service's answer or one of its
// fields, a line of a user's file, an option value of parameters.xml, a name a
// scan found) quoted into a log line or a message: vr::outside(text).
//
// Its formatter writes every line end a viewer knows as its escape: a line
// feed as "\n", a carriage return as "\r", NEL, LINE SEPARATOR and PARAGRAPH
// SEPARATOR as "\u0085", "\u2028", "\u2029", so such a text can never start
// a line of its own in Log.txt or in a viewer (a callsign "X\n===> ..." would
// otherwise forge a marked line). The log escapes them so in every formatted
// argument too (core/log.h), whether or not it came through vr::outside. A backslash stays as it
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

// The length in bytes of the line end at text[i] (LF, CR, U+0085, U+2028,
// U+2029 in UTF-8), 0 when there is none.
std::size_t lineEndLength(std::string_view text, std::size_t i);
// Appends `text` with every such line end escaped ("\n", "\r", "\u0085",
// "\u2028", "\u2029"), the rest as it is.
void appendLineEndsEscaped(std::string& out, std::string_view text);

// A text formatted with its line ends escaped (appendLineEndsEscaped), and
// with the width, fill and precision of a string: what the log makes of every
// text argument of a log line (core/log.h).
struct LineEndsEscaped {
    std::string_view text;
};

// A field of outside data that the program keeps and shows (a callsign, a
// registration, an airport code of the service): its line ends escaped as
// above, the rest as it is. The readers store fields so, at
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

template <>
struct fmt::formatter<vr::LineEndsEscaped> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(const vr::LineEndsEscaped& t, Context& ctx) const
    {
        std::string out;
        out.reserve(t.text.size() + 8);
        vr::appendLineEndsEscaped(out, t.text);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(out), ctx);
    }
};
