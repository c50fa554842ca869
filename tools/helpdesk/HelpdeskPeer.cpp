/*
 * Drives one message connection to a gateway as a helpdesk client. Connect builds the connection
 * with a channel thread per received channel and waits for the gateway's accepted code; Login and
 * Join send a command and block in AwaitReply until the accepting or refusing code arrives. Every
 * received text passes through Received, which updates state and customer data for known command
 * codes before adding the text to FEvents. FLock guards FConnection, FState, FCustomer and
 * FCustomerDetails; the request methods throw EHelpdeskError without a connection.
 */
#include "HelpdeskPeer.h"

#include "HelpdeskChannelThread.h"
#include "hvlLogUtils.h"
#include "hvlMsgConnection.h"

#include <thread>

namespace hvlhd {

namespace {

// Helpdesk identities sit above the customer program's range.
constexpr TConnectionIdentity kHelpdeskIdentityOffset = 1'000'000'000;
// Connect creates one receiving channel thread for each channel listed here.
constexpr TChannelNumber kReceivedChannels[] = {0, 1, 2, 3, 4, 6, 7};
constexpr std::chrono::milliseconds kPollInterval{10};

// Checks the condition every 10 ms until it holds or the deadline passes, with a last check at the
// deadline; a 1000 ms timeout means about 100 checks. Returns the condition's final value.
template <typename Condition>
bool PollUntil(Condition&& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// Only command-channel events match, by the code SplitCommand extracts.
bool IsCode(const THelpdeskEvent& event, std::string_view code)
{
    return event.Channel == hvlChannel::Command && hvlgw::SplitCommand(event.Text).Code == code;
}

} // namespace

THelpdeskPeer::THelpdeskPeer(THelpdeskSettings settings) : FSettings(std::move(settings)) {}

THelpdeskPeer::~THelpdeskPeer()
{
    try {
        Disconnect();
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in THelpdeskPeer.Destroy: ") + error.what(), 3);
    }
}

// Tears down any previous connection first, so Connect can be repeated. Throws EHelpdeskError when
// no accepted code arrives within the configured timeout.
void THelpdeskPeer::Connect()
{
    Disconnect();
    auto connection = std::make_unique<ThvlMSGConnection>(true, ptTCP);
    connection->SetAddress(FSettings.Address);
    connection->SetPort(FSettings.Port);
    connection->SetTlsHostName(FSettings.TlsHostName);
    connection->SetTlsCaFile(FSettings.CaFile);
    connection->SetIdentity(NewConnectionIdentity() + kHelpdeskIdentityOffset);
    for (const TChannelNumber channel : kReceivedChannels) {
        auto thread = std::make_unique<THelpdeskChannelThread>(
            [this](TChannelNumber from, std::string text) { Received(from, std::move(text)); });
        thread->SetChannel(channel);
        connection->AddChannelThread(std::move(thread))->Resume();
    }
    {
        // Set before the link exists: the channel threads look it up.
        std::lock_guard lock(FLock);
        FConnection = std::move(connection);
    }
    FConnection->SetActive(true);
    // The connection drops what is sent in its first second.
    PollUntil([&] { return FConnection->IsReallyActive(); }, FSettings.Timeout);
    // A keep-alive makes the link now instead of at the worker's next round.
    FConnection->SendMessage(hvlChannel::KeepAlive, hvlLogUtils::FormatRegionalDateTime(std::chrono::system_clock::now()), 0);
    // Received sets FState to Connected before logging this event, so State already reads
    // Connected once this wait returns.
    if (!FEvents.WaitFor([](const THelpdeskEvent& event) { return IsCode(event, hvlgw::code::Accepted); },
                         FSettings.Timeout))
        throw EHelpdeskError("no answer from the gateway at " + FSettings.Address + ":" + std::to_string(FSettings.Port));
}

void THelpdeskPeer::Disconnect()
{
    std::unique_ptr<ThvlMSGConnection> connection;
    bool linked = false;
    {
        // Taken out first, so channel threads still running see no connection.
        std::lock_guard lock(FLock);
        connection = std::move(FConnection);
        // Only a link the gateway accepted gets a goodbye; before that FState is still
        // Disconnected.
        linked = FState != THelpdeskState::Disconnected;
        FState = THelpdeskState::Disconnected;
    }
    if (!connection)
        return;
    if (linked) {
        connection->SendMessage(hvlChannel::Command, hvlgw::MakeCommand(hvlgw::code::Goodbye), 0);
        // Gives the goodbye up to a second to leave the outgoing queue before the connection is
        // switched off.
        PollUntil([&] { return connection->OutgoingMessageCount() == 0; }, std::chrono::milliseconds(1000));
    }
    connection->SetActive(false);
}

THelpdeskReply THelpdeskPeer::Login(const std::string& name, const std::string& password)
{
    RequireConnection();
    Send(hvlChannel::Command, hvlgw::MakeCommand(hvlgw::code::Login, hvlgw::FormatLoginRequest({name, password})));
    return AwaitReply(hvlgw::code::LoginAccepted, hvlgw::code::LoginRefused);
}

THelpdeskReply THelpdeskPeer::Join(const std::string& sessionCode)
{
    RequireConnection();
    Send(hvlChannel::Command, hvlgw::MakeCommand(hvlgw::code::Join, sessionCode));
    return AwaitReply(hvlgw::code::Joined, hvlgw::code::JoinRefused);
}

void THelpdeskPeer::Leave()
{
    RequireConnection();
    Send(hvlChannel::Command, hvlgw::MakeCommand(hvlgw::code::Leave));
}

void THelpdeskPeer::CloseSession()
{
    RequireConnection();
    Send(hvlChannel::Command, hvlgw::MakeCommand(hvlgw::code::CloseSession));
}

void THelpdeskPeer::Send(TChannelNumber channel, const std::string& text)
{
    RequireConnection();
    FConnection->SendMessage(channel, text, channel >= 1 && channel <= 7 ? 0 : 50);
}

// Matches by code only, taking the oldest unconsumed command event with either code. The reply
// keeps the full text; a refusal also carries its parsed data, or a default TRefusalReply when
// that data does not parse. Throws EHelpdeskError on timeout.
THelpdeskReply THelpdeskPeer::AwaitReply(std::string_view accepted, std::string_view refused)
{
    const auto answer = FEvents.WaitFor(
        [&](const THelpdeskEvent& event) { return IsCode(event, accepted) || IsCode(event, refused); },
        FSettings.Timeout);
    if (!answer)
        throw EHelpdeskError("no answer from the gateway");
    THelpdeskReply reply;
    reply.Text = answer->Text;
    reply.Accepted = IsCode(*answer, accepted);
    if (!reply.Accepted)
        reply.Refusal = hvlgw::ParseRefusal(hvlgw::SplitCommand(answer->Text).Data).value_or(hvlgw::TRefusalReply{});
    return reply;
}

// Runs on the channel threads, so command handling takes FLock; texts on other channels go
// straight to the log.
void THelpdeskPeer::Received(TChannelNumber channel, std::string text)
{
    if (channel == hvlChannel::Command) {
        const hvlgw::TCommand command = hvlgw::SplitCommand(text);
        std::lock_guard lock(FLock);
        // A command arriving after Disconnect took the connection out is dropped entirely and
        // never reaches the log.
        if (!FConnection)
            return;
        if (command.Code == hvlgw::code::Accepted) {
            FState = THelpdeskState::Connected;
            FConnection->SetServerConnectionState(scsConnectedToServer);
        } else if (command.Code == hvlgw::code::LoginAccepted) {
            FState = THelpdeskState::LoggedIn;
        } else if (command.Code == hvlgw::code::Joined) {
            FState = THelpdeskState::Joined;
            ParseRegisteringData(command.Data, FCustomer);
            FConnection->SetServerConnectionState(scsTotallyConnected);
        } else if (command.Code == hvlgw::code::Left || command.Code == hvlgw::code::SessionEnded) {
            // Leaving or an ended session falls back to LoggedIn, not Connected.
            FState = THelpdeskState::LoggedIn;
            FConnection->SetServerConnectionState(scsConnectedToServer);
        } else if (command.Code == "18") {
            TCustomDataHandler details;
            details.SetText(command.Data);
            FCustomerDetails.clear();
            for (std::size_t index = 0; index < details.Count(); ++index) {
                std::string value;
                details.GetValue(index, value);
                FCustomerDetails.push_back(std::move(value));
            }
        }
    }
    // Logged after the state change, so a waiter woken by this text sees the new state.
    FEvents.Add(channel, std::move(text));
}

void THelpdeskPeer::RequireConnection() const
{
    if (!FConnection)
        throw EHelpdeskError("not connected to a gateway");
}

THelpdeskState THelpdeskPeer::State() const
{
    std::lock_guard lock(FLock);
    return FState;
}

TRegisteringData THelpdeskPeer::Customer() const
{
    std::lock_guard lock(FLock);
    return FCustomer;
}

std::vector<std::string> THelpdeskPeer::CustomerDetails() const
{
    std::lock_guard lock(FLock);
    return FCustomerDetails;
}

} // namespace hvlhd
