// The connection to the gateway over the messaging platform: channel
// messages travel as platform messages to the gateway's "SendNote" queue,
// over a socket transport, inside TLS when the connection was made with it.
#pragma once

#include "MsgMessage.h"
#include "MsgTlsSocketFactory.h"
#include "hvlConnections.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace hvlmsg {
class TMessenger;
class TMessageQueue;
class TSocketTransport;
} // namespace hvlmsg

class ThvlMSGConnection final : public THvlBaseConnection {
public:
    // Only ptTCP is carried: there is no HTTP transport on this platform.
    ThvlMSGConnection(bool tls, TPortType portType);
    ~ThvlMSGConnection() override;

    bool GetActive() override;
    void SetActive(bool value) override;
    void SetPort(std::uint16_t value) override;
    std::uint16_t GetPort() override;
    TConnectionMode GetConnectionMode() override;
    void SetConnectionMode(TConnectionMode mode) override;
    void Send(TConnectionIdentity identity, TChannelNumber channel, const std::string& text,
              std::int8_t priority) override;
    void CleanupQueues() override;
    void DispatchMessages() override;
    std::size_t OutgoingMessageCount() override;
    bool IsReallyActive() override;

    // TLS settings, taken over at the next activation. The name the gateway's
    // certificate must carry (empty: the address) lets the link go to a
    // resolved address while the configured host name is checked.
    void SetTlsHostName(const std::string& hostName);
    // A private gateway's CA certificates (PEM); empty: the system's roots.
    void SetTlsCaFile(const std::filesystem::path& caFile);

    bool UsesTls() const { return FTLS; }
    TPortType PortType() const { return FPortType; }

    // How long a connection counts as freshly activated (IsReallyActive).
    static constexpr std::chrono::milliseconds kSettleTime{1000};

protected:
    void initialize() override;
    void finalize() override;

private:
    void OnMessageReceived(const hvlmsg::TIncomingMessage& message);
    void OnSendSuccess(const hvlmsg::TSendResult& result);
    void OnSendError(const hvlmsg::TSendResult& result);
    void OnSendTimeout(const hvlmsg::TSendResult& result);
    bool OnLinkReport(const hvlmsg::TLinkInfo& link);
    std::string Destination();

    const bool FTLS;
    const TPortType FPortType;
    hvlmsg::TSendCallbacks FCallbacks;
    std::unique_ptr<hvlmsg::TMessenger> FMessenger;
    std::unique_ptr<hvlmsg::TMessageQueue> FQueue;
    std::optional<hvlmsg::TTlsSocketFactory> FSocketFactory;
    std::unique_ptr<hvlmsg::TSocketTransport> FTransport;
};
