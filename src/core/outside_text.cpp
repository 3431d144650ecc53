/*
 * Writes text with its line ends (LF, CR, U+0085, U+2028, U+2029) turned into backslash escapes.
 * appendOutside and escapeLineEnds both go through appendLineEndsEscaped, which asks lineEndLength
 * at each byte how long a line end starts there.
 */
#include "core/outside_text.h"

#include <string>

namespace vr {

namespace {

// The largest cut at or below `n` that does not split a UTF-8 letter.
std::size_t lf_letterBoundary(std::string_view text, std::size_t n)
{
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // Steps back over continuation bytes: for "abé" (61 62 C3 A9) and n = 3, byte A9 is one, so
    // the cut is 2.
    return n;
}

// A line end (lineEndLength's bytes) as its escape.
void lf_appendLineEnd(std::string& out, std::string_view lineEnd)
{
    // Two-byte ends are only U+0085; the last byte A8 or A9 tells the three-byte ones apart.
    if (lineEnd == "\n")
        out += "\\n";
    else if (lineEnd == "\r")
        out += "\\r";
    else if (lineEnd.size() == 2)
        out += "\\u0085";
    else
        out += lineEnd.back() == '\xA8' ? "\\u2028" : "\\u2029";
}

}  // namespace

std::size_t lineEndLength(std::string_view text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // i must be below text.size().
    const unsigned char c = at(i);
    if (c == '\n' || c == '\r') return 1;
    if (c == 0xC2 && i + 1 < text.size() && at(i + 1) == 0x85) return 2;  // U+0085
    if (c == 0xE2 && i + 2 < text.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9))
        return 3;  // U+2028, U+2029
    return 0;
}

void appendLineEndsEscaped(std::string& out, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = lineEndLength(text, i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        lf_appendLineEnd(out, text.substr(i, n));
        i += n;
    }
}

void appendOutside(std::string& out, OutsideText t)
{
    // The limit counts bytes; a text exactly at the limit is not cut.
    const bool cut = t.text.size() > t.limit;
    const std::string_view shown = cut ? t.text.substr(0, lf_letterBoundary(t.text, t.limit)) : t.text;
    out.reserve(out.size() + shown.size() + 32);
    appendLineEndsEscaped(out, shown);
    // The note gives the size before the cut.
    if (cut) vr::format_to(std::back_inserter(out), "... [{} bytes]", t.text.size());
}

std::string escapeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    appendLineEndsEscaped(out, text);
    return out;
}

}  // namespace vr
