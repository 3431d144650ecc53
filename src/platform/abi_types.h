#pragma once
// The handle, result and word types of the simulator's client interface,
// declared exactly as the Windows headers declare them there (so a file may see
// both), and as plain fixed-size types elsewhere.

#include <cstdint>

#ifdef _WIN32
struct HWND__;
using HANDLE = void*;
using HWND = HWND__*;
using HRESULT = long;
using DWORD = unsigned long;
static_assert(sizeof(DWORD) == 4 && sizeof(HRESULT) == 4);
#else
using HANDLE = void*;
using HWND = void*;
using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
#endif
