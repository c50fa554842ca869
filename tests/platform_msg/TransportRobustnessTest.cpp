// Bad peers: broken frames and peers that stop reading lose their own link
// and nothing else.
#include "MsgFrameCodec.h"
#include "MsgTestPeer.h"
#include "RawTlsClient.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>

using namespace hvlmsg;
using namespace hvltest;

namespace {

// A 1 MiB limit lets the "just over the maximum" case claim a size without sending it.
constexpr std::uint32_t TestMaxFrameSize = 1024 * 1024;

TByteBuffer Hello()
{
    TByteBuffer bytes;
    EncodeHello(THelloFrame{}, bytes);
    return bytes;
}

TByteBuffer Join(TByteBuffer first, const TByteBuffer& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Writes the length as 4 big-endian bytes and then the type byte; e.g. 0x00100001 becomes 00 10 00
// 01. The cases below count the type byte in the length: length 1 is the type alone.
TByteBuffer LengthThenType(std::uint32_t length, std::uint8_t type)
{
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), type};
}

TByteBuffer Message(std::uint64_t sequence)
{
    TByteBuffer bytes;
    TMessage message;
    message.Data = "raw";
    EncodeMessage(sequence, "SendNote", message, bytes);
    return bytes;
}

// The server gets the 1 MiB frame limit before activation; the client is a regular TLS peer whose
// link must outlast every bad one.
class TransportRobustness : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server.UseTls(ServerTls(TTestCertificates::Get().Localhost));
        Server.Transport.SetMaxFrameSize(TestMaxFrameSize);
        Server.Activate();
        Client.UseTls(ClientTls());
        Client.Activate();
    }

    // A regular client link that must keep working throughout.
    void ExpectRegularLinkWorks(const std::string& label)
    {
        const auto sent = Client.Send(Server.DestinationOf(), MakeMessage(label));
        ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.ResultsFor(sent).size() == 1; })) << label;
        EXPECT_EQ(Client.ResultsFor(sent)[0].Kind, TCallbackKind::Success) << label;
    }

    TMsgPeer Server{true};
    TMsgPeer Client{false};
};

} // namespace

// Each case gets its own raw TLS client, destroyed at the end of its iteration.
TEST_F(TransportRobustness, MalformedFrameClosesOnlyItsOwnLink)
{
    struct TCase {
        const char* Name;
        TByteBuffer Bytes;
        bool PeerClosesAfterwards;  // the frame is cut short by the end of the stream
    };
    const std::string garbage = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const TCase cases[] = {
        {"garbage instead of a hello", TByteBuffer(garbage.begin(), garbage.end()), false},
        {"frame length 0", Join(Hello(), {0, 0, 0, 0}), false},
        {"frame length 2^32-1", Join(Hello(), LengthThenType(0xFFFFFFFFu, 2)), false},
        {"frame length just over the maximum", Join(Hello(), LengthThenType(TestMaxFrameSize + 1, 2)), false},
        {"message body shorter than its header", Join(Hello(), Join(LengthThenType(5, 2), {0, 0, 0, 0})), false},
        {"unknown frame type", Join(Hello(), LengthThenType(1, 0x7F)), false},
        {"message before the hello", Message(1), false},
        {"second hello", Join(Hello(), Hello()), false},
        {"sequence number that does not increase", Join(Join(Hello(), Message(2)), Message(2)), false},
        {"acknowledgement of a message never sent", Join(Hello(), {0, 0, 0, 10, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0}), false},
        {"frame truncated by the end of the stream", Join(Hello(), LengthThenType(100, 2)), true},
    };
    // The regular link exists before any bad peer connects, so a link count of 1 below means only
    // it is left.
    ExpectRegularLinkWorks("before");
    for (const auto& testCase : cases) {
        TRawTlsClient raw(Server.Transport.ListeningPort());
        ASSERT_TRUE(raw.Handshake()) << testCase.Name;
        ASSERT_TRUE(raw.Write(testCase.Bytes)) << testCase.Name;
        // A frame announcing 100 bytes and ending early only fails once the stream ends, so this
        // case closes its side itself.
        if (testCase.PeerClosesAfterwards)
            raw.Shutdown();
        ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Server.Transport.LinkCount() == 1; }))
            << testCase.Name << ": only the regular link is left";
        // In the truncated case the raw client has shut its own side, so waiting for the server's
        // close is skipped.
        if (!testCase.PeerClosesAfterwards) {
            EXPECT_TRUE(raw.WaitForClose()) << testCase.Name << ": the server must close the link";
        }
        ExpectRegularLinkWorks(testCase.Name);
    }
    // Every link the server closed, bad or not, must carry a reason.
    for (const auto& [info, reason] : Server.Closed)
        EXPECT_FALSE(reason.empty()) << info.Id;
}

