// The channel thread of channel 1: turns the gateway's notices into the
// connection's server state and registration fields, answers the acceptance
// with the registering data, and queues everything else for the main window.
#pragma once

#include "hvlConnections.h"

#include <chrono>
#include <deque>
#include <string>

class ThvlCommandThread final : public ThvlChannelThread {
public:
    static constexpr std::size_t kMaxUnhandledCommands = 100;

    ThvlCommandThread() = default;
    ~ThvlCommandThread() override;

    void AddUnhandledCommand(const std::string& text);
    // The oldest queued command (removed), or "" when there is none.
    std::string GetUnhandledCommand();
    void ClearUnhandledCommands();
    std::size_t UnhandledCommandCount();

    // "2:" and a 500 ms pause, while the gateway still listens.
    void SayGoodbye();
    void SendReply(const std::string& code, const std::string& data);
    void SendSessionEnd(int number);
    void SendUnknownCommand(const std::string& text);

    // One round of the loop without its pause; public for tests, which
    // drive the thread's reactions without waiting for it.
    void HandleRound();

    static constexpr std::chrono::milliseconds kRoundPause{100};
    static constexpr std::chrono::milliseconds kGoodbyePause{500};

protected:
    void Execute() override;

private:
    void HandleCommand(const std::string& text);
    void Registered(const std::string& data);
    void RegistrationAnswered(const std::string& data);
    void Disconnected(const std::string& data);

    std::deque<std::string> FUnhandledCommands; // guarded by FDataProtection
};

// Code and data of a channel text: split at the first colon; without a colon
// the code is empty and the whole text is the data.
struct TCommandText {
    std::string code;
    std::string data;
};
TCommandText SplitCommandText(const std::string& text);
