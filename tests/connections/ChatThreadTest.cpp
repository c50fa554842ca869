/*
 * Tests THvlChatThread through a fake connection: received chat messages are fed in, lines
 * reaching the handler are collected, and text sent back on the chat channel is read from the
 * fake. Each test gets a fresh log capture, connection system and connection, torn down in the
 * reverse order of SetUp.
 */
#include "FakeConnection.h"
#include "LogCapture.h"
#include "Polling.h"
#include "hvlChatThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

class ChatThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.emplace();
        hvlConnections::Initialize();
        connection = std::make_unique<TFakeConnection>();
        auto made = std::make_unique<THvlChatThread>();
        made->SetChannel(hvlChannel::Chat);
        // The handler runs on the chat thread, so lines is guarded by linesLock and read only
        // through Lines().
        made->SetOnChatMessage([this](const std::string& line) {
            std::lock_guard lock(linesLock);
            lines.push_back(line);
        });
        // The connection takes ownership of the thread; chat is a raw pointer valid only while
        // connection lives.
        chat = static_cast<THvlChatThread*>(connection->AddChannelThread(std::move(made)));
        connection->Connect();
    }

    void TearDown() override
    {
        connection.reset();
        hvlConnections::Finalize();
        log.reset();
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(linesLock);
        return lines;
    }

    std::vector<std::string> SentOnChat()
    {
        std::vector<std::string> texts;
        for (const auto& [channel, text] : connection->Sent())
            if (channel == hvlChannel::Chat)
                texts.push_back(text);
        return texts;
    }

    std::optional<TLogCapture> log;
    std::unique_ptr<TFakeConnection> connection;
    THvlChatThread* chat = nullptr;
    std::mutex linesLock;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(ChatThreadTest, ReceivedLinesReachTheHandlerAfterTheFirstColonOnly)
{
    connection->MessageReceived(hvlChannel::Chat, "1:hello: there");
    // A message that is only the prefix yields an empty line.
    connection->MessageReceived(hvlChannel::Chat, "1:");
    ASSERT_TRUE(WaitUntil([&] { return Lines().size() == 2; }));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"hello: there", ""}));
    EXPECT_TRUE(SentOnChat().empty());
}

TEST_F(ChatThreadTest, MessagesNotUnderstoodAreAnsweredWithTheirWholeText)
{
    for (const char* text : {"2:x", "abc", "100:ignored", ""})
        connection->MessageReceived(hvlChannel::Chat, text);
    // The marker is a sync point: the test relies on in-order handling, so once it arrives every
    // earlier message has been handled. Only "2:x" and "abc" are answered, with "100:" before
    // their text.
    connection->MessageReceived(hvlChannel::Chat, "1:marker");
    ASSERT_TRUE(WaitUntil([&] { return Lines().size() == 1; }));
    EXPECT_EQ(SentOnChat(), (std::vector<std::string>{"100:2:x", "100:abc"}));
}

TEST_F(ChatThreadTest, AFailingHandlerIsLoggedAndTheThreadGoesOn)
{
    chat->SetOnChatMessage([](const std::string& line) {
        if (line == "bad")
            throw std::runtime_error("window gone");
    });
    connection->MessageReceived(hvlChannel::Chat, "1:bad");
    connection->MessageReceived(hvlChannel::Chat, "2:after");
    // The reply to "2:after", "100:2:after", shows the thread went on after the handler threw.
    ASSERT_TRUE(WaitUntil([&] { return SentOnChat().size() == 1; }));
    EXPECT_TRUE(WaitUntil([&] {
        return log->Contents().find("Error in THvlChatThread.ReceiveChatMsgProc (\"window gone\")") != std::string::npos;
    }));
}

TEST_F(ChatThreadTest, LinesAreSentOnlyWhileTotallyConnected)
{
    SendChatMessage(chat, "too soon");
    SendChatMessage(nullptr, "no thread");
    // Checked with no wait, so a send must reach the fake before SendChatMessage returns; a null
    // thread sends nothing.
    EXPECT_TRUE(SentOnChat().empty());
    connection->SetServerConnectionState(scsTotallyConnected);
    SendChatMessage(chat, "");
    SendChatMessage(chat, "hei: sinä");
    EXPECT_EQ(SentOnChat(), (std::vector<std::string>{"1:", "1:hei: sinä"}));
}
