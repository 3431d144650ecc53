// The wait of a transfer on its sockets and a wake event, over real loopback
// connections. No verdict depends on how soon a wait ends: a wait that should
// end has a limit far beyond any stall, and one that should not is asked with
// none left (0 ms).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/socket_wait.h"

namespace {

using namespace platform::net;

constexpr int kLongMs = 60000;

struct Connection {
    Socket listener = invalidSocket;
    Socket client = invalidSocket;
    Socket server = invalidSocket;
    Connection()
    {
        int err = 0;
        const Listener l = listenTcp(Family::IPv4, 0, &err);
        listener = l.fd;
        client = connectTcp(Family::IPv4, "", std::to_string(l.port), false, &err);
        server = acceptClient(listener, &err);
        if (client != invalidSocket) setNonBlocking(client, true);
        if (server != invalidSocket) setNonBlocking(server, true);
    }
    ~Connection()
    {
        for (Socket s : {client, server, listener})
            if (s != invalidSocket) closeSocket(s);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

TEST(SocketWait, ReportsWhatEachSocketIsReadyFor)
{
    Connection c;
    ASSERT_NE(c.client, invalidSocket);
    ASSERT_NE(c.server, invalidSocket);
    WakeEvent wake;
    SocketWait wait(wake);
    std::vector<SocketWait::Ready> ready;
    ASSERT_TRUE(wait.watch(c.server, SocketWait::readable));
    EXPECT_EQ(wait.wait(0, ready), SocketWait::Outcome::TimedOut) << "nothing came yet";
    EXPECT_TRUE(ready.empty());

    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    ASSERT_TRUE(sendAll(c.client, bytes));
    ASSERT_EQ(wait.wait(kLongMs, ready), SocketWait::Outcome::Ready);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].socket, c.server);
    EXPECT_EQ(ready[0].what, SocketWait::readable);
    std::array<std::uint8_t, 16> got{};
    int err = 0;
    EXPECT_EQ(recvSome(c.server, got, &err), 3);

    // Waited for writing instead: a connection with room to send is ready at once.
    ASSERT_TRUE(wait.watch(c.server, SocketWait::writable));
    EXPECT_EQ(wait.watched(), 1u);
    ASSERT_EQ(wait.wait(kLongMs, ready), SocketWait::Outcome::Ready);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].socket, c.server);
    EXPECT_EQ(ready[0].what, SocketWait::writable);

    // Forgotten: the socket is no longer waited on, whatever it holds.
    ASSERT_TRUE(wait.watch(c.server, 0));
    EXPECT_EQ(wait.watched(), 0u);
    ASSERT_TRUE(sendAll(c.client, bytes));
    EXPECT_EQ(wait.wait(0, ready), SocketWait::Outcome::TimedOut);

    // The peer's close is news for a reader.
    ASSERT_TRUE(wait.watch(c.server, SocketWait::readable));
    closeSocket(c.client);
    c.client = invalidSocket;
    ASSERT_EQ(wait.wait(kLongMs, ready), SocketWait::Outcome::Ready);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].what & SocketWait::readable, SocketWait::readable);
}

// A wait on a silent socket, with no limit of its own, ends when another
// thread signals the wake event; a signal before the wait is not lost, and
// the wait takes it.
TEST(SocketWait, TheWakeEventEndsAWaitOnASilentSocket)
{
    Connection c;
    ASSERT_NE(c.server, invalidSocket);
    WakeEvent wake;
    SocketWait wait(wake);
    std::vector<SocketWait::Ready> ready;
    ASSERT_TRUE(wait.watch(c.server, SocketWait::readable));

    wake.signal();
    EXPECT_EQ(wait.wait(kLongMs, ready), SocketWait::Outcome::Woken) << "a signal before the wait";
    EXPECT_EQ(wait.wait(0, ready), SocketWait::Outcome::TimedOut) << "the wait took the signal";

    SocketWait::Outcome outcome = SocketWait::Outcome::Failed;
    std::thread waiter([&] { outcome = wait.wait(-1, ready); });
    wake.signal();
    waiter.join();
    EXPECT_EQ(outcome, SocketWait::Outcome::Woken);
    EXPECT_TRUE(ready.empty());
}

}  // namespace
