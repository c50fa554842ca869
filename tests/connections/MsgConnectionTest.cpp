/*
 * Runs a real message connection against the TLS test gateway on the loopback address. The tests
 * check the envelope for channel texts, how replies reach channel threads, keep-alive timing, and
 * what a state change does to queued texts. They also cover how a delivery timeout and a wrong
 * certificate name end the connection, and how threads and connections are torn down. Sends made
 * before IsReallyActive are dropped, so most tests wait for it first. The gateway only moves when
 * the test thread pumps it, so waits on gateway traffic use PumpGatewayUntil; waits on client
 * state alone use WaitUntil.
 */
#include "ConnectionFixture.h"
#include "hvlAssert.h"

#include <atomic>

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST_F(ConnectionTest, CarriesChannelMessagesBothWaysInTheEnvelope)
{
    connection = Connect();
    auto* chat = AddChannel<TRecordingChannelThread>(*connection, hvlChannel::Chat);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));

    // The embedded zero byte shows the envelope carries the whole text, not just the part before
    // the first zero.
    const std::string text = "hello\0world"s;
    connection->SendMessage(hvlChannel::Chat, text, 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(hvlChannel::Chat).empty(); }));
    const hvlmsg::TIncomingMessage received = ReceivedOn(hvlChannel::Chat).front();
    // The gateway sees queue SendNote, the identity set in Connect as the message code, and
    // priority 75: a priority of 0 takes the channel's own value.
    EXPECT_EQ(received.QueueName, "SendNote");
    EXPECT_EQ(received.Message.MsgCode, 1'000'000'123u);
    EXPECT_EQ(received.Message.Param1, 0);
    EXPECT_EQ(received.Message.Result, 1);
    EXPECT_EQ(received.Message.DataType, 0);
    EXPECT_EQ(received.Message.Priority, 75);
    EXPECT_EQ(received.Message.Data, text);
    // Delivered: the success result marks the connection connected.
    ASSERT_TRUE(PumpGatewayUntil([&] { return connection->GetConnectionState() == csConnected; }));

    // Back on the same link: channel 3 reaches its thread, bytes intact;
    // channel 9 has no thread (and there is no channel 0 thread) and is dropped.
    gateway.Reply(received.Link, hvltest::MakeMessage("\0\xFF"s, 75, hvlChannel::Chat));
    // Channel 9 has no thread and no channel-zero thread exists, so this reply vanishes. Only the
    // other two arrive, in order, the empty one included.
    gateway.Reply(received.Link, hvltest::MakeMessage("lost", 75, 9));
    gateway.Reply(received.Link, hvltest::MakeMessage("", 75, hvlChannel::Chat));
    ASSERT_TRUE(PumpGatewayUntil([&] { return chat->Texts().size() == 2; }));
    EXPECT_EQ(chat->Texts(), (std::vector<std::string>{"\0\xFF"s, ""}));
    EXPECT_EQ(connection->GetConnectionState(), csConnected);
}

TEST_F(ConnectionTest, TextWithoutItsChannelThreadGoesToChannelZero)
{
    connection = Connect();
    // With a channel-zero thread present, texts for channels without a thread of their own land
    // there.
    auto* fallback = AddChannel<TRecordingChannelThread>(*connection, hvlChannel::Fallback);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    // The command text opens the client's link, and the gateway replies on that link.
    connection->SendMessage(hvlChannel::Command, "8:", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(hvlChannel::Command).empty(); }));
    gateway.Reply(ReceivedOn(hvlChannel::Command).front().Link, hvltest::MakeMessage("x", 50, 9));
    ASSERT_TRUE(PumpGatewayUntil([&] { return fallback->Texts().size() == 1; }));
    EXPECT_EQ(fallback->Texts().front(), "x");
}

TEST_F(ConnectionTest, SendingInTheFirstSecondIsDropped)
{
    connection = Connect();
    // Sent straight after activation, before IsReallyActive, so it is dropped.
    connection->SendMessage(hvlChannel::Chat, "too early", 0);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    connection->SendMessage(hvlChannel::Chat, "in time", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(hvlChannel::Chat).empty(); }));
    // Let anything else in flight arrive before looking.
    connection->SendMessage(hvlChannel::Command, "marker", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(hvlChannel::Command).empty(); }));
    // Only the second chat text made it through.
    const auto chat = ReceivedOn(hvlChannel::Chat);
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat.front().Message.Data, "in time");
}

