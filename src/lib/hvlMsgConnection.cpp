/*
 * Implements a gateway connection from four parts that initialize builds and finalize tears down:
 * a messenger, a named message queue, an optional TLS socket factory and a client socket
 * transport. Each outgoing channel message is wrapped as a platform message and sent with
 * callbacks; success, error and timeout feed the base connection's connected state and SendFailed.
 * Incoming queue messages go to MessageReceived. FDataProtection guards the transport's settings
 * and state, while FTrafficCS keeps sending and activation changes from overlapping.
 */
#include "hvlMsgConnection.h"

#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "hvlAssert.h"
#include "hvlLogUtils.h"

#include <thread>

namespace {

constexpr std::string_view kSourceUnit = "lib/hvlMsgConnection";
constexpr const char* kQueueName = "SendNote";
constexpr std::chrono::milliseconds kClosingGrace{500};
constexpr std::chrono::milliseconds kAttemptInterval{500};
constexpr int kAttemptCount = 60;
constexpr int kTraceLevel = 5;

// Trace lines are built only when the level is written: they would copy
// whole messages, and desktop or file data can be megabytes.
template <typename BuildLine>
void Trace(BuildLine&& buildLine)
{
    // `if constexpr` removes both the call and the lambda at compile time when level 5 is above
    // hvlMaxLogLevel.
    if constexpr (kTraceLevel <= hvlMaxLogLevel)
        LogMessage(buildLine(), kTraceLevel);
}

// Desktop, file and program data never go into the log, only their sizes.
std::string LoggableText(TChannelNumber channel, const std::string& text)
{
    switch (channel) {
    case hvlChannel::DesktopTunnel:
    case hvlChannel::FileTransfer:
    case hvlChannel::RemoteExecution:
        // For example, a 2048-byte file chunk is logged as "<2048 bytes>".
        return "<" + std::to_string(text.size()) + " bytes>";
    default:
        return text;
    }
}

std::string Trimmed(const std::string& text)
{
    // Only spaces are stripped, not tabs, and an empty or all-space text gives an empty string;
    // for "  host " first is 2 and last is 5, giving substr(2, 4) = "host".
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

ThvlMSGConnection::ThvlMSGConnection(bool tls, TPortType portType) : FTLS(tls), FPortType(portType)
{
    // An unknown type fails the assertion; any other non-TCP type throws EhvlException below.
    hvlAssert(portType != ptUnknown,
              "Cannot create connection / listen connection with unknown port type", kSourceUnit);
    if (portType != ptTCP)
        throw EhvlException("Only TCP connections are available, not " + std::string(PortTypeText(portType)));
    Construct();
}

ThvlMSGConnection::~ThvlMSGConnection()
{
    Destroy();
}

void ThvlMSGConnection::initialize()
{
    FCallbacks.OnError = [this](const hvlmsg::TSendResult& result) { OnSendError(result); };
    FCallbacks.OnSuccess = [this](const hvlmsg::TSendResult& result) { OnSendSuccess(result); };
    FCallbacks.OnTimeout = [this](const hvlmsg::TSendResult& result) { OnSendTimeout(result); };
    FMessenger = std::make_unique<hvlmsg::TMessenger>();
    // Sharing the connection thread's activity signal lets this messenger wake that worker;
    // without a worker thread no signal is set.
    if (ThvlConnectionThread* worker = hvlConnections::ConnectionThread())
        FMessenger->SetActivitySignal(worker->ActivitySignal());
    FQueue = std::make_unique<hvlmsg::TMessageQueue>(*FMessenger, kQueueName);

    if (FTLS) {
        LogMessage("Connection is using SSL", 3);
        // The factory exists only for TLS connections, and later code tests its presence before
        // applying any TLS setting.
        FSocketFactory.emplace();
    }
    LogMessage("Creating a TCP connection", 3);
    FTransport = std::make_unique<hvlmsg::TSocketTransport>(*FMessenger);
    FTransport->SetMode(hvlmsg::TTransportMode::Client);
    FTransport->SetMessengerAddress("0.0.0.0");
    FTransport->SetMessengerPort(7000);
    // Sixty attempts 500 ms apart span about 30 seconds.
    FTransport->SetAttemptInterval(kAttemptInterval);
    FTransport->SetAttemptCount(kAttemptCount);
    FTransport->SetReuseServerPort(false);
    if (FSocketFactory) {
        FSocketFactory->SetMinimumVersion(hvlmsg::TTlsVersion::Tls12);
        FTransport->SetSocketFactory(*FSocketFactory);
    }
    FQueue->SetOnMessage([this](const hvlmsg::TIncomingMessage& message) { OnMessageReceived(message); });
    FTransport->SetOnLinkReport([this](const hvlmsg::TLinkInfo& link) { return OnLinkReport(link); });
}

void ThvlMSGConnection::finalize()
{
    try {
        // The queue and transport were built on references to the messenger, and the transport on
        // the socket factory, so they are reset before what they refer to.
        FQueue.reset();
        FTransport.reset();
        FSocketFactory.reset();
        FMessenger.reset();
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in THvlMSGConnection.finalize. Error message ") + error.what(), 3);
    }
}

void ThvlMSGConnection::SetTlsHostName(const std::string& hostName)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.SetTlsHostName");
    // Without TLS there is no factory, and the setting is ignored without notice.
    if (FSocketFactory)
        FSocketFactory->SetVerifyHostName(hostName);
}

void ThvlMSGConnection::SetTlsCaFile(const std::filesystem::path& caFile)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.SetTlsCaFile");
    if (FSocketFactory)
        FSocketFactory->SetCaFile(caFile);
}

