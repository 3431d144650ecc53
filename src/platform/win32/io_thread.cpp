#include "platform/io_thread.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/win32/net_win.h"

// The I/O thread on Windows: at most one overlapped write in flight
// (WriteFile on a named pipe, WSASend on a Winsock socket) with an event of
// its own in its OVERLAPPED. A named pipe is read by one overlapped ReadFile
// kept in flight the same way. A Winsock socket is read when it is ready:
// WSAEventSelect ties FD_READ and FD_CLOSE to an event, and the thread, woken
// by it, reads with plain recv() calls until one does not fill its buffer
// (the socket was empty then). The thread waits on its wake-up event and
// these events, and looks at what ended in the OVERLAPPED's status.
//
// A pipe's write that the handler's owner started (sendSome, on its own
// thread) and that did not end at once stays in flight and was reported sent;
// the owner wakes the thread for it. The thread watches it as one of its own
// (its event among those it waits on, bounded by its deadline) and starts no
// write before it ended; one that failed or ran out of time ends the stream.
//
// Why a socket is not read by an overlapped WSARecv too: under Wine every
// message then cost the posting of the next WSARecv, the wake that only
// delivered the completed call's APC (in which the read itself is done), and
// the wait that saw its event: about four and a half wineserver round trips
// for a simulator frame. On readiness it is the wait and the recv (which Wine
// 8 makes two round trips: the server's go-ahead, then the result).
//
// The socket's event resets itself in the wait that sees it (no
// WSAEnumNetworkEvents, no ResetEvent: each a round trip under Wine), and
// nothing is lost by that: every recv re-enables FD_READ, so bytes that are
// left, or that arrive after it, set the event again; a graceful close is
// recorded as FD_CLOSE only once the bytes before it were read (then it sets
// the event), and a reset fails the next recv (under Wine it leaves a socket
// without a peer: see readReady). A read that did not fill the chunk
// therefore ends a run without a further recv to see the socket empty.

