/*
 * Drives a command thread on an in-memory connection by feeding it gateway texts on the command
 * channel. It checks what the thread sends back and how it moves the server state, session number,
 * redirect target and refused flag. It also checks what the thread queues for the main window.
 * SetUp adds and resumes the thread before Connect marks the link working, so every received text
 * has a running thread to reach. The thread works on its own, so the checks poll with WaitUntil. A
 * last standalone test covers splitting a text at its first colon.
 */
#include "FakeConnection.h"
#include "LogCapture.h"
#include "Polling.h"
#include "hvlCommandThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Builds a gateway reply's registering data with fixed kind, version, language and application id,
// varying only session, reply code and reply text; tests prefix the result with a code such as
// "11:" or "12:".
std::string RegisteringText(std::int32_t session, std::int32_t replyCode, std::string replyText = {})
{
    TRegisteringData data;
    data.Kind = 1;
    data.Version = "beta4";
    data.Language = "EN";
    data.ApplicationId = "app";
    data.SessionNumber = session;
    data.ReplyCode = replyCode;
    data.ReplyText = std::move(replyText);
    return RegisteringDataToText(data);
}

class CommandThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log capture is made first and reset last, so it spans the whole life of the
        // connection and its thread and catches every line they write.
        log.emplace();
        hvlConnections::Initialize();
        connection = std::make_unique<TFakeConnection>();
        TRegisteringData request;
        request.Kind = 1;
        request.Version = "beta4";
        request.ApplicationId = "app";
        connection->SetRegisteringData(request);
        // The connection takes ownership of the thread; the returned pointer stays usable only
        // until TearDown resets the connection.
        auto made = std::make_unique<ThvlCommandThread>();
        made->SetChannel(hvlChannel::Command);
        command = static_cast<ThvlCommandThread*>(connection->AddChannelThread(std::move(made)));
        command->Resume();
        connection->Connect();
    }

    void TearDown() override
    {
        // The connection and its channel threads must go before Finalize, and the log capture must
        // outlive both.
        connection.reset();
        hvlConnections::Finalize();
        log.reset();
    }

    // The gateway's text arrives on channel 1.
    void Receive(const std::string& text) { connection->MessageReceived(hvlChannel::Command, text); }

    // What went out on channel 1 (the worker's keep-alives go on channel 5).
    std::vector<std::string> SentOnChannelOne()
    {
        std::vector<std::string> texts;
        for (const auto& [channel, sent] : connection->Sent())
            if (channel == hvlChannel::Command)
                texts.push_back(sent);
        return texts;
    }

    // Exact-match overload: true if any channel-one text equals the given one.
    bool SentOnChannelOne(const std::string& text)
    {
        const auto texts = SentOnChannelOne();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::optional<TLogCapture> log;
    std::unique_ptr<TFakeConnection> connection;
    ThvlCommandThread* command = nullptr;
};

} // namespace

TEST_F(CommandThreadTest, AcceptanceIsAnsweredWithTheRegisteringData)
{
    // Code 3 is acceptance: the state becomes connected and the thread answers with code 8
    // followed by the connection's own registering data text.
    Receive("3:");
    ASSERT_TRUE(WaitUntil([&] { return connection->getServerConnectionState() == scsConnectedToServer; }));
    ASSERT_TRUE(WaitUntil([&] { return SentOnChannelOne("8:" + RegisteringDataToText(connection->GetRegisteringData())); }));
}

TEST_F(CommandThreadTest, RegistrationSetsTheSessionNumberAndQueuesANoticeOnlyWithAReplyCode)
{
    // Reply code 0 only registers: the session number is taken and nothing is queued for the main
    // window.
    Receive("11:" + RegisteringText(1'012'345, 0));
    ASSERT_TRUE(WaitUntil([&] { return connection->getServerConnectionState() == scsRegisteredToServer; }));
    EXPECT_EQ(connection->GetSessionNumber(), 1'012'345);
    EXPECT_EQ(command->UnhandledCommandCount(), 0u);

    // A nonzero reply code also queues the same data for the main window, re-coded as 106 instead
    // of 11.
    const std::string withNotice = RegisteringText(1'012'346, 100, "huomio");
    Receive("11:" + withNotice);
    ASSERT_TRUE(WaitUntil([&] { return connection->GetSessionNumber() == 1'012'346; }));
    ASSERT_TRUE(WaitUntil([&] { return command->UnhandledCommandCount() == 1; }));
    EXPECT_EQ(command->GetUnhandledCommand(), "106:" + withNotice);
}

