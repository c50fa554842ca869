/*
 * Runs an active socket transport on one I/O thread. Senders on any thread add outgoing messages
 * to a locked inbox. A single posted drain gives each message a deadline and routes it to a link:
 * either the link it names, or one kept per destination key and started when first needed. Finish
 * ends each message at most once: it drops the deadline, releases the message from its link and
 * posts the chosen callback with the result to the messenger. Deadlines sit in an ordered map
 * served by one timer armed for the earliest entry. Stop posts Shutdown, lets the io_context run
 * dry and joins the thread.
 */
#include "MsgTransportRuntime.h"

#include "MsgLink.h"
#include "MsgLinkStream.h"
#include "MsgMessenger.h"
#include "MsgTlsContext.h"

namespace hvlmsg {

namespace {

// A namespace-scope counter shared by every runtime in the process, so link ids stay distinct
// across activations; it starts at 1.
std::atomic<TLinkId> NextLinkId{1};

constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);

// Server and PeerToPeer both listen; only Client does not.
bool Listens(TTransportMode mode)
{
    return mode != TTransportMode::Client;
}

} // namespace

// The work guard keeps FIo.run() from returning while no handler is pending, until Stop resets it;
// the gate, acceptor and both timers are all bound to FIo.
TTransportRuntime::TTransportRuntime(TMessenger& messenger, TTransportSettings settings, TLinkHandlers handlers,
                                     std::atomic<std::size_t>& outgoingCount)
    : FMessenger(messenger),
      FSettings(std::move(settings)),
      FHandlers(std::move(handlers)),
      FOutgoingCount(outgoingCount),
      FWork(asio::make_work_guard(FIo)),
      FGate(std::make_shared<TIoGate>(FIo)),
      FAcceptor(FIo),
      FAcceptRetryTimer(FIo),
      FDeadlineTimer(FIo)
{
}

TTransportRuntime::~TTransportRuntime()
{
    // Stop does nothing if Start never created the thread.
    Stop();
}

void TTransportRuntime::Start()
{
    // The TLS contexts are built before the thread starts, so handlers never see them half made;
    // the server context exists only when this side listens.
    if (FSettings.Tls) {
        FClientTls = MakeClientContext(*FSettings.Tls);
        if (Listens(FSettings.Mode))
            FServerTls = MakeServerContext(*FSettings.Tls);
    }
    if (Listens(FSettings.Mode))
        Listen();
    // The thread starts last; until then the accept queued by Listen simply waits in FIo.
    FThread = std::thread([this] { Run(); });
}

void TTransportRuntime::Listen()
{
    try {
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(FSettings.MessengerAddress),
                                               FSettings.MessengerPort);
        FAcceptor.open(endpoint.protocol());
        FAcceptor.set_option(asio::socket_base::reuse_address(FSettings.ReuseServerPort));
        FAcceptor.bind(endpoint);
        FAcceptor.listen();
        // With MessengerPort 0 the system chooses a free port, and the real one is read back here.
        FListeningPort = FAcceptor.local_endpoint().port();
    } catch (const std::system_error& error) {
        // This throws before the thread exists, so a failed Start leaves nothing to join.
        throw EMsgError("Cannot listen on " + FSettings.MessengerAddress + ":" +
                        std::to_string(FSettings.MessengerPort) + ": " + error.what());
    }
    Accept();
}

void TTransportRuntime::Run()
{
    BlockBrokenPipeSignal();
    for (;;) {
        try {
            // run returns only once no work is left, which needs FWork reset by Stop; an exception
            // from a handler leaves run, and the loop enters it again.
            FIo.run();
            return;
        } catch (...) {
            // A handler failed (out of memory, most likely); the links it
            // touched close through their own errors, the rest go on.
        }
    }
}

