// The socket transport: carries a messenger's messages over TCP links,
// inside TLS when a socket factory is attached, with the framing of
// docs/PROTOCOL.md.
//
// Links are made on demand: the first send to "Socket:<host>:<port>|Queue"
// connects, trying up to AttemptCount times AttemptInterval apart; later
// sends to the same host and port share the link. When listening (server
// mode) it accepts links; a received message names its link, and
// SendToLink answers over it.
//
// Each new link is reported (TLinkReportHandler) before any message
// passes; the link waits for the answer, which the owner thread gives when
// it dispatches. Without a report handler every link is taken.
//
// Threading: one I/O thread per active transport does all network work.
// Send, SendToLink, CloseLink and the counters are safe from any thread.
// Settings, handlers and SetActive belong to the owner thread; settings and
// handlers are taken over at activation.
#pragma once

#include "MsgTransportRoute.h"
#include "MsgTransportSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace hvlmsg {

class TMessenger;
class TTransportRuntime;

class TSocketTransport final : public ITransportRoute {
public:
    explicit TSocketTransport(TMessenger& messenger);
    ~TSocketTransport() override;
    TSocketTransport(const TSocketTransport&) = delete;
    TSocketTransport& operator=(const TSocketTransport&) = delete;

    // Activation starts the I/O thread and, when listening, binds the port
    // (throws EMsgError when it cannot, or when TLS files are unusable).
    // Deactivation closes every link; every message not yet acknowledged
    // fails, and the call returns when the I/O thread has ended.
    void SetActive(bool active);
    bool Active() const;

    void SetMode(TTransportMode mode);  // only while inactive (EMsgError)
    TTransportMode Mode() const { return FSettings.Mode; }
    void SetMessengerAddress(std::string address) { FSettings.MessengerAddress = std::move(address); }
    const std::string& MessengerAddress() const { return FSettings.MessengerAddress; }
    void SetMessengerPort(std::uint16_t port) { FSettings.MessengerPort = port; }
    std::uint16_t MessengerPort() const { return FSettings.MessengerPort; }
    // The port actually listened on (useful with port 0); 0 when not listening.
    std::uint16_t ListeningPort() const;

    void SetAttemptInterval(std::chrono::milliseconds interval) { FSettings.AttemptInterval = interval; }
    void SetAttemptCount(int attempts) { FSettings.AttemptCount = attempts < 1 ? 1 : attempts; }
    void SetReuseServerPort(bool reuse) { FSettings.ReuseServerPort = reuse; }
    void SetMaxFrameSize(std::uint32_t bytes);
    void SetMaxQueuedBytesPerLink(std::size_t bytes) { FSettings.MaxQueuedBytesPerLink = bytes; }
    void SetIdleTimeout(std::chrono::milliseconds timeout) { FSettings.IdleTimeout = timeout; }
    void SetHandshakeTimeout(std::chrono::milliseconds timeout) { FSettings.HandshakeTimeout = timeout; }
    const TTransportSettings& Settings() const { return FSettings; }

    // Links inside TLS with these settings (a copy is kept).
    void SetSocketFactory(const TTlsSocketFactory& factory) { FSettings.Tls = factory; }
    void ClearSocketFactory() { FSettings.Tls.reset(); }

    void SetOnLinkReport(TLinkReportHandler handler) { FOnLinkReport = std::move(handler); }
    void SetOnLinkClosed(TLinkClosedHandler handler) { FOnLinkClosed = std::move(handler); }

    // Messages accepted for sending whose bytes have not yet been written
    // to their link.
    std::size_t OutgoingMessageCount() const { return FOutgoingCount.load(); }
    std::size_t LinkCount() const;

    // Sends over a link this transport already has (usually the one a
    // message arrived on). Results as for TMessenger::SendMessageCallback;
    // an unknown or closed link fails the message.
    std::uint64_t SendToLink(TLinkId link, std::string_view queueName, TMessage message, TUserRef userRef,
                             TSendCallbacks callbacks, std::chrono::milliseconds timeout);
    // Closes the link; its unacknowledged messages fail.
    void CloseLink(TLinkId link);
    // Runs the work in the transport's I/O thread, after what is queued
    // there now; false (and the work is dropped) while inactive. A program
    // that dispatches its messenger there saves two thread hand-overs per
    // relayed message.
    bool PostToIoThread(std::function<void()> work);

    // ITransportRoute (used by the messenger).
    std::string_view TransportName() const override { return "Socket"; }
    bool RouteActive() const override { return Active(); }
    std::uint64_t SendTo(const TDestination& destination, TMessage message, TUserRef userRef,
                         TSendCallbacks callbacks, std::chrono::milliseconds timeout) override;
    void ExpireOverdue() override;
    void ResumeReading() override;

private:
    std::uint64_t Submit(std::shared_ptr<struct TOutgoing> outgoing);

    TMessenger& FMessenger;
    TTransportSettings FSettings;
    TLinkReportHandler FOnLinkReport;
    TLinkClosedHandler FOnLinkClosed;

    mutable std::mutex FRuntimeLock;
    std::unique_ptr<TTransportRuntime> FRuntime;
    std::atomic<std::size_t> FOutgoingCount{0};
};

} // namespace hvlmsg
