/*
 * Runs the chat channel's worker: it waits for queued lines, passes each chat line (code "1") to
 * the registered handler on the user-interface thread, and answers any other nonempty line with
 * "100:" and the whole line, unless that line already carries code 100.
 */
#include "hvlChatThread.h"

#include "hvlCommandThread.h"
#include "hvlLogUtils.h"
#include "hvlUiHandOver.h"

THvlChatThread::THvlChatThread()
{
    // A line handled before SetOnChatMessage has set a handler is dropped by ReceiveChatMsgProc.
    Resume();
}

THvlChatThread::~THvlChatThread()
{
    TerminateAndWait();
}

void THvlChatThread::SetOnChatMessage(TChatMessageEvent handler)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlChatThread.SetOnChatMessage");
    FOnChatMessage = std::move(handler);
}

void SendChatMessage(ThvlChannelThread* thread, const std::string& text)
{
    if (thread && thread->IsTotallyConnected())
        thread->Send("1:" + text);
}

// A line waits at most the idle poll; a new one wakes the thread at once
// (AddMessage resumes it).
void THvlChatThread::Execute()
{
    while (!Terminated()) {
        if (MessageCount() == 0)
            SuspendSelfFor(kIdlePoll);
        // Rechecked after the wait, which may end early on AddMessage or a stop request with
        // nothing queued.
        if (Terminated() || MessageCount() == 0)
            continue;
        try {
            HandleMessage();
        } catch (const std::exception& error) {
            LogMessage(std::string("Unknown error in THvlChatThread.Execute(\"") + error.what() + "\")", 3);
        }
    }
}

void THvlChatThread::HandleMessage()
{
    FLastMessage = GetMessage();
    const TCommandText message = SplitCommandText(FLastMessage);
    if (message.code == "1") {
        try {
            Synchronize([this] { ReceiveChatMsgProc(); });
        } catch (const std::exception& error) {
            LogMessage(std::string("Error in THvlChatThread.ReceiveChatMsgProc (\"") + error.what() + "\")", 3);
        }
    } else if (message.code != "100" && !FLastMessage.empty()) {
        Send("100:" + FLastMessage);
    }
}

void THvlChatThread::ReceiveChatMsgProc()
{
    const TCommandText message = SplitCommandText(FLastMessage);
    TChatMessageEvent handler;
    {
        TReadGuard guard(FDataProtection, "FDataProtection.THvlChatThread.ReceiveChatMsgProc");
        handler = FOnChatMessage;
    }
    if (handler)
        handler(message.data);
}
