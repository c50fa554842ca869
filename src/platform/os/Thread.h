// A small thread base with the life cycle the program's workers are written
// against: created suspended, resumed, asked to terminate, polled for
// termination, waited for. The owner always frees the object (there is no
// free-on-terminate); a derived class whose Execute uses its own members must
// call TerminateAndWait() in its destructor, before those members go.
//
// A thread always starts suspended: Execute is virtual, so running it before
// the most derived constructor has finished would call into a half-built
// object. A thread meant to be "created running" calls Resume() as the last
// step of its most derived constructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

enum class TThreadPriority { tpLowest, tpNormal, tpHighest };

class TThread {
public:
    TThread() = default;
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended, or wakes one that suspended itself.
    void Resume();
    // Asks Execute to finish; wakes the thread if it sleeps or is suspended.
    void Terminate();
    bool Terminated() const;
    // Blocks until Execute has returned. A thread that was never started
    // counts as ended.
    void WaitFor();
    void TerminateAndWait();
    bool Finished() const;

    void SetPriority(TThreadPriority priority);
    TThreadPriority Priority() const;

    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;

    // Called from Execute: blocks until Resume or Terminate.
    void SuspendSelf();
    // Called from Execute: like SuspendSelf, but for at most the given time.
    void SuspendSelfFor(std::chrono::milliseconds longest);
    // Called from Execute: sleeps up to the given time; returns early (with
    // false) once the thread has been told to terminate.
    bool SleepUnlessTerminated(std::chrono::milliseconds duration);

private:
    void Run();
    void ApplyPriority();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::thread FThread;
    bool FStarted = false;
    bool FTerminated = false;
    bool FResumeSignal = false;
    bool FFinished = false;
    TThreadPriority FPriority = TThreadPriority::tpNormal;
    long FNativeId = 0;
    std::exception_ptr FFatalException;
};
