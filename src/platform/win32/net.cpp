#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fs_path.h"
#include "platform/win32/net_win.h"
#include "platform/win32/win_text.h"

// Winsock 2 for TCP over IPv4 and IPv6, and the system's named pipes (opened
// for overlapped I/O) for "\\.\pipe\..." names. A Socket is the kernel handle
// of either; which one it is is kept here. A pipe listener is the event of its
// pending ConnectNamedPipe: it is signalled when a client connected.
// Errors are Winsock or Win32 codes; a call that would block reports EAGAIN, as
// elsewhere.
//
// A pipe write is never cancelled while the stream goes on: its reader may
// already have taken part of it, and the count a cancelled write reports does
// not say so (Wine reports none after its reader took a pipe buffer's worth;
// written again, those bytes arrived twice). So a write without blocking is
// started whole, from a buffer of the pipe's own: one that does not end at
// once stays in flight, reported sent (EINPROGRESS beside the count), and the
// pipe's next write waits behind it; the connection's I/O thread watches it
// to its end (watchPipeWrite). A write that did not end in time ends the
// pipe's writing for good.
//
// Why not only what the pipe takes at once: Wine tells no pipe's write quota
// (FilePipeLocalInformation reports none), so every such write was refused and
// each frame's bytes waited for the I/O thread to be woken to write them.

namespace platform::net {
namespace win {
namespace {

struct Listening {
    std::wstring name;
    HANDLE instance = INVALID_HANDLE_VALUE;  // the pipe instance waiting for a client
    OVERLAPPED connect{};
};

// A pipe's look-ahead (waitReadable): one byte read with an overlapped read,
// whose event a wait sleeps on, as a wait for a socket sleeps in the system.
// recvSome hands the byte on first. Used by the thread that reads the pipe.
struct PipeLook {
    OVERLAPPED ov{};
    std::uint8_t byte = 0;
    bool pending = false;  // the read is in flight
    bool have = false;     // `byte` was read and not handed on yet
    DWORD error = 0;       // the read failed with this (the pipe ended)
    PipeLook() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~PipeLook() { ::CloseHandle(ov.hEvent); }
    PipeLook(const PipeLook&) = delete;
    PipeLook& operator=(const PipeLook&) = delete;
};

// A write without blocking that did not end at once (see the top of the
// file). Its state under its mutex; its buffer and OVERLAPPED are the
// system's until it ended, and it ends before the pipe is closed.
struct PipeWrite {
    std::mutex mutex;
    OVERLAPPED ov{};
    std::vector<std::uint8_t> bytes;
    bool pending = false;
    std::chrono::steady_clock::time_point deadline;
    PipeWrite() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~PipeWrite() { ::CloseHandle(ov.hEvent); }
    PipeWrite(const PipeWrite&) = delete;
    PipeWrite& operator=(const PipeWrite&) = delete;
};

struct Table {
    std::mutex mutex;
    std::map<Socket, Kind> kinds;  // pipes, listeners and events; anything else is Winsock
    std::map<Socket, bool> nonBlocking;
    std::map<Socket, int> writingEnded;  // pipes: the error a write of unknown extent ended writing with
    std::map<Socket, std::unique_ptr<Listening>> listeners;
    std::map<Socket, std::shared_ptr<PipeLook>> looks;  // pipes a wait looked ahead on
    std::map<Socket, std::shared_ptr<PipeWrite>> writes;  // pipes written without blocking
};

Table& lf_table()
{
    static auto* t = new Table;  // never destroyed: sockets may close during exit
    return *t;
}

}  // namespace

Kind kindOf(Socket s)
{
    auto& t = lf_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.kinds.find(s);
    return it == t.kinds.end() ? Kind::Winsock : it->second;
}

HANDLE handleOf(Socket s) { return ::LongToHandle(s); }

void startWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace win

namespace {

using namespace std::chrono_literals;
using win::Kind;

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

Socket lf_id(HANDLE h) { return static_cast<Socket>(::HandleToLong(h)); }
Socket lf_id(SOCKET s) { return static_cast<Socket>(s); }
SOCKET lf_sock(Socket s) { return static_cast<SOCKET>(static_cast<unsigned int>(s)); }

void lf_register(Socket s, Kind kind)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    t.kinds[s] = kind;
}

void lf_forget(Socket s)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    t.kinds.erase(s);
    t.nonBlocking.erase(s);
    t.writingEnded.erase(s);
}

bool lf_isNonBlocking(Socket s)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.nonBlocking.find(s);
    return it != t.nonBlocking.end() && it->second;
}

