#include "platform/io_thread.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/win32/net_win.h"

// The I/O thread on Windows: one overlapped read and at most one overlapped
// write in flight, ReadFileEx/WriteFileEx on a named pipe and WSARecv/WSASend
// on a Winsock socket, each with a completion routine. The thread waits
// alertably on its wake-up event; the routines run inside that wait, on this
// thread, and only record what ended; the loop then hands it to the handler.

namespace platform {

namespace {

std::atomic<std::uint64_t> lf_socketReads{0};
std::atomic<std::uint64_t> lf_waitCalls{0};

struct Op {
    OVERLAPPED ov{};
    bool pending = false;
    bool done = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

Op* lf_op(OVERLAPPED* ov) { return reinterpret_cast<Op*>(ov); }  // ov is the first member

void CALLBACK lf_fileDone(DWORD error, DWORD bytes, OVERLAPPED* ov)
{
    Op* op = lf_op(ov);
    op->pending = false;
    op->done = true;
    op->error = error;
    op->bytes = bytes;
}

void CALLBACK lf_socketDone(DWORD error, DWORD bytes, WSAOVERLAPPED* ov, DWORD)
{
    lf_fileDone(error, bytes, ov);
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

// Not used here: reads arrive by completion (see run).
bool IoThread::readRun(net::Socket, IoHandler&) { return true; }

void IoThread::run(net::Socket socket, std::shared_ptr<IoHandler> handler)
{
    using std::chrono::steady_clock;
    const bool pipe = net::win::kindOf(socket) == net::win::Kind::Pipe;
    const HANDLE file = net::win::handleOf(socket);
    const SOCKET sock = static_cast<SOCKET>(static_cast<unsigned int>(socket));
    const HANDLE wakeEvent = net::win::handleOf(wake_.fd());
    // What a call in flight writes into lives on the heap: when a cancelled
    // call does not end within a second (a socket's cancel under Wine may
    // not), the thread ends anyway and leaves it to the system, never freed.
    struct InFlight {
        std::vector<std::uint8_t> readBuffer = std::vector<std::uint8_t>(readChunk);
        std::vector<std::uint8_t> writeBuffer;
        Op readOp;
        Op writeOp;
    };
    auto* flight = new InFlight;
    std::vector<std::uint8_t>& chunk = flight->readBuffer;
    std::vector<std::uint8_t>& writeBuffer = flight->writeBuffer;
    Op& readOp = flight->readOp;
    Op& writeOp = flight->writeOp;

    const auto startRead = [&]() -> DWORD {
        readOp = Op{};
        readOp.pending = true;
        if (pipe) {
            if (!::ReadFileEx(file, chunk.data(), static_cast<DWORD>(chunk.size()), &readOp.ov, lf_fileDone)) {
                readOp.pending = false;
                return ::GetLastError();
            }
            return 0;
        }
        WSABUF buf{static_cast<ULONG>(chunk.size()), reinterpret_cast<char*>(chunk.data())};
        DWORD flags = 0;
        if (::WSARecv(sock, &buf, 1, nullptr, &flags, &readOp.ov, lf_socketDone) != 0) {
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
        writeOp = Op{};
        writeOp.pending = true;
        if (pipe) {
            if (!::WriteFileEx(file, writeBuffer.data(), static_cast<DWORD>(writeBuffer.size()), &writeOp.ov,
                               lf_fileDone)) {
                writeOp.pending = false;
                return ::GetLastError();
            }
            return 0;
        }
        WSABUF buf{static_cast<ULONG>(writeBuffer.size()), reinterpret_cast<char*>(writeBuffer.data())};
        if (::WSASend(sock, &buf, 1, nullptr, 0, &writeOp.ov, lf_socketDone) != 0) {
            const int err = ::WSAGetLastError();
            if (err != WSA_IO_PENDING) {
                writeOp.pending = false;
                return static_cast<DWORD>(err);
            }
        }
        return 0;
    };
    // Before the thread ends nothing may stay in flight: the routines write
    // into this frame. Cancelled calls still complete, so wait for them.
    const auto settle = [&] {
        if (readOp.pending) ::CancelIoEx(file, &readOp.ov);
        if (writeOp.pending) ::CancelIoEx(file, &writeOp.ov);
        const auto deadline = steady_clock::now() + std::chrono::seconds(1);
        while ((readOp.pending || writeOp.pending) && steady_clock::now() < deadline) ::SleepEx(50, TRUE);
        if (!readOp.pending && !writeOp.pending) delete flight;  // else left to the system (see InFlight)
    };
    const auto endWith = [&](IoEnd end, int error) {
        handler->onReadsEnd();
        if (handler->ioOpen()) handler->onIoEnd(end, error);
        settle();
    };

    steady_clock::time_point flushDeadline{};
    bool flushing = false;
    int readsInRun = 0;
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
            if (pending.empty() && !writeOp.pending) return settle();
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
        if (mode == 0 && !readOp.pending) {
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
        if (!writeOp.pending && !pending.empty()) {
            if (const DWORD err = startWrite(pending); err != 0) {
                if (mode == 0) return endWith(ioEndFromErrno(static_cast<int>(err)), static_cast<int>(err));
                return settle();
            }
        }
        // Completions run inside this wait; a wake-up ends it too.
        if (std::exchange(wokenMeanwhile, false)) timeout = 0;
        ++lf_waitCalls;
        ::WaitForSingleObjectEx(wakeEvent, timeout, TRUE);
    }
}

}  // namespace platform
