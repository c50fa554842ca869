/*
 * Keeps a bounded, sequence-numbered deque of received texts under one mutex. Add appends and
 * wakes waiters. WaitFor and TakeNew mark the events they return as consumed, so each is handed
 * out at most once; Snapshot copies everything still held.
 */
#include "HelpdeskEvents.h"

namespace hvlhd {

void THelpdeskEventLog::Add(TChannelNumber channel, std::string text)
{
    {
        std::lock_guard lock(FLock);
        FEvents.push_back({++FLastSequence, channel, std::move(text)});
        while (FEvents.size() > FLimit)
            FEvents.pop_front();
    }
    FArrived.notify_all();
}

std::optional<THelpdeskEvent> THelpdeskEventLog::WaitFor(const std::function<bool(const THelpdeskEvent&)>& matches,
                                                         std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(FLock);
    // After the first pass only events newer than checkedUpTo are tested, so matches runs once per
    // event per wait.
    std::uint64_t checkedUpTo = 0;
    for (;;) {
        for (THelpdeskEvent& event : FEvents) {
            if (event.Consumed || event.Sequence <= checkedUpTo || !matches(event))
                continue;
            event.Consumed = true;
            return event;
        }
        checkedUpTo = FLastSequence;
        // Spurious wakeups just loop. A timeout ends the wait only when nothing arrived meanwhile,
        // so an event added at the deadline still gets one check.
        if (FArrived.wait_until(lock, deadline) == std::cv_status::timeout && FLastSequence <= checkedUpTo)
            return std::nullopt;
    }
}

std::vector<THelpdeskEvent> THelpdeskEventLog::Snapshot() const
{
    std::lock_guard lock(FLock);
    return {FEvents.begin(), FEvents.end()};
}

std::vector<THelpdeskEvent> THelpdeskEventLog::TakeNew()
{
    std::lock_guard lock(FLock);
    std::vector<THelpdeskEvent> fresh;
    for (THelpdeskEvent& event : FEvents)
        if (!event.Consumed) {
            event.Consumed = true;
            fresh.push_back(event);
        }
    return fresh;
}

} // namespace hvlhd
