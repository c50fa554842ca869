// Delivery, replies, results and ordering over loopback TLS with the test CA.
#include "MsgTestPeer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace hvlmsg;
using namespace hvltest;

namespace {

// Each test gets a fresh listening server with the localhost certificate and a client that trusts
// the test CA, both active before the test body runs.
class TransportDelivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server.UseTls(ServerTls(TTestCertificates::Get().Localhost));
        Server.Activate();
        Client.UseTls(ClientTls());
        Client.Activate();
    }

    TMsgPeer Server{true};
    TMsgPeer Client{false};
};

// A port with a listening socket that never accepts: TCP connects (the
// kernel completes it), but nothing ever answers.
class TSilentListener {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back; the listen
    // backlog lets the kernel complete TCP connects without any accept.
    TSilentListener()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(FSocket, 8) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("Cannot open the silent listener");
        FPort = ntohs(address.sin_port);
    }
    ~TSilentListener() { ::close(FSocket); }
    std::uint16_t Port() const { return FPort; }
    // Closing frees the port, so that connecting to it is refused.
    void Close()
    {
        ::close(FSocket);
        // The destructor's close then gets -1 and fails instead of closing a descriptor number
        // that may have been reused.
        FSocket = -1;
    }

private:
    int FSocket = -1;
    std::uint16_t FPort = 0;
};

} // namespace

TEST_F(TransportDelivery, MessagesArriveWithEveryFieldAndByteAndAreAcknowledged)
{
    // The payloads cover empty data, a lone NUL, embedded NULs (the length constructor keeps all 6
    // bytes), bytes with the high bit set and a 3 MiB body.
    const std::vector<std::string> payloads = {"", std::string(1, '\0'), std::string("1:\0\0x\0", 6),
                                               std::string(1024, '\x80'), std::string(3 * 1024 * 1024, 'b')};
    std::vector<std::uintptr_t> references;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Priorities fall from -1 to -5 in sending order, so priority order and sending order
        // agree and Received[i] can be compared with payloads[i]; the channel i is read back below
        // as Param2.
        TMessage message = MakeMessage(payloads[i], static_cast<std::int8_t>(-1 - static_cast<int>(i)),
                                       static_cast<std::int32_t>(i));
        message.Param1 = -3;
        message.DataType = 7;
        references.push_back(Client.Send(Server.DestinationOf(), message));
    }
    // Waiting on the client's results alone is enough, since the assertions below then require
    // every message to be on the server as well.
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.Results.size() == payloads.size(); }));

    ASSERT_EQ(Server.Received.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const auto& received = Server.Received[i];
        EXPECT_EQ(received.Message.Data, payloads[i]) << i;
        EXPECT_EQ(received.Message.MsgCode, 1012345678u);
        EXPECT_EQ(received.Message.Param1, -3);
        EXPECT_EQ(received.Message.Param2, static_cast<std::int32_t>(i));
        EXPECT_EQ(received.Message.Result, 1);
        EXPECT_EQ(received.Message.DataType, 7);
        EXPECT_EQ(received.Message.Priority, -1 - static_cast<int>(i));
        EXPECT_EQ(received.QueueName, "SendNote");
        // Every message must have come over the first link the server reported.
        EXPECT_EQ(received.Link, Server.Reported.at(0).Id);

        const auto results = Client.ResultsFor(references[i]);
        ASSERT_EQ(results.size(), 1u) << i;
        EXPECT_EQ(results[0].Kind, TCallbackKind::Success);
        EXPECT_EQ(results[0].Result.Outcome, TSendOutcome::Delivered);
        EXPECT_EQ(results[0].Result.Message.Data, payloads[i]);
        EXPECT_EQ(results[0].Result.Link, Client.Reported.at(0).Id);
    }
    EXPECT_EQ(Client.Transport.OutgoingMessageCount(), 0u);
    // Five sends to one destination must not open more than one link.
    EXPECT_EQ(Client.Transport.LinkCount(), 1u) << "every send shares one link";
    EXPECT_FALSE(Server.Reported.at(0).RemoteAddress.empty());
    EXPECT_TRUE(Server.Reported.at(0).Incoming);
    EXPECT_FALSE(Client.Reported.at(0).Incoming);
}

