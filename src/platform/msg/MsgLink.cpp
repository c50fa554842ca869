/*
 * Drives one link through its life: outgoing links resolve and connect with retries, while
 * incoming links start from an accepted socket. Both then run the stream handshake under a set-up
 * watchdog, send a hello, and wait in Approving until the program calls Approve. Once open, reads
 * go in bounded rounds through the decoder to HandleFrame, which posts messages to the messenger
 * and queues acknowledgements in FControlOut. Flush batches those control bytes and outbox
 * messages into one write and keeps each sent message in FInFlight until its acknowledgement.
 * Every asynchronous handler holds a shared_from_this and does nothing once the state is Closed.
 */
#include "MsgLink.h"

#include "MsgMessenger.h"
#include "MsgTransportRuntime.h"

#include <algorithm>

namespace hvlmsg {

namespace {

// Frames go out in batches of about this size, so that many small messages
// share one write (and one TLS record) without delaying acknowledgements.
constexpr std::size_t WriteBatchBytes = 256 * 1024;
// How much one link reads before the I/O thread turns to other work.
constexpr std::size_t ReadRoundBytes = 256 * 1024;
// A drained link keeps write buffers up to this size for the next burst;
// larger ones (after a big message) go back to the allocator.
constexpr std::size_t KeptWriteCapacity = 64 * 1024;

// Formats a duration for close reasons, e.g. 1500 ms becomes "1500 ms".
std::string Milliseconds(std::chrono::milliseconds value)
{
    return std::to_string(value.count()) + " ms";
}

} // namespace

// The decoder's limit comes from the same setting that OnHandshake announces in the hello, so the
// peer is told exactly the frame size this side accepts.
TLink::TLink(TTransportRuntime& runtime, TLinkId id)
    : FRuntime(runtime),
      FResolver(runtime.Io()),
      FConnectSocket(runtime.Io()),
      FRetryTimer(runtime.Io()),
      FWatchdog(runtime.Io()),
      FDecoder(runtime.Settings().MaxFrameSize)
{
    FInfo.Id = id;
}

// --- Making the link -------------------------------------------------------

void TLink::StartOutgoing(const std::string& host, std::uint16_t port, const std::string& linkKey)
{
    FHost = host;
    FPort = port;
    FInfo.Incoming = false;
    FInfo.Destination = linkKey;
    Attempt();
}

void TLink::Attempt()
{
    // Counts every attempt including the first, so with AttemptCount 3 the link tries once and
    // retries twice before RetryOrFail closes it.
    ++FAttempts;
    FState = TState::Connecting;
    FResolver.async_resolve(
        FHost, std::to_string(FPort),
        [self = shared_from_this()](const std::error_code& error,
                                    const asio::ip::tcp::resolver::results_type& endpoints) {
            // Close cancels the resolver, but the handler still runs (with an abort error), so the
            // Closed check must come before the error check.
            if (self->FState == TState::Closed)
                return;
            if (error) {
                self->RetryOrFail(error.message());
                return;
            }
            asio::async_connect(self->FConnectSocket, endpoints,
                                [self](const std::error_code& connectError, const asio::ip::tcp::endpoint&) {
                                    if (self->FState == TState::Closed)
                                        return;
                                    if (connectError)
                                        self->RetryOrFail(connectError.message());
                                    else
                                        self->OnConnected();
                                });
        });
}

void TLink::RetryOrFail(const std::string& reason)
{
    // Closes whatever the failed attempt left open: the raw socket if connect failed, or the
    // stream if the TLS handshake failed after connecting.
    std::error_code ignored;
    FConnectSocket.close(ignored);
    if (FStream)
        FStream->Close();
    // Worked example: AttemptCount 3, third failure gives FAttempts 3 >= 3, so the link closes
    // with the last reason instead of waiting AttemptInterval again.
    if (FAttempts >= FRuntime.Settings().AttemptCount) {
        Close("Cannot connect to " + FInfo.Destination + " after " + std::to_string(FAttempts) +
              " attempts: " + reason);
        return;
    }
    FRetryTimer.expires_after(FRuntime.Settings().AttemptInterval);
    FRetryTimer.async_wait([self = shared_from_this()](const std::error_code& error) {
        // An error here means Close cancelled the timer.
        if (!error && self->FState != TState::Closed)
            self->Attempt();
    });
}

void TLink::OnConnected()
{
    std::error_code ignored;
    FConnectSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto remote = FConnectSocket.remote_endpoint(ignored);
    FInfo.RemoteAddress = remote.address().to_string();
    FInfo.RemotePort = remote.port();
    try {
        if (auto* tls = FRuntime.ClientTls()) {
            const auto& verifyName = FRuntime.Settings().Tls->VerifyHostName();
            // An empty verify name in the settings falls back to the host that was dialled.
            FStream = MakeTlsClientStream(std::move(FConnectSocket), *tls, verifyName.empty() ? FHost : verifyName);
        } else {
            FStream = MakePlainStream(std::move(FConnectSocket));
        }
    } catch (const std::exception& error) {
        // Settings no attempt can change (a name TLS cannot carry, say).
        Close(error.what());
        return;
    }
    // FConnectSocket was moved into the stream; this gives it a fresh unopened socket on the same
    // io_context for a later retry or Close.
    FConnectSocket = asio::ip::tcp::socket(FRuntime.Io());
    StartHandshake();
}

void TLink::StartIncoming(asio::ip::tcp::socket socket)
{
    FInfo.Incoming = true;
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto remote = socket.remote_endpoint(ignored);
    FInfo.RemoteAddress = remote.address().to_string();
    FInfo.RemotePort = remote.port();
    try {
        if (auto* tls = FRuntime.ServerTls())
            FStream = MakeTlsServerStream(std::move(socket), *tls);
        else
            FStream = MakePlainStream(std::move(socket));
    } catch (const std::exception& error) {
        Close(error.what());
        return;
    }
    StartHandshake();
}

void TLink::StartHandshake()
{
    // The state is set before the watchdog is armed, because the watchdog closes any link not yet
    // Open when it fires.
    FState = TState::Handshaking;
    ArmSetupWatchdog();
    FStream->AsyncHandshake([self = shared_from_this()](const std::error_code& error) { self->OnHandshake(error); });
}

void TLink::OnHandshake(const std::error_code& error)
{
    if (FState == TState::Closed)
        return;
    if (error) {
        const std::string reason = "TLS handshake failed: " + FStream->DescribeHandshakeError(error);
        // Incoming links have no host to dial again, so any handshake failure closes them;
        // outgoing ones retry unless the stream reports the failure as final.
        if (!FInfo.Incoming && !FStream->IsFinalHandshakeError(error))
            RetryOrFail(reason);
        else
            Close(reason);
        return;
    }
    THelloFrame hello;
    hello.MaxFrameSize = FRuntime.Settings().MaxFrameSize;
    // The hello goes through FControlOut, so Flush writes it ahead of any message frame; in
    // Handshaking Flush sends control bytes only.
    EncodeHello(hello, FControlOut);
    Touch();
    Flush();
    // Handshaking takes frames, so this read receives the peer's hello.
    Read();
}

void TLink::ArmSetupWatchdog()
{
    FWatchdog.expires_after(FRuntime.Settings().HandshakeTimeout);
    FWatchdog.async_wait([self = shared_from_this()](const std::error_code& error) {
        // Covers both Handshaking and Approving, so a program that never answers the link report
        // also hits the set-up timeout.
        if (!error && self->FState != TState::Open && self->FState != TState::Closed)
            self->Close("Link set-up took longer than " + Milliseconds(self->FRuntime.Settings().HandshakeTimeout));
    });
}

void TLink::ArmIdleWatchdog()
{
    const auto idle = FRuntime.Settings().IdleTimeout;
    // Zero or negative disables the idle check; cancelling also stops the still-armed set-up
    // watchdog.
    if (idle.count() <= 0) {
        FWatchdog.cancel();
        return;
    }
    // The deadline counts from the last traffic, not from now. With idle 30 s and traffic at t=10
    // s the wait ends at t=40 s; if traffic came at t=25 s, the handler finds less than 30 s
    // passed and re-arms for t=55 s.
    FWatchdog.expires_at(FLastActivity + idle);
    FWatchdog.async_wait([self = shared_from_this(), idle](const std::error_code& error) {
        if (error || self->FState != TState::Open)
            return;
        if (std::chrono::steady_clock::now() - self->FLastActivity >= idle)
            self->Close("No traffic for " + Milliseconds(idle));
        else
            self->ArmIdleWatchdog();
    });
}

void TLink::Touch()
{
    FLastActivity = std::chrono::steady_clock::now();
}

void TLink::Approve(bool accepted)
{
    // Ignores a late or repeated answer, e.g. one arriving after the link already closed.
    if (FState != TState::Approving)
        return;
    if (!accepted) {
        Close("Link refused by the program");
        return;
    }
    FState = TState::Open;
    Touch();
    ArmIdleWatchdog();
    // Frames that arrived after the hello stayed in the decoder while Approving; they are handled
    // now and their acknowledgements flushed.
    ProcessFrames();
    Flush();
    Read();
}

// --- Reading -----------------------------------------------------------------

void TLink::Read()
{
    // FReading keeps a single wait or read round pending at a time.
    if (FReading || FReadPaused || !TakesFrames())
        return;
    FReading = true;
    // A link about to wait is idle, so the decoder may give back a large buffer first.
    FDecoder.ReleaseIdleMemory();
    FStream->AsyncWaitReadable([self = shared_from_this()](const std::error_code& error) { self->OnReadable(error); });
}

void TLink::OnReadable(const std::error_code& error)
{
    FReading = false;
    if (FState == TState::Closed)
        return;
    if (error) {
        Close(error.message());
        return;
    }
    ReadAvailable();
}

// Reads until the stream has nothing more, the link stops taking frames
// (paused, or waiting for the program's approval), or one round's share is
// taken; then the next round comes after the other links' work, so one
// busy peer cannot starve the rest.
void TLink::ReadAvailable()
{
    std::size_t taken = 0;
    std::error_code error;
    while (!FReadPaused && TakesFrames() && taken < ReadRoundBytes) {
        const asio::mutable_buffer buffer = FRuntime.ReadBuffer();
        const std::size_t bytes = FStream->ReadSome(buffer, error);
        // Zero bytes without an error is treated as "nothing there" and ends the round like
        // would_block.
        if (!error && bytes == 0)
            error = asio::error::would_block;
        if (error)
            break;
        taken += bytes;
        Touch();
        FDecoder.Append(static_cast<const std::uint8_t*>(buffer.data()), bytes);
        ProcessFrames();
        // A malformed frame or a rejected link closes the link inside ProcessFrames.
        if (FState == TState::Closed)
            return;
        if (FStream->Drained()) {
            error = asio::error::would_block;  // spares the read that would say so
            break;
        }
    }
    // End of stream and a TLS stream cut without notice are both reported as the peer closing.
    if (error && error != asio::error::would_block) {
        Close(error == asio::error::eof || error == asio::ssl::error::stream_truncated ? "Closed by the peer"
                                                                                        : error.message());
        return;
    }
    // One Flush writes all acknowledgements produced by the round's frames together.
    Flush();
    // Acknowledgements pile up in FControlOut while the peer does not read, so the queue limit is
    // checked after each round.
    CheckQueueLimit();
    if (FState == TState::Closed || FReadPaused || !TakesFrames())
        return;
    // Here the error can only be would_block: the stream is drained, so wait for readability.
    // Otherwise the round's share ran out, and a post resumes reading after other queued work,
    // with FReading set so Read does not start a second wait meanwhile.
    if (error) {
        Read();
        return;
    }
    FReading = true;
    asio::post(FRuntime.Io(), [self = shared_from_this()] {
        self->FReading = false;
        if (self->FState != TState::Closed)
            self->ReadAvailable();
    });
}

bool TLink::TakesFrames() const
{
    // Handshaking takes only the hello (other frames are malformed there); Approving takes none,
    // leaving frames buffered until Approve.
    return FState == TState::Handshaking || FState == TState::Open;
}

void TLink::ProcessFrames()
{
    try {
        while (TakesFrames() && !FReadPaused) {
            auto frame = FDecoder.Next();
            if (!frame)
                break;
            // HandleFrame reports protocol violations by throwing through Malformed; the catch
            // below closes the link.
            std::visit([this](auto& value) { HandleFrame(value); }, *frame);
        }
    } catch (const EMalformedFrame& error) {
        Close(std::string("Malformed frame: ") + error.what());
    }
}

void TLink::Malformed(const std::string& reason)
{
    throw EMalformedFrame(reason);
}

void TLink::HandleFrame(THelloFrame& hello)
{
    if (FHelloSeen)
        Malformed("Second hello frame");
    FHelloSeen = true;
    // Version check with our version 1: a peer speaking 1 to 3 gives common 1 and lower bound 1,
    // accepted; a peer speaking 2 to 3 gives common 1 below lower bound 2, rejected.
    const auto common = std::min(hello.MaxVersion, ProtocolVersion);
    if (common < std::max(hello.MinVersion, ProtocolVersion))
        Malformed("No common protocol version (peer speaks " + std::to_string(hello.MinVersion) + " to " +
                  std::to_string(hello.MaxVersion) + ")");
    FPeerMaxFrameSize = hello.MaxFrameSize;
    // Leaving the frame-taking states stops the ProcessFrames loop until the program answers the
    // report.
    FState = TState::Approving;
    FRuntime.ReportLink(shared_from_this());
}

void TLink::HandleFrame(TMessageFrame& frame)
{
    if (FState != TState::Open)
        Malformed("Message before the hello frame");
    // Sequences must strictly increase, so a repeated or reordered message is a protocol
    // violation.
    if (frame.Sequence <= FLastPeerSequence)
        Malformed("Message sequence number " + std::to_string(frame.Sequence) + " does not increase");
    FLastPeerSequence = frame.Sequence;
    TIncomingMessage incoming{std::move(frame.Message), std::move(frame.QueueName), FInfo.Id};
    const bool taken = FRuntime.Messenger().PostIncoming(std::move(incoming));
    // The acknowledgement waits in FControlOut; the caller's Flush sends it.
    EncodeAck(TAckFrame{frame.Sequence, taken ? TAckStatus::Accepted : TAckStatus::NoSuchQueue}, FControlOut);
    // When the messenger holds too much, reading stops here and the runtime is told; ResumeReading
    // starts it again.
    if (FRuntime.Messenger().ShouldPauseReading()) {
        FReadPaused = true;
        FRuntime.ReadingPaused(shared_from_this());
    }
}

void TLink::HandleFrame(TAckFrame& ack)
{
    if (FState != TState::Open)
        Malformed("Acknowledgement before the hello frame");
    // An acknowledgement above the last sent sequence is malformed, but one for a known sequence
    // no longer in FInFlight is ignored.
    if (ack.Sequence == 0 || ack.Sequence > FLastSentSequence)
        Malformed("Acknowledgement of message " + std::to_string(ack.Sequence) + " that was never sent");
    const auto found = FInFlight.find(ack.Sequence);
    if (found == FInFlight.end())
        return;  // it timed out meanwhile
    // The pointer is moved out before erase so the message outlives its map entry.
    const TOutgoingPtr outgoing = std::move(found->second);
    FInFlight.erase(found);
    if (ack.Status == TAckStatus::Accepted)
        FRuntime.Finish(outgoing, TSendOutcome::Delivered, {});
    else
        FRuntime.Finish(outgoing, TSendOutcome::Failed,
                        "No queue named \"" + outgoing->QueueName + "\" at " + FInfo.RemoteAddress);
}

void TLink::ResumeReading()
{
    if (!FReadPaused || FState == TState::Closed)
        return;
    FReadPaused = false;
    // Frames decoded but held while paused are handled before new bytes are read.
    ProcessFrames();
    if (FState == TState::Closed)
        return;
    Flush();
    Read();
}

// --- Writing -----------------------------------------------------------------

void TLink::Queue(const TOutgoingPtr& outgoing)
{
    outgoing->Owner = this;
    // The full size on the wire, length field included; Release later subtracts the same amount
    // from FQueuedBytes.
    outgoing->FrameBytes = LengthFieldSize + MessageFrameLength(outgoing->QueueName, outgoing->Message.Data.size());
    FQueuedBytes += outgoing->FrameBytes;
    FOutbox.Push(outgoing);
    // Exceeding the limit closes the link, which fails this message too; Flush then does nothing.
    CheckQueueLimit();
    Flush();
}

void TLink::CheckQueueLimit()
{
    // Pending messages and unsent control bytes count together against the limit.
    const std::size_t queued = FQueuedBytes + FControlOut.size();
    if (FState != TState::Closed && queued > FRuntime.Settings().MaxQueuedBytesPerLink)
        Close(std::to_string(queued) + " bytes wait for the peer, more than the limit of " +
              std::to_string(FRuntime.Settings().MaxQueuedBytesPerLink));
}

void TLink::Flush()
{
    // One write at a time, and none before a stream exists.
    if (FWriting || !FStream || FState == TState::Closed || FState == TState::Connecting)
        return;
    FWriteBuffer.clear();
    // The swap puts control bytes first in the batch and leaves FControlOut empty, reusing the old
    // write buffer's capacity.
    FWriteBuffer.swap(FControlOut);
    // Messages wait in the outbox until the program approves the link.
    if (FState == TState::Open) {
        // The batch closes once it reaches 256 KiB; a single large message can push it past that.
        while (FWriteBuffer.size() < WriteBatchBytes) {
            TOutgoingPtr next = FOutbox.Pop();
            if (!next)
                break;
            const std::size_t frameLength = next->FrameBytes - LengthFieldSize;
            // Checked against the limit from the peer's hello; a message the peer would reject as
            // malformed fails here instead.
            if (frameLength > FPeerMaxFrameSize) {
                FRuntime.Finish(next, TSendOutcome::Failed,
                                "Message of " + std::to_string(frameLength) +
                                    " frame bytes is larger than the peer accepts (" +
                                    std::to_string(FPeerMaxFrameSize) + ")");
                continue;
            }
            // Sequences start at 1 and are assigned at encode time, so wire order follows the
            // order messages leave the outbox.
            next->Sequence = ++FLastSentSequence;
            EncodeMessage(next->Sequence, next->QueueName, next->Message, FWriteBuffer);
            next->Encoded = true;
            ++FWritingMessages;
            FInFlight.emplace(next->Sequence, std::move(next));
        }
    }
    if (FWriteBuffer.empty()) {
        ReleaseIdleBuffers();
        return;
    }
    FWriting = true;
    // FWriteBuffer stays untouched while FWriting is set, keeping the buffer valid until OnWritten
    // runs.
    FStream->AsyncWrite(asio::buffer(FWriteBuffer),
                        [self = shared_from_this()](const std::error_code& error) { self->OnWritten(error); });
}

void TLink::ReleaseIdleBuffers()
{
    // clear keeps capacity, so only a swap with an empty vector frees it; only empty buffers above
    // 64 KiB are freed.
    for (TByteBuffer* buffer : {&FWriteBuffer, &FControlOut})
        if (buffer->empty() && buffer->capacity() > KeptWriteCapacity)
            TByteBuffer().swap(*buffer);
}

void TLink::OnWritten(const std::error_code& error)
{
    FWriting = false;
    // The runtime hears of the written messages even when the write failed or the link closed.
    FRuntime.MessagesLeftWriter(FWritingMessages);
    FWritingMessages = 0;
    if (FState == TState::Closed)
        return;
    if (error) {
        Close(error.message());
        return;
    }
    Touch();
    // Sends whatever was queued or acknowledged while the write was running.
    Flush();
}

void TLink::Release(const TOutgoing& outgoing)
{
    // The min keeps the count from wrapping below zero.
    FQueuedBytes -= std::min(FQueuedBytes, outgoing.FrameBytes);
    if (outgoing.Encoded)
        FInFlight.erase(outgoing.Sequence);
}

// --- Closing -----------------------------------------------------------------

void TLink::Close(const std::string& reason)
{
    if (FState == TState::Closed)
        return;
    // Only a link that reached Open counts as approved for the runtime.
    const bool wasApproved = FState == TState::Open;
    FState = TState::Closed;
    // Cancelling makes pending handlers run with an abort error; each of them returns on seeing
    // Closed.
    FRetryTimer.cancel();
    FWatchdog.cancel();
    FResolver.cancel();
    std::error_code ignored;
    FConnectSocket.close(ignored);
    if (FStream)
        FStream->Close();
    FailAll(reason);
    // Unsent hello and acknowledgement bytes are dropped with the link.
    FControlOut.clear();
    // Last: the runtime drops its reference to this link here.
    FRuntime.LinkClosed(*this, wasApproved, reason);
}

void TLink::FailAll(const std::string& reason)
{
    // Finishing works on a moved-out copy, so any erase from FInFlight during Finish touches the
    // emptied member, not the map being iterated.
    auto inFlight = std::move(FInFlight);
    FInFlight.clear();
    for (auto& [sequence, outgoing] : inFlight)
        FRuntime.Finish(outgoing, TSendOutcome::Failed, reason);
    for (auto& outgoing : FOutbox.TakeAll())
        FRuntime.Finish(outgoing, TSendOutcome::Failed, reason);
}

} // namespace hvlmsg