namespace platform {

namespace {

std::atomic<std::uint64_t> lf_socketReads{0};
std::atomic<std::uint64_t> lf_waitCalls{0};

struct Op {
    OVERLAPPED ov{};
    HANDLE event = nullptr;  // manual-reset; the call that starts reset it
    bool pending = false;
    bool done = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

// A call in flight that has ended: its result recorded (no system call for
// one whose status is there).
void lf_collect(Op& op, bool pipe, HANDLE file, SOCKET sock)
{
    if (!op.pending || !HasOverlappedIoCompleted(&op.ov)) return;
    op.pending = false;
    op.done = true;
    op.error = 0;
    op.bytes = 0;
    if (pipe) {
        if (!::GetOverlappedResult(file, &op.ov, &op.bytes, FALSE)) op.error = ::GetLastError();
        return;
    }
    DWORD flags = 0;
    if (!::WSAGetOverlappedResult(sock, &op.ov, &op.bytes, FALSE, &flags))
        op.error = static_cast<DWORD>(::WSAGetLastError());
}

}  // namespace

// Winsock and Win32 codes, and the C library's errno values (the thread's
// own ENOBUFS, and callers that speak errno).
IoEnd ioEndFromErrno(int error)
{
    switch (error) {
    case WSAECONNRESET:
    case ERROR_NETNAME_DELETED:
    case ECONNRESET: return IoEnd::Reset;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    // A send after this side's own shutdown: what POSIX reports as EPIPE.
    case WSAESHUTDOWN:
    case EPIPE: return IoEnd::BrokenPipe;
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAEDISCON:
    case ERROR_CONNECTION_ABORTED:
    case ECONNABORTED:
    case ENOTCONN: return IoEnd::RemoteDisconnect;
    case ERROR_OPERATION_ABORTED:
    case ECANCELED: return IoEnd::Cancelled;
    default: return IoEnd::OtherError;
    }
}

bool ioWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == WSAEWOULDBLOCK || error == WSAEINTR;
}

std::uint64_t IoThread::socketReads() { return lf_socketReads.load(); }

std::uint64_t IoThread::waitCalls() { return lf_waitCalls.load(); }

// Not used here: run reads a pipe by completion and a socket on readiness.
bool IoThread::readRun(net::Socket, IoHandler&) { return true; }

void IoThread::run(net::Socket socket, std::shared_ptr<IoHandler> handler)
{
    using std::chrono::steady_clock;
    const bool pipe = net::win::kindOf(socket) == net::win::Kind::Pipe;
    const HANDLE file = net::win::handleOf(socket);
    const SOCKET sock = static_cast<SOCKET>(static_cast<unsigned int>(socket));
    const HANDLE wakeEvent = net::win::handleOf(wake_.fd());
    // What a call in flight writes into (its buffer, its OVERLAPPED and its
    // event) lives on the heap: when a cancelled call does not end within a
    // second (a socket's cancel under Wine may not), the thread ends anyway
    // and leaves it to the system, never freed.
    struct InFlight {
        std::vector<std::uint8_t> readBuffer = std::vector<std::uint8_t>(readChunk);
        std::vector<std::uint8_t> writeBuffer;
        Op readOp;
        Op writeOp;
        InFlight()
        {
            readOp.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            writeOp.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        ~InFlight()
        {
            if (readOp.event) ::CloseHandle(readOp.event);
            if (writeOp.event) ::CloseHandle(writeOp.event);
        }
    };
    auto* flight = new InFlight;
    std::vector<std::uint8_t>& chunk = flight->readBuffer;
    std::vector<std::uint8_t>& writeBuffer = flight->writeBuffer;
    Op& readOp = flight->readOp;
    Op& writeOp = flight->writeOp;
    if (!readOp.event || !writeOp.event) {
        delete flight;
        if (handler->ioOpen()) handler->onIoEnd(IoEnd::OtherError, static_cast<int>(::GetLastError()));
        return;
    }
    // A socket's readiness: auto-reset (see the top of the file). It is
    // nobody's OVERLAPPED event, so it is the thread's own, closed on its way out.
    HANDLE readyEvent = nullptr;
    if (!pipe) {
        readyEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        int err = readyEvent ? 0 : static_cast<int>(::GetLastError());
        if (readyEvent && ::WSAEventSelect(sock, readyEvent, FD_READ | FD_CLOSE) != 0) {
            err = ::WSAGetLastError();
            ::CloseHandle(readyEvent);
            readyEvent = nullptr;
        }
        if (!readyEvent) {
            delete flight;
            if (handler->ioOpen()) handler->onIoEnd(ioEndFromErrno(err), err);
            return;
        }
    }
    // The socket may hold bytes already: read before the first wait.
    bool readable = !pipe;

    // Starts a call on `op` (its event is reset by the call); a call that
    // ended at once is collected as one that ended later.
    const auto begin = [](Op& op) {
        const HANDLE event = op.event;
        op = Op{};
        op.event = event;
        op.ov.hEvent = event;
        op.pending = true;
    };
    const auto startRead = [&]() -> DWORD {
        begin(readOp);
        if (pipe) {
            if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &readOp.ov)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_IO_PENDING && err != ERROR_MORE_DATA) {
                    readOp.pending = false;
                    return err;
                }
            }
            return 0;
        }
        WSABUF buf{static_cast<ULONG>(chunk.size()), reinterpret_cast<char*>(chunk.data())};
        DWORD flags = 0;
        if (::WSARecv(sock, &buf, 1, nullptr, &flags, &readOp.ov, nullptr) != 0) {
            const int err = ::WSAGetLastError();
            if (err != WSA_IO_PENDING) {
                readOp.pending = false;
                return static_cast<DWORD>(err);
            }
        }
        return 0;
    };
    const auto startWrite = [&](std::span<const std::uint8_t> bytes) -> DWORD {
        writeBuffer.assign(bytes.begin(), bytes.end());
        begin(writeOp);
        if (pipe) {
            if (!::WriteFile(file, writeBuffer.data(), static_cast<DWORD>(writeBuffer.size()), nullptr, &writeOp.ov)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_IO_PENDING) {
                    writeOp.pending = false;
                    return err;
                }
            }
            return 0;
        }
        WSABUF buf{static_cast<ULONG>(writeBuffer.size()), reinterpret_cast<char*>(writeBuffer.data())};
        if (::WSASend(sock, &buf, 1, nullptr, 0, &writeOp.ov, nullptr) != 0) {
            const int err = ::WSAGetLastError();
            if (err != WSA_IO_PENDING) {
                writeOp.pending = false;
                return static_cast<DWORD>(err);
            }
        }
        return 0;
    };
    // The owner's write in flight, looked at on every pass (a pipe's).
    net::win::PipeWriteWatch ownerWrite;
    const auto collect = [&] {
        lf_collect(readOp, pipe, file, sock);
        lf_collect(writeOp, pipe, file, sock);
    };
    // Waits for the wake-up event, the end of a call in flight or, with
    // withReady, the socket's readiness (which sets `readable`); true when the
    // wake-up event ended it.
    const auto waitForEvents = [&](DWORD timeout, bool withWake, bool withReady) {
        HANDLE events[5];
        DWORD n = 0;
        if (withWake) events[n++] = wakeEvent;
        if (readOp.pending) events[n++] = readOp.event;
        if (writeOp.pending) events[n++] = writeOp.event;
        if (ownerWrite.event) events[n++] = ownerWrite.event;
        const DWORD readyAt = n;
        if (withReady) events[n++] = readyEvent;
        if (n == 0) return false;
        ++lf_waitCalls;
        const DWORD r = ::WaitForMultipleObjects(n, events, FALSE, timeout);
        if (withReady && r == WAIT_OBJECT_0 + readyAt) readable = true;
        return withWake && r == WAIT_OBJECT_0;
    };
    // Before the thread ends nothing may stay in flight: the calls write into
    // the InFlight. Cancelled calls still complete, so wait for them.
    const auto settle = [&] {
        ownerWrite = {};  // the owner's write is the pipe's to end (closeSocket)
        collect();
        if (readOp.pending) ::CancelIoEx(file, &readOp.ov);
        if (writeOp.pending) ::CancelIoEx(file, &writeOp.ov);
        const auto deadline = steady_clock::now() + std::chrono::seconds(1);
        while (readOp.pending || writeOp.pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) break;
            waitForEvents(static_cast<DWORD>(std::min<long long>(left.count(), 50)), false, false);
            collect();
        }
        if (readyEvent) {
            ::WSAEventSelect(sock, nullptr, 0);  // the socket stays non-blocking
            ::CloseHandle(readyEvent);
            readyEvent = nullptr;
        }
        if (!readOp.pending && !writeOp.pending) delete flight;  // else left to the system (see InFlight)
    };
    const auto endWith = [&](IoEnd end, int error) {
        handler->onReadsEnd();
        if (handler->ioOpen()) handler->onIoEnd(end, error);
        settle();
    };

    // A socket's reads on readiness, into the chunk and handed on as a
    // completed read is: until recv finds it empty, a read does not fill the
    // chunk, or the run is long (the event is then set again, as bytes are
    // left). False when the stream ended (the handler was told).
    const auto readReady = [&]() -> bool {
        bool fedAny = false;
        for (int reads = 0; reads < maxReadsInRun; ++reads) {
            if (handler->readSpace().empty()) {
                endWith(IoEnd::OtherError, ENOBUFS);
                return false;
            }
            const int got = ::recv(sock, reinterpret_cast<char*>(chunk.data()), static_cast<int>(chunk.size()), 0);
            ++lf_socketReads;
            if (got == 0) {
                // How the peer went. Wine's recv tells a reset from a close
                // only to a read in flight when it comes: its server, seeing
                // the socket readable with no read waiting, takes the error
                // itself and records a plain FD_CLOSE. A reset connection has
                // no peer any more, a closed one (half-closed) still has:
                // one call, at the end. (Windows' recv reports the reset.)
                sockaddr_storage peer{};
                int peerSize = sizeof peer;
                if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 &&
                    ::WSAGetLastError() == WSAENOTCONN) {
                    endWith(IoEnd::Reset, WSAECONNRESET);
                    return false;
                }
                endWith(IoEnd::EndOfStream, 0);
                return false;
            }
            if (got == SOCKET_ERROR) {
                const int err = ::WSAGetLastError();
                if (err == WSAEWOULDBLOCK || err == WSAEINTR) break;
                endWith(ioEndFromErrno(err), err);
                return false;
            }
            const auto size = static_cast<std::size_t>(got);
            for (std::size_t fed = 0; fed < size && handler->ioOpen();) {
                const auto space = handler->readSpace();
                if (space.empty()) {
                    endWith(IoEnd::OtherError, ENOBUFS);
                    return false;
                }
                const std::size_t n = std::min(space.size(), size - fed);
                std::memcpy(space.data(), chunk.data() + fed, n);
                handler->onRead(n);
                fed += n;
                fedAny = true;
            }
            if (size < chunk.size() || !handler->ioOpen() || stopMode_.load() != 0) break;
        }
        // A wake that found the socket empty (the first look, or bytes a
        // recv took before their event was seen) hands nothing on.
        if (fedAny) handler->onReadsEnd();
        return true;
    };

    steady_clock::time_point flushDeadline{};
    bool flushing = false;
    int readsInRun = 0;
    // A socket's run of reads ended with the handler saying more follows.
    bool gatherDue = false;
    // A wake-up taken by the short wait for the rest of an answer: the wait
    // below must not sleep on, as the signal it would have seen is gone.
    bool wokenMeanwhile = false;
    for (;;) {
        // The wake-up event resets itself in the wait that sees it: a stop, a
        // close or a write signalled while the thread looks at its state below
        // leaves it set, so the next wait ends at once and the thread looks
        // again; nothing is lost, and a pass costs no reset of its own (under
        // Wine each reset was a round trip to the wineserver, two a frame).
        if (!handler->ioOpen()) return settle();
        const int mode = stopMode_.load();
        if (mode == 2) {
            settle();
            if (handler->ioOpen()) handler->onIoEnd(IoEnd::Cancelled, 0);
            return;
        }
        // Before anything the stream says: the failed write came first.
        if (const int failed = handler->failedWrite(); failed != 0) {
            if (mode == 0) return endWith(ioEndFromErrno(failed), failed);
            return settle();
        }
        // What completed.
        collect();
        if (pipe) {
            ownerWrite = net::win::watchPipeWrite(socket);
            if (ownerWrite.ended != 0) {
                if (mode == 0) return endWith(ioEndFromErrno(ownerWrite.ended), ownerWrite.ended);
                return settle();
            }
        }
        if (readOp.done) {
            readOp.done = false;
            ++lf_socketReads;
            const DWORD error = readOp.error;
            const std::size_t size = readOp.bytes;
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || (error == 0 && size == 0))
                return endWith(IoEnd::EndOfStream, 0);
            if (error == ERROR_OPERATION_ABORTED && mode != 0) continue;
            if (error != 0 && error != ERROR_MORE_DATA)
                return endWith(ioEndFromErrno(static_cast<int>(error)), static_cast<int>(error));
            for (std::size_t fed = 0; fed < size && handler->ioOpen();) {
                const auto space = handler->readSpace();
                if (space.empty()) return endWith(IoEnd::OtherError, ENOBUFS);
                const std::size_t n = std::min(space.size(), size - fed);
                std::memcpy(space.data(), chunk.data() + fed, n);
                handler->onRead(n);
                fed += n;
            }
            // A read that did not fill the chunk found the stream empty: a run ends.
            if (size < chunk.size() || ++readsInRun >= maxReadsInRun) {
                handler->onReadsEnd();
                readsInRun = 0;
            }
            continue;
        }
        if (readable && mode == 0) {
            readable = false;
            if (!readReady()) return;
            gatherDue = handler->ioOpen() && handler->moreComing();
            continue;
        }
        if (writeOp.done) {
            writeOp.done = false;
            if (writeOp.error != 0) {
                if (mode == 0) return endWith(ioEndFromErrno(static_cast<int>(writeOp.error)), static_cast<int>(writeOp.error));
                return settle();
            }
            handler->onWritten(writeOp.bytes);
            continue;
        }
        const auto pending = handler->pendingWrite();
        DWORD timeout = INFINITE;
        if (mode == 1) {
            if (pending.empty() && !writeOp.pending && !ownerWrite.event) return settle();
            // Bounded: a peer that stopped reading must not hold teardown.
            if (!flushing) {
                flushing = true;
                flushDeadline = steady_clock::now() + std::chrono::seconds(1);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(flushDeadline - steady_clock::now());
            if (left.count() <= 0) return settle();
            timeout = static_cast<DWORD>(left.count());
        }
        if (mode == 0 && !pipe) {
            // As below, before the socket is waited on again.
            if (handler->readSpace().empty()) return endWith(IoEnd::OtherError, ENOBUFS);
            if (std::exchange(gatherDue, false) && pending.empty()) {
                ++lf_waitCalls;
                if (::WaitForSingleObject(wakeEvent, gatherMs) == WAIT_OBJECT_0) wokenMeanwhile = true;
            }
        }
        if (mode == 0 && pipe && !readOp.pending) {
            if (handler->readSpace().empty()) return endWith(IoEnd::OtherError, ENOBUFS);
            // The rest of an answer is on its way: let a millisecond of it
            // gather before the read is posted (a wake ends the wait).
            if (pending.empty() && handler->moreComing()) {
                ++lf_waitCalls;
                if (::WaitForSingleObject(wakeEvent, gatherMs) == WAIT_OBJECT_0) wokenMeanwhile = true;
            }
            if (const DWORD err = startRead(); err != 0) {
                if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) return endWith(IoEnd::EndOfStream, 0);
                return endWith(ioEndFromErrno(static_cast<int>(err)), static_cast<int>(err));
            }
        }
        if (!writeOp.pending && !ownerWrite.event && !pending.empty()) {
            if (const DWORD err = startWrite(pending); err != 0) {
                if (mode == 0) return endWith(ioEndFromErrno(static_cast<int>(err)), static_cast<int>(err));
                return settle();
            }
        }
        // A call that ended at once (its event set all the same) or a wake-up
        // taken by the gathering wait: looked at without sleeping.
        if (std::exchange(wokenMeanwhile, false)) timeout = 0;
        if (ownerWrite.event) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(ownerWrite.deadline - steady_clock::now());
            timeout = std::min<DWORD>(timeout, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        }
        if ((readOp.pending && HasOverlappedIoCompleted(&readOp.ov)) ||
            (writeOp.pending && HasOverlappedIoCompleted(&writeOp.ov)))
            continue;
        waitForEvents(timeout, true, mode == 0 && !pipe);
    }
}

}  // namespace platform