TEST_F(TransportDelivery, ServerRepliesOverTheLinkAMessageCameOnAndSeesItClose)
{
    Client.Send(Server.DestinationOf(), MakeMessage("3:"));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Server.Received.size() == 1; }));
    const TLinkId link = Server.Received[0].Link;
    // The reply goes out over the link the request arrived on, with priority 75.
    const auto reply = Server.Reply(link, MakeMessage(std::string("8:\0reply", 8), 75, 1));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.Received.size() == 1; }));
    EXPECT_EQ(Client.Received[0].Message.Data, std::string("8:\0reply", 8));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Server.ResultsFor(reply).size() == 1; }));
    EXPECT_EQ(Server.ResultsFor(reply)[0].Kind, TCallbackKind::Success);

    // Switching the client's transport off closes its link; from here only the server is pumped,
    // as the client no longer takes part.
    Client.Transport.SetActive(false);
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.Closed.size() == 1; }));
    EXPECT_EQ(Server.Closed[0].first.Id, link);

    // The link is already closed, so this reply can only end in an error result.
    const auto late = Server.Reply(link, MakeMessage("too late"));
    ASSERT_TRUE(PumpUntil({&Server}, [&] { return Server.ResultsFor(late).size() == 1; }));
    EXPECT_EQ(Server.ResultsFor(late)[0].Kind, TCallbackKind::Error);
}

TEST_F(TransportDelivery, HigherPriorityLeavesFirstAndEqualPrioritiesKeepTheirOrder)
{
    // The client holds the new link until the test thread approves it, so
    // every message below is queued before the first one is written.
    const std::int8_t priorities[] = {10, 50, 100, 50, -5, 75, 100};
    for (std::size_t i = 0; i < std::size(priorities); ++i)
        Client.Send(Server.DestinationOf(), MakeMessage(std::to_string(i), priorities[i]));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Server.Received.size() == std::size(priorities); }));
    std::vector<std::string> order;
    for (const auto& received : Server.Received)
        order.push_back(received.Message.Data);
    // Traced: the 100s (indices 2 and 6) leave first in sending order, then 75 (5), the 50s (1,
    // 3), 10 (0) and -5 (4).
    EXPECT_EQ(order, (std::vector<std::string>{"2", "6", "5", "1", "3", "0", "4"}));
}

TEST_F(TransportDelivery, EachSendEndsInExactlyOneOfTheThreeResults)
{
    TSilentListener silent;
    TSilentListener refusing;
    refusing.Close();
    // The transport is switched off while its attempt settings change, then switched on again.
    Client.Transport.SetActive(false);
    // Three attempts 10 ms apart make the refused port fail quickly, with a reason that names the
    // 3 attempts.
    Client.Transport.SetAttemptCount(3);
    Client.Transport.SetAttemptInterval(std::chrono::milliseconds(10));
    Client.Activate();

    const auto delivered = Client.Send(Server.DestinationOf(), MakeMessage("ok"));
    const auto noQueue = Client.Send(Server.DestinationOf("localhost", "NoSuchQueue"), MakeMessage("lost"));
    const auto unreachable = Client.Send("Socket:127.0.0.1:" + std::to_string(refusing.Port()) + "|SendNote",
                                         MakeMessage("nobody"));
    // The silent port completes TCP but never answers TLS, so only the 200 ms send timeout can end
    // this send.
    const auto unanswered = Client.Send("Socket:127.0.0.1:" + std::to_string(silent.Port()) + "|SendNote",
                                        MakeMessage("silence"), std::chrono::milliseconds(200));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.Results.size() == 4; }));

    struct TExpected {
        std::uintptr_t Reference;
        TCallbackKind Kind;
        TSendOutcome Outcome;
        const char* ReasonPart;
    };
    const TExpected expected[] = {
        {delivered, TCallbackKind::Success, TSendOutcome::Delivered, ""},
        {noQueue, TCallbackKind::Error, TSendOutcome::Failed, "No queue named \"NoSuchQueue\""},
        {unreachable, TCallbackKind::Error, TSendOutcome::Failed, "after 3 attempts"},
        {unanswered, TCallbackKind::Timeout, TSendOutcome::TimedOut, "Not delivered within 200 ms"},
    };
    // Deactivation fails whatever is still open; nothing may answer twice.
    Client.Transport.SetActive(false);
    // Dispatching after deactivation runs any callbacks it queued, so a second result for any send
    // would show up in the count below.
    Client.Messenger.DispatchMessages();
    ASSERT_EQ(Client.Results.size(), 4u);
    for (const auto& item : expected) {
        const auto results = Client.ResultsFor(item.Reference);
        ASSERT_EQ(results.size(), 1u) << item.ReasonPart;
        EXPECT_EQ(results[0].Kind, item.Kind) << item.ReasonPart;
        EXPECT_EQ(results[0].Result.Outcome, item.Outcome) << item.ReasonPart;
        // The empty ReasonPart of the delivered send is found at position 0, so its reason is not
        // checked.
        EXPECT_NE(results[0].Result.Reason.find(item.ReasonPart), std::string::npos) << results[0].Result.Reason;
    }
    EXPECT_EQ(Client.Transport.OutgoingMessageCount(), 0u);
}

