/*
 * Implements the socket layer over POSIX. It makes TCP connections to resolved hosts with a
 * bounded connect and maps Windows-style pipe names onto Unix-domain sockets in a pipe folder. It
 * also provides loopback listeners and send, receive, wait and close helpers, which report errno
 * through an optional int pointer. It can find the process at the other end of a socket, from the
 * kernel's peer credentials or, for TCP, from the /proc tables. The pipe folder is a process-wide
 * setting guarded by a mutex.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// Allocated once and never freed, so neither object is destroyed during static teardown.
std::mutex& lf_pipeDirMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::filesystem::path& lf_pipeDirOverride()
{
    static auto* p = new std::filesystem::path;
    return *p;
}

void lf_setError(int* error, int value)
{
    if (error) *error = value;
}

// Connect that gives up after a bounded time (a silent host would otherwise
// hold the caller for the kernel's minutes-long timeout).
bool lf_connectBounded(Socket s, const sockaddr* addr, socklen_t len, int* error)
{
    // Non-blocking only for the connect, so poll can bound the wait to 5000 ms. Blocking mode is
    // restored on each success path; a failure leaves the socket non-blocking for the caller to
    // close.
    setNonBlocking(s, true);
    if (::connect(s, addr, len) == 0) {
        setNonBlocking(s, false);
        return true;
    }
    if (errno != EINPROGRESS) {
        lf_setError(error, errno);
        return false;
    }
    pollfd p{s, POLLOUT, 0};
    // 0 means the 5 seconds passed with no answer, reported as ETIMEDOUT; a negative result is
    // poll's own error.
    const int n = ::poll(&p, 1, 5000);
    if (n <= 0) {
        lf_setError(error, n == 0 ? ETIMEDOUT : errno);
        return false;
    }
    int soError = 0;
    socklen_t l = sizeof soError;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &l);
    if (soError != 0) {
        lf_setError(error, soError);
        return false;
    }
    setNonBlocking(s, false);
    return true;
}

// "\\server\pipe\rest" -> server and rest; false when it is no pipe name.
bool lf_splitPipeName(const std::string& full, std::string& server, std::string& rest)
{
    // \\.\pipe\a\b gives server "." and rest "a\b". The server part ends at the first backslash
    // after the leading two. A name without "pipe\" after the server, or with nothing after it, is
    // refused.
    if (full.size() < 3 || full[0] != '\\' || full[1] != '\\') return false;
    const auto slash = full.find('\\', 2);
    if (slash == std::string::npos) return false;
    server = full.substr(2, slash - 2);
    static const std::string pipeWord = "pipe\\";
    if (full.compare(slash + 1, pipeWord.size(), pipeWord) != 0) return false;
    rest = full.substr(slash + 1 + pipeWord.size());
    return !rest.empty();
}

bool lf_fillUnixAddress(const std::filesystem::path& path, sockaddr_un& addr, int* error)
{
    const std::string p = path.string();
    if (p.empty()) {
        lf_setError(error, EINVAL);
        return false;
    }
    // sun_path must also hold the terminating NUL, so a path as long as the field (108 bytes on
    // Linux) is refused.
    if (p.size() >= sizeof addr.sun_path) {
        lf_setError(error, ENAMETOOLONG);
        return false;
    }
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // Copies the NUL as well; the memset already zeroed the rest of the structure.
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

}  // namespace

Socket connectTcp(Family family, const std::string& host, const std::string& port, bool noDelay, int* error)
{
    addrinfo hints{};
    hints.ai_family = family == Family::IPv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // An empty host is this computer, as Windows resolves it (a SimConnect.cfg
    // may give a port without an address); no host name gives the loopback.
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    // getaddrinfo's own codes are not errno values, so only EAI_SYSTEM passes errno on. Every
    // other failure is reported as EHOSTUNREACH.
    if (rc != 0 || !found) {
        lf_setError(error, rc == EAI_SYSTEM ? errno : EHOSTUNREACH);
        return invalidSocket;
    }
    // Only the first resolved address is tried.
    Socket s = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (s < 0) {
        lf_setError(error, errno);
        ::freeaddrinfo(found);
        return invalidSocket;
    }
    const bool ok = lf_connectBounded(s, found->ai_addr, found->ai_addrlen, error);
    ::freeaddrinfo(found);
    if (!ok) {
        ::close(s);
        return invalidSocket;
    }
    setNoDelay(s, noDelay);
    return s;
}

std::filesystem::path pipeDirectory()
{
    {
        std::lock_guard lock(lf_pipeDirMutex());
        // A folder set through setPipeDirectory wins over VRMT_PIPE_DIR, which in turn wins over
        // /tmp.
        if (!lf_pipeDirOverride().empty()) return lf_pipeDirOverride();
    }
    if (const char* env = std::getenv("VRMT_PIPE_DIR"); env && *env) return env;
    return "/tmp";
}

void setPipeDirectory(const std::filesystem::path& dir)
{
    std::lock_guard lock(lf_pipeDirMutex());
    lf_pipeDirOverride() = dir;
}

std::filesystem::path pipeSocketPath(const std::string& fullPipeName)
{
    std::string server, rest;
    if (!lf_splitPipeName(fullPipeName, server, rest)) return {};
    // Slashes become '_' so the name stays one file in the pipe folder: \\.\pipe\a\b maps to <pipe
    // folder>/a_b. The server part does not appear in the path.
    for (char& c : rest) {
        if (c == '\\' || c == '/') c = '_';
    }
    return pipeDirectory() / rest;
}

Socket connectPipe(const std::string& fullPipeName, int* error)
{
    std::string server, rest;
    // Only the local server "." is served; any other server is reported as ENOENT.
    if (!lf_splitPipeName(fullPipeName, server, rest) || server != ".") {
        lf_setError(error, ENOENT);
        return invalidSocket;
    }
    sockaddr_un addr;
    if (!lf_fillUnixAddress(pipeSocketPath(fullPipeName), addr, error)) return invalidSocket;
    const auto deadline = clock().now() + 5000ms;
    for (;;) {
        // Non-blocking, so a full listener queue fails at once with EAGAIN instead of blocking.
        // The socket is made blocking again once connected.
        Socket s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) {
            lf_setError(error, errno);
            return invalidSocket;
        }
        if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            setNonBlocking(s, false);
            return s;
        }
        const int err = errno;
        ::close(s);
        // EAGAIN: every instance busy (the listener's queue is full); wait for it.
        if (err != EAGAIN || clock().now() >= deadline) {
            lf_setError(error, err);
            return invalidSocket;
        }
        // Retries every 20 ms, with a fresh socket each time, until 5000 ms after the first try.
        clock().sleepFor(20ms);
    }
}

// A TCP socket bound to the family's loopback at `port` (0: an ephemeral
// one), listening with `backlog` unless that is negative.
Listener lf_bindLoopback(Family family, std::uint16_t port, int* error, int backlog)
{
    Listener l;
    const int af = family == Family::IPv6 ? AF_INET6 : AF_INET;
    Socket s = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        lf_setError(error, errno);
        return l;
    }
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (af == AF_INET6) {
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        len = sizeof *a;
    }
    // A negative backlog skips listen and leaves a socket that is only bound.
    if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0 || (backlog >= 0 && ::listen(s, backlog) != 0)) {
        lf_setError(error, errno);
        ::close(s);
        return l;
    }
    // getsockname reports the port the kernel chose when port 0 was asked for.
    len = sizeof ss;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
    l.fd = s;
    l.port = af == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return l;
}

Listener listenTcp(Family family, std::uint16_t port, int* error, int backlog)
{
    // A negative backlog is raised to 0 here, so listenTcp always listens, unlike bindUnlistened,
    // which passes -1.
    return lf_bindLoopback(family, port, error, backlog < 0 ? 0 : backlog);
}

Listener listenPipe(const std::string& fullPipeName, int* error)
{
    Listener l;
    sockaddr_un addr;
    const auto path = pipeSocketPath(fullPipeName);
    if (!lf_fillUnixAddress(path, addr, error)) return l;
    std::error_code ec;
    // Errors are ignored here; a missing folder then shows up as bind's error.
    std::filesystem::create_directories(path.parent_path(), ec);
    Socket s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        lf_setError(error, errno);
        return l;
    }
    ::unlink(addr.sun_path);
    // With 8 pending clients queued, a further connectPipe gets EAGAIN and retries until its
    // deadline.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
        lf_setError(error, errno);
        ::close(s);
        return l;
    }
    l.fd = s;
    return l;
}

Socket acceptClient(Socket listener, int* error)
{
    // The peer address is not wanted; the accepted socket gets close-on-exec.
    Socket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) lf_setError(error, errno);
    return s;
}

namespace {
// An address as the kernel's connection tables print it: the address's 32-bit
// words in hex as they lie in memory, a colon and the port in hex.
std::string lf_tableAddress(const sockaddr_storage& a)
{
    char text[64] = "";
    const auto word = [](const void* p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return static_cast<unsigned>(w);
    };
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        // The address keeps its in-memory byte order, read as one host word, while the port is
        // converted to host order first.
        std::snprintf(text, sizeof text, "%08X:%04X", word(&in.sin_addr), static_cast<unsigned>(ntohs(in.sin_port)));
    } else if (a.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(a);
        const auto* b = in.sin6_addr.s6_addr;
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", word(b), word(b + 4), word(b + 8), word(b + 12),
                      static_cast<unsigned>(ntohs(in.sin6_port)));
    }
    return text;
}

// The process that holds the other end of a TCP connection on this machine:
// the socket whose local address is our peer's and whose peer is us, in the
// kernel's table (/proc/net/tcp, tcp6), and the process with that socket
// among its descriptors. 0: none found (another machine's, or a process
// whose descriptors we may not read).
int lf_tcpPeerProcess(Socket s)
{
    sockaddr_storage here{}, there{};
    socklen_t hereLen = sizeof here, thereLen = sizeof there;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&here), &hereLen) != 0 ||
        ::getpeername(s, reinterpret_cast<sockaddr*>(&there), &thereLen) != 0)
        return 0;
    if (here.ss_family != AF_INET && here.ss_family != AF_INET6) return 0;
    // Our peer's address is the local column of the row we look for, and our own address is its
    // remote column.
    const std::string local = lf_tableAddress(there), remote = lf_tableAddress(here);
    std::string inode;
    std::ifstream table(here.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    std::string line;
    std::getline(table, line);  // the heading
    while (inode.empty() && std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        char sl[16], l[64], r[64], st[8], queues[40], timer[40], retr[16];
        unsigned uid = 0, timeout = 0;
        char node[32];
        // Ten fields are read up to the inode; a line that does not parse that far is skipped.
        if (std::sscanf(line.c_str(), "%15s %63s %63s %7s %39s %39s %15s %u %u %31s", sl, l, r, st, queues, timer, retr,
                        &uid, &timeout, node) == 10 &&
            local == l && remote == r)
            inode = node;
    }
    // An inode of 0 is treated as no match.
    if (inode.empty() || inode == "0") return 0;
    // Each socket descriptor under /proc/<pid>/fd is a link reading "socket:[inode]".
    const std::string target = "socket:[" + inode + "]";
    // A Wine process's sockets are held by its wineserver too: the process
    // that holds the socket and is no wineserver. A Windows program's socket
    // that only its wineserver holds yet (it connected, and has not read or
    // written since) tells no process.
    std::error_code ec;
    for (std::filesystem::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
        const std::string pid = p->path().filename().string();
        // Only numeric entries in /proc are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        bool holds = false;
        std::error_code fdEc;
        // A process whose fd folder cannot be read sets fdEc and is passed over.
        for (std::filesystem::directory_iterator fd(p->path() / "fd", fdEc), fdEnd; !holds && !fdEc && fd != fdEnd;
             fd.increment(fdEc)) {
            std::error_code linkEc;
            holds = std::filesystem::read_symlink(fd->path(), linkEc).string() == target;
        }
        if (!holds) continue;
        std::ifstream comm(p->path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The first holder not named wineserver wins; a wineserver holder is skipped, and the
        // search goes on.
        if (!name.starts_with("wineserver")) return std::atoi(pid.c_str());
    }
    return 0;
}
}  // namespace

int peerProcessId(Socket s)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    // When SO_PEERCRED fails or gives no pid, the /proc connection tables are searched instead.
    if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.pid > 0)
        return static_cast<int>(peer.pid);
    return lf_tcpPeerProcess(s);
}

void setNonBlocking(Socket s, bool on)
{
    // Reads the current flags so that only O_NONBLOCK changes; if the read fails, nothing is
    // changed.
    const int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return;
    ::fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

void setNoDelay(Socket s, bool on)
{
    int v = on ? 1 : 0;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);  // fails harmlessly on a Unix socket
}

long sendSome(Socket s, std::span<const std::uint8_t> bytes, int* error)
{
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the process.
    const long n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) lf_setError(error, errno);
    return n;
}

long recvSome(Socket s, std::span<std::uint8_t> into, int* error)
{
    const long n = ::recv(s, into.data(), into.size(), 0);
    if (n < 0) lf_setError(error, errno);
    return n;
}

bool sendAll(Socket s, std::span<const std::uint8_t> bytes)
{
    // EINTR retries at once, and EAGAIN waits up to 5000 ms for room. Any other error, or a
    // timeout, returns false after part of the bytes may already have been sent.
    while (!bytes.empty()) {
        int err = 0;
        const long n = sendSome(s, bytes, &err);
        if (n < 0) {
            if (err == EINTR) continue;
            if (err == EAGAIN) {
                pollfd p{s, POLLOUT, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

void shutdownBoth(Socket s)
{
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

void closeSocket(Socket s)
{
    if (s >= 0) ::close(s);
}

void resetAndClose(Socket s)
{
    if (s < 0) return;
    // Linger on with a zero timeout makes close drop unsent data and send a reset instead of a
    // normal FIN.
    linger lg{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(s);
}

int waitReadable(std::span<const Socket> sockets, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (Socket s : sockets) fds.push_back(pollfd{s, POLLIN, 0});
    for (;;) {
        // A negative timeoutMs waits without end; EINTR restarts the wait with the full timeout.
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Returns the lowest index with any event, including errors and hang-ups; other ready
            // sockets are not reported.
            if (fds[i].revents != 0) return static_cast<int>(i);
        }
        return -1;
    }
}

// Non-blocking, so drain returns at once when no signal is pending.
WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::signal()
{
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd counter, which makes the descriptor readable. Several signals before a
    // drain add up, and one read clears them all.
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::drain()
{
    std::uint64_t v = 0;
    [[maybe_unused]] const auto n = ::read(fd_, &v, sizeof v);
}

Socket bindUnlistened(Family family, std::uint16_t* port, int* error)
{
    const Listener l = lf_bindLoopback(family, 0, error, -1);
    if (port) *port = l.port;
    return l.fd;
}

Socket findConnectedTo(std::uint16_t peerPort)
{
    // Scans descriptors 3 to 1023 for an IPv4 socket whose peer port is peerPort. The first match
    // wins, and IPv6 sockets never match.
    for (Socket fd = 3; fd < 1024; ++fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == peerPort)
            return fd;
    }
    return invalidSocket;
}

bool shutdownSend(Socket s) { return s >= 0 && ::shutdown(s, SHUT_WR) == 0; }

}  // namespace platform::net