void TTransportRuntime::Stop()
{
    // This also makes a second Stop, or the destructor after Stop, a no-op, because join leaves
    // the thread not joinable.
    if (!FThread.joinable())
        return;
    FGate->Close();
    // Shutdown must run on the I/O thread, because it touches the links, timers and deadlines that
    // only that thread uses.
    asio::post(FIo, [this] { Shutdown(); });
    // With the guard gone, run returns after Shutdown and everything it sets off have been
    // handled.
    FWork.reset();
    FThread.join();
    // Every message has had its result; whatever the writer still counted
    // went down with its link.
    FOutgoingCount = 0;
}

void TTransportRuntime::Shutdown()
{
    // From here on, the accept and timer handlers, DrainInbox and ArmDeadlineTimer start no new
    // work.
    FStopping = true;
    std::error_code ignored;
    FAcceptor.close(ignored);
    FAcceptRetryTimer.cancel();
    FDeadlineTimer.cancel();
    // Messages still in the inbox are failed here, because FStopping is already set.
    DrainInbox();
    // The loop works on a copy, since LinkClosed erases from FLinks and a closing link may reach
    // it while the loop runs.
    std::vector<std::shared_ptr<TLink>> links;
    for (auto& [id, link] : FLinks)
        links.push_back(link);
    for (auto& link : links)
        link->Close("Transport deactivated");
    // Each Finish erases the front entry, so this loop ends; messages without a timeout are not in
    // this map and are left to their links.
    while (!FDeadlines.empty()) {
        const TOutgoingPtr outgoing = FDeadlines.begin()->second;
        Finish(outgoing, TSendOutcome::Failed, "Transport deactivated");
    }
}

void TTransportRuntime::Accept()
{
    FAcceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        // operation_aborted comes from Shutdown closing the acceptor.
        if (FStopping || error == asio::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors and the like: try again shortly rather than spin.
            FAcceptRetryTimer.expires_after(AcceptRetryDelay);
            FAcceptRetryTimer.async_wait([this](const std::error_code& timerError) {
                if (!timerError && !FStopping)
                    Accept();
            });
            return;
        }
        // The link is registered before it starts, so callbacks that look it up by id can find it;
        // FLinkCount mirrors the map size so other threads can read LinkCount.
        auto link = std::make_shared<TLink>(*this, NextLinkId++);
        FLinks.emplace(link->Id(), link);
        FLinkCount = FLinks.size();
        link->StartIncoming(std::move(socket));
        // The next accept is queued only after this one is taken, so at most one accept is
        // outstanding.
        Accept();
    });
}

void TTransportRuntime::Enqueue(TOutgoingPtr outgoing)
{
    // A drain is posted only when none is pending. For example, three sends before the I/O thread
    // wakes lead to one DrainInbox that handles all three.
    bool schedule = false;
    {
        std::lock_guard lock(FInboxLock);
        FInbox.push_back(std::move(outgoing));
        schedule = !FInboxScheduled;
        FInboxScheduled = true;
    }
    if (schedule)
        asio::post(FIo, [this] { DrainInbox(); });
}

void TTransportRuntime::DrainInbox()
{
    std::vector<TOutgoingPtr> inbox;
    {
        std::lock_guard lock(FInboxLock);
        // The swap happens under the lock and the work outside it, so senders are not blocked
        // during routing; clearing FInboxScheduled here makes a later send post a fresh drain.
        inbox.swap(FInbox);
        FInboxScheduled = false;
    }
    for (auto& outgoing : inbox) {
        if (FStopping) {
            Finish(outgoing, TSendOutcome::Failed, "Transport deactivated");
            continue;
        }
        // The deadline counts from when the I/O thread takes the message, not from when it was
        // sent.
        TrackDeadline(outgoing);
        Route(outgoing);
    }
}