TEST_F(ConnectionTest, KeepAlivesEverySecondBeforeAcceptanceAndEveryFiveAfter)
{
    connection = Connect();
    // The recorder keeps its own copies of times and seen. Each call stamps the current time once
    // for every keep-alive that is new since the last call, so the stamps track arrival while the
    // gateway is pumped often.
    const auto pingTimes = [&] {
        std::vector<std::chrono::steady_clock::time_point> times;
        std::size_t seen = 0;
        return [&, times, seen]() mutable {
            const auto pings = ReceivedOn(hvlChannel::KeepAlive);
            for (; seen < pings.size(); ++seen)
                times.push_back(std::chrono::steady_clock::now());
            return times;
        };
    };
    auto record = pingTimes();
    ASSERT_TRUE(PumpGatewayUntil([&] { return record().size() >= 3; }, 8s));
    auto times = record();
    // Before acceptance a keep-alive is due about every second, hence the gaps must fall between
    // 0.7 and 1.6 s.
    for (std::size_t i = 1; i < times.size(); ++i) {
        const auto gap = times[i] - times[i - 1];
        EXPECT_GT(gap, 700ms);
        EXPECT_LT(gap, 1600ms);
    }
    EXPECT_FALSE(ReceivedOn(hvlChannel::KeepAlive).front().Message.Data.empty());
    EXPECT_EQ(ReceivedOn(hvlChannel::KeepAlive).front().Message.Priority, 75);

    // After acceptance the interval becomes five seconds. Only the gap between the second and
    // third pings after the change is checked, since the first may still follow the old timer.
    connection->SetServerConnectionState(scsConnectedToServer);
    const std::size_t before = times.size();
    ASSERT_TRUE(PumpGatewayUntil([&] { return record().size() >= before + 2; }, 14s));
    times = record();
    const auto gap = times[before + 1] - times[before];
    EXPECT_GT(gap, 4500ms);
    EXPECT_LT(gap, 5800ms);
}

TEST_F(ConnectionTest, NoKeepAlivesWhileOtherTrafficFlows)
{
    connection = Connect();
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(hvlChannel::KeepAlive).empty(); }));
    const std::size_t pingsBefore = ReceivedOn(hvlChannel::KeepAlive).size();
    // Eight chat texts go out 300 ms apart; each is awaited before its pause, so the pacing counts
    // from delivery.
    for (int i = 0; i < 8; ++i) {
        connection->SendMessage(hvlChannel::Chat, "tick " + std::to_string(i), 0);
        const std::size_t wanted = static_cast<std::size_t>(i) + 1;
        ASSERT_TRUE(PumpGatewayUntil([&] { return ReceivedOn(hvlChannel::Chat).size() == wanted; }));
        const auto paced = std::chrono::steady_clock::now() + 300ms;
        PumpGatewayUntil([&] { return std::chrono::steady_clock::now() >= paced; });
    }
    // 2.4 s of traffic with 300 ms gaps: no keep-alive was due.
    EXPECT_LE(ReceivedOn(hvlChannel::KeepAlive).size(), pingsBefore + 1);
}

TEST_F(ConnectionTest, ConnectionStateChangesEmptyTheChannelQueues)
{
    connection = Connect();
    // The idle thread never reads, so the three replies sit in its queue until MarkDisconnected
    // clears them.
    auto* idle = AddChannel<TIdleChannelThread>(*connection, hvlChannel::Chat);
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    connection->SendMessage(hvlChannel::Command, "hello", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return connection->GetConnectionState() == csConnected; }));
    const hvlmsg::TLinkId link = ReceivedOn(hvlChannel::Command).front().Link;
    for (int i = 0; i < 3; ++i)
        gateway.Reply(link, hvltest::MakeMessage("queued", 75, hvlChannel::Chat));
    ASSERT_TRUE(PumpGatewayUntil([&] { return idle->MessageCount() == 3; }));

    // All effects are checked at once, without waiting: the queue is emptied, the state is
    // disconnected, the connection is inactive and closing is set.
    connection->MarkDisconnected();
    EXPECT_EQ(idle->MessageCount(), 0);
    EXPECT_EQ(connection->GetConnectionState(), csDisconnected);
    EXPECT_FALSE(connection->GetActive());
    EXPECT_TRUE(connection->getClosing());
    // Once inactive, sends are dropped and nothing arrives any more.
    EXPECT_FALSE(idle->Send("after"));
}

