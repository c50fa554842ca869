/*
 * Tests the UI-thread hand-over. A TQueuedUiHandOver is built with the id of the thread that
 * counts as the UI thread and with a wake-up callback. Workers call Synchronize, which queues
 * their work and blocks until the UI thread runs it through ServePending or WaitServing. A call
 * made from the UI thread itself runs at once, and an exception thrown by the work reaches the
 * worker that asked for it. With nothing installed, the global UiHandOver is a
 * TSynchronousUiHandOver that runs work inline and counts each call.
 */
#include "Polling.h"
#include "hvlUiHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(QueuedUiHandOver, WorkRunsOnTheUiThreadAndTheWorkerWaitsForIt)
{
    std::atomic<int> wakeUps = 0;
    // The test's own thread is declared the UI thread, and the wake-up only counts, so the queued
    // work runs only when the test calls ServePending.
    TQueuedUiHandOver handOver(std::this_thread::get_id(), [&] { ++wakeUps; });
    std::thread::id ranOn;
    std::atomic<bool> workerDone = false;
    std::thread worker([&] {
        handOver.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        workerDone = true;
    });
    // A wake-up means the worker has queued its work; the worker must still be blocked inside
    // Synchronize at this point.
    ASSERT_TRUE(WaitUntil([&] { return wakeUps > 0; }));
    EXPECT_FALSE(workerDone); // waits until the UI thread serves it
    handOver.ServePending();
    worker.join();
    // ranOn is written by the work and read only after join, so join orders the two accesses.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QueuedUiHandOver, ExceptionOfTheWorkIsRaisedInTheCaller)
{
    // No wake-up callback is given because WaitServing serves the queue itself.
    TQueuedUiHandOver handOver(std::this_thread::get_id(), {});
    std::atomic<bool> raised = false;
    std::thread worker([&] {
        try {
            handOver.Synchronize([] { throw std::runtime_error("ui failed"); });
        } catch (const std::runtime_error&) {
            raised = true;
        }
    });
    // WaitServing keeps running queued work until the predicate holds, and the predicate turns
    // true only after the worker has caught the rethrown exception.
    handOver.WaitServing([&] { return raised.load(); });
    worker.join();
    EXPECT_TRUE(raised);
}

TEST(QueuedUiHandOver, UiThreadWaitingForAWorkerKeepsServingIt)
{
    // The worker synchronises before it can end; the UI thread waits for its
    // end. Without serving while waiting, this would deadlock.
    TQueuedUiHandOver handOver(std::this_thread::get_id(), {});
    std::atomic<bool> ended = false;
    int served = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            handOver.Synchronize([&] { ++served; });
        ended = true;
    });
    handOver.WaitServing([&] { return ended.load(); });
    worker.join();
    // served is a plain int because every increment runs on this thread inside WaitServing, and it
    // is read after join.
    EXPECT_EQ(served, 3);
}

TEST(QueuedUiHandOver, CallFromTheUiThreadItselfRunsAtOnce)
{
    TQueuedUiHandOver handOver(std::this_thread::get_id(), {});
    bool ran = false;
    // On the UI thread, Synchronize runs the work inline, so ran is already true without any
    // serving.
    handOver.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SynchronousUiHandOver, IsTheDefaultAndRunsInline)
{
    // Installing nullptr brings back the default synchronous hand-over.
    InstallUiHandOver(nullptr);
    auto* fake = dynamic_cast<TSynchronousUiHandOver*>(&UiHandOver());
    ASSERT_NE(fake, nullptr);
    // The count is compared with its earlier value because other tests may already have used the
    // default hand-over.
    const int before = fake->CallCount();
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(fake->CallCount(), before + 1);
}
