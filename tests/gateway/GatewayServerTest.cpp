// The gateway server over real loopback TLS, with messaging peers as the
// customer and the helpdesk, and a raw TLS client for what the platform
// itself would never send.
#include "GatewayServer.h"
#include "GatewayTestSupport.h"
#include "MsgFrameCodec.h"
#include "MsgTestPeer.h"
#include "Polling.h"
#include "RawTlsClient.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// A customer or helpdesk made of a messaging peer: it says texts on
// channels and collects what the gateway sends back.
class TClient {
public:
    // The destination is the gateway's loopback port followed by "|SendNote". TLS checks the name
    // "localhost", which matches the certificate that TestConfig gives the gateway.
    explicit TClient(std::uint16_t gatewayPort)
        : FDestination("Socket:127.0.0.1:" + std::to_string(gatewayPort) + "|SendNote")
    {
        FPeer.UseTls(hvltest::ClientTls("localhost"));
        FPeer.Activate();
    }

    void Say(const std::string& text, std::int32_t channel = 1)
    {
        // The channel travels in the message's Param2, which is where Texts reads it back.
        FPeer.Send(FDestination, hvltest::MakeMessage(text, 75, channel));
    }

    // Received messages are never removed, so every call sees all texts so far in arrival order.
    // This is why WaitFor counts matches with nth instead of taking the newest.
    std::vector<std::string> Texts(std::int32_t channel = 1) const
    {
        std::vector<std::string> texts;
        for (const auto& message : FPeer.Received)
            if (message.Message.Param2 == channel)
                texts.push_back(message.Message.Data);
        return texts;
    }

    // The received text on the channel that is the nth (from 1) to start with the prefix.
    std::optional<std::string> WaitFor(const std::string& prefix, std::int32_t channel = 1,
                                       std::chrono::milliseconds deadline = 10s, int nth = 1)
    {
        std::optional<std::string> found;
        // The predicate is checked again as the peer is pumped. rfind(prefix, 0) == 0 is a
        // starts-with test, and seen counts only matching texts: nth 2 skips a first "11:" still
        // held from earlier.
        hvltest::PumpUntil({&FPeer}, [&] {
            int seen = 0;
            for (const std::string& text : Texts(channel))
                if (text.rfind(prefix, 0) == 0 && ++seen == nth) {
                    found = text;
                    return true;
                }
            return false;
        }, deadline);
        // Stays empty when the deadline passes without the nth match.
        return found;
    }

    void Pump(std::chrono::milliseconds duration)
    {
        // The predicate is never true, so this pumps traffic for the whole duration.
        hvltest::PumpUntil({&FPeer}, [] { return false; }, duration);
    }

    hvltest::TMsgPeer& Peer() { return FPeer; }

private:
    hvltest::TMsgPeer FPeer{false};
    std::string FDestination;
};

class GatewayServerTest : public ::testing::Test {
protected:
    // The server copies config when it is built, so a test changes config before calling Start.
    void Start()
    {
        server = std::make_unique<hvlgw::TGatewayServer>(config);
        server->Start();
    }

    // Stop runs only when the test called Start.
    void TearDown() override
    {
        if (server)
            server->Stop();
    }

    // Registers with a default request, whose session number is 0, and reads the session number
    // from the "11:" reply. If no reply comes it returns 0, and the EXPECT records the failure
    // without ending the test.
    std::unique_ptr<TClient> Customer(std::int32_t& session)
    {
        auto customer = std::make_unique<TClient>(server->Port());
        customer->Say(gwtest::RegisterText(gwtest::Request()));
        const auto registered = customer->WaitFor("11:");
        EXPECT_TRUE(registered.has_value());
        session = registered ? gwtest::DataOf(*registered).SessionNumber : 0;
        return customer;
    }

    // Logs in as alice and waits for the reply naming her. It then joins; JoinText sends the
    // session number minus SessionNumberBase. Waiting for "911:" means the join has been answered
    // before the caller goes on.
    std::unique_ptr<TClient> JoinedHelpdesk(std::int32_t session)
    {
        auto helpdesk = std::make_unique<TClient>(server->Port());
        helpdesk->Say(gwtest::LoginText("alice", gwtest::kAlicePassword));
        EXPECT_TRUE(helpdesk->WaitFor("901:alice"));
        helpdesk->Say(gwtest::JoinText(session));
        EXPECT_TRUE(helpdesk->WaitFor("911:"));
        return helpdesk;
    }

    hvlgw::TGatewayConfig config = gwtest::TestConfig();
    std::unique_ptr<hvlgw::TGatewayServer> server;
};

TEST_F(GatewayServerTest, PairsAndRelaysEveryChannelBothWays)
{
    Start();
    std::int32_t session = 0;
    auto customer = Customer(session);
    // The first text the customer gets on channel 1 is "3:", which comes before the registration
    // reply.
    EXPECT_EQ(customer->Texts().front(), "3:");
    auto helpdesk = JoinedHelpdesk(session);
    // The customer gets a "5:" text once the helpdesk has joined its session.
    ASSERT_TRUE(customer->WaitFor("5:"));

    const std::vector<std::pair<std::int32_t, std::string>> traffic = {
        {1, "17:"}, {2, "RFB 003.006\n\0\xFF"s}, {3, "hello"}, {4, "0:1:file"}, {6, "0:run"}, {7, ""},
    };
    for (const auto& [channel, text] : traffic) {
        SCOPED_TRACE(channel);
        // The "c" and "h" prefixes mark the sender, so each side waits for the other side's text
        // and not an echo of its own. On channel 7 the texts are just "c" and "h".
        customer->Say("c" + text, channel);
        helpdesk->Say("h" + text, channel);
        ASSERT_TRUE(helpdesk->WaitFor("c" + text, channel));
        ASSERT_TRUE(customer->WaitFor("h" + text, channel));
    }
    // Keep-alives stop at the gateway; a later chat line shows they had their chance.
    customer->Say("ping", 5);
    customer->Say("after ping", 3);
    ASSERT_TRUE(helpdesk->WaitFor("after ping", 3));
    // Nothing arrived on channel 5 even though a later text on the same link did.
    EXPECT_TRUE(helpdesk->Texts(5).empty());
    // A single session is counted as paired.
    EXPECT_EQ(server->Counters().PairedSessions, 1u);
}

