// The helpdesk's side of a session: connects to the gateway over TLS,
// logs in, joins a customer's session by its code and then speaks the
// helpdesk's side of the channels. Received traffic is kept in an event log
// (keep-alives excluded) that callers read or wait on.
//
// Needs the connection unit running (hvlConnections::Initialize): its
// worker delivers the received messages and sends the keep-alives.
#pragma once

#include "GatewayProtocol.h"
#include "HelpdeskEvents.h"
#include "hvlAppUtils.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class ThvlMSGConnection;

namespace hvlhd {

class EHelpdeskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THelpdeskSettings {
    std::string Address = "127.0.0.1";
    std::uint16_t Port = 7000;
    std::string TlsHostName;        // empty: the address
    std::filesystem::path CaFile;   // empty: the system's roots
    std::chrono::milliseconds Timeout{10'000};  // for each answer awaited
};

enum class THelpdeskState { Disconnected, Connected, LoggedIn, Joined };

// The answer to a login or join.
struct THelpdeskReply {
    bool Accepted = false;
    hvlgw::TRefusalReply Refusal;  // when not accepted
    std::string Text;              // the whole answer
};

class THelpdeskPeer {
public:
    explicit THelpdeskPeer(THelpdeskSettings settings);
    ~THelpdeskPeer();
    THelpdeskPeer(const THelpdeskPeer&) = delete;
    THelpdeskPeer& operator=(const THelpdeskPeer&) = delete;

    // Opens the link and waits for the gateway's "3:"; throws EHelpdeskError.
    void Connect();
    void Disconnect();

    // Each waits for the gateway's answer; EHelpdeskError when none comes.
    THelpdeskReply Login(const std::string& name, const std::string& password);
    THelpdeskReply Join(const std::string& sessionCode);
    // Leaves the session (the customer stays registered) or ends it.
    void Leave();
    void CloseSession();

    // Sends any text on a channel (channel 1: a command, 3: chat).
    void Send(TChannelNumber channel, const std::string& text);
    void SendCommand(const std::string& text) { Send(1, text); }
    void SendChat(const std::string& text) { Send(3, text); }
    // A chat line as the customer's chat window reads it: code 1, the line.
    void SendChatLine(const std::string& line) { SendChat("1:" + line); }

    THelpdeskState State() const;
    // The customer's registering data from the join.
    TRegisteringData Customer() const;
    // The values of the customer details last received ("18:"), by index.
    std::vector<std::string> CustomerDetails() const;

    THelpdeskEventLog& Events() { return FEvents; }
    // How long each wait for an answer or an expected text may take.
    std::chrono::milliseconds Timeout() const { return FSettings.Timeout; }
    void SetTimeout(std::chrono::milliseconds timeout) { FSettings.Timeout = timeout; }

private:
    void Received(TChannelNumber channel, std::string text);
    THelpdeskReply AwaitReply(std::string_view accepted, std::string_view refused);
    void RequireConnection() const;

    THelpdeskSettings FSettings;
    THelpdeskEventLog FEvents;
    mutable std::mutex FLock;
    THelpdeskState FState = THelpdeskState::Disconnected;
    TRegisteringData FCustomer;
    std::vector<std::string> FCustomerDetails;
    std::unique_ptr<ThvlMSGConnection> FConnection;
};

} // namespace hvlhd