TEST_F(ConnectionTest, TimeoutOfAChannelSixMessageDeactivatesTheConnection)
{
    connection = Connect();
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    connection->SendMessage(hvlChannel::Command, "8:", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return connection->GetConnectionState() == csConnected; }));
    // Keep-alives every 5 s from here, and none in flight: a fresh send, let
    // its acknowledgement and any earlier one arrive. A message still
    // unacknowledged when the gateway goes would fail at once instead.
    connection->SetServerConnectionState(scsConnectedToServer);
    connection->SendMessage(hvlChannel::Command, "quiet", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return ReceivedOn(hvlChannel::Command).size() == 2; }));
    const auto settled = std::chrono::steady_clock::now() + 300ms;
    PumpGatewayUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    ASSERT_TRUE(connection->GetActive());

    // The gateway goes away: links to it are refused and retried for longer
    // than channel 6 waits for delivery. Sent before the client has noticed
    // the closed link, the message would fail with that link at once.
    const std::uint16_t port = gateway.Transport.ListeningPort();
    gateway.Transport.SetActive(false);
    // Reads the kernel's TCP table until no established or close-wait link to the port remains,
    // instead of sleeping a fixed time.
    ASSERT_TRUE(WaitUntil([&] { return NoConnectionTo(port); }));
    const auto sent = std::chrono::steady_clock::now();
    // Retried against the refused port until channel 6's delivery wait runs out; the bounds put
    // that between 9 and 15 s before deactivation.
    connection->SendMessage(hvlChannel::RemoteExecution, std::string(100, 'A'), 0);
    ASSERT_TRUE(WaitUntil([&] { return !connection->GetActive(); }, 20s));
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_GT(waited, 9s);
    EXPECT_LT(waited, 15s);
    EXPECT_EQ(connection->GetConnectionState(), csDisconnected);

    // The program's data is never written out, only its size.
    EXPECT_TRUE(WaitUntil([&] {
        return log->Contents().find(". Timeout from channel: 6 data: <100 bytes>") != std::string::npos;
    }));
}

TEST_F(ConnectionTest, GatewayWhoseCertificateNamesAnotherHostIsRefused)
{
    // Verifying against a name the test certificate lacks fails the handshake. The send-failed
    // callback reports the command channel, and the gateway receives nothing.
    connection = Connect(0, "wrong.example");
    std::atomic<int> failedChannel = 0;
    connection->SetOnSendFailed([&](TChannelNumber channel, TConnectionIdentity) { failedChannel = channel; });
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    connection->SendMessage(hvlChannel::Command, "8:", 0);
    ASSERT_TRUE(PumpGatewayUntil([&] { return failedChannel == hvlChannel::Command; }));
    EXPECT_TRUE(gateway.Received.empty());
    EXPECT_NE(connection->GetConnectionState(), csConnected);
}

TEST_F(ConnectionTest, DestroyingAConnectionEndsAndFreesItsSuspendedChannelThreads)
{
    connection = Connect();
    AddChannel<TIdleChannelThread>(*connection, hvlChannel::Chat);
    AddChannel<TRecordingChannelThread>(*connection, hvlChannel::FileTransfer);
    // The live-thread count covers the whole process. Resetting the connection must end and free
    // both threads, including suspended ones, and remove the connection from the connection
    // thread.
    EXPECT_EQ(hvlConnections::LiveChannelThreadCount(), 2);
    connection.reset();
    EXPECT_EQ(hvlConnections::LiveChannelThreadCount(), 0);
    EXPECT_EQ(hvlConnections::LiveConnectionCount(), 0);
    EXPECT_EQ(hvlConnections::ConnectionThread()->ConnectionCount(), 0u);
}

TEST_F(ConnectionTest, FindChannelThreadGivesTheFirstRegistered)
{
    connection = Connect();
    // Two threads on one channel: lookup gives the first added; a channel without one gives null.
    auto* first = AddChannel<TIdleChannelThread>(*connection, hvlChannel::Chat);
    AddChannel<TIdleChannelThread>(*connection, hvlChannel::Chat);
    EXPECT_EQ(connection->FindChannelThread(hvlChannel::Chat), first);
    EXPECT_EQ(connection->FindChannelThread(hvlChannel::Command), nullptr);
}

TEST_F(ConnectionTest, ZeroPriorityOnAChannelOutsideTheTableFailsAndReleasesTheTrafficLock)
{
    connection = Connect();
    ASSERT_TRUE(WaitUntil([&] { return connection->IsReallyActive(); }));
    // Channel 9 is outside the priority table, so priority 0 fails an assertion. The next send,
    // with an explicit priority, gets through, which shows the failed call released the traffic
    // lock.
    EXPECT_THROW(connection->SendMessage(9, "x", 0), EAssertionFailed);
    connection->SendMessage(9, "given priority", 20);
    ASSERT_TRUE(PumpGatewayUntil([&] { return !ReceivedOn(9).empty(); }));
    EXPECT_EQ(ReceivedOn(9).front().Message.Priority, 20);
}

TEST_F(ConnectionTest, BaseChannelThreadMustNotRunItself)
{
    // The base Execute asserts, so the thread ends with that failure stored as its fatal exception
    // instead of escaping.
    ThvlChannelThread thread;
    thread.Resume();
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const EAssertionFailed& failure) {
        EXPECT_NE(std::string(failure.what()).find("do not call, use child class execute method instead"),
                  std::string::npos);
    }
}

TEST_F(ConnectionTest, ShutdownWithALiveConnectionFailsTheAssertion)
{
    connection = Connect();
    // Finalize fails while a connection lives; Initialize runs again afterwards so TearDown's
    // Finalize has a started unit to end.
    EXPECT_THROW(hvlConnections::Finalize(), EAssertionFailed);
    connection.reset();
    hvlConnections::Initialize(); // for TearDown
}
