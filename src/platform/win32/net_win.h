#pragma once
// What the Windows I/O thread needs to know of the net layer's handles: a
// Socket of the facade is either a Winsock socket or a named pipe's handle
// (both kernel handles, which carry 32 significant bits), or an event.

#include <windows.h>

#include "platform/net.h"

namespace platform::net::win {

enum class Kind { Winsock, Pipe, PipeListener, Event };

Kind kindOf(Socket s);
HANDLE handleOf(Socket s);
// Starts Winsock once per process (safe from any thread).
void startWinsock();

}  // namespace platform::net::win