// The error the pipe's writing ended with; 0 while it goes on.
int lf_writingEnded(Socket s)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.writingEnded.find(s);
    return it == t.writingEnded.end() ? 0 : it->second;
}

void lf_endWriting(Socket s, int error)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    t.writingEnded.emplace(s, error);  // the first error stays
}

// Takes the socket's entry out of one of the table's maps (null: none).
template <class T>
std::shared_ptr<T> lf_takeOut(std::map<Socket, std::shared_ptr<T>> win::Table::*of, Socket s)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    auto& entries = t.*of;
    const auto it = entries.find(s);
    if (it == entries.end()) return nullptr;
    auto entry = std::move(it->second);
    entries.erase(it);
    return entry;
}

// Connect that gives up after a bounded time.
bool lf_connectBounded(SOCKET s, const sockaddr* addr, int len, int* error)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    if (::connect(s, addr, len) != 0) {
        const int err = ::WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            lf_setError(error, err);
            return false;
        }
        WSAPOLLFD p{s, POLLWRNORM, 0};
        const int n = ::WSAPoll(&p, 1, 5000);
        if (n <= 0) {
            lf_setError(error, n == 0 ? WSAETIMEDOUT : ::WSAGetLastError());
            return false;
        }
        int soError = 0;
        int l = sizeof soError;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &l);
        if (soError != 0 || (p.revents & (POLLERR | POLLHUP))) {
            lf_setError(error, soError != 0 ? soError : WSAECONNREFUSED);
            return false;
        }
    }
    u_long off = 0;
    ::ioctlsocket(s, FIONBIO, &off);
    return true;
}

// "\\server\pipe\rest" -> server and rest; false when it is no pipe name.
bool lf_splitPipeName(const std::string& full, std::string& server, std::string& rest)
{
    if (full.size() < 3 || full[0] != '\\' || full[1] != '\\') return false;
    const auto slash = full.find('\\', 2);
    if (slash == std::string::npos) return false;
    server = full.substr(2, slash - 2);
    static const std::string pipeWord = "pipe\\";
    if (full.compare(slash + 1, pipeWord.size(), pipeWord) != 0) return false;
    rest = full.substr(slash + 1 + pipeWord.size());
    return !rest.empty();
}

// The system's pipe name for a full name, with the test folder's prefix (if
// any) put before the last part, so tests run beside each other.
std::wstring lf_systemPipeName(const std::string& fullPipeName)
{
    std::string server, rest;
    if (!lf_splitPipeName(fullPipeName, server, rest)) return {};
    std::filesystem::path dir;
    {
        std::lock_guard lock(lf_pipeDirMutex());
        dir = lf_pipeDirOverride();
    }
    if (dir.empty()) return ::platform::win::wide(fullPipeName);
    std::string tag = pathText(dir);
    for (char& c : tag) {
        if (c == '\\' || c == '/' || c == ':') c = '_';
    }
    return ::platform::win::wide("\\\\" + server + "\\pipe\\" + tag + "_" + rest);
}

// A pipe instance waiting for its client (overlapped, byte stream).
HANDLE lf_newInstance(const std::wstring& name, bool first, int* error)
{
    HANDLE h = ::CreateNamedPipeW(name.c_str(),
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, 64 * 1024, 64 * 1024, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) lf_setError(error, static_cast<int>(::GetLastError()));
    return h;
}

// Starts the wait of the listener's instance for a client; the event is set
// when one came (also when it came before the call).
void lf_armListener(win::Listening& l)
{
    ::ResetEvent(l.connect.hEvent);
    if (!::ConnectNamedPipe(l.instance, &l.connect)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_PIPE_CONNECTED) ::SetEvent(l.connect.hEvent);
    }
}

// Waits for an overlapped pipe read to end; the bytes moved, or -1 with the
// error.
long lf_finishPipeRead(HANDLE h, OVERLAPPED& ov, BOOL started, int* error)
{
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        lf_setError(error, static_cast<int>(::GetLastError()));
        return -1;
    }
    DWORD n = 0;
    if (!::GetOverlappedResult(h, &ov, &n, TRUE)) {
        lf_setError(error, static_cast<int>(::GetLastError()));
        return -1;
    }
    return static_cast<long>(n);
}

