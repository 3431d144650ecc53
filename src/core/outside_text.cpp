#include "core/outside_text.h"

#include <string>

namespace vr {

namespace {

// The largest cut at or below `n` that does not split a UTF-8 letter.
std::size_t lf_letterBoundary(std::string_view text, std::size_t n)
{
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

void appendOutside(std::string& out, OutsideText t)
{
    const bool cut = t.text.size() > t.limit;
    const std::string_view shown = cut ? t.text.substr(0, lf_letterBoundary(t.text, t.limit)) : t.text;
    out.reserve(out.size() + shown.size() + 32);
    for (const char c : shown) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    if (cut) vr::format_to(std::back_inserter(out), "... [{} bytes]", t.text.size());
}

std::string escapeLineEnds(std::string_view text)
{
    std::string out;
    if (text.find_first_of("\r\n") == std::string_view::npos) return out.assign(text);
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace vr
