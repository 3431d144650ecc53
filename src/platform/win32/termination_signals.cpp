#include "platform/termination_signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/thread_name.h"

// Ctrl-C, Ctrl-Break and the console's close button, as a request. The system
// calls the console handler on a thread of its own; the handler only wakes the
// watcher thread, which calls `onSignal` (as the signal thread does elsewhere).
// For a console close the system ends the process when the handler returns, so
// the handler then waits (bounded) for the program to close down.

namespace platform {
namespace {

std::mutex lf_mutex;
HANDLE lf_requestEvent = nullptr;  // set on a request
HANDLE lf_endEvent = nullptr;      // set when the watcher is to end
std::atomic<bool> lf_closing{false};

BOOL WINAPI lf_onConsoleEvent(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        {
            const std::lock_guard lock(lf_mutex);
            if (lf_requestEvent == nullptr) return FALSE;
            ::SetEvent(lf_requestEvent);
        }
        // The process ends when this returns for these three: give the
        // program's own close (at most the system's 5 s) its time.
        if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
            for (int i = 0; i < 45 && !lf_closing.load(); ++i) ::Sleep(100);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
    lf_closing = false;
    {
        const std::lock_guard lock(lf_mutex);
        lf_requestEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        lf_endEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ::SetConsoleCtrlHandler(lf_onConsoleEvent, TRUE);
    HANDLE request = lf_requestEvent;
    HANDLE end = lf_endEvent;
    watcher_ = std::thread([this, request, end] {
        nameThisThread("vrmt-signals");
        const HANDLE events[2] = {end, request};
        for (;;) {
            const DWORD rc = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (rc != WAIT_OBJECT_0 + 1) return;
            onSignal_();
        }
    });
}

TerminationSignals::~TerminationSignals()
{
    lf_closing = true;
    ::SetConsoleCtrlHandler(lf_onConsoleEvent, FALSE);
    ::SetEvent(lf_endEvent);
    watcher_.join();
    const std::lock_guard lock(lf_mutex);
    ::CloseHandle(lf_requestEvent);
    ::CloseHandle(lf_endEvent);
    lf_requestEvent = nullptr;
    lf_endEvent = nullptr;
}

}  // namespace platform
