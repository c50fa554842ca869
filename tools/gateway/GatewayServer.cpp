#include "GatewayServer.h"

#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "hvlConnectionTypes.h"
#include "hvlLogUtils.h"

#include <condition_variable>
#include <mutex>

namespace hvlgw {

namespace {

constexpr const char* kQueueName = "SendNote";
constexpr std::chrono::milliseconds kHousekeepingInterval{250};
constexpr std::chrono::milliseconds kHandshakeTimeout{10'000};
constexpr std::size_t kMaxPendingIncomingBytes = 64u * 1024u * 1024u;

} // namespace

TGatewayServer::TGatewayServer(TGatewayConfig config, TGatewayCore::TClock clock)
    : FConfig(std::move(config)),
      FMessenger(std::make_unique<hvlmsg::TMessenger>()),
      FQueue(std::make_unique<hvlmsg::TMessageQueue>(*FMessenger, kQueueName)),
      FTransport(std::make_unique<hvlmsg::TSocketTransport>(*FMessenger)),
      FCore(std::make_unique<TGatewayCore>(FConfig, static_cast<IGatewayOutput&>(*this), std::move(clock)))
{
    FMessenger->SetMaxPendingIncomingBytes(kMaxPendingIncomingBytes);
    FTransport->SetMode(hvlmsg::TTransportMode::Server);
    FTransport->SetMessengerAddress(FConfig.ListenAddress);
    FTransport->SetMessengerPort(FConfig.ListenPort);
    FTransport->SetReuseServerPort(true);
    FTransport->SetMaxFrameSize(FConfig.MaxFrameSize);
    FTransport->SetMaxQueuedBytesPerLink(FConfig.MaxQueuedBytesPerLink);
    FTransport->SetIdleTimeout(FConfig.IdleTimeout);
    FTransport->SetHandshakeTimeout(kHandshakeTimeout);
    hvlmsg::TTlsSocketFactory tls;
    tls.SetCertificateFiles(FConfig.CertificateFile, FConfig.PrivateKeyFile);
    FTransport->SetSocketFactory(tls);

    FQueue->SetOnMessage([this](const hvlmsg::TIncomingMessage& message) {
        FCore->MessageReceived(message.Link, message.Message);
    });
    FTransport->SetOnLinkReport([this](const hvlmsg::TLinkInfo& link) { return FCore->LinkOpened(link); });
    FTransport->SetOnLinkClosed([this](const hvlmsg::TLinkInfo& link, const std::string& reason) {
        FCore->LinkClosed(link.Id, reason);
    });
    FMessenger->SetOnActivity([this] { ScheduleDispatch(); });
}

TGatewayServer::~TGatewayServer() { Stop(); }

void TGatewayServer::Start()
{
    FTransport->SetActive(true);
    FPort = FTransport->ListeningPort();
    LogMessage("Gateway listening on " + FConfig.ListenAddress + ":" + std::to_string(FPort), 3);
    FThread = std::jthread([this](std::stop_token stop) { RequestHousekeeping(std::move(stop)); });
    // Anything that arrived before the I/O thread ran.
    ScheduleDispatch();
}

void TGatewayServer::Stop()
{
    if (!FThread.joinable())
        return;
    FThread.request_stop();
    FThread.join();
    // No more housekeeping requests; ending the transport ends the I/O
    // thread that runs the gateway's logic, and closes every link.
    FTransport->SetActive(false);
    LogMessage("Gateway stopped", 3);
}

TGatewayCounters TGatewayServer::Counters() const
{
    std::lock_guard lock(FCountersLock);
    return FCounters;
}

void TGatewayServer::RequestHousekeeping(std::stop_token stop)
{
    std::mutex lock;
    std::condition_variable_any stopped;
    std::unique_lock guard(lock);
    while (!stopped.wait_for(guard, stop, kHousekeepingInterval, [&stop] { return stop.stop_requested(); }))
        FMessenger->PostEvent([this] { Housekeeping(); });
}

// Any thread: one dispatch round at a time is queued in the I/O thread.
void TGatewayServer::ScheduleDispatch()
{
    if (FDispatchScheduled.exchange(true))
        return;
    if (!FTransport->PostToIoThread([this] { DispatchRound(); }))
        FDispatchScheduled = false;  // inactive: Start schedules again
}

void TGatewayServer::DispatchRound()
{
    // Cleared first: what arrives during the round schedules the next one.
    FDispatchScheduled = false;
    try {
        FMessenger->DispatchMessages();
    } catch (const std::exception& error) {
        // One bad message must not stop the gateway; the rest waits for the next round.
        LogMessage(std::string("Error in TGatewayServer.DispatchRound: ") + error.what(), 3);
        ScheduleDispatch();
    }
    std::lock_guard lock(FCountersLock);
    FCounters = FCore->Counters();
}

void TGatewayServer::Housekeeping()
{
    FMessenger->CleanupQueues();
    FCore->Tick();
}

void TGatewayServer::SendToLink(hvlmsg::TLinkId link, hvlmsg::TMessage message)
{
    const auto timeout = ChannelSettings(message.Param2).sendTimeout;
    hvlmsg::TSendCallbacks callbacks;
    // The link is named here: a send to a link already gone reports no link.
    callbacks.OnError = [this, link](const hvlmsg::TSendResult& result) { FCore->DeliveryFailed(link, result.Reason); };
    callbacks.OnTimeout = callbacks.OnError;
    FTransport->SendToLink(link, kQueueName, std::move(message), nullptr, std::move(callbacks), timeout);
}

void TGatewayServer::CloseLink(hvlmsg::TLinkId link) { FTransport->CloseLink(link); }

} // namespace hvlgw
