// The working part of an active socket transport: the io_context and its
// thread, the links, the listening socket and the send deadlines. Created
// by activation and destroyed by deactivation, so nothing of one active
// period leaks into the next.
#pragma once

#include "MsgIoGate.h"
#include "MsgOutgoing.h"
#include "MsgTransportSettings.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hvlmsg {

class TLink;
class TMessenger;

struct TLinkHandlers {
    TLinkReportHandler OnReport;
    TLinkClosedHandler OnClosed;
};

class TTransportRuntime {
public:
    TTransportRuntime(TMessenger& messenger, TTransportSettings settings, TLinkHandlers handlers,
                      std::atomic<std::size_t>& outgoingCount);
    ~TTransportRuntime();
    TTransportRuntime(const TTransportRuntime&) = delete;
    TTransportRuntime& operator=(const TTransportRuntime&) = delete;

    // Binds the listening socket (if any) and starts the I/O thread.
    void Start();
    // Closes every link, fails what is left and joins the I/O thread.
    void Stop();

    std::uint16_t ListeningPort() const { return FListeningPort; }
    std::size_t LinkCount() const { return FLinkCount.load(); }

    // Any thread.
    void Enqueue(TOutgoingPtr outgoing);
    void CloseLinkLater(TLinkId link);
    void ExpireOverdueLater();
    void ResumeReadingLater();

    // For links, in the I/O thread.
    TMessenger& Messenger() { return FMessenger; }
    const TTransportSettings& Settings() const { return FSettings; }
    asio::io_context& Io() { return FIo; }
    asio::ssl::context* ClientTls() { return FClientTls.get(); }
    asio::ssl::context* ServerTls() { return FServerTls.get(); }
    // Links read into this one buffer and decode at once, so an idle link
    // holds none of its own.
    asio::mutable_buffer ReadBuffer() { return asio::buffer(FReadBuffer); }
    void Finish(const TOutgoingPtr& outgoing, TSendOutcome outcome, std::string reason);
    // Messages whose bytes the writer has put on the wire (or dropped).
    void MessagesLeftWriter(std::size_t count);
    void ReportLink(const std::shared_ptr<TLink>& link);
    void LinkClosed(TLink& link, bool wasApproved, const std::string& reason);
    void ReadingPaused(const std::shared_ptr<TLink>& link);

private:
    void Run();
    void Listen();
    void Accept();
    void DrainInbox();
    void Route(const TOutgoingPtr& outgoing);
    void TrackDeadline(const TOutgoingPtr& outgoing);
    void ArmDeadlineTimer();
    void ExpireDue();
    void Shutdown();

    TMessenger& FMessenger;
    const TTransportSettings FSettings;
    const TLinkHandlers FHandlers;
    std::atomic<std::size_t>& FOutgoingCount;

    asio::io_context FIo;
    asio::executor_work_guard<asio::io_context::executor_type> FWork;
    std::shared_ptr<TIoGate> FGate;
    std::unique_ptr<asio::ssl::context> FClientTls;
    std::unique_ptr<asio::ssl::context> FServerTls;
    asio::ip::tcp::acceptor FAcceptor;
    asio::steady_timer FAcceptRetryTimer;
    std::uint16_t FListeningPort = 0;
    std::thread FThread;

    std::mutex FInboxLock;
    std::vector<TOutgoingPtr> FInbox;
    bool FInboxScheduled = false;

    // I/O thread only.
    std::unordered_map<TLinkId, std::shared_ptr<TLink>> FLinks;
    std::map<std::string, TLinkId> FOutgoingLinks;  // by "host:port"
    std::vector<std::weak_ptr<TLink>> FPausedLinks;
    TDeadlineMap FDeadlines;
    asio::steady_timer FDeadlineTimer;
    bool FDeadlineTimerArmed = false;
    TSteadyTime FDeadlineTimerAt{};
    bool FStopping = false;
    std::atomic<std::size_t> FLinkCount{0};
    std::array<std::uint8_t, 64 * 1024> FReadBuffer{};
};

} // namespace hvlmsg
