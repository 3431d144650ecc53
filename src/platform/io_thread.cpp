#include "platform/io_thread.h"

#include "platform/thread_name.h"

// What the I/O thread does the same on every system; the thread's loop and
// the mapping of the system's errors are in posix/ and win32/.

namespace platform {

IoCloseCode ioCloseCode(IoEnd end)
{
    switch (end) {
    case IoEnd::EndOfStream: return {4, 0xC000013Eu};
    case IoEnd::RemoteDisconnect: return {5, 0xC000013Cu};
    case IoEnd::BrokenPipe: return {5, 0xC000014Bu};
    case IoEnd::Reset: return {5, 0xC000020Du};
    case IoEnd::Cancelled: return {8, 0xC0000120u};
    case IoEnd::OtherError: break;
    }
    return {9, 0xC0000001u};
}

IoThread::~IoThread()
{
    stop();
}

void IoThread::start(net::Socket socket, std::shared_ptr<IoHandler> handler)
{
    stopMode_ = 0;
    thread_ = std::thread([this, socket, h = std::move(handler)]() mutable {
        nameThisThread("vrmt-io");
        run(socket, std::move(h));
    });
}

void IoThread::wake()
{
    wake_.signal();
}

void IoThread::join()
{
    if (!thread_.joinable()) return;
    wake_.signal();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // never happens by design; joining itself would deadlock
        return;
    }
    thread_.join();
}

void IoThread::stop()
{
    int expected = 0;
    stopMode_.compare_exchange_strong(expected, 1);
    join();
}

void IoThread::cancel()
{
    stopMode_ = 2;
    join();
}

}  // namespace platform