struct OvEvent {
    OVERLAPPED ov{};
    OvEvent() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~OvEvent() { ::CloseHandle(ov.hEvent); }
};

// A peer that stops reading holds a full pipe for good: a write waits 5 s at
// most.
constexpr DWORD pipeWriteWaitMs = 5000;

// The pipe's write without blocking; made on the first call with `make`, else null.
std::shared_ptr<win::PipeWrite> lf_write(Socket s, bool make)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.writes.find(s);
    if (it != t.writes.end()) return it->second;
    if (!make) return nullptr;
    return t.writes.emplace(s, std::make_shared<win::PipeWrite>()).first->second;
}

// Takes up the write in flight once it ended (the caller holds its mutex).
// A write that failed, or was cancelled, had been reported sent: no byte may
// follow it, so it ends the pipe's writing.
void lf_collectWrite(Socket s, win::PipeWrite& w)
{
    if (!w.pending || !HasOverlappedIoCompleted(&w.ov)) return;
    w.pending = false;
    DWORD n = 0;
    if (!::GetOverlappedResult(win::handleOf(s), &w.ov, &n, FALSE)) lf_endWriting(s, static_cast<int>(::GetLastError()));
}

// The write in flight ends: it is waited for at most `ms` (INFINITE: to its
// own deadline) and, if it did not end by then, cancelled; it then ends the
// pipe's writing (WSAETIMEDOUT). Returns at once where none is in flight.
void lf_awaitWrite(Socket s, DWORD ms)
{
    const auto w = lf_write(s, false);
    if (!w) return;
    {
        const std::lock_guard lock(w->mutex);
        lf_collectWrite(s, *w);
        if (!w->pending) return;
        if (ms == INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(w->deadline - std::chrono::steady_clock::now());
            ms = static_cast<DWORD>(std::max<long long>(left.count(), 0));
        }
    }
    // Its event is set when it ends; only the pipe's writer starts a write.
    if (::WaitForSingleObject(w->ov.hEvent, ms) != WAIT_OBJECT_0) {
        lf_endWriting(s, WSAETIMEDOUT);  // before the cancel's own error
        ::CancelIoEx(win::handleOf(s), &w->ov);
        ::WaitForSingleObject(w->ov.hEvent, INFINITE);  // a cancelled pipe write ends at once
    }
    const std::lock_guard lock(w->mutex);
    lf_collectWrite(s, *w);
}

// Ends a write in flight before its pipe is closed (it writes from its buffer).
void lf_dropWrite(Socket s)
{
    const auto w = lf_takeOut(&win::Table::writes, s);
    if (!w) return;
    const std::lock_guard lock(w->mutex);
    if (!w->pending) return;
    ::CancelIoEx(win::handleOf(s), &w->ov);
    DWORD n = 0;
    ::GetOverlappedResult(win::handleOf(s), &w->ov, &n, TRUE);
    w->pending = false;
}

// Starts a write of all the bytes without waiting: the bytes it moved, or all
// of them with EINPROGRESS where it is left in flight; EAGAIN while an earlier
// one is.
long lf_pipeWriteStart(Socket s, std::span<const std::uint8_t> bytes, int* error)
{
    const auto w = lf_write(s, true);
    const std::lock_guard lock(w->mutex);
    lf_collectWrite(s, *w);
    if (const int ended = lf_writingEnded(s); ended != 0) {
        lf_setError(error, ended);
        return -1;
    }
    if (w->pending) {
        lf_setError(error, EAGAIN);
        return -1;
    }
    if (bytes.empty()) return 0;
    w->bytes.assign(bytes.begin(), bytes.end());
    const HANDLE event = w->ov.hEvent;
    w->ov = OVERLAPPED{};
    w->ov.hEvent = event;
    const HANDLE h = win::handleOf(s);
    if (!::WriteFile(h, w->bytes.data(), static_cast<DWORD>(w->bytes.size()), nullptr, &w->ov)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING) {
            lf_setError(error, static_cast<int>(err));
            return -1;
        }
        if (!HasOverlappedIoCompleted(&w->ov)) {
            w->pending = true;
            w->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pipeWriteWaitMs);
            lf_setError(error, EINPROGRESS);
            return static_cast<long>(bytes.size());
        }
    }
    DWORD n = 0;
    if (!::GetOverlappedResult(h, &w->ov, &n, FALSE)) {
        lf_setError(error, static_cast<int>(::GetLastError()));
        return -1;
    }
    return static_cast<long>(n);
}