bool ThvlMSGConnection::GetActive()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.GetActive");
    return FTransport && FTransport->Active();
}

void ThvlMSGConnection::SetActive(bool value)
{
    // Only the first deactivation waits the 500 ms grace; a repeated call while already closing
    // skips it.
    if (!value && !getClosing()) {
        // Threads about to send must see the closing flag before the
        // transport goes.
        setClosing(true);
        std::this_thread::sleep_for(kClosingGrace);
    }
    // GetPort takes its own read guard, so the name is built before the write guard below is
    // taken.
    if (value) {
        LogMessage("Setting connection name", 3);
        SetConnectionName(std::string(FTLS ? "Connection with SSL " : "Connection ") + getAddress() +
                          ":" + std::to_string(GetPort()) + ":" + std::string(PortTypeText(FPortType)));
        LogMessage("Connection name has been set", 3);
    }
    {
        TCriticalSectionGuard traffic(FTrafficCS, "FTrafficCS.THvlMSGConnection.SetActive");
        TWriteGuard data(FDataProtection, "FDataProtection.THvlMSGConnection.SetActive");
        hvlAssert(FTransport != nullptr, "transport must exist", kSourceUnit);
        // Only a real change touches the transport; repeating the current state does nothing here
        // beyond the name update or MarkDisconnected.
        if (FTransport->Active() != value) {
            if (value) {
                if (FSocketFactory)
                    FTransport->SetSocketFactory(*FSocketFactory);
                FTransport->SetActive(true);
                // Closing is cleared only once the transport is up, and the activation time starts
                // the kSettleTime window that IsReallyActive waits out.
                setClosing(false);
                SetActivationTime(std::chrono::steady_clock::now());
                LogMessage(GetConnectionName() + ". connection activated", 3);
            } else {
                FTransport->SetActive(false);
                LogMessage(GetConnectionName() + ". connection deactivated", 3);
            }
            // Pending messenger queues are cleaned up on every state change, whether the
            // connection goes up or down.
            CleanupQueues();
        }
    }
    // This runs after both locks are released and the transport has stopped.
    if (!value)
        MarkDisconnected();
    LogMessage("Active has been set", 5);
}

void ThvlMSGConnection::SetPort(std::uint16_t value)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.SetPort");
    hvlAssert(FTransport != nullptr, "transport must exist", kSourceUnit);
    FTransport->SetMessengerPort(value);
}

std::uint16_t ThvlMSGConnection::GetPort()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.GetPort");
    hvlAssert(FTransport != nullptr, "transport must exist", kSourceUnit);
    return FTransport->MessengerPort();
}

TConnectionMode ThvlMSGConnection::GetConnectionMode()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.GetConnectionMode");
    hvlAssert(FTransport != nullptr, "transport must exist", kSourceUnit);
    switch (FTransport->Mode()) {
    case hvlmsg::TTransportMode::Client: return cmClient;
    case hvlmsg::TTransportMode::Server: return cmServer;
    case hvlmsg::TTransportMode::PeerToPeer: return cmPeerToPeer;
    }
    AssertionFailed("unknown transportmode", kSourceUnit);
}

void ThvlMSGConnection::SetConnectionMode(TConnectionMode mode)
{
    // The mode can only change while the transport is stopped, so the connection is deactivated
    // first and stays inactive afterwards.
    SetActive(false);
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.SetConnectionMode");
    hvlAssert(FTransport != nullptr && !FTransport->Active(), "transport must not be active", kSourceUnit);
    switch (mode) {
    case cmClient: FTransport->SetMode(hvlmsg::TTransportMode::Client); break;
    case cmServer: FTransport->SetMode(hvlmsg::TTransportMode::Server); break;
    case cmPeerToPeer: FTransport->SetMode(hvlmsg::TTransportMode::PeerToPeer); break;
    }
}

std::string ThvlMSGConnection::Destination()
{
    // For address " gw " and port 7000 this gives "Socket:gw:7000|SendNote", the form
    // ParseDestination splits.
    return "Socket:" + Trimmed(getAddress()) + ":" + std::to_string(GetPort()) + "|" + kQueueName;
}

