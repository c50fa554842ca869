/*
 * Exercises the TThread lifecycle through three small subclasses: one counts passes until
 * terminated, one drains a mutex-guarded queue and suspends itself when the queue is empty, and
 * one throws from Execute. Tests drive them with Resume, Terminate and WaitFor, and read atomic
 * counters through WaitUntil because the worker runs on its own thread. Each destructor stops and
 * waits for its worker, so the worker cannot outlive the members it uses.
 */
#include "Polling.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace {

class TCountingThread final : public TThread {
public:
    // Nothing resumes the thread here, so it stays suspended until a test calls Resume.
    TCountingThread() = default;
    ~TCountingThread() override { TerminateAndWait(); }
    std::atomic<int> passes{0};

protected:
    void Execute() override
    {
        // The short sleep keeps the loop from spinning, and the check at the loop head ends it
        // once Terminate is called.
        while (!Terminated()) {
            ++passes;
            SleepUnlessTerminated(std::chrono::milliseconds(1));
        }
    }
};

// Suspends itself while its queue is empty, as the channel threads do.
class TQueueThread final : public TThread {
public:
    // Resumed at once, so Execute finds the queue empty and suspends; tests wait for that first
    // suspension before adding items.
    TQueueThread() { Resume(); }
    ~TQueueThread() override
    {
        Terminate();
        WaitFor();
    }
    void Add(int value)
    {
        {
            // The item is queued under the lock before Resume, so a woken worker always finds it;
            // Resume runs after the lock is released.
            std::lock_guard lock(FLock);
            FQueue.push_back(value);
        }
        Resume();
    }
    std::atomic<int> sum{0};
    std::atomic<int> suspensions{0};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            std::optional<int> value;
            {
                std::lock_guard lock(FLock);
                if (!FQueue.empty()) {
                    value = FQueue.front();
                    FQueue.pop_front();
                }
            }
            // The value is added outside the lock, so Add is never blocked by the worker's work.
            if (value) {
                sum += *value;
            } else {
                ++suspensions;
                // Each Add resumes the thread, and the test over a hundred items checks that an
                // Add racing with this call is not lost.
                SuspendSelf();
            }
        }
    }

private:
    std::mutex FLock;
    std::deque<int> FQueue;
};

class TThrowingThread final : public TThread {
public:
    TThrowingThread() { Resume(); }
    ~TThrowingThread() override { TerminateAndWait(); }

protected:
    void Execute() override { throw std::runtime_error("worker failed"); }
};

} // namespace

TEST(Thread, CreatedSuspendedDoesNotRunUntilResumed)
{
    TCountingThread thread;
    EXPECT_TRUE(thread.Finished()); // never started counts as ended
    EXPECT_EQ(thread.passes, 0);
    thread.Resume();
    EXPECT_TRUE(WaitUntil([&] { return thread.passes > 0; }));
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, SelfSuspendingThreadWakesForEveryItem)
{
    TQueueThread thread;
    // The loop adds 1 through 100, so expected ends at 5050, reached only if every item woke the
    // worker.
    ASSERT_TRUE(WaitUntil([&] { return thread.suspensions > 0; }));
    int expected = 0;
    for (int i = 1; i <= 100; ++i) {
        thread.Add(i);
        expected += i;
    }
    EXPECT_TRUE(WaitUntil([&] { return thread.sum == expected; }));
}

TEST(Thread, TerminateWakesASuspendedThread)
{
    TQueueThread thread;
    ASSERT_TRUE(WaitUntil([&] { return thread.suspensions > 0; }));
    // If Terminate did not wake the suspended worker, the WaitFor below would block.
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, ExceptionEscapingExecuteIsKept)
{
    TThrowingThread thread;
    // The constructor resumed the thread, so WaitFor returns once the throw has ended Execute.
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}