// Writes all the bytes to the pipe, waiting at most `ms` for its reader to
// take them (and those of a write in flight before them). A write that did not end in time is cancelled; how much of it
// went is unknown, so it ends the pipe's writing: it fails (WSAETIMEDOUT), so
// does every later write, and no byte ever follows the ones that went. A write
// another thread cancelled (shutdownBoth) ends it so too.
long lf_pipeWrite(Socket s, std::span<const std::uint8_t> bytes, DWORD ms, int* error)
{
    // Behind a write left in flight, which ends first (or ends the writing).
    lf_awaitWrite(s, ms);
    if (const int ended = lf_writingEnded(s); ended != 0) {
        lf_setError(error, ended);
        return -1;
    }
    if (bytes.empty()) return 0;
    const HANDLE h = win::handleOf(s);
    OvEvent op;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &op.ov) &&
        ::GetLastError() != ERROR_IO_PENDING) {
        lf_setError(error, static_cast<int>(::GetLastError()));
        return -1;
    }
    const bool inTime = ::WaitForSingleObject(op.ov.hEvent, ms) == WAIT_OBJECT_0;
    if (!inTime) ::CancelIoEx(h, &op.ov);
    DWORD n = 0;
    // All of it went (also where it ended just as it was cancelled).
    if (::GetOverlappedResult(h, &op.ov, &n, TRUE)) return static_cast<long>(n);
    const DWORD err = ::GetLastError();
    if (err == ERROR_OPERATION_ABORTED) {
        // Ours, or another thread's (shutdownBoth): either way of unknown extent.
        const int reported = inTime ? static_cast<int>(err) : WSAETIMEDOUT;
        lf_endWriting(s, reported);
        lf_setError(error, reported);
        return -1;
    }
    lf_setError(error, static_cast<int>(err));
    return -1;
}

bool lf_pipeReadable(Socket s)
{
    DWORD available = 0;
    if (!::PeekNamedPipe(win::handleOf(s), nullptr, 0, nullptr, &available, nullptr)) return true;  // ended
    return available > 0;
}

// The pipe's look-ahead; made on the first call with `make`, else null.
std::shared_ptr<win::PipeLook> lf_look(Socket s, bool make)
{
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    auto& look = t.looks[s];
    if (!look && make) look = std::make_shared<win::PipeLook>();
    if (!look) t.looks.erase(s);
    return look;
}

// Takes up the look-ahead's read once it ended (`wait`: waits for it). A read
// cancelled (shutdownBoth) took no byte: the look-ahead is idle again.
void lf_collectLook(HANDLE h, win::PipeLook& look, bool wait)
{
    if (!look.pending || (!wait && !HasOverlappedIoCompleted(&look.ov))) return;
    look.pending = false;
    DWORD n = 0;
    if (::GetOverlappedResult(h, &look.ov, &n, wait ? TRUE : FALSE)) {
        look.have = n == 1;
        return;
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_OPERATION_ABORTED) look.error = err;
}

// Starts the look-ahead's read unless it is in flight or has its answer;
// true when the pipe is readable (a byte came, or the pipe ended).
bool lf_startLook(HANDLE h, win::PipeLook& look)
{
    if (!look.pending && !look.have && look.error == 0) {
        const HANDLE event = look.ov.hEvent;
        look.ov = OVERLAPPED{};
        look.ov.hEvent = event;
        look.pending = true;
        if (!::ReadFile(h, &look.byte, 1, nullptr, &look.ov) && ::GetLastError() != ERROR_IO_PENDING) {
            look.pending = false;
            look.error = ::GetLastError();
        }
        lf_collectLook(h, look, false);
    }
    return look.have || look.error != 0;
}

