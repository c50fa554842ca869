/*
 * Keeps many TLS client links to a messaging server on a single asio I/O thread owned by
 * TLoadLinks. A link connects, performs the handshake, and then alternates between waiting for
 * readability and draining what can be read through its frame decoder. Outgoing frames collect in
 * FPending and go out one write at a time through Flush. Each async callback holds a shared_ptr to
 * its link and returns early once FClosed is set, so a closed link ignores late completions and
 * lives until its last pending operation finishes.
 */
#include "LoadLinks.h"

#include "MsgTlsContext.h"

#include <variant>

#include <sys/resource.h>
#include <unistd.h>

namespace hvlbench {

using namespace hvlmsg;

// The channel is carried in Param2, which is the field the receiving side hands to OnMessage.
TMessage ChannelMessage(std::int32_t channel, std::string data)
{
    TMessage message;
    message.MsgCode = 1012345678;
    message.Param2 = channel;
    message.Result = 1;
    message.Priority = 50;
    message.Data = std::move(data);
    return message;
}

// --- TLoadLink ----------------------------------------------------------------

TLoadLink::TLoadLink(TLoadLinks& owner, THandlers handlers) : FOwner(owner), FHandlers(std::move(handlers))
{
    // The hello is queued at construction, so the first Flush after the handshake sends it ahead
    // of anything Send adds.
    EncodeHello(THelloFrame{}, FPending);
}

void TLoadLink::Start()
{
    // The socket is held by a shared_ptr so it outlives the pending connect. On success it is
    // moved into OnConnected.
    auto socket = std::make_shared<asio::ip::tcp::socket>(FOwner.FIo);
    socket->async_connect(FOwner.FServer, [self = shared_from_this(), socket](const std::error_code& error) {
        if (self->FClosed)
            return;
        if (error)
            self->Fail("connect: " + error.message());
        else
            self->OnConnected(std::move(*socket));
    });
}

void TLoadLink::OnConnected(asio::ip::tcp::socket socket)
{
    std::error_code ignored;
    // Disabling Nagle sends small frames at once. A failure to set the option is ignored.
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    FStream = MakeTlsClientStream(std::move(socket), *FOwner.FTls, FOwner.FVerifyName);
    FStream->AsyncHandshake([self = shared_from_this()](const std::error_code& error) {
        if (self->FClosed)
            return;
        if (error) {
            self->Fail("TLS: " + self->FStream->DescribeHandshakeError(error));
            return;
        }
        // Flushing first sends the hello and any early Send calls before reading is armed.
        self->Flush();
        self->WaitReadable();
    });
}

void TLoadLink::WaitReadable()
{
    FStream->AsyncWaitReadable([self = shared_from_this()](const std::error_code& error) {
        if (self->FClosed)
            return;
        if (error)
            self->Fail(error.message());
        else
            self->ReadAvailable();
    });
}

void TLoadLink::ReadAvailable()
{
    // Reads until the stream would block or reports Drained. EOF and a truncated TLS stream are
    // reported as a server close. Because a handler may close the link, FClosed is checked after
    // each batch of frames.
    for (;;) {
        std::error_code error;
        const std::size_t bytes = FStream->ReadSome(asio::buffer(FOwner.FReadBuffer), error);
        if (error == asio::error::would_block)
            break;
        if (error) {
            Fail(error == asio::error::eof || error == asio::ssl::error::stream_truncated ? "closed by the server"
                                                                                            : error.message());
            return;
        }
        FDecoder.Append(FOwner.FReadBuffer.data(), bytes);
        HandleFrames();
        if (FClosed)
            return;
        if (FStream->Drained())
            break;
    }
    // Acks queued while handling frames go out in one Flush, and then the next readability wait is
    // armed.
    Flush();
    WaitReadable();
}

void TLoadLink::HandleFrames()
{
    try {
        // Each message frame is acknowledged as Accepted before its handler runs. Ack frames from
        // the server are ignored, and a malformed frame fails the whole link.
        while (auto frame = FDecoder.Next()) {
            if (std::holds_alternative<THelloFrame>(*frame)) {
                if (FHandlers.OnReady)
                    FHandlers.OnReady(*this);
            } else if (auto* message = std::get_if<TMessageFrame>(&*frame)) {
                EncodeAck(TAckFrame{message->Sequence, TAckStatus::Accepted}, FPending);
                if (FHandlers.OnMessage)
                    FHandlers.OnMessage(*this, message->Message.Param2, message->Message.Data);
            }
            if (FClosed)
                return;
        }
    } catch (const EMalformedFrame& error) {
        Fail(std::string("malformed frame: ") + error.what());
    }
}

void TLoadLink::Send(std::int32_t channel, std::string_view data)
{
    if (FClosed)
        return;
    // Sequence numbers start at 1 and increase on each link separately.
    EncodeMessage(++FLastSequence, "SendNote", ChannelMessage(channel, std::string(data)), FPending);
    Flush();
}

// Only one write is ever in flight. Swapping FPending into FWriting lets new frames collect in an
// empty FPending while the write uses FWriting. When the write completes, Flush runs again to send
// whatever collected meanwhile.
void TLoadLink::Flush()
{
    if (FWriteBusy || !FStream || FClosed || FPending.empty())
        return;
    FWriting.clear();
    FWriting.swap(FPending);
    FWriteBusy = true;
    FStream->AsyncWrite(asio::buffer(FWriting), [self = shared_from_this()](const std::error_code& error) {
        // FWriteBusy is cleared even on a closed link, so the flag never stays set after the write
        // is gone.
        self->FWriteBusy = false;
        if (self->FClosed)
            return;
        if (error)
            self->Fail("write: " + error.message());
        else
            self->Flush();
    });
}

void TLoadLink::Close()
{
    if (FClosed)
        return;
    // FClosed is set before the stream closes, so completions triggered by the close return
    // without calling Fail again.
    FClosed = true;
    if (FStream)
        FStream->Close();
}

void TLoadLink::Fail(const std::string& reason)
{
    // The link is closed before the handler runs, so OnFailed already sees Closed() as true.
    Close();
    if (FHandlers.OnFailed)
        FHandlers.OnFailed(*this, reason);
}

// --- TLoadLinks ---------------------------------------------------------------

TLoadLinks::TLoadLinks(std::uint16_t port, const std::filesystem::path& caFile, std::string verifyName)
    : FWork(asio::make_work_guard(FIo)),
      FServer(asio::ip::address_v4::loopback(), port),
      FVerifyName(std::move(verifyName))
{
    // A single client TLS context is shared by all links.
    TTlsSocketFactory tls;
    tls.SetCaFile(caFile);
    FTls = MakeClientContext(tls);
    // The I/O thread ignores SIGPIPE and runs until the destructor. FWork keeps run() from
    // returning while no link has work pending.
    FThread = std::thread([this] {
        BlockBrokenPipeSignal();
        FIo.run();
    });
}

// Dropping the guard and stopping the context abandons pending operations. Joining then waits for
// the thread to leave run().
TLoadLinks::~TLoadLinks()
{
    FWork.reset();
    FIo.stop();
    FThread.join();
}

void TLoadLinks::LowerPriority()
{
    // Posting through Call makes gettid name the I/O thread, so only that thread gets niceness 19.
    Call([] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); });
}

// Start is called right away, so this must run on the I/O thread. The returned pointer is the
// caller's, and pending operations hold their own references.
std::shared_ptr<TLoadLink> TLoadLinks::Open(TLoadLink::THandlers handlers)
{
    auto link = std::make_shared<TLoadLink>(*this, std::move(handlers));
    link->Start();
    return link;
}

} // namespace hvlbench
