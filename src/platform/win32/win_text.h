#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls of this folder.

#include <string>
#include <string_view>

namespace platform::win {

// The UTF-16 form of a UTF-8 text as wchar_t (invalid bytes become U+FFFD).
std::wstring wide(std::string_view utf8);
// The UTF-8 form of a UTF-16 text (unpaired surrogates become U+FFFD).
std::string narrow(std::wstring_view utf16);
// The system's message for a Win32 error code, in UTF-8, without the line end.
std::string errorText(unsigned long code);

}  // namespace platform::win