// Ends a look-ahead in flight before its pipe is closed (its read writes into it).
void lf_dropLook(Socket s)
{
    const auto look = lf_takeOut(&win::Table::looks, s);
    if (!look || !look->pending) return;
    ::CancelIoEx(win::handleOf(s), &look->ov);
    DWORD n = 0;
    ::GetOverlappedResult(win::handleOf(s), &look->ov, &n, TRUE);
}

}  // namespace

namespace win {

PipeWriteWatch watchPipeWrite(Socket s)
{
    PipeWriteWatch watch;
    if (const auto w = lf_write(s, false)) {
        bool late = false;
        {
            const std::lock_guard lock(w->mutex);
            lf_collectWrite(s, *w);
            late = w->pending && std::chrono::steady_clock::now() >= w->deadline;
            if (w->pending && !late) {
                watch.event = w->ov.hEvent;
                watch.deadline = w->deadline;
                watch.keep = w;
            }
        }
        if (late) lf_awaitWrite(s, 0);
    }
    watch.ended = lf_writingEnded(s);
    return watch;
}

}  // namespace win

Socket connectTcp(Family family, const std::string& host, const std::string& port, bool noDelay, int* error)
{
    win::startWinsock();
    addrinfo hints{};
    hints.ai_family = family == Family::IPv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // An empty host is this computer: the loopback.
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        lf_setError(error, rc != 0 ? rc : WSAHOST_NOT_FOUND);
        return invalidSocket;
    }
    // Overlapped (the default of socket()), not inherited by child processes.
    SOCKET s = ::WSASocketW(found->ai_family, found->ai_socktype, found->ai_protocol, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        lf_setError(error, ::WSAGetLastError());
        ::freeaddrinfo(found);
        return invalidSocket;
    }
    const bool ok = lf_connectBounded(s, found->ai_addr, static_cast<int>(found->ai_addrlen), error);
    ::freeaddrinfo(found);
    if (!ok) {
        ::closesocket(s);
        return invalidSocket;
    }
    setNoDelay(lf_id(s), noDelay);
    return lf_id(s);
}

std::filesystem::path pipeDirectory()
{
    std::lock_guard lock(lf_pipeDirMutex());
    return lf_pipeDirOverride();
}

void setPipeDirectory(const std::filesystem::path& dir)
{
    std::lock_guard lock(lf_pipeDirMutex());
    lf_pipeDirOverride() = dir;
}

// Pipes are the system's own here: no socket file stands for them.
std::filesystem::path pipeSocketPath(const std::string& fullPipeName)
{
    const std::wstring name = lf_systemPipeName(fullPipeName);
    return name.empty() ? std::filesystem::path() : std::filesystem::path(name);
}

Socket connectPipe(const std::string& fullPipeName, int* error)
{
    std::string server, rest;
    if (!lf_splitPipeName(fullPipeName, server, rest) || server != ".") {
        lf_setError(error, ERROR_FILE_NOT_FOUND);
        return invalidSocket;
    }
    const std::wstring name = lf_systemPipeName(fullPipeName);
    const auto deadline = clock().now() + 5000ms;
    for (;;) {
        HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const Socket s = lf_id(h);
            lf_register(s, Kind::Pipe);
            return s;
        }
        const DWORD err = ::GetLastError();
        // Every instance busy: wait for one to be free, bounded.
        if (err != ERROR_PIPE_BUSY || clock().now() >= deadline) {
            lf_setError(error, static_cast<int>(err));
            return invalidSocket;
        }
        ::WaitNamedPipeW(name.c_str(), 20);
        clock().sleepFor(1ms);
    }
}

// A TCP socket bound to the family's loopback at `port` (0: an ephemeral
// one), listening with `backlog` unless that is negative.
Listener lf_bindLoopback(Family family, std::uint16_t port, int* error, int backlog)
{
    win::startWinsock();
    Listener l;
    const int af = family == Family::IPv6 ? AF_INET6 : AF_INET;
    SOCKET s = ::WSASocketW(af, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        lf_setError(error, ::WSAGetLastError());
        return l;
    }
    // The port is this listener's alone (Windows lets SO_REUSEADDR steal a port).
    BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_storage ss{};
    int len = 0;
    if (af == AF_INET6) {
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof one);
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
    if (::bind(s, reinterpret_cast<sockaddr*>(&ss), len) != 0 || (backlog >= 0 && ::listen(s, backlog) != 0)) {
        lf_setError(error, ::WSAGetLastError());
        ::closesocket(s);
        return l;
    }
    len = sizeof ss;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
    l.fd = lf_id(s);
    l.port = af == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return l;
}

