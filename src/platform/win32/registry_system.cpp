/*
 * Reads from the machine's registry in its 64-bit view, behind the Registry interface, and
 * makeSystemRegistry hands out that reader. openKey only tests whether a key opens. getString
 * first asks for a value's size, then reads the value into a buffer of that size, and tries again
 * if the value grew between the two calls.
 */
#include <windows.h>

#include "platform/registry.h"

namespace platform {

namespace {

// Any root other than LocalMachine maps to the current user's hive.
HKEY lf_root(RegRoot root) { return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Copies each UTF-16 unit as it is; wchar_t is 16 bits on Windows, so the text passes unchanged.
std::wstring lf_w(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

// The machine's registry, read only, through the 64-bit view (the simulator is
// a 64-bit program and writes its keys there).
class SystemRegistry final : public Registry {
public:
    std::int32_t openKey(RegRoot root, std::u16string_view subKey) const override
    {
        HKEY key = nullptr;
        const LONG rc = ::RegOpenKeyExW(lf_root(root), lf_w(subKey).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
        // The key is closed at once, since the caller gets only the status: 0 on success,
        // otherwise the Win32 error.
        if (rc == ERROR_SUCCESS) ::RegCloseKey(key);
        return static_cast<std::int32_t>(rc);
    }

    std::int32_t getString(RegRoot root, std::u16string_view subKey, std::u16string_view name,
                           std::u16string& value) const override
    {
        const std::wstring key = lf_w(subKey);
        const std::wstring valueName = lf_w(name);
        // RRF_NOEXPAND: only REG_SZ counts; RegGetValue adds the missing null.
        const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
        // Four tries at most; a value that keeps growing ends with ERROR_MORE_DATA.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD bytes = 0;
            LONG rc = ::RegGetValueW(lf_root(root), key.c_str(), valueName.c_str(), flags, nullptr, nullptr, &bytes);
            if (rc != ERROR_SUCCESS) return static_cast<std::int32_t>(rc);
            // Leaves one unit beyond the reported size; for example, 10 bytes gives a buffer of 6
            // units.
            std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
            bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
            rc = ::RegGetValueW(lf_root(root), key.c_str(), valueName.c_str(), flags, nullptr, text.data(), &bytes);
            if (rc == ERROR_MORE_DATA) continue;  // grown since the size was asked
            if (rc != ERROR_SUCCESS) return static_cast<std::int32_t>(rc);
            // bytes now holds what was written; trailing nulls are then dropped, so "abc\0"
            // becomes "abc".
            text.resize(bytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            value.assign(text.begin(), text.end());
            return regSuccess;
        }
        return static_cast<std::int32_t>(ERROR_MORE_DATA);
    }
};

}  // namespace

std::unique_ptr<Registry> makeSystemRegistry() { return std::make_unique<SystemRegistry>(); }

}  // namespace platform