TEST_F(GatewayServerTest, IdleLinkIsClosedAndThePartnerTold)
{
    // A short timeout keeps the test fast; it is set before Start because the server copies the
    // configuration.
    config.IdleTimeout = 600ms;
    Start();
    std::int32_t session = 0;
    auto customer = Customer(session);
    auto helpdesk = JoinedHelpdesk(session);
    // The helpdesk keeps talking; the customer falls silent.
    std::optional<std::string> ended;
    // The helpdesk sends a keep-alive each round so that only the customer's link goes idle. It
    // then waits 100 ms for "7:"; 100 rounds allow about 10 s in all.
    for (int round = 0; round < 100 && !ended; ++round) {
        helpdesk->Say("ping", 5);
        ended = helpdesk->WaitFor("7:", 1, 100ms);
    }
    ASSERT_TRUE(ended.has_value());
    // The end notice carries reply code 1000 and the session that ended.
    EXPECT_EQ(gwtest::DataOf(*ended).ReplyCode, 1000);
    EXPECT_EQ(gwtest::DataOf(*ended).SessionNumber, session);
    // Pairing is undone after the notice is sent, so the test polls for it instead of checking
    // once.
    EXPECT_TRUE(WaitUntil([&] { return server->Counters().PairedSessions == 0; }));
}

TEST_F(GatewayServerTest, OversizedFrameCutsOnlyItsOwnLink)
{
    // A small frame limit, so the header below can claim a body larger than the limit.
    config.MaxFrameSize = 4096;
    Start();
    std::int32_t session = 0;
    auto customer = Customer(session);
    auto helpdesk = JoinedHelpdesk(session);

    // The raw client is a third link that belongs to no session; only it should be cut.
    hvltest::TRawTlsClient raw(server->Port());
    ASSERT_TRUE(raw.Handshake());
    hvlmsg::TByteBuffer bytes;
    hvlmsg::EncodeHello({}, bytes);
    // A length field one above the limit; the body never needs to come.
    for (const std::uint8_t byte : {0x00, 0x00, 0x10, 0x01, 0x02})
        bytes.push_back(byte);
    // Only the hello and a frame header are written; the test expects the gateway to close this
    // link on the header alone.
    ASSERT_TRUE(raw.Write(bytes));
    EXPECT_TRUE(raw.WaitForClose());

    // The paired customer and helpdesk links still relay after the other link was closed.
    customer->Say("still here", 3);
    EXPECT_TRUE(helpdesk->WaitFor("still here", 3));
}

TEST_F(GatewayServerTest, PeerThatStopsReadingIsCut)
{
    // The queue allows four maximum-size frames' worth (4 × 16384 = 65536 bytes) toward one link.
    config.MaxFrameSize = 16384;
    config.MaxQueuedBytesPerLink = 65536;
    Start();
    std::int32_t session = 0;
    auto customer = Customer(session);

    // A helpdesk that logs in, joins and then never reads or acknowledges.
    hvltest::TRawTlsClient raw(server->Port());
    ASSERT_TRUE(raw.Handshake());
    hvlmsg::TByteBuffer bytes;
    hvlmsg::EncodeHello({}, bytes);
    // Login and join are sent with sequence numbers 1 and 2 in one write after the hello. The raw
    // client then never reads, so everything relayed to it piles up in the gateway's queue.
    hvlmsg::EncodeMessage(1, "SendNote", hvltest::MakeMessage(gwtest::LoginText("alice", gwtest::kAlicePassword)), bytes);
    hvlmsg::EncodeMessage(2, "SendNote", hvltest::MakeMessage(gwtest::JoinText(session)), bytes);
    ASSERT_TRUE(raw.Write(bytes));
    ASSERT_TRUE(customer->WaitFor("5:"));

    // Each round sends 10 × 1024 bytes on channel 3. Fifty rounds could send 512000 bytes, far
    // past the 65536-byte queue limit, so the cut should come well before the loop ends.
    const std::string kilobyte(1024, 'x');
    std::optional<std::string> ended;
    for (int round = 0; round < 50 && !ended; ++round) {
        for (int index = 0; index < 10; ++index)
            customer->Say(kilobyte, 3);
        ended = customer->WaitFor("7:", 1, 50ms);
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(gwtest::DataOf(*ended).ReplyCode, 1000);
    // The silent helpdesk's link is the one closed.
    EXPECT_TRUE(raw.WaitForClose());
    // The customer's own link is untouched: it rejoins its session on it.
    customer->Say(gwtest::RegisterText(gwtest::Request(session)));
    // nth is 2 because the first "11:" reply, from the first registration, is still among the
    // received texts.
    const auto again = customer->WaitFor("11:", 1, 10s, 2);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(gwtest::DataOf(*again).SessionNumber, session);
}

TEST_F(GatewayServerTest, PortInUseFailsToStart)
{
    Start();
    // The second server asks for the port the first one already holds, so its Start throws.
    config.ListenPort = server->Port();
    hvlgw::TGatewayServer second(config);
    EXPECT_THROW(second.Start(), std::exception);
}

} // namespace