Listener listenTcp(Family family, std::uint16_t port, int* error, int backlog)
{
    return lf_bindLoopback(family, port, error, backlog < 0 ? 0 : backlog);
}

Listener listenPipe(const std::string& fullPipeName, int* error)
{
    Listener l;
    const std::wstring name = lf_systemPipeName(fullPipeName);
    if (name.empty()) {
        lf_setError(error, ERROR_INVALID_NAME);
        return l;
    }
    auto listening = std::make_unique<win::Listening>();
    listening->name = name;
    listening->instance = lf_newInstance(name, true, error);
    if (listening->instance == INVALID_HANDLE_VALUE) return l;
    listening->connect.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    lf_armListener(*listening);
    l.fd = lf_id(listening->connect.hEvent);
    auto& t = win::lf_table();
    const std::lock_guard lock(t.mutex);
    t.kinds[l.fd] = Kind::PipeListener;
    t.listeners[l.fd] = std::move(listening);
    return l;
}

Socket acceptClient(Socket listener, int* error)
{
    if (win::kindOf(listener) != Kind::PipeListener) {
        const SOCKET s = ::accept(lf_sock(listener), nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            lf_setError(error, ::WSAGetLastError());
            return invalidSocket;
        }
        return lf_id(s);
    }
    win::Listening* l = nullptr;
    {
        auto& t = win::lf_table();
        const std::lock_guard lock(t.mutex);
        l = t.listeners.at(listener).get();
    }
    // Blocks until a client came, as accept does.
    DWORD n = 0;
    if (!::GetOverlappedResult(l->instance, &l->connect, &n, TRUE)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_PIPE_CONNECTED && err != ERROR_NO_DATA) {
            lf_setError(error, static_cast<int>(err));
            ::DisconnectNamedPipe(l->instance);
            lf_armListener(*l);
            return invalidSocket;
        }
    }
    const Socket client = lf_id(l->instance);
    lf_register(client, Kind::Pipe);
    int newError = 0;
    l->instance = lf_newInstance(l->name, false, &newError);
    if (l->instance != INVALID_HANDLE_VALUE) lf_armListener(*l);
    return client;
}

void setNonBlocking(Socket s, bool on)
{
    {
        auto& t = win::lf_table();
        const std::lock_guard lock(t.mutex);
        t.nonBlocking[s] = on;
    }
    if (win::kindOf(s) == Kind::Winsock) {
        u_long v = on ? 1 : 0;
        ::ioctlsocket(lf_sock(s), FIONBIO, &v);
    }
}

int peerProcessId(Socket s)
{
    ULONG pid = 0;
    if (win::kindOf(s) != Kind::Pipe || !::GetNamedPipeClientProcessId(win::handleOf(s), &pid)) return 0;
    return static_cast<int>(pid);
}

void setNoDelay(Socket s, bool on)
{
    if (win::kindOf(s) != Kind::Winsock) return;
    BOOL v = on ? TRUE : FALSE;
    ::setsockopt(lf_sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v);
}

long sendSome(Socket s, std::span<const std::uint8_t> bytes, int* error)
{
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (win::kindOf(s) == Kind::Pipe) {
        if (!lf_isNonBlocking(s)) return lf_pipeWrite(s, bytes.first(size), pipeWriteWaitMs, error);
        // Without blocking: started whole, and left in flight if it does not
        // end at once (see the top of the file).
        return lf_pipeWriteStart(s, bytes.first(size), error);
    }
    const int n = ::send(lf_sock(s), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        const int err = ::WSAGetLastError();
        lf_setError(error, err == WSAEWOULDBLOCK ? EAGAIN : err);
        return -1;
    }
    return n;
}

