#include "platform/socket_wait.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "platform/win32/net_win.h"

// Why the events are auto-reset and never asked what happened: see the
// header. A socket's event is tied to it only when what it is waited for
// changes (connecting: FD_CONNECT and FD_WRITE; then FD_READ and FD_CLOSE).
// Winsock holds the event object for as long as it is tied to the socket, so
// a socket that is forgotten has its event handle closed at once: the
// socket, about to be closed, or tied anew once it is watched again, sets an
// object nobody waits on.

namespace platform::net {

namespace {

struct Watched {
    Socket socket;
    HANDLE event;
    unsigned what;
};

long lf_networkEvents(unsigned what)
{
    long events = 0;
    if (what & SocketWait::readable) events |= FD_READ | FD_CLOSE | FD_ACCEPT;
    if (what & SocketWait::writable) events |= FD_WRITE | FD_CONNECT | FD_CLOSE;
    return events;
}

SOCKET lf_sock(Socket s) { return static_cast<SOCKET>(static_cast<unsigned int>(s)); }

}  // namespace

struct SocketWait::State {
    WakeEvent& wake;
    std::vector<Watched> sockets;

    ~State()
    {
        for (const Watched& w : sockets) ::CloseHandle(w.event);
    }
};

SocketWait::SocketWait(WakeEvent& wake) : state_(std::make_unique<State>(State{wake, {}})) {}

SocketWait::~SocketWait() = default;

bool SocketWait::watch(Socket s, unsigned what)
{
    auto& sockets = state_->sockets;
    const auto it = std::find_if(sockets.begin(), sockets.end(), [s](const Watched& w) { return w.socket == s; });
    if (what == 0) {
        if (it != sockets.end()) {
            ::CloseHandle(it->event);
            sockets.erase(it);
        }
        return true;
    }
    if (it != sockets.end() && it->what == what) return true;
    HANDLE event = nullptr;
    if (it != sockets.end()) {
        event = it->event;
    } else {
        // The wake event takes one of the wait's places.
        if (sockets.size() + 1 >= MAXIMUM_WAIT_OBJECTS) return false;
        event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return false;
    }
    if (::WSAEventSelect(lf_sock(s), event, lf_networkEvents(what)) != 0) {
        ::CloseHandle(event);
        if (it != sockets.end()) sockets.erase(it);
        return false;
    }
    if (it != sockets.end()) it->what = what;
    else sockets.push_back(Watched{s, event, what});
    return true;
}

std::size_t SocketWait::watched() const { return state_->sockets.size(); }

SocketWait::Outcome SocketWait::wait(int timeoutMs, std::vector<Ready>& ready)
{
    ready.clear();
    const auto& sockets = state_->sockets;
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    // The wake event first: when it and a socket are both set, the wake is taken.
    events[n++] = win::handleOf(state_->wake.fd());
    for (const Watched& w : sockets) events[n++] = w.event;
    const DWORD r =
        ::WaitForMultipleObjects(n, events, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (r == WAIT_TIMEOUT) return Outcome::TimedOut;
    if (r >= WAIT_OBJECT_0 + n) return Outcome::Failed;
    const DWORD i = r - WAIT_OBJECT_0;
    if (i == 0) return Outcome::Woken;
    ready.push_back(Ready{sockets[i - 1].socket, sockets[i - 1].what});
    return Outcome::Ready;
}

}  // namespace platform::net
