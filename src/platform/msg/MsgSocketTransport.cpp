/*
 * Wraps a TTransportRuntime that exists only while the transport is active, behind FRuntimeLock.
 * Every send, close and housekeeping call checks for the runtime under that lock, then forwards
 * the work or fails it. Sends build a TOutgoing with an id from a process-wide counter and pass
 * through Submit, which either enqueues it or posts a failure through the messenger. The transport
 * is the messenger's "Socket" route for its whole lifetime.
 */
#include "MsgSocketTransport.h"

#include "MsgMessenger.h"
#include "MsgOutgoing.h"
#include "MsgTransportRuntime.h"

namespace hvlmsg {

namespace {

// Shared by every transport so ids are unique in the process; it starts at 1, and 0 is what the
// messenger returns when no route takes a send.
std::atomic<std::uint64_t> NextSendId{1};

} // namespace

TSocketTransport::TSocketTransport(TMessenger& messenger) : FMessenger(messenger)
{
    // Registered while still inactive; the messenger passes over it while RouteActive is false.
    FMessenger.RegisterRoute(*this);
}

TSocketTransport::~TSocketTransport()
{
    // Unregistered first, so the messenger routes no new sends here while the runtime stops.
    FMessenger.UnregisterRoute(*this);
    SetActive(false);
}

void TSocketTransport::SetActive(bool active)
{
    std::unique_ptr<TTransportRuntime> ending;
    {
        std::lock_guard lock(FRuntimeLock);
        // Already in the requested state: nothing to do.
        if (active == (FRuntime != nullptr))
            return;
        if (active) {
            // The runtime takes the settings and handlers as they are now; later changes wait for
            // the next activation.
            auto runtime = std::make_unique<TTransportRuntime>(
                FMessenger, FSettings, TLinkHandlers{FOnLinkReport, FOnLinkClosed}, FOutgoingCount);
            // If Start throws, FRuntime stays null and the transport stays inactive.
            runtime->Start();
            FRuntime = std::move(runtime);
            return;
        }
        ending = std::move(FRuntime);
    }
    // Outside the lock: senders meanwhile see an inactive transport.
    ending->Stop();
}

bool TSocketTransport::Active() const
{
    std::lock_guard lock(FRuntimeLock);
    return FRuntime != nullptr;
}

void TSocketTransport::SetMode(TTransportMode mode)
{
    if (Active())
        throw EMsgError("The transport mode can only change while the transport is inactive");
    FSettings.Mode = mode;
}

void TSocketTransport::SetMaxFrameSize(std::uint32_t bytes)
{
    // Room for at least a message header and a queue name.
    FSettings.MaxFrameSize = std::max<std::uint32_t>(bytes, 512);
}

std::uint16_t TSocketTransport::ListeningPort() const
{
    std::lock_guard lock(FRuntimeLock);
    // 0 while inactive, the same value as when not listening.
    return FRuntime ? FRuntime->ListeningPort() : 0;
}

std::size_t TSocketTransport::LinkCount() const
{
    std::lock_guard lock(FRuntimeLock);
    return FRuntime ? FRuntime->LinkCount() : 0;
}

std::uint64_t TSocketTransport::Submit(TOutgoingPtr outgoing)
{
    // The id is read first because outgoing is moved into the runtime.
    const std::uint64_t id = outgoing->Id;
    {
        std::lock_guard lock(FRuntimeLock);
        if (FRuntime) {
            // This counter was handed to the runtime at activation; it is raised under the same
            // lock as the enqueue.
            ++FOutgoingCount;
            FRuntime->Enqueue(std::move(outgoing));
            return id;
        }
    }
    // Inactive: the failure is posted to onError, yet the id is still returned although nothing
    // was sent.
    TSendResult result;
    result.Outcome = TSendOutcome::Failed;
    result.Message = std::move(outgoing->Message);
    result.UserRef = outgoing->UserRef;
    result.Reason = "Transport is not active";
    FMessenger.PostResult(std::move(outgoing->Callbacks.OnError), std::move(result));
    return id;
}

std::uint64_t TSocketTransport::SendTo(const TDestination& destination, TMessage message, TUserRef userRef,
                                       TSendCallbacks callbacks, std::chrono::milliseconds timeout)
{
    auto outgoing = std::make_shared<TOutgoing>();
    outgoing->Id = NextSendId++;
    outgoing->Message = std::move(message);
    outgoing->QueueName = destination.QueueName;
    // Sends with the same "host:port" key share one link.
    outgoing->LinkKey = destination.LinkKey();
    outgoing->Host = destination.Host;
    outgoing->Port = destination.Port;
    outgoing->UserRef = userRef;
    outgoing->Callbacks = std::move(callbacks);
    outgoing->Timeout = timeout;
    return Submit(std::move(outgoing));
}

std::uint64_t TSocketTransport::SendToLink(TLinkId link, std::string_view queueName, TMessage message,
                                           TUserRef userRef, TSendCallbacks callbacks,
                                           std::chrono::milliseconds timeout)
{
    // Checked before anything is built: an empty name or one longer than MaxQueueNameSize throws,
    // rather than reaching onError.
    if (queueName.empty() || queueName.size() > MaxQueueNameSize)
        throw EMsgError("Queue name must be 1 to 255 bytes long");
    auto outgoing = std::make_shared<TOutgoing>();
    outgoing->Id = NextSendId++;
    outgoing->Message = std::move(message);
    outgoing->QueueName = std::string(queueName);
    // Link and host fields stay empty, so this send goes over the existing link instead of
    // connecting.
    outgoing->TargetLink = link;
    outgoing->UserRef = userRef;
    outgoing->Callbacks = std::move(callbacks);
    outgoing->Timeout = timeout;
    return Submit(std::move(outgoing));
}

void TSocketTransport::CloseLink(TLinkId link)
{
    std::lock_guard lock(FRuntimeLock);
    // The close is done later in the I/O thread; an inactive transport has no links.
    if (FRuntime)
        FRuntime->CloseLinkLater(link);
}

bool TSocketTransport::PostToIoThread(std::function<void()> work)
{
    std::lock_guard lock(FRuntimeLock);
    if (!FRuntime)
        return false;
    // Queued behind the work already posted to the runtime's I/O context.
    asio::post(FRuntime->Io(), std::move(work));
    return true;
}

void TSocketTransport::ExpireOverdue()
{
    std::lock_guard lock(FRuntimeLock);
    // The messenger calls this and ResumeReading while holding its FRoutesLock; an inactive
    // transport ignores both.
    if (FRuntime)
        FRuntime->ExpireOverdueLater();
}

void TSocketTransport::ResumeReading()
{
    std::lock_guard lock(FRuntimeLock);
    if (FRuntime)
        FRuntime->ResumeReadingLater();
}

} // namespace hvlmsg
