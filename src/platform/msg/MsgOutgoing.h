// One message on its way out, from the send call until its result, and the
// per-link queue that hands them to the writer by priority.
#pragma once

#include "MsgMessage.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

namespace hvlmsg {

class TLink;

using TSteadyTime = std::chrono::steady_clock::time_point;

struct TOutgoing;
using TDeadlineMap = std::multimap<TSteadyTime, std::shared_ptr<TOutgoing>>;

struct TOutgoing {
    std::uint64_t Id = 0;         // also the order among equal priorities
    TMessage Message;
    std::string QueueName;
    std::string LinkKey;          // "host:port" for a destination send
    std::string Host;
    std::uint16_t Port = 0;
    TLinkId TargetLink = NoLink;  // for a send to a known link
    TUserRef UserRef = nullptr;
    TSendCallbacks Callbacks;
    std::chrono::milliseconds Timeout{0};

    // Bookkeeping of the I/O thread.
    std::optional<TDeadlineMap::iterator> Deadline;
    TLink* Owner = nullptr;        // the link that queued it
    std::uint64_t Sequence = 0;    // on the wire, once encoded
    std::size_t FrameBytes = 0;    // counted against the link's queue limit
    bool Encoded = false;
    bool Finished = false;
};

using TOutgoingPtr = std::shared_ptr<TOutgoing>;

// Higher priority first; equal priorities in the order they were sent.
// Finished entries (timed out while waiting) are skipped when taken.
class TOutbox {
public:
    void Push(TOutgoingPtr message) { FQueue.push(std::move(message)); }
    // The next unfinished message, or null.
    TOutgoingPtr Pop();
    bool Empty() const { return FQueue.empty(); }
    // Everything still queued, emptying the box.
    std::vector<TOutgoingPtr> TakeAll();

private:
    struct TLater {
        bool operator()(const TOutgoingPtr& a, const TOutgoingPtr& b) const
        {
            if (a->Message.Priority != b->Message.Priority)
                return a->Message.Priority < b->Message.Priority;
            return a->Id > b->Id;
        }
    };
    std::priority_queue<TOutgoingPtr, std::vector<TOutgoingPtr>, TLater> FQueue;
};

} // namespace hvlmsg
