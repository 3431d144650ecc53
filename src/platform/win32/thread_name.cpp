#include "platform/thread_name.h"

#include <windows.h>

#include "platform/win32/win_text.h"

namespace platform {

// SetThreadDescription exists from Windows 10 1607 on; it is looked up, so an
// older system (or a Wine without it) names nothing rather than failing to start.
void nameThisThread(const char* name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    if (set == nullptr || name == nullptr) return;
    set(::GetCurrentThread(), win::wide(name).c_str());
}

}  // namespace platform
