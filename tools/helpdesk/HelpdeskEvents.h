// What the helpdesk has received, in order of arrival, for readers that
// wait for an expected text. Bounded: the oldest entries are dropped once
// the limit is reached. Thread-safe.
#pragma once

#include "hvlConnectionTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hvlhd {

struct THelpdeskEvent {
    std::uint64_t Sequence = 0;  // 1, 2, ... in order of arrival
    TChannelNumber Channel = 0;
    std::string Text;
    bool Consumed = false;  // taken by a wait or TakeNew
};

class THelpdeskEventLog {
public:
    explicit THelpdeskEventLog(std::size_t limit = 10'000) : FLimit(limit) {}

    void Add(TChannelNumber channel, std::string text);
    // The oldest event not yet consumed that matches, waiting up to the
    // timeout; it is marked consumed. Events that do not match stay for
    // later waits.
    std::optional<THelpdeskEvent> WaitFor(const std::function<bool(const THelpdeskEvent&)>& matches,
                                          std::chrono::milliseconds timeout);
    // Everything still held, oldest first.
    std::vector<THelpdeskEvent> Snapshot() const;
    // Every event not yet consumed; all are consumed.
    std::vector<THelpdeskEvent> TakeNew();

private:
    const std::size_t FLimit;
    mutable std::mutex FLock;
    std::condition_variable FArrived;
    std::deque<THelpdeskEvent> FEvents;
    std::uint64_t FLastSequence = 0;
};

} // namespace hvlhd
