#pragma once
// The wait of a transfer that is driven by its sockets' readiness: a few
// sockets, each waited for what its user asks (to read, to write or both),
// and a WakeEvent by which another thread ends the wait at once.
//
// POSIX: one poll() on the sockets and the wake descriptor. Windows: every
// socket has an auto-reset event of its own, tied to it with WSAEventSelect
// only when what it is waited for changes, and the wait is one
// WaitForMultipleObjects on these and the wake event. The event resets itself
// in the wait that sees it, and Winsock records a socket's next readiness
// again once it is read or written (or tied anew), so there is no
// WSAEnumNetworkEvents or ResetEvent: under Wine each system call is a round
// trip to the wineserver.

#include <memory>
#include <vector>

#include "platform/net.h"

namespace platform::net {

class SocketWait {
public:
    static constexpr unsigned readable = 1;
    static constexpr unsigned writable = 2;

    // A socket that the wait found ready, and for what: on POSIX what poll()
    // said; on Windows what it was waited for (the event does not say which).
    struct Ready {
        Socket socket;
        unsigned what;
    };
    enum class Outcome { Ready, Woken, TimedOut, Failed };

    // `wake` must outlive the wait; it is signalled from any thread.
    explicit SocketWait(WakeEvent& wake);
    ~SocketWait();
    SocketWait(const SocketWait&) = delete;
    SocketWait& operator=(const SocketWait&) = delete;

    // From now on `s` is waited for `what` (readable, writable or both); 0
    // forgets the socket (what was kept for it is freed). False when the
    // system refused; the socket is then not waited for.
    bool watch(Socket s, unsigned what);
    // The sockets waited for now.
    std::size_t watched() const;

    // Waits at most timeoutMs (-1: no limit) for a socket's readiness or the
    // wake event, which the wait takes (a signal before the wait is seen by
    // it). `ready` gets the sockets that are ready (on Windows at most one).
    // Woken: the wake event was signalled (sockets may be ready as well).
    Outcome wait(int timeoutMs, std::vector<Ready>& ready);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::net
