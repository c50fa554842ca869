/*
 * Implements TThread on std::thread with one mutex and one condition variable shared by all state
 * flags. Resume starts the thread on its first call and afterwards sets a one-shot resume signal;
 * Terminate sets a lasting flag; both wake the waits in SuspendSelf, SuspendSelfFor and
 * SleepUnlessTerminated. Run records the kernel thread id, applies the priority, runs Execute and
 * keeps any escaping exception.
 */
#include "Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

TThread::~TThread()
{
    TerminateAndWait();
}

void TThread::Resume()
{
    std::lock_guard lock(FLock);
    if (!FStarted) {
        FStarted = true;
        // Started under FLock, so Run's first lock waits until FThread is assigned.
        FThread = std::thread(&TThread::Run, this);
        return;
    }
    FResumeSignal = true;
    FWake.notify_all();
}

void TThread::Terminate()
{
    std::lock_guard lock(FLock);
    FTerminated = true;
    FWake.notify_all();
}

bool TThread::Terminated() const
{
    std::lock_guard lock(FLock);
    return FTerminated;
}

bool TThread::Finished() const
{
    std::lock_guard lock(FLock);
    return FFinished || !FStarted;
}

void TThread::WaitFor()
{
    std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(FLock);
        // Joining from the thread itself would throw std::system_error; the join runs outside the
        // lock because Run needs FLock to finish.
        if (!FStarted || FThread.get_id() == self)
            return;
    }
    if (FThread.joinable())
        FThread.join();
}

void TThread::TerminateAndWait()
{
    Terminate();
    WaitFor();
}

void TThread::SetPriority(TThreadPriority priority)
{
    std::lock_guard lock(FLock);
    FPriority = priority;
    // Before Run records the native id only the stored value changes; Run applies it at start.
    if (FNativeId != 0 && !FFinished)
        ApplyPriority();
}

TThreadPriority TThread::Priority() const
{
    std::lock_guard lock(FLock);
    return FPriority;
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(FLock);
    return FFatalException;
}

void TThread::SuspendSelf()
{
    std::unique_lock lock(FLock);
    FWake.wait(lock, [this] { return FResumeSignal || FTerminated; });
    // Consuming the signal makes one Resume wake one suspension; a Resume that came earlier makes
    // this return at once, and so does Terminate, for every later call.
    FResumeSignal = false;
}

void TThread::SuspendSelfFor(std::chrono::milliseconds longest)
{
    std::unique_lock lock(FLock);
    FWake.wait_for(lock, longest, [this] { return FResumeSignal || FTerminated; });
    FResumeSignal = false;
}

bool TThread::SleepUnlessTerminated(std::chrono::milliseconds duration)
{
    std::unique_lock lock(FLock);
    // wait_for returns the predicate's value, true once terminated, so the result is its opposite;
    // Resume does not end the sleep.
    return !FWake.wait_for(lock, duration, [this] { return FTerminated; });
}

void TThread::Run()
{
    {
        std::lock_guard lock(FLock);
        // Linux applies setpriority with PRIO_PROCESS and this kernel thread id to this thread
        // alone.
        FNativeId = ::syscall(SYS_gettid);
        ApplyPriority();
    }
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(FLock);
        FFatalException = std::current_exception();
    }
    std::lock_guard lock(FLock);
    FFinished = true;
}

// Best effort: lowering a thread's priority always works; raising it above
// normal needs privileges an ordinary user lacks, so a refusal is ignored.
void TThread::ApplyPriority()
{
    int niceValue = 0;
    switch (FPriority) {
    case TThreadPriority::tpLowest: niceValue = 19; break;
    case TThreadPriority::tpNormal: niceValue = 0; break;
    case TThreadPriority::tpHighest: niceValue = -10; break;
    }
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(FNativeId), niceValue);
}