long recvSome(Socket s, std::span<std::uint8_t> into, int* error)
{
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    if (win::kindOf(s) == Kind::Pipe) {
        const HANDLE h = win::handleOf(s);
        // What a wait looked ahead at comes first.
        if (const auto look = lf_look(s, false); look && size > 0) {
            lf_collectLook(h, *look, !lf_isNonBlocking(s));
            if (look->pending) {
                lf_setError(error, EAGAIN);
                return -1;
            }
            if (look->error != 0) {
                const DWORD err = std::exchange(look->error, 0);
                if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) return 0;  // the peer closed
                lf_setError(error, static_cast<int>(err));
                return -1;
            }
            if (look->have) {
                look->have = false;
                into[0] = look->byte;
                // The rest of what is there, without waiting.
                DWORD available = 0;
                if (size < 2 || !::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available == 0)
                    return 1;
                OvEvent op;
                const BOOL started =
                    ::ReadFile(h, into.data() + 1, std::min<DWORD>(size - 1, available), nullptr, &op.ov);
                int err = 0;
                const long n = lf_finishPipeRead(h, op.ov, started, &err);
                return n > 0 ? n + 1 : 1;  // an end or a fault shows on the next read
            }
        }
        if (lf_isNonBlocking(s)) {
            DWORD available = 0;
            if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD err = ::GetLastError();
                if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) return 0;  // the peer closed
                lf_setError(error, static_cast<int>(err));
                return -1;
            }
            if (available == 0) {
                lf_setError(error, EAGAIN);
                return -1;
            }
        }
        OvEvent op;
        const BOOL started = ::ReadFile(h, into.data(), size, nullptr, &op.ov);
        int err = 0;
        const long n = lf_finishPipeRead(h, op.ov, started, &err);
        if (n < 0 && (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED)) return 0;
        if (n < 0) lf_setError(error, err);
        return n;
    }
    const int n = ::recv(lf_sock(s), reinterpret_cast<char*>(into.data()), static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        const int err = ::WSAGetLastError();
        lf_setError(error, err == WSAEWOULDBLOCK ? EAGAIN : err);
        return -1;
    }
    return n;
}

