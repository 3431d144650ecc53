#pragma once
// What the Windows I/O thread needs to know of the net layer's handles: a
// Socket of the facade is either a Winsock socket or a named pipe's handle
// (both kernel handles, which carry 32 significant bits), or an event.

#include <windows.h>

#include <chrono>
#include <memory>

#include "platform/net.h"

namespace platform::net::win {

enum class Kind { Winsock, Pipe, PipeListener, Event };

Kind kindOf(Socket s);
HANDLE handleOf(Socket s);
// Starts Winsock once per process (safe from any thread).
void startWinsock();

// A pipe's write that sendSome left in flight (it reported it sent, with
// EINPROGRESS), as the connection's I/O thread watches it: its event is set
// when it ends, and no write of the pipe starts before it did.
struct PipeWriteWatch {
    std::shared_ptr<void> keep;  // the write's state, its event with it
    HANDLE event = nullptr;      // null: none in flight
    std::chrono::steady_clock::time_point deadline;
    int ended = 0;  // the error the pipe's writing ended with (0: it goes on)
};
// Takes up a write that ended (one that failed ends the pipe's writing) and
// cancels one past its deadline (which ends the writing, WSAETIMEDOUT); no
// system call while one is in flight in time or none is.
PipeWriteWatch watchPipeWrite(Socket s);

}  // namespace platform::net::win