void TTransportRuntime::Route(const TOutgoingPtr& outgoing)
{
    std::shared_ptr<TLink> link;
    // A message that names a link fails if that link is gone, and no new link is made for it.
    if (outgoing->TargetLink != NoLink) {
        const auto found = FLinks.find(outgoing->TargetLink);
        if (found == FLinks.end()) {
            Finish(outgoing, TSendOutcome::Failed, "No link " + std::to_string(outgoing->TargetLink));
            return;
        }
        link = found->second;
    } else {
        const auto known = FOutgoingLinks.find(outgoing->LinkKey);
        if (known != FOutgoingLinks.end()) {
            // at() relies on FOutgoingLinks pointing only at ids still in FLinks; LinkClosed
            // removes the key before it erases the link.
            link = FLinks.at(known->second);
        } else {
            link = std::make_shared<TLink>(*this, NextLinkId++);
            FLinks.emplace(link->Id(), link);
            FLinkCount = FLinks.size();
            // The key is recorded before connecting, so later messages to the same destination
            // queue on this link while it connects.
            FOutgoingLinks.emplace(outgoing->LinkKey, link->Id());
            link->StartOutgoing(outgoing->Host, outgoing->Port, outgoing->LinkKey);
        }
    }
    link->Queue(outgoing);
}

