/*
 * Converts text between UTF-8 and UTF-16 for the wide Win32 calls, and turns Win32 error codes
 * into UTF-8 message text. Both conversions call the API twice: the first call only measures the
 * output, and the second fills a string of exactly that size.
 */
#include "platform/win32/win_text.h"

#include <windows.h>

namespace platform::win {

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty()) return {};
    // A null output buffer makes the call return the needed length in wchar_t units; 0 means
    // failure, which gives an empty string.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                              nullptr);
    return out;
}

std::string errorText(unsigned long code)
{
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the buffer, so it is released with
    // LocalFree once it has been copied.
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // With no system text, code 5 gives "error 5".
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

}  // namespace platform::win
