#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"

using namespace std::chrono_literals;

TEST(VirtualClock, SleepsAdvanceAtOnceAndAreRecorded)
{
    auto vc = std::make_shared<platform::VirtualClock>(1000.0);
    platform::ScopedClock scoped(vc);
    const auto t0 = platform::steadyNow();
    platform::sleepFor(250ms);
    platform::clock().sleepUntil(t0 + 1s);
    EXPECT_EQ(platform::steadyNow() - t0, 1s);
    EXPECT_DOUBLE_EQ(platform::wallSeconds(), 1001.0);
    EXPECT_EQ(vc->sleeps(), (std::vector<platform::Clock::Duration>{250ms, 750ms}));
}

TEST(VirtualClock, UnreadyWaitJumpsToItsDeadline)
{
    platform::VirtualClock vc;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    bool flag = false;
    const auto t0 = vc.now();
    EXPECT_FALSE(vc.waitFor(cv, lock, 5s, [&] { return flag; }));
    EXPECT_EQ(vc.now() - t0, 5s);
    flag = true;
    EXPECT_TRUE(vc.waitFor(cv, lock, 5s, [&] { return flag; }));
    EXPECT_EQ(vc.now() - t0, 5s);
}

TEST(ScaledClock, TimeRunsFasterAndWaitsWake)
{
    platform::ScaledClock sc(0.001);
    const auto t0 = sc.now();
    sc.sleepFor(2s);  // 2 ms of real time
    EXPECT_GE(sc.now() - t0, 2s);

    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    std::thread t([&] {
        std::lock_guard lock(m);
        flag = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(sc.waitFor(cv, lock, 10000s, [&] { return flag; }));
    lock.unlock();
    t.join();
}

TEST(Clock, DefaultIsRealAndResettable)
{
    platform::setClock(std::make_shared<platform::VirtualClock>(5.0));
    EXPECT_DOUBLE_EQ(platform::wallSeconds(), 5.0);
    platform::setClock(nullptr);
    EXPECT_GT(platform::wallSeconds(), 1'600'000'000.0);
}

// The wait the worker takes for every simulator frame sleeps on a word the
// notify changes: a notify without the change it waits for does not end it, the
// change's notify does (from another thread, while it sleeps or before); it
// never ends before its deadline (Windows waits in whole milliseconds).
TEST(CondVar, AWaitOnTheWordEndsAtTheChangeOrAtItsDeadline)
{
    struct Case {
        const char* name;
        std::shared_ptr<platform::Clock> clock;
        bool threads;
    };
    const std::vector<Case> cases = {
        {"real", std::make_shared<platform::RealClock>(), true},
        {"scaled", std::make_shared<platform::ScaledClock>(0.01), true},
        {"virtual (its plain condition variable)", std::make_shared<platform::VirtualClock>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Clock& clock = *c.clock;
        std::mutex m;
        platform::CondVar cv;
        std::atomic<bool> flag{false};
        std::unique_lock lock(m);

        const auto deadline = clock.now() + 30ms;
        EXPECT_FALSE(clock.waitUntil(cv, lock, deadline, [&] { return flag.load(); }));
        EXPECT_GE(clock.now(), deadline);
        if (!c.threads) continue;

        std::atomic<int> looks{0};
        std::thread t([&] {
            while (looks.load() == 0) std::this_thread::yield();
            cv.notifyAll();  // nothing changed: the waiter looks again and sleeps on
            std::lock_guard g(m);
            flag = true;
            cv.notifyAll();
        });
        EXPECT_TRUE(clock.waitUntil(cv, lock, clock.now() + 100000s, [&] {
            ++looks;
            return flag.load();
        }));
        lock.unlock();
        t.join();
    }
}