bool sendAll(Socket s, std::span<const std::uint8_t> bytes)
{
    // A peer that stops reading holds a full pipe for good: 5 s at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pipeWriteWaitMs);
    // The pipe's write left in flight is part of what is sent.
    if (bytes.empty() && win::kindOf(s) == Kind::Pipe) {
        int err = 0;
        return lf_pipeWrite(s, bytes, pipeWriteWaitMs, &err) == 0;
    }
    while (!bytes.empty()) {
        const std::size_t size = std::min<std::size_t>(bytes.size(), 1u << 30);
        int err = 0;
        long n = 0;
        if (win::kindOf(s) == Kind::Pipe) {
            // Whatever the pipe's mode, a write that waits for the reader.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            n = lf_pipeWrite(s, bytes.first(size), static_cast<DWORD>(std::max<long long>(left.count(), 0)), &err);
            if (n <= 0) return false;
        } else {
            n = sendSome(s, bytes.first(size), &err);
            if (n < 0) {
                if (err != EAGAIN) return false;
                WSAPOLLFD p{lf_sock(s), POLLWRNORM, 0};
                if (::WSAPoll(&p, 1, 5000) <= 0) return false;
                continue;
            }
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

void shutdownBoth(Socket s)
{
    if (s == invalidSocket) return;
    switch (win::kindOf(s)) {
    case Kind::Winsock: ::shutdown(lf_sock(s), SD_BOTH); break;
    case Kind::Pipe: ::CancelIoEx(win::handleOf(s), nullptr); break;
    default: break;
    }
}

void closeSocket(Socket s)
{
    if (s == invalidSocket) return;
    const Kind kind = win::kindOf(s);
    std::unique_ptr<win::Listening> listening;
    if (kind == Kind::PipeListener) {
        auto& t = win::lf_table();
        const std::lock_guard lock(t.mutex);
        listening = std::move(t.listeners[s]);
        t.listeners.erase(s);
    }
    lf_forget(s);
    switch (kind) {
    case Kind::Winsock: ::closesocket(lf_sock(s)); break;
    case Kind::Pipe:
        // No FlushFileBuffers: it waits, for good, until the peer has read
        // everything. What is in the pipe stays readable after the close.
        lf_dropLook(s);
        lf_dropWrite(s);
        ::CancelIoEx(win::handleOf(s), nullptr);
        ::CloseHandle(win::handleOf(s));
        break;
    case Kind::PipeListener:
        if (listening && listening->instance != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(listening->instance, &listening->connect);
            DWORD n = 0;
            ::GetOverlappedResult(listening->instance, &listening->connect, &n, TRUE);
            ::CloseHandle(listening->instance);
        }
        ::CloseHandle(win::handleOf(s));
        break;
    case Kind::Event: ::CloseHandle(win::handleOf(s)); break;
    }
}

void resetAndClose(Socket s)
{
    if (s == invalidSocket) return;
    if (win::kindOf(s) == Kind::Winsock) {
        linger lg{1, 0};
        ::setsockopt(lf_sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
    }
    closeSocket(s);
}

// Events, listeners and pipes are waited on in the system: a pipe through its
// look-ahead's read (lf_startLook), so that what arrives is read at once.
// Winsock sockets are polled, in rounds of a millisecond, as is everything
// while one is among them (under Wine a sleep of a millisecond lasted one to
// three, and a pipe's bytes waited that long for a round that found them).
int waitReadable(std::span<const Socket> sockets, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        HANDLE waitables[MAXIMUM_WAIT_OBJECTS];
        std::size_t of[MAXIMUM_WAIT_OBJECTS];
        DWORD n = 0;
        bool poll = false;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            const Socket s = sockets[i];
            HANDLE waitable = nullptr;
            switch (win::kindOf(s)) {
            case Kind::Winsock: {
                poll = true;
                WSAPOLLFD p{lf_sock(s), POLLRDNORM, 0};
                if (::WSAPoll(&p, 1, 0) > 0 && p.revents != 0) return static_cast<int>(i);
                break;
            }
            case Kind::Pipe: {
                const auto look = lf_look(s, true);
                const HANDLE h = win::handleOf(s);
                lf_collectLook(h, *look, false);
                if (look->have || look->error != 0) return static_cast<int>(i);
                if (!look->pending && lf_pipeReadable(s)) return static_cast<int>(i);
                if (lf_startLook(h, *look)) return static_cast<int>(i);
                if (look->pending) waitable = look->ov.hEvent;
                else poll = true;
                break;
            }
            case Kind::PipeListener:
            case Kind::Event:
                if (::WaitForSingleObject(win::handleOf(s), 0) == WAIT_OBJECT_0) return static_cast<int>(i);
                waitable = win::handleOf(s);
                break;
            }
            if (waitable == nullptr) continue;
            if (n == MAXIMUM_WAIT_OBJECTS) {
                poll = true;
                continue;
            }
            waitables[n] = waitable;
            of[n++] = i;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (timeoutMs >= 0 && waited >= timeoutMs) return -1;
        if (poll || n == 0) {
            ::Sleep(1);
            continue;
        }
        const DWORD left = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs - waited);
        const DWORD r = ::WaitForMultipleObjects(n, waitables, FALSE, left);
        if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + n) {
            // An event's signal was taken by this wait (a wake-up event resets
            // itself): its socket is the one ready. A pipe's is looked at again.
            const std::size_t i = of[r - WAIT_OBJECT_0];
            if (win::kindOf(sockets[i]) != Kind::Pipe) return static_cast<int>(i);
        }
    }
}

// Auto-reset: the wait that sees a signal takes it, so a waiter never resets
// it by hand (under Wine every reset is a round trip to the wineserver).
WakeEvent::WakeEvent() : fd_(lf_id(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) { lf_register(fd_, Kind::Event); }

WakeEvent::~WakeEvent()
{
    lf_forget(fd_);
    ::CloseHandle(win::handleOf(fd_));
}

void WakeEvent::signal() { ::SetEvent(win::handleOf(fd_)); }

void WakeEvent::drain() { ::ResetEvent(win::handleOf(fd_)); }

Socket bindUnlistened(Family family, std::uint16_t* port, int* error)
{
    const Listener l = lf_bindLoopback(family, 0, error, -1);
    if (port) *port = l.port;
    return l.fd;
}

Socket findConnectedTo(std::uint16_t peerPort)
{
    win::startWinsock();
    // A socket is a handle of the process: handle values are multiples of 4.
    for (std::uintptr_t h = 4; h < (1u << 16); h += 4) {
        sockaddr_in a{};
        int len = sizeof a;
        const auto s = static_cast<SOCKET>(h);
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == peerPort)
            return lf_id(s);
    }
    return invalidSocket;
}

bool shutdownSend(Socket s) { return s != invalidSocket && ::shutdown(lf_sock(s), SD_SEND) == 0; }

}  // namespace platform::net
