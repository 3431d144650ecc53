#pragma once
// A one-shot latch for tests, on a mutex and a condition variable. std::latch
// waits with the C++ library's own atomic wait, which on Windows (MinGW-w64,
// GCC 12: no futex) can miss its wake for good; this one cannot. The wait is
// bounded (a minute), so a test that never counts down fails rather than hangs.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TestLatch {
public:
    explicit TestLatch(int count) : count_(count) {}
    TestLatch(const TestLatch&) = delete;
    TestLatch& operator=(const TestLatch&) = delete;

    // The wake goes out under the lock: a waiter that sees the count reach
    // zero may end the latch the moment it gets the lock back, and the
    // condition variable must not be touched after that.
    void count_down()
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) --count_;
        cv_.notify_all();
    }
    // True once the count reached zero; false after a minute without.
    bool wait()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::minutes(1), [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
};
