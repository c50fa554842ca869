// One link of a socket transport: making it (connect with retries, or
// accept), the TLS and version handshakes, the wait for the program's
// approval, then reading frames and writing queued messages by priority.
// Lives in the transport's I/O thread only.
#pragma once

#include "MsgFrameCodec.h"
#include "MsgLinkStream.h"
#include "MsgOutgoing.h"

#include <asio.hpp>

#include <memory>
#include <string>
#include <unordered_map>

namespace hvlmsg {

class TTransportRuntime;

class TLink : public std::enable_shared_from_this<TLink> {
public:
    enum class TState { Connecting, Handshaking, Approving, Open, Closed };

    TLink(TTransportRuntime& runtime, TLinkId id);
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    void StartOutgoing(const std::string& host, std::uint16_t port, const std::string& linkKey);
    void StartIncoming(asio::ip::tcp::socket socket);

    void Queue(const TOutgoingPtr& outgoing);
    // The program's answer to the link report.
    void Approve(bool accepted);
    void ResumeReading();
    void Close(const std::string& reason);
    // Drops a finished message from this link's bookkeeping.
    void Release(const TOutgoing& outgoing);

    TLinkId Id() const { return FInfo.Id; }
    const TLinkInfo& Info() const { return FInfo; }
    TState State() const { return FState; }

private:
    void Attempt();
    void RetryOrFail(const std::string& reason);
    void OnConnected();
    void StartHandshake();
    void OnHandshake(const std::error_code& error);
    void ArmSetupWatchdog();
    void ArmIdleWatchdog();
    void Touch();

    void Read();
    void OnReadable(const std::error_code& error);
    void ReadAvailable();
    void ProcessFrames();
    bool TakesFrames() const;
    void HandleFrame(THelloFrame& hello);
    void HandleFrame(TMessageFrame& message);
    void HandleFrame(TAckFrame& ack);
    [[noreturn]] void Malformed(const std::string& reason);

    void Flush();
    void ReleaseIdleBuffers();
    void OnWritten(const std::error_code& error);
    void CheckQueueLimit();
    void FailAll(const std::string& reason);

    TTransportRuntime& FRuntime;
    TLinkInfo FInfo;
    TState FState = TState::Connecting;

    // Outgoing link set-up.
    std::string FHost;
    std::uint16_t FPort = 0;
    int FAttempts = 0;
    asio::ip::tcp::resolver FResolver;
    asio::ip::tcp::socket FConnectSocket;
    asio::steady_timer FRetryTimer;

    std::unique_ptr<TLinkStream> FStream;
    asio::steady_timer FWatchdog;
    TSteadyTime FLastActivity;

    // Reading (into the runtime's shared buffer).
    TFrameDecoder FDecoder;
    bool FReading = false;  // a wait for readable bytes or a read round is pending
    bool FReadPaused = false;
    bool FHelloSeen = false;
    std::uint64_t FLastPeerSequence = 0;
    std::uint32_t FPeerMaxFrameSize = 0;

    // Writing.
    TOutbox FOutbox;
    std::unordered_map<std::uint64_t, TOutgoingPtr> FInFlight;  // by sequence
    TByteBuffer FControlOut;  // hello and acknowledgements not yet written
    TByteBuffer FWriteBuffer;
    std::size_t FWritingMessages = 0;
    bool FWriting = false;
    std::uint64_t FLastSentSequence = 0;
    std::size_t FQueuedBytes = 0;
};

} // namespace hvlmsg
