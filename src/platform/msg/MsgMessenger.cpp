/*
 * Collects work from transport threads (received messages, send results and events) in one FIFO
 * under FLock, and DispatchMessages runs it in the owner thread. Each new item wakes the condition
 * variable, the optional activity signal and the optional activity callback; these targets are
 * read under FLock and called outside it. Queues are looked up by name twice: when a message is
 * posted, and again when it is delivered. Routes sit in a separate list under FRoutesLock, used to
 * pick a transport for a send and to resume paused readers. Received bytes are counted from post
 * until dispatch and decide when readers pause.
 */
#include "MsgMessenger.h"

#include "MsgDestination.h"
#include "MsgMessageQueue.h"
#include "MsgTransportRoute.h"

#include <algorithm>

namespace hvlmsg {

TMessenger::TMessenger() = default;

TMessenger::~TMessenger() = default;

void TMessenger::Push(TDispatchItem item)
{
    // The wake targets are copied under the lock and woken after it is released, so a callback
    // that calls back into the messenger does not block on the non-recursive FLock.
    TWakeTargets targets;
    {
        std::lock_guard lock(FLock);
        FItems.push_back(std::move(item));
        targets = WakeTargets();
    }
    Wake(targets);
}

TMessenger::TWakeTargets TMessenger::WakeTargets() const
{
    // Copies of the shared pointers: if SetOnActivity or SetActivitySignal replaces the members
    // meanwhile, the copied objects stay alive until Wake has finished with them.
    return {FActivitySignal, FOnActivity};
}

void TMessenger::Wake(const TWakeTargets& targets)
{
    // One waiter is enough, since WaitForActivity belongs to the owner thread.
    FActivity.notify_one();
    if (targets.Signal)
        targets.Signal->Notify();
    if (targets.OnActivity)
        (*targets.OnActivity)();
}

void TMessenger::SetOnActivity(std::function<void()> handler)
{
    std::lock_guard lock(FLock);
    // Held as a shared pointer to a const function so Wake can call its own copy outside the lock
    // while a later call replaces the member; an empty handler stores null.
    FOnActivity = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void TMessenger::SetActivitySignal(std::shared_ptr<TActivitySignal> signal)
{
    {
        std::lock_guard lock(FLock);
        FActivitySignal = signal;
        // A null signal, or nothing waiting, means there is nothing to announce.
        if (!signal || FItems.empty())
            return;
    }
    // Work that arrived before the signal was set must not be missed.
    signal->Notify();
}

void TMessenger::DispatchMessages()
{
    // The whole pending deque is swapped out under the lock, so handlers run without FLock. Items
    // pushed during dispatch, including by handlers, wait for the next call.
    std::deque<TDispatchItem> batch;
    {
        std::lock_guard lock(FLock);
        batch.swap(FItems);
    }
    while (!batch.empty()) {
        TDispatchItem item = std::move(batch.front());
        batch.pop_front();
        // Bytes are released as each item is taken, before it runs; if it throws, its bytes are
        // already gone while the re-queued items stay counted.
        FIncomingBytes -= item.IncomingBytes;
        try {
            item.Run();
        } catch (...) {
            // Keep what is left, in order, ahead of anything newer.
            std::lock_guard lock(FLock);
            // Walking backwards with push_front keeps the order: remaining A, B ahead of a newer C
            // gives B pushed, then A, then A, B, C.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                FItems.push_front(std::move(*it));
            throw;
        }
    }
    // Reached only after the whole batch ran; readers paused by ShouldPauseReading may continue
    // now.
    ResumeReadersIfRoom();
}

bool TMessenger::WaitForActivity(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    // The predicate guards against spurious wakeups and returns at once if items already wait;
    // wait_for returns the predicate's value, so a timeout that finds items still gives true.
    const bool woken =
        FActivity.wait_for(lock, timeout, [this] { return !FItems.empty() || FWakeRequested; });
    // The request is consumed by any return, including a timeout or a wake caused by new items.
    FWakeRequested = false;
    return woken;
}

void TMessenger::WakeUp()
{
    {
        std::lock_guard lock(FLock);
        FWakeRequested = true;
    }
    // Unlike Push, this wakes every waiter.
    FActivity.notify_all();
}

void TMessenger::CleanupQueues()
{
    {
        std::lock_guard lock(FLock);
        // Swapping in a fresh deque releases the storage an emptied deque may still hold; this is
        // done only when it is empty, so no item is lost.
        if (FItems.empty())
            std::deque<TDispatchItem>().swap(FItems);
    }
    std::lock_guard lock(FRoutesLock);
    // FLock is released before FRoutesLock is taken, so the two are not held together here.
    for (auto* route : FRoutes)
        route->ExpireOverdue();
}

std::uint64_t TMessenger::SendMessageCallback(std::string_view destination, TMessage message,
                                              TUserRef userRef, TSendCallbacks callbacks,
                                              std::chrono::milliseconds timeout)
{
    const TDestination parsed = ParseDestination(destination);
    {
        std::lock_guard lock(FRoutesLock);
        for (auto* route : FRoutes) {
            // The first registered route with a matching name that is active takes the send. It is
            // called under FRoutesLock, so the route cannot be unregistered during the call.
            if (SameTransportName(route->TransportName(), parsed.Transport) && route->RouteActive())
                return route->SendTo(parsed, std::move(message), userRef, std::move(callbacks), timeout);
        }
    }
    // No active route of that transport: the failure goes to OnError (dropped if it is empty) and
    // the id is 0. For example, "Socket:h:1|Q" with no active socket transport gives the reason
    // "No active Socket transport".
    TSendResult result;
    result.Outcome = TSendOutcome::Failed;
    result.Message = std::move(message);
    result.UserRef = userRef;
    result.Reason = "No active " + parsed.Transport + " transport";
    PostResult(callbacks.OnError, std::move(result));
    return 0;
}

std::size_t TMessenger::PendingDispatchCount() const
{
    std::lock_guard lock(FLock);
    return FItems.size();
}

void TMessenger::RegisterQueue(TMessageQueue& queue)
{
    std::lock_guard lock(FLock);
    // emplace never overwrites, so with a duplicate name the first queue stays bound and this one
    // is refused.
    if (!FQueues.emplace(queue.Name(), &queue).second)
        throw EMsgError("A queue named \"" + queue.Name() + "\" is already bound to this messenger");
}

void TMessenger::UnregisterQueue(TMessageQueue& queue)
{
    std::lock_guard lock(FLock);
    const auto found = FQueues.find(queue.Name());
    // The entry is removed only if it points to this queue, so a queue never unbinds another queue
    // registered under the same name.
    if (found != FQueues.end() && found->second == &queue)
        FQueues.erase(found);
}

bool TMessenger::HasQueue(std::string_view name) const
{
    std::lock_guard lock(FLock);
    // std::less<> lets a string_view be looked up without building a std::string.
    return FQueues.find(name) != FQueues.end();
}

void TMessenger::RegisterRoute(ITransportRoute& route)
{
    std::lock_guard lock(FRoutesLock);
    FRoutes.push_back(&route);
}

void TMessenger::UnregisterRoute(ITransportRoute& route)
{
    std::lock_guard lock(FRoutesLock);
    std::erase(FRoutes, &route);
}

bool TMessenger::PostIncoming(TIncomingMessage message)
{
    // The size is taken before the message is moved into the lambda.
    const std::size_t bytes = message.Message.Data.size();
    TWakeTargets targets;
    {
        std::lock_guard lock(FLock);
        // Unknown queue: nothing is counted or queued, and the caller gets false.
        if (FQueues.find(message.QueueName) == FQueues.end())
            return false;
        // Added together with the push under FLock, and subtracted in DispatchMessages when the
        // item is taken.
        FIncomingBytes += bytes;
        FItems.push_back(TDispatchItem{
            [this, incoming = std::move(message)] { DeliverIncoming(incoming); }, bytes});
        targets = WakeTargets();
    }
    Wake(targets);
    return true;
}

void TMessenger::DeliverIncoming(const TIncomingMessage& message)
{
    TMessageQueue::THandler handler;
    {
        std::lock_guard lock(FLock);
        const auto found = FQueues.find(message.QueueName);
        if (found == FQueues.end())
            return;  // the queue went away after the message was taken
        handler = found->second->OnMessage();
    }
    // A copy, so that the handler may destroy its own queue.
    if (handler)
        handler(message);
}

void TMessenger::PostResult(TSendCallback callback, TSendResult result)
{
    // Without a callback the result is dropped and nothing is queued.
    if (!callback)
        return;
    // Results and events carry 0 bytes, so they never count toward pausing readers.
    Push(TDispatchItem{[callback = std::move(callback), result = std::move(result)] { callback(result); }, 0});
}

void TMessenger::PostEvent(std::function<void()> event)
{
    Push(TDispatchItem{std::move(event), 0});
}

bool TMessenger::ShouldPauseReading()
{
    // Fast path: under the limit, the pause flag is left untouched.
    if (FIncomingBytes.load() <= FMaxIncomingBytes.load())
        return false;
    // Raise the flag before looking again, so that a dispatch that drains
    // the queue meanwhile either sees the flag or we see the room.
    FReadersPaused = true;
    return FIncomingBytes.load() > FMaxIncomingBytes.load();
}

void TMessenger::ResumeReadersIfRoom()
{
    // Readers resume only if some were paused and the count is back at or under the limit; with a
    // limit of 100 and 150 bytes pending they stay paused.
    if (!FReadersPaused.load() || FIncomingBytes.load() > FMaxIncomingBytes.load())
        return;
    FReadersPaused = false;
    std::lock_guard lock(FRoutesLock);
    for (auto* route : FRoutes)
        route->ResumeReading();
}

} // namespace hvlmsg