TEST_F(CommandThreadTest, StateNoticesMoveTheServerState)
{
    // Going 5, 6, then 5 again shows that the notices move the state both ways, not just once.
    const std::pair<const char*, TServerConnectionState> table[] = {
        {"5:", scsTotallyConnected},
        {"6:", scsRegisteredToServer},
        {"5:", scsTotallyConnected},
    };
    for (const auto& [text, state] : table) {
        Receive(text);
        // state is copied by name because a lambda cannot capture a structured binding before
        // C++20.
        EXPECT_TRUE(WaitUntil([&, state = state] { return connection->getServerConnectionState() == state; })) << text;
    }
}

TEST_F(CommandThreadTest, RedirectSetsTheTargetAndSaysGoodbye)
{
    Receive("12:" + RegisteringText(0, 103, "10.0.0.5:443"));
    ASSERT_TRUE(WaitUntil([&] { return SentOnChannelOne("2:"); }));
    EXPECT_EQ(connection->GetRedirectAddress(), "10.0.0.5");
    EXPECT_EQ(connection->GetRedirectPort(), 443);
    EXPECT_EQ(connection->GetRegisteringData().ReplyCode, 103);
    EXPECT_FALSE(connection->GetRefused());
}

TEST_F(CommandThreadTest, RedirectWithoutAUsableAddressLeavesNoTarget)
{
    // The three texts have no port, a non-numeric port and a negative port. A stale target set
    // first shows the address is cleared, and the growth of channel-one texts marks this round's
    // goodbye.
    for (const char* replyText : {"10.0.0.5", "10.0.0.5:x", "10.0.0.5:-1"}) {
        connection->SetRedirect("stale", 1);
        const std::size_t goodbyes = SentOnChannelOne().size();
        Receive("12:" + RegisteringText(0, 103, replyText));
        ASSERT_TRUE(WaitUntil([&] { return SentOnChannelOne().size() > goodbyes; })) << replyText;
        EXPECT_EQ(connection->GetRedirectAddress(), "") << replyText;
    }
}

TEST_F(CommandThreadTest, RefusalSetsTheRefusedFlag)
{
    // Reply code 104 is a refusal: the flag is set and the reply text is kept with the registering
    // data.
    Receive("12:" + RegisteringText(0, 104, "ei"));
    ASSERT_TRUE(WaitUntil([&] { return connection->GetRefused(); }));
    EXPECT_EQ(connection->GetRegisteringData().ReplyText, "ei");
}

TEST_F(CommandThreadTest, DisconnectQueuesTheNoticeAndDeactivates)
{
    // Code 7 queues its data under code 106, sets the state to disconnected and deactivates; in
    // the fake, deactivating only clears the flag.
    connection->SetServerConnectionState(scsTotallyConnected);
    const std::string data = RegisteringText(1'012'345, 301);
    Receive("7:" + data);
    ASSERT_TRUE(WaitUntil([&] { return !connection->GetActive(); }));
    EXPECT_EQ(connection->getServerConnectionState(), scsDisconnected);
    EXPECT_EQ(command->GetUnhandledCommand(), "106:" + data);
}

TEST_F(CommandThreadTest, OtherTextsGoToTheMainWindowUnchanged)
{
    // Any other code, or no code, is queued unchanged in arrival order, and taking from an empty
    // queue gives an empty string.
    for (const char* text : {"200:105", "abc", "16:quiet", "201:x:y"})
        Receive(text);
    ASSERT_TRUE(WaitUntil([&] { return command->UnhandledCommandCount() == 4; }));
    for (const char* text : {"200:105", "abc", "16:quiet", "201:x:y"})
        EXPECT_EQ(command->GetUnhandledCommand(), text);
    EXPECT_EQ(command->GetUnhandledCommand(), "");

    // Code 16 leaves no "received command" line; the others do.
    ASSERT_TRUE(WaitUntil([&] { return log->Contents().find("received command: 200: data 105") != std::string::npos; }));
    // A text without a colon is logged with an empty code and the whole text as data.
    EXPECT_NE(log->Contents().find("received command: : data abc"), std::string::npos);
    EXPECT_EQ(log->Contents().find("quiet"), std::string::npos);
}

