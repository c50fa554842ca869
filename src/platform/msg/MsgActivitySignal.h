// Wakes one waiting thread when any of several messengers has something to
// dispatch, so that a single worker can serve many connections and sleep
// while all of them are idle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hvlmsg {

class TActivitySignal {
public:
    // Any thread. A signal given while nobody waits is kept for the next wait.
    void Notify();
    // True when signalled (the signal is then consumed), false on timeout.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSignalled = false;
};

} // namespace hvlmsg