TEST_F(TransportDelivery, ALinkEitherSideRefusesCarriesNothing)
{
    for (const bool serverRefuses : {false, true}) {
        (serverRefuses ? Server : Client).AcceptLinks = false;
        const std::size_t receivedBefore = Server.Received.size();
        // Cleared so that the wait below ends on this send's result alone.
        Client.Results.clear();
        const auto refused = Client.Send(Server.DestinationOf(), MakeMessage("refused"));
        ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.Results.size() == 1; })) << serverRefuses;
        EXPECT_EQ(Client.ResultsFor(refused).at(0).Kind, TCallbackKind::Error) << serverRefuses;
        EXPECT_EQ(Server.Received.size(), receivedBefore) << serverRefuses;
        // Both sides accept again before the next pass or the final send.
        Server.AcceptLinks = Client.AcceptLinks = true;
    }
    // The next send makes a new link, which both sides take.
    const auto accepted = Client.Send(Server.DestinationOf(), MakeMessage("accepted"));
    ASSERT_TRUE(PumpUntil({&Server, &Client}, [&] { return Client.ResultsFor(accepted).size() == 1; }));
    EXPECT_EQ(Client.ResultsFor(accepted)[0].Kind, TCallbackKind::Success);
}

TEST(TransportPlain, WithoutSocketFactoryLinksArePlainTcp)
{
    TMsgPeer server(true);
    TMsgPeer client(false);
    server.Activate();
    client.Activate();
    // Neither peer calls UseTls, and the destination names the address directly.
    const auto sent = client.Send(server.DestinationOf("127.0.0.1"), MakeMessage(std::string("\0plain", 6)));
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Results.size() == 1; }));
    EXPECT_EQ(client.ResultsFor(sent).at(0).Kind, TCallbackKind::Success);
    ASSERT_EQ(server.Received.size(), 1u);
    EXPECT_EQ(server.Received[0].Message.Data, std::string("\0plain", 6));
}

TEST_F(TransportDelivery, EchoWithTheServerInItsOwnThreadAndASlowReceiverLosesNothing)
{
    // The client lets only a few kilobytes wait for dispatch, so its link
    // keeps pausing and resuming its reading.
    Client.Messenger.SetMaxPendingIncomingBytes(8 * 1024);
    Server.Queue.SetOnMessage([&](const TIncomingMessage& incoming) {
        // The echo goes back over the incoming link with no callbacks, so it adds no server
        // results.
        Server.Transport.SendToLink(incoming.Link, "SendNote", incoming.Message, nullptr, {},
                                    std::chrono::seconds(30));
    });
    std::atomic<bool> stop{false};
    // From here the server's messenger is used only in this thread, which is why the test thread
    // pumps only the client.
    std::thread serverThread([&] {
        while (!stop) {
            // Waiting at most 20 ms bounds how long the thread takes to notice stop.
            Server.Messenger.WaitForActivity(std::chrono::milliseconds(20));
            Server.Messenger.DispatchMessages();
        }
    });

    constexpr int Count = 500;
    for (int i = 0; i < Count; ++i)
        Client.Send(Server.DestinationOf(), MakeMessage(std::to_string(i) + std::string(1024, '\0')));
    const bool done = PumpUntil({&Client}, [&] {
        return Client.Received.size() == Count && Client.Results.size() == Count;
    });
    stop = true;
    // WakeUp ends a pending wait at once, and the join comes before the ASSERT so that an early
    // return never leaves the thread joinable.
    Server.Messenger.WakeUp();
    serverThread.join();

    ASSERT_TRUE(done) << Client.Received.size() << " replies, " << Client.Results.size() << " results";
    for (int i = 0; i < Count; ++i) {
        // All messages share the default priority, so replies and results must keep sending order.
        EXPECT_EQ(Client.Received[i].Message.Data, std::to_string(i) + std::string(1024, '\0')) << i;
        EXPECT_EQ(Client.Results[i].Kind, TCallbackKind::Success) << i;
    }
}
