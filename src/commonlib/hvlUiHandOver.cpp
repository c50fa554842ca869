/*
 * Chooses which hand-over the free Synchronize uses, and implements the two kinds. An installed
 * pointer takes precedence; otherwise a function-local static TSynchronousUiHandOver runs the work
 * directly. In TQueuedUiHandOver, worker threads append requests under FLock, wake the UI thread
 * and block on a future. The UI thread drains the queue in ServePending, called from the wake-up
 * or inside WaitServing, and passes back each completion or exception through the request's
 * promise.
 */
#include "hvlUiHandOver.h"

#include <atomic>

namespace {
TSynchronousUiHandOver& DefaultHandOver()
{
    static TSynchronousUiHandOver handOver;
    return handOver;
}

// Atomic so a worker reading it in UiHandOver sees either the old or the new pointer while another
// thread installs one. The object is never deleted here and must outlive its installation.
std::atomic<IUiHandOver*> gInstalled{nullptr};
} // namespace

void InstallUiHandOver(IUiHandOver* handOver)
{
    gInstalled = handOver;
}

IUiHandOver& UiHandOver()
{
    IUiHandOver* installed = gInstalled;
    return installed ? *installed : DefaultHandOver();
}

void Synchronize(std::function<void()> work)
{
    UiHandOver().Synchronize(std::move(work));
}

void TSynchronousUiHandOver::Synchronize(std::function<void()> work)
{
    ++FCallCount;
    work();
}

void TSynchronousUiHandOver::WaitServing(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TQueuedUiHandOver::TQueuedUiHandOver(std::thread::id uiThread, TWakeUp wakeUp)
    : FUiThread(uiThread), FWakeUp(std::move(wakeUp))
{
}

void TQueuedUiHandOver::Synchronize(std::function<void()> work)
{
    // On the UI thread the work runs at once, because queuing it and waiting on the future would
    // block the very thread that must serve it.
    if (std::this_thread::get_id() == FUiThread) {
        work();
        return;
    }
    std::future<void> finished;
    {
        std::lock_guard lock(FLock);
        TRequest& request = FRequests.emplace_back();
        request.work = std::move(work);
        finished = request.finished.get_future();
    }
    // notify_all wakes a UI thread already waiting in WaitServing, and the wake-up reaches one
    // that is busy in its event loop.
    FQueued.notify_all();
    if (FWakeUp)
        FWakeUp();
    // get() also rethrows any exception the work threw, since ServePending stores it with
    // set_exception.
    finished.get();
}

void TQueuedUiHandOver::ServePending()
{
    for (;;) {
        TRequest request;
        {
            std::lock_guard lock(FLock);
            if (FRequests.empty())
                return;
            // The request is moved out and the lock released before the work runs, so workers can
            // keep queuing while it runs.
            request = std::move(FRequests.front());
            FRequests.pop_front();
        }
        try {
            request.work();
            request.finished.set_value();
        } catch (...) {
            request.finished.set_exception(std::current_exception());
        }
    }
}

void TQueuedUiHandOver::WaitServing(const std::function<bool()>& done)
{
    // done() usually turns true because a thread ended, which signals
    // nothing here; a short wait bounds how late that is noticed.
    constexpr auto kPollPeriod = std::chrono::milliseconds(5);
    for (;;) {
        ServePending();
        if (done())
            return;
        std::unique_lock lock(FLock);
        // The predicate returns at once when a request arrived after ServePending emptied the
        // queue, so that notify is not lost.
        FQueued.wait_for(lock, kPollPeriod, [this] { return !FRequests.empty(); });
    }
}