void ThvlMSGConnection::Send(TConnectionIdentity identity, TChannelNumber channel, const std::string& text,
                             std::int8_t priority)
{
    // This is a quick check made without FTrafficCS; a failure is reported through SendFailed
    // rather than thrown.
    if (!GetActive() || getClosing()) {
        SendFailed(channel, identity);
        return;
    }
    TCriticalSectionGuard traffic(FTrafficCS, "FTrafficCS.THvlMSGConnection.Send");
    // Deactivation may have slipped in between the check and the lock; the
    // message is then dropped like any other sent while inactive.
    if (!GetActive()) {
        SendFailed(channel, identity);
        return;
    }
    const std::string name = GetConnectionName();
    Trace([&] { return name + ". creating message"; });

    hvlmsg::TMessage message;
    // The identity travels in MsgCode and the channel in Param2, and the send callbacks and
    // OnMessageReceived read them back from these fields.
    message.MsgCode = identity;
    message.Param1 = 0;
    message.Param2 = channel;
    message.Result = 1;
    message.DataType = 0;
    message.Data = text;
    Trace([&] { return name + " Sending message: " + LoggableText(channel, text) + ", channel " +
                       std::to_string(channel); });

    const TChannelSettings settings = SendSettings(channel, priority);
    message.Priority = settings.priority;
    Trace([&] { return name + ". Timeouts set"; });

    // During the first kSettleTime after activation, the message is neither sent nor reported
    // through SendFailed; only the trace lines are written.
    if (IsReallyActive()) {
        try {
            FMessenger->SendMessageCallback(Destination(), std::move(message), this, FCallbacks,
                                            settings.sendTimeout);
        } catch (const hvlmsg::EMsgError& error) {
            // An address the platform cannot even parse: nothing was sent.
            LogMessage(name + ". Error in THvlMSGConnection.Send: " + error.what(), 3);
            SendFailed(channel, identity);
            return;
        }
        // Each successful hand-off to the messenger pushes the next keep-alive ping back by one
        // interval.
        setNextPingTick(GetTickCount() +
                        static_cast<TTickCount>(hvlConnections::KeepAliveIntervalNow().count()));
    }
    Trace([&] { return name + " Send: " + std::to_string(channel) + " Data: " + LoggableText(channel, text); });
}

void ThvlMSGConnection::CleanupQueues()
{
    if (FMessenger)
        FMessenger->CleanupQueues();
}

void ThvlMSGConnection::DispatchMessages()
{
    bool active = false;
    {
        TReadGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.DispatchMessages");
        // State is read under the guard, but dispatch runs after it is released, so callbacks
        // fired during dispatch can take FDataProtection themselves.
        active = FTransport && FTransport->Active();
    }
    if (!active)
        return;
    LogMessage("THvlMSGConnection.Messenger.DispatchMessages", 5);
    FMessenger->DispatchMessages();
}

std::size_t ThvlMSGConnection::OutgoingMessageCount()
{
    // This takes no guard and returns 0 before initialize or after finalize.
    return FTransport ? FTransport->OutgoingMessageCount() : 0;
}

bool ThvlMSGConnection::IsReallyActive()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlMSGConnection.IsReallyActive");
    // The window is strict: a Send 300 ms after activation is skipped, and one more than 1000 ms
    // after it goes out.
    return FTransport && FTransport->Active() &&
           std::chrono::steady_clock::now() - GetActivationTime() > kSettleTime;
}

void ThvlMSGConnection::OnMessageReceived(const hvlmsg::TIncomingMessage& message)
{
    try {
        // Messages arriving while inactive or closing are dropped without notice; any accepted
        // message marks the connection as connected.
        if (GetActive() && !getClosing()) {
            const TChannelNumber channel = message.Message.Param2;
            MarkConnected();
            MessageReceived(channel, message.Message.Data);
        }
    } catch (const std::exception& error) {
        LogMessage(GetConnectionName() + ". Error in THvlMSGConnection.OnMessageReceivedProc: " + error.what(), 3);
    }
}

void ThvlMSGConnection::OnSendSuccess(const hvlmsg::TSendResult& result)
{
    // UserRef is the this pointer that Send passes to SendMessageCallback.
    hvlAssert(result.UserRef == this, "connection must be given", kSourceUnit);
    MarkConnected();
}

void ThvlMSGConnection::OnSendError(const hvlmsg::TSendResult& result)
{
    try {
        hvlAssert(result.UserRef == this, "connection must be given", kSourceUnit);
        MarkDisconnected();
        // The failed message's Param2 and MsgCode give back the channel and identity that Send
        // stored.
        SendFailed(result.Message.Param2, result.Message.MsgCode);
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in OnMessageErrorProc. Error message ") + error.what(), 3);
    }
}

void ThvlMSGConnection::OnSendTimeout(const hvlmsg::TSendResult& result)
{
    const TChannelNumber channel = result.Message.Param2;
    LogMessage(GetConnectionName() + ". Timeout from channel: " + std::to_string(channel) +
                   " data: " + LoggableText(channel, result.Message.Data),
               3);
    MarkDisconnected();
    SendFailed(channel, result.Message.MsgCode);
}

bool ThvlMSGConnection::OnLinkReport(const hvlmsg::TLinkInfo&)
{
    // The link is accepted unless AcceptLink clears the flag.
    bool accept = true;
    AcceptLink(accept);
    return accept;
}
