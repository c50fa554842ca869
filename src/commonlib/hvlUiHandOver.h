// The core reaches the user-interface thread only through this hand-over:
// Synchronize runs a piece of work on the UI thread and waits for it. The GUI
// installs the real one at start; tests install TSynchronousUiHandOver.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class IUiHandOver {
public:
    virtual ~IUiHandOver() = default;
    // Runs the work on the UI thread and waits until it has run; an exception
    // thrown by the work is raised again in the caller.
    virtual void Synchronize(std::function<void()> work) = 0;
    // Called on the UI thread when it must wait for a worker (shutdown,
    // freeing a connection): waits until done() holds while still serving
    // hand-over requests, so a worker that synchronises cannot deadlock it.
    virtual void WaitServing(const std::function<bool()>& done) = 0;
};

void InstallUiHandOver(IUiHandOver* handOver); // nullptr: back to the synchronous one
IUiHandOver& UiHandOver();
void Synchronize(std::function<void()> work);

// Runs every request at once in the calling thread. For tests and for
// programs without a user interface.
class TSynchronousUiHandOver final : public IUiHandOver {
public:
    void Synchronize(std::function<void()> work) override;
    void WaitServing(const std::function<bool()>& done) override;
    int CallCount() const { return FCallCount; }

private:
    std::atomic<int> FCallCount{0};
};

// The mechanics of a real hand-over. Workers queue requests and wait; the UI
// thread runs them in ServePending. The GUI supplies the wake-up: a function
// that arranges for ServePending to be called soon on the UI thread.
class TQueuedUiHandOver final : public IUiHandOver {
public:
    using TWakeUp = std::function<void()>;

    TQueuedUiHandOver(std::thread::id uiThread, TWakeUp wakeUp);

    void Synchronize(std::function<void()> work) override;
    void WaitServing(const std::function<bool()>& done) override;
    // Runs every queued request; call on the UI thread only.
    void ServePending();

private:
    struct TRequest {
        std::function<void()> work;
        std::promise<void> finished;
    };

    std::thread::id FUiThread;
    TWakeUp FWakeUp;
    std::mutex FLock;
    std::condition_variable FQueued;
    std::deque<TRequest> FRequests;
};
