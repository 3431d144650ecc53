/*
 * Waits with poll on a set of sockets plus a wake event, so another thread can end a wait by
 * signalling the event. watch adds, changes or removes a socket's interest. wait then lists each
 * socket that had events, with what it became ready for, limited to what was asked.
 */
#include "platform/socket_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace platform::net {

struct SocketWait::State {
    WakeEvent& wake;
    std::vector<pollfd> fds;  // the wake descriptor first, then the sockets
};

namespace {

short lf_events(unsigned what)
{
    short events = 0;
    if (what & SocketWait::readable) events |= POLLIN;
    if (what & SocketWait::writable) events |= POLLOUT;
    return events;
}

}  // namespace

SocketWait::SocketWait(WakeEvent& wake) : state_(std::make_unique<State>(State{wake, {}}))
{
    state_->fds.push_back(pollfd{wake.fd(), POLLIN, 0});
}

SocketWait::~SocketWait() = default;

bool SocketWait::watch(Socket s, unsigned what)
{
    auto& fds = state_->fds;
    // The search starts past the wake entry, so watch can never change or remove the wake
    // descriptor.
    const auto it = std::find_if(fds.begin() + 1, fds.end(), [s](const pollfd& p) { return p.fd == s; });
    // A mask of 0 removes the socket; removing a socket that is not watched does nothing.
    if (what == 0) {
        if (it != fds.end()) fds.erase(it);
        return true;
    }
    if (it != fds.end()) it->events = lf_events(what);
    else fds.push_back(pollfd{s, lf_events(what), 0});
    return true;
}

std::size_t SocketWait::watched() const { return state_->fds.size() - 1; }

SocketWait::Outcome SocketWait::wait(int timeoutMs, std::vector<Ready>& ready)
{
    ready.clear();
    auto& fds = state_->fds;
    int n = 0;
    do {
        // EINTR restarts the poll with the full timeout.
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Outcome::Failed;
    if (n == 0) return Outcome::TimedOut;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        const short r = fds[i].revents;
        if (r == 0) continue;
        // An error or a hang-up is news for a reader and a writer alike:
        // their next call reports it.
        unsigned what = 0;
        // Example: a socket watched only for writing that hangs up gets both bits here, and the
        // mask below leaves it writable.
        if (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) what |= readable;
        if (r & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) what |= writable;
        const unsigned asked = (fds[i].events & POLLIN ? readable : 0u) | (fds[i].events & POLLOUT ? writable : 0u);
        ready.push_back(Ready{fds[i].fd, what & asked});
    }
    // ready may hold sockets even when Woken is returned.
    if (fds[0].revents != 0) {
        state_->wake.drain();
        return Outcome::Woken;
    }
    return Outcome::Ready;
}

}  // namespace platform::net