void TTransportRuntime::TrackDeadline(const TOutgoingPtr& outgoing)
{
    // A zero or negative timeout means no deadline.
    if (outgoing->Timeout.count() <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + outgoing->Timeout;
    // The position is stored on the message so Finish can erase exactly this entry.
    outgoing->Deadline = FDeadlines.emplace(deadline, outgoing);
    ArmDeadlineTimer();
}

void TTransportRuntime::ArmDeadlineTimer()
{
    if (FDeadlines.empty() || FStopping)
        return;
    const auto earliest = FDeadlines.begin()->first;
    // If the timer is already armed for the same or an earlier time, the existing wait covers this
    // deadline too. For example, armed for now+5s with a new deadline at now+2s means it is
    // re-armed; expires_at cancels the old wait, which then sees operation_aborted.
    if (FDeadlineTimerArmed && FDeadlineTimerAt <= earliest)
        return;
    FDeadlineTimerArmed = true;
    FDeadlineTimerAt = earliest;
    FDeadlineTimer.expires_at(earliest);
    FDeadlineTimer.async_wait([this](const std::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;  // re-armed for an earlier deadline, or stopping
        // Cleared before ExpireDue so that the ArmDeadlineTimer call below arms the timer for the
        // next earliest deadline.
        FDeadlineTimerArmed = false;
        ExpireDue();
        ArmDeadlineTimer();
    });
}

void TTransportRuntime::ExpireDue()
{
    const auto now = std::chrono::steady_clock::now();
    // Each Finish erases the front entry; the loop stops at the first deadline still in the
    // future.
    while (!FDeadlines.empty() && FDeadlines.begin()->first <= now) {
        const TOutgoingPtr outgoing = FDeadlines.begin()->second;
        Finish(outgoing, TSendOutcome::TimedOut,
               "Not delivered within " + std::to_string(outgoing->Timeout.count()) + " ms");
    }
}

void TTransportRuntime::ExpireOverdueLater()
{
    // It is posted through the gate because it is called from other threads, while FDeadlines is
    // used only on the I/O thread.
    FGate->Post([this] { ExpireDue(); });
}

void TTransportRuntime::Finish(const TOutgoingPtr& outgoing, TSendOutcome outcome, std::string reason)
{
    // If a message both times out and later completes, only the first of the two reports it.
    if (outgoing->Finished)
        return;
    outgoing->Finished = true;
    if (outgoing->Deadline) {
        FDeadlines.erase(*outgoing->Deadline);
        outgoing->Deadline.reset();
    }
    // Only a message not marked Encoded is taken off the shared count here; Encoded ones are
    // counted down through MessagesLeftWriter.
    if (!outgoing->Encoded)
        --FOutgoingCount;
    TSendResult result;
    result.Outcome = outcome;
    result.UserRef = outgoing->UserRef;
    result.Reason = std::move(reason);
    if (outgoing->Owner) {
        result.Link = outgoing->Owner->Id();
        // Release runs while the message is still whole, before its Message is moved into the
        // result.
        outgoing->Owner->Release(*outgoing);
        outgoing->Owner = nullptr;
    }
    result.Message = std::move(outgoing->Message);
    TSendCallback callback;
    // Resetting Callbacks afterwards drops the two unused callbacks, and whatever they capture,
    // now rather than with the message.
    switch (outcome) {
    case TSendOutcome::Delivered: callback = std::move(outgoing->Callbacks.OnSuccess); break;
    case TSendOutcome::Failed: callback = std::move(outgoing->Callbacks.OnError); break;
    case TSendOutcome::TimedOut: callback = std::move(outgoing->Callbacks.OnTimeout); break;
    }
    outgoing->Callbacks = {};
    FMessenger.PostResult(std::move(callback), std::move(result));
}

void TTransportRuntime::MessagesLeftWriter(std::size_t count)
{
    FOutgoingCount -= count;
}

void TTransportRuntime::ReportLink(const std::shared_ptr<TLink>& link)
{
    std::weak_ptr<TLink> weakLink = link;
    // Without a report handler every link is approved, still through a post, so Approve never runs
    // inside the caller.
    if (!FHandlers.OnReport) {
        asio::post(FIo, [weakLink] {
            if (auto alive = weakLink.lock())
                alive->Approve(true);
        });
        return;
    }
    // Asked in the dispatching thread; the link waits for the answer.
    FMessenger.PostEvent([handler = FHandlers.OnReport, info = link->Info(), gate = FGate, weakLink] {
        bool accepted = false;
        try {
            accepted = handler(info);
        } catch (...) {
            // A throwing handler rejects the link first; the exception then goes on to the
            // messenger.
            gate->Post([weakLink] {
                if (auto alive = weakLink.lock())
                    alive->Approve(false);
            });
            throw;
        }
        gate->Post([weakLink, accepted] {
            if (auto alive = weakLink.lock())
                alive->Approve(accepted);
        });
    });
}

void TTransportRuntime::LinkClosed(TLink& link, bool wasApproved, const std::string& reason)
{
    // The info is copied because erasing from FLinks below may destroy the link. The destination
    // entry is dropped only if it still maps to this link, since a newer link may already own that
    // key.
    const TLinkInfo info = link.Info();
    const auto known = FOutgoingLinks.find(info.Destination);
    if (known != FOutgoingLinks.end() && known->second == info.Id)
        FOutgoingLinks.erase(known);
    // OnClosed is posted only for links that were approved.
    if (wasApproved && FHandlers.OnClosed)
        FMessenger.PostEvent([handler = FHandlers.OnClosed, info, reason] { handler(info, reason); });
    FLinks.erase(info.Id);  // may end the link object; nothing of it is used after this
    FLinkCount = FLinks.size();
}

void TTransportRuntime::CloseLinkLater(TLinkId id)
{
    FGate->Post([this, id] {
        const auto found = FLinks.find(id);
        if (found == FLinks.end())
            return;
        // A local shared_ptr keeps the link alive through Close, even if Close leads to its
        // removal from FLinks.
        const auto link = found->second;
        link->Close("Closed by the program");
    });
}

void TTransportRuntime::ReadingPaused(const std::shared_ptr<TLink>& link)
{
    // Held weakly, so a paused link that closes is not kept alive by this list.
    FPausedLinks.push_back(link);
}

void TTransportRuntime::ResumeReadingLater()
{
    FGate->Post([this] {
        // Taking the list first lets a link that pauses again while resuming add itself to a fresh
        // list.
        auto paused = std::move(FPausedLinks);
        FPausedLinks.clear();
        for (auto& weakLink : paused) {
            if (auto link = weakLink.lock())
                link->ResumeReading();
        }
    });
}

} // namespace hvlmsg