TEST_F(CommandThreadTest, UnreadableRegisteringDataIsLoggedAndTheThreadGoesOn)
{
    // Two unreadable registering texts are followed by a valid notice; reaching totally connected
    // proves the thread went on after logging instead of finishing.
    Receive("11:garbage");
    Receive("12:1\xFF" "only two");
    Receive("5:");
    ASSERT_TRUE(WaitUntil([&] { return connection->getServerConnectionState() == scsTotallyConnected; }));
    ASSERT_TRUE(WaitUntil([&] {
        return log->Contents().find("Error in ThvlCommandThread.Execute: invalid registering data") != std::string::npos;
    }));
    EXPECT_FALSE(command->Finished());
}

TEST_F(CommandThreadTest, WithoutAWorkingLinkCommandsAreDroppedAndTextsWait)
{
    connection->SetServerConnectionState(scsTotallyConnected);
    command->AddUnhandledCommand("200:105");
    connection->MarkDisconnected(); // also empties the channel queues
    ASSERT_TRUE(WaitUntil([&] { return command->UnhandledCommandCount() == 0; }));
    EXPECT_EQ(connection->getServerConnectionState(), scsDisconnected);
    // Added after the link dropped, this text is never taken: it stays counted and the state stays
    // disconnected.
    command->AddMessage("5:");
    // Several rounds pass; the text stays queued and the state stays.
    const auto deadline = std::chrono::steady_clock::now() + 350ms;
    // Used only as a sleep until the deadline; the result is ignored.
    WaitUntil([&] { return std::chrono::steady_clock::now() >= deadline; });
    EXPECT_EQ(command->MessageCount(), 1);
    EXPECT_EQ(connection->getServerConnectionState(), scsDisconnected);
}

TEST_F(CommandThreadTest, UnhandledQueueKeepsTheNewestHundred)
{
    // Texts 0 to 100 go into a queue capped at 100, so "0" is dropped and "1" comes out first.
    for (int i = 0; i < 101; ++i)
        command->AddUnhandledCommand(std::to_string(i));
    EXPECT_EQ(command->UnhandledCommandCount(), 100u);
    EXPECT_EQ(command->GetUnhandledCommand(), "1");
}

TEST_F(CommandThreadTest, RepliesGoOutOnlyInTheirStates)
{
    // While only registered, replies and session ends are withheld; just the unknown-command
    // notice goes out, as code 20 wrapping the whole text.
    connection->SetServerConnectionState(scsRegisteredToServer);
    command->SendReply("100", "105");
    command->SendSessionEnd(300);
    command->SendUnknownCommand("999:x");
    EXPECT_EQ(SentOnChannelOne(), (std::vector<std::string>{"20:999:x"}));

    // Once totally connected, a reply goes out as code:data and a session end as 106 with its
    // number.
    connection->SetServerConnectionState(scsTotallyConnected);
    command->SendReply("100", "105");
    command->SendSessionEnd(300);
    EXPECT_TRUE(SentOnChannelOne("100:105"));
    EXPECT_TRUE(SentOnChannelOne("106:300"));
}

TEST(CommandText, SplitsAtTheFirstColon)
{
    // Only the first colon splits; with no colon the code is empty, and an empty text gives two
    // empty parts.
    const std::tuple<std::string, std::string, std::string> table[] = {
        {"3:", "3", ""}, {"100:105", "100", "105"}, {"abc", "", "abc"}, {"201:a:b", "201", "a:b"}, {"", "", ""},
    };
    for (const auto& [text, code, data] : table) {
        const TCommandText split = SplitCommandText(text);
        EXPECT_EQ(split.code, code) << text;
        EXPECT_EQ(split.data, data) << text;
    }
}
