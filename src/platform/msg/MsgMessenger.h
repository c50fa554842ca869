// The messenger: the meeting point of queues, transports and the owner
// thread. Transports work in their own I/O threads; everything they report
// (received messages, send results, link events) waits here until the
// owner thread calls DispatchMessages, which runs the handlers and
// callbacks in that thread.
//
// Threading: SendMessageCallback, WakeUp and the counters may be called
// from any thread. DispatchMessages, WaitForActivity and CleanupQueues
// belong to the owner thread; queues are created, changed and destroyed
// there too. Destroy queues and transports before their messenger; results
// and link events a deactivated transport left waiting are still
// dispatched by the next DispatchMessages.
#pragma once

#include "MsgActivitySignal.h"
#include "MsgMessage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hvlmsg {

class ITransportRoute;
class TMessageQueue;

inline constexpr std::size_t DefaultMaxPendingIncomingBytes = 256u * 1024u * 1024u;

class TMessenger {
public:
    TMessenger();
    ~TMessenger();
    TMessenger(const TMessenger&) = delete;
    TMessenger& operator=(const TMessenger&) = delete;

    // Runs every received message's queue handler and every send result's
    // callback that is waiting now, in the calling thread, oldest first.
    // An exception from a handler leaves the remaining items waiting for
    // the next call and propagates.
    void DispatchMessages();
    // Blocks until something waits for dispatch, WakeUp is called or the
    // timeout passes; true unless the timeout passed.
    bool WaitForActivity(std::chrono::milliseconds timeout);
    void WakeUp();
    // Also notifies this signal whenever something arrives for dispatch;
    // several messengers may share one (any thread; null: none).
    void SetActivitySignal(std::shared_ptr<TActivitySignal> signal);
    // Also calls this whenever something arrives for dispatch, from the
    // thread that queued it, so that the owner can dispatch in a thread of
    // its choosing (any thread; empty: none).
    void SetOnActivity(std::function<void()> handler);
    // Housekeeping: sends whose timeout has passed are failed now, and
    // memory held by dispatched items is returned.
    void CleanupQueues();

    // Queues a copy of the message for the destination
    // ("Socket:<host>:<port>|<QueueName>"). A malformed destination throws
    // EMsgError; every other failure is reported through onError.
    std::uint64_t SendMessageCallback(std::string_view destination, TMessage message, TUserRef userRef,
                                      TSendCallbacks callbacks, std::chrono::milliseconds timeout);

    std::size_t PendingDispatchCount() const;
    std::size_t PendingIncomingBytes() const { return FIncomingBytes.load(); }
    // Above this many bytes of undispatched received data the transports
    // stop reading until the owner thread catches up.
    void SetMaxPendingIncomingBytes(std::size_t bytes) { FMaxIncomingBytes = bytes; }

    // For queues.
    void RegisterQueue(TMessageQueue& queue);
    void UnregisterQueue(TMessageQueue& queue);
    bool HasQueue(std::string_view name) const;

    // For transports (any thread).
    void RegisterRoute(ITransportRoute& route);
    void UnregisterRoute(ITransportRoute& route);
    // Queues a received message if a queue of its name exists; false if not.
    bool PostIncoming(TIncomingMessage message);
    void PostResult(TSendCallback callback, TSendResult result);
    void PostEvent(std::function<void()> event);
    // Asks whether a reader should pause; a reader that does is resumed
    // through ITransportRoute::ResumeReading once there is room again.
    bool ShouldPauseReading();

private:
    struct TDispatchItem {
        std::function<void()> Run;
        std::size_t IncomingBytes = 0;
    };

    // Whom to wake for a new item, read under FLock; woken outside it.
    struct TWakeTargets {
        std::shared_ptr<TActivitySignal> Signal;
        std::shared_ptr<const std::function<void()>> OnActivity;
    };

    void Push(TDispatchItem item);
    TWakeTargets WakeTargets() const;
    void Wake(const TWakeTargets& targets);
    void DeliverIncoming(const TIncomingMessage& message);
    void ResumeReadersIfRoom();

    mutable std::mutex FLock;
    std::condition_variable FActivity;
    std::deque<TDispatchItem> FItems;
    bool FWakeRequested = false;
    std::shared_ptr<TActivitySignal> FActivitySignal;
    std::shared_ptr<const std::function<void()>> FOnActivity;
    std::map<std::string, TMessageQueue*, std::less<>> FQueues;

    std::mutex FRoutesLock;
    std::vector<ITransportRoute*> FRoutes;

    std::atomic<std::size_t> FIncomingBytes{0};
    std::atomic<std::size_t> FMaxIncomingBytes{DefaultMaxPendingIncomingBytes};
    std::atomic<bool> FReadersPaused{false};
};

} // namespace hvlmsg
