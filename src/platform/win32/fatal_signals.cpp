#include "platform/fatal_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

// The last word of a dying process on Windows: an unhandled structured
// exception (access violation, illegal instruction, division by zero, stack
// overflow...) and abort() (SIGABRT from the C runtime) run the hook once; then
// the process ends as it would have.

namespace platform {
namespace {

std::atomic<FatalSignalHook> lf_hook{nullptr};
std::atomic<bool> lf_ran{false};
LPTOP_LEVEL_EXCEPTION_FILTER lf_previous = nullptr;

void lf_runHook()
{
    const FatalSignalHook hook = lf_hook.load();
    if (hook && !lf_ran.exchange(true)) hook();
}

LONG WINAPI lf_onUnhandledException(EXCEPTION_POINTERS* info)
{
    lf_runHook();
    return lf_previous ? lf_previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

void lf_onAbort(int sig)
{
    lf_runHook();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void installFatalSignalHook(FatalSignalHook hook)
{
    lf_hook = hook;
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    lf_previous = ::SetUnhandledExceptionFilter(lf_onUnhandledException);
    for (const int sig : {SIGABRT, SIGSEGV, SIGFPE, SIGILL}) std::signal(sig, lf_onAbort);
}

void fatalPause() { ::Sleep(1); }

}  // namespace platform
