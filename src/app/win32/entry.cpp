// The shell's headers need the window manager's types.
#undef NOUSER
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_main.h"

namespace {

bool lf_noStdHandle(DWORD which)
{
    const HANDLE h = ::GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

// The program is one of the window system's: started from Explorer it opens no
// console window. Started from a console (cmd, PowerShell), what it prints (the
// usage, the version, the status lines) goes to that console; output sent to a
// file or a pipe stays there.
void lf_printToTheStartingConsole()
{
    const bool out = lf_noStdHandle(STD_OUTPUT_HANDLE);
    const bool err = lf_noStdHandle(STD_ERROR_HANDLE);
    if (!out && !err) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) (void)std::freopen("CONOUT$", "w", stdout);
    if (err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

// The Windows entry point: the command line, split as the system splits it,
// becomes UTF-8 arguments.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    lf_printToTheStartingConsole();
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    if (wide != nullptr) ::LocalFree(wide);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return programMain(static_cast<int>(args.size()), argv.data());
}
