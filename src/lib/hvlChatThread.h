// The chat channel (3): receives the helpdesk's lines and hands each to the
// main window; answers messages it does not understand with "100:".
#pragma once

#include "hvlConnections.h"

#include <functional>
#include <string>

class THvlChatThread final : public ThvlChannelThread {
public:
    using TChatMessageEvent = std::function<void(const std::string& line)>;

    // Created running, as the main window expects of its chat thread.
    THvlChatThread();
    ~THvlChatThread() override;

    // Called on the user-interface thread (through the hand-over) for each
    // received chat line.
    void SetOnChatMessage(TChatMessageEvent handler);

    static constexpr std::chrono::milliseconds kIdlePoll{500};

protected:
    void Execute() override;

private:
    void HandleMessage();
    void ReceiveChatMsgProc();

    TChatMessageEvent FOnChatMessage; // guarded by FDataProtection
    std::string FLastMessage;         // the message being handled
};

// Sends "1:" + text while the session is totally connected; otherwise nothing.
void SendChatMessage(ThvlChannelThread* thread, const std::string& text);