TEST_F(TransportRobustness, PeerThatStopsReadingIsCutAtTheQueuedBytesLimit)
{
    Server.Transport.SetActive(false);
    // The per-link limit changes while the transport is off, then the transport is activated
    // again.
    Server.Transport.SetMaxQueuedBytesPerLink(1024 * 1024);
    Server.Activate();

    TRawTlsClient raw(Server.Transport.ListeningPort());
    ASSERT_TRUE(raw.Handshake());
    ASSERT_TRUE(raw.Write(Hello()));
    // Links are reported only once the hello arrives, and the regular client has not connected
    // yet, so the first report is the raw link.
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.Reported.size() == 1; }));
    const TLinkId stalled = Server.Reported[0].Id;

    // 4 MiB for a peer that reads nothing and acknowledges nothing.
    const std::string block(64 * 1024, 'z');
    for (int i = 0; i < 64; ++i)
        Server.Reply(stalled, MakeMessage(block));
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.Results.size() == 64; }));
    // Every reply fails, including those that fit under the limit before the cut.
    for (const auto& result : Server.Results)
        EXPECT_EQ(result.Kind, TCallbackKind::Error);
    ASSERT_EQ(Server.Closed.size(), 1u);
    EXPECT_EQ(Server.Closed[0].first.Id, stalled);
    EXPECT_NE(Server.Closed[0].second.find("more than the limit"), std::string::npos) << Server.Closed[0].second;
    EXPECT_EQ(Server.Transport.OutgoingMessageCount(), 0u);

    ExpectRegularLinkWorks("after the cut");
}

// The peer resets the connection while a long reply is being written.
TEST_F(TransportRobustness, PeerThatVanishesWhileItsDataIsWrittenLosesOnlyItsLink)
{
    // Held through unique_ptr so the client can be destroyed while the server is still writing to
    // it.
    auto raw = std::make_unique<TRawTlsClient>(Server.Transport.ListeningPort());
    ASSERT_TRUE(raw->Handshake());
    ASSERT_TRUE(raw->Write(Hello()));
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.Reported.size() == 1; }));
    const TLinkId vanishing = Server.Reported[0].Id;

    const std::string block(64 * 1024, 'v');
    for (int i = 0; i < 16; ++i)
        Server.Reply(vanishing, MakeMessage(block));
    raw.reset();  // closing with unread bytes resets the connection
    for (int i = 0; i < 16; ++i)
        Server.Reply(vanishing, MakeMessage(block));

    // 32 results: the 16 replies queued before the reset and the 16 queued on the gone link.
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.Results.size() == 32; }));
    for (const auto& result : Server.Results)
        EXPECT_EQ(result.Kind, TCallbackKind::Error);
    ASSERT_EQ(Server.Closed.size(), 1u);
    EXPECT_EQ(Server.Closed[0].first.Id, vanishing);
    ExpectRegularLinkWorks("after the vanished peer");
}

TEST_F(TransportRobustness, SilentPeerIsClosedWhenItsSetUpTakesTooLong)
{
    Server.Transport.SetActive(false);
    // The short set-up timeout is set while the transport is off.
    Server.Transport.SetHandshakeTimeout(std::chrono::milliseconds(100));
    Server.Activate();

    TRawTlsClient raw(Server.Transport.ListeningPort());
    ASSERT_TRUE(raw.Handshake());  // but never says hello
    EXPECT_TRUE(raw.WaitForClose());
    // A link that never sent its hello is never reported.
    EXPECT_TRUE(Server.Reported.empty());
    ExpectRegularLinkWorks("after the silent peer");
}

TEST_F(TransportRobustness, IdleLinkIsClosedWhenAnIdleTimeoutIsSet)
{
    Server.Transport.SetActive(false);
    Server.Transport.SetIdleTimeout(std::chrono::milliseconds(100));
    Server.Activate();
    ExpectRegularLinkWorks("first");
    // Both sides must see the idle link close, not just the server.
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Server.Closed.size() == 1 && Client.Closed.size() == 1; }));
    EXPECT_NE(Server.Closed[0].second.find("No traffic"), std::string::npos) << Server.Closed[0].second;
    ExpectRegularLinkWorks("a new link after the idle one");
}
