/*
 * Tests the limiter that bounds how many worker tasks run at once. A caller waits with
 * gf_waitForTaskSlot, which returns true once a slot is free and false once closingFlag is set.
 * The caller then counts the task in runningTasks, and a TaskSlotRelease held by the task gives
 * the slot back when it is destroyed, including when an exception unwinds it. resetTaskSlots sets
 * the limit for a new scan, raising zero to one. A release left over from before a reset must not
 * lower the new scan's count. The fixture resets the run state and the limit around each test so
 * flags and counts never carry over.
 */
#include "core/task_slots.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "support/test_latch.h"

namespace {

class TaskSlotsThreads : public ::testing::Test {
protected:
    void SetUp() override { resetRunState(); }
    void TearDown() override
    {
        resetRunState();
        resetTaskSlots(1);
    }
};

TEST_F(TaskSlotsThreads, AtMostTheLimitRunAtOnce)
{
    // A limit of two with six tasks: the waits in the loop must hold back every third task until
    // one of the running two ends.
    resetTaskSlots(2);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    std::vector<std::jthread> tasks;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(gf_waitForTaskSlot());
        TestLatch started(1);
        tasks.emplace_back([&] {
            TaskSlotRelease release;
            // Keeps the highest running count seen. compare_exchange_weak reloads seen on failure,
            // so the loop retries only while now is still above it: with most at 1 and now at 2,
            // most becomes 2.
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            started.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
            ++done;
        });
        // The task is counted after its thread starts, in the same order the scanner uses.
        ++runningTasks;  // the caller takes the slot after the start
        // Waiting for the start keeps the loop from asking for the next slot before this task
        // counts itself as running.
        EXPECT_TRUE(started.wait());
    }
    // Clearing the vector joins every jthread, so all six tasks have ended before the counts are
    // checked.
    tasks.clear();
    EXPECT_EQ(done.load(), 6);
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(runningTasks.load(), 0);
}

TEST_F(TaskSlotsThreads, ZeroHardwareThreadsStillGivesOneSlot)
{
    resetTaskSlots(0);
    // A hardware count of zero still yields a limit of one, so a wait with nothing running returns
    // at once.
    EXPECT_EQ(taskLimit.load(), 1);
    auto waited = std::async(std::launch::async, [] { return gf_waitForTaskSlot(); });
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}

TEST_F(TaskSlotsThreads, ThrowingTaskReleasesItsSlot)
{
    resetTaskSlots(1);
    ++runningTasks;
    auto task = std::async(std::launch::async, [] {
        TaskSlotRelease release;
        throw std::runtime_error("bad file");
    });
    EXPECT_THROW(task.get(), std::runtime_error);
    EXPECT_EQ(runningTasks.load(), 0);
    EXPECT_TRUE(gf_waitForTaskSlot());
}

TEST_F(TaskSlotsThreads, ReleaseWakesAWaiter)
{
    resetTaskSlots(1);
    ++runningTasks;
    auto waiter = std::async(std::launch::async, [] { return gf_waitForTaskSlot(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    gf_releaseTaskSlot();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST_F(TaskSlotsThreads, ClosingEndsTheWait)
{
    resetTaskSlots(1);
    ++runningTasks;  // a task that never ends
    auto waiter = std::async(std::launch::async, [] { return gf_waitForTaskSlot(); });
    // Setting the flag must wake the blocked waiter, which then reports false instead of taking a
    // slot.
    closingFlag.store(true);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
}

TEST_F(TaskSlotsThreads, TaskOfAnAbandonedScanDoesNotFreeASlotOfTheNextOne)
{
    resetTaskSlots(2);
    ++runningTasks;
    auto oldTask = std::make_unique<TaskSlotRelease>();
    resetTaskSlots(2);  // a new worker starts while a task of the old scan still runs
    ++runningTasks;     // the new scan's first task
    // The old scan's release must not decrement the new scan's count, so the count stays at the
    // new scan's one task.
    oldTask.reset();    // the old task ends
    EXPECT_EQ(runningTasks.load(), 1);
}

TEST_F(TaskSlotsThreads, TaskThatEndsBeforeItIsCountedLeavesNoSlotTaken)
{
    resetTaskSlots(1);
    ASSERT_TRUE(gf_waitForTaskSlot());
    // The release runs before the caller counts the task; the count must still end at zero, and
    // the slot must be free for the next waiter.
    std::thread([] { TaskSlotRelease release; }).join();  // ends at once
    ++runningTasks;                                       // the scanner counts it afterwards
    EXPECT_EQ(runningTasks.load(), 0);
    auto waiter = std::async(std::launch::async, [] { return gf_waitForTaskSlot(); });
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

}  // namespace
