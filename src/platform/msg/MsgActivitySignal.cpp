/*
 * A mutex-guarded flag paired with a condition variable; Wait clears the flag whether it woke by
 * signal or by timeout.
 */
#include "MsgActivitySignal.h"

namespace hvlmsg {

void TActivitySignal::Notify()
{
    {
        std::lock_guard lock(FLock);
        FSignalled = true;
    }
    FChanged.notify_all();
}

bool TActivitySignal::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    const bool signalled = FChanged.wait_for(lock, timeout, [this] { return FSignalled; });
    FSignalled = false;
    return signalled;
}

} // namespace hvlmsg
