/*
 * Drives channel 1: each round, after a 100 ms pause, the thread takes one queued text, splits it
 * at the first colon into code and data, and reacts. Codes 3, 5 and 6 move the connection's server
 * state, and 3 also sends "8:" with the registering data; 11 stores the session number and the
 * registered state, 12 stores the gateway's answer with a possible redirect or refusal and then
 * says goodbye, and 7 marks the session disconnected. Other codes, plus session-end notices built
 * as "106:" texts, go to a bounded queue that the user-interface thread drains with
 * GetUnhandledCommand. While the link is not csConnected, each round resets the server state and
 * clears that queue instead.
 */
#include "hvlCommandThread.h"

#include "hvlLogUtils.h"

#include <thread>

namespace {

bool SameCode(const std::string& code, const char* expected)
{
    // Codes are digits, so "without regard to letter case" is plain equality.
    return code == expected;
}

} // namespace

// Example: "11:abc:def" gives code "11" and data "abc:def"; "hello" gives code "" and data
// "hello".
TCommandText SplitCommandText(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return {"", text};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

ThvlCommandThread::~ThvlCommandThread()
{
    TerminateAndWait();
}

void ThvlCommandThread::AddUnhandledCommand(const std::string& text)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.ThvlCommandThread.AddUnhandledCommand");
    FUnhandledCommands.push_back(text);
    // Keeps the newest 100 entries: the 101st push drops the oldest.
    while (FUnhandledCommands.size() > kMaxUnhandledCommands)
        FUnhandledCommands.pop_front();
}

std::string ThvlCommandThread::GetUnhandledCommand()
{
    // Only the user-interface thread removes entries; every writer takes the
    // write side, so the read side suffices here.
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlCommandThread.GetUnhandledCommand");
    if (FUnhandledCommands.empty())
        return {};
    std::string text = std::move(FUnhandledCommands.front());
    FUnhandledCommands.pop_front();
    return text;
}

void ThvlCommandThread::ClearUnhandledCommands()
{
    TWriteGuard guard(FDataProtection, "FDataProtection.ThvlCommandThread.ClearUnhandledCommands");
    FUnhandledCommands.clear();
}

std::size_t ThvlCommandThread::UnhandledCommandCount()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlCommandThread.UnhandledCommandCount");
    return FUnhandledCommands.size();
}

void ThvlCommandThread::SayGoodbye()
{
    // Either state is enough; Send itself sends nothing unless the link is csConnected, while the
    // pause follows whenever this check passes.
    if (IsConnectedToServer() || IsTotallyConnected()) {
        Send("2:");
        std::this_thread::sleep_for(kGoodbyePause);
    }
}

void ThvlCommandThread::SendReply(const std::string& code, const std::string& data)
{
    if (IsTotallyConnected())
        Send(code + ":" + data);
}

void ThvlCommandThread::SendSessionEnd(int number)
{
    if (IsTotallyConnected())
        Send("106:" + std::to_string(number));
}

void ThvlCommandThread::SendUnknownCommand(const std::string& text)
{
    // Sent whatever the session state is; only Send's own link check applies.
    Send("20:" + text);
}

void ThvlCommandThread::Execute()
{
    while (!Terminated()) {
        // The pause comes first, so at most one command is handled per 100 ms round.
        SleepUnlessTerminated(kRoundPause);
        if (Terminated())
            break;
        try {
            HandleRound();
        } catch (const std::exception& error) {
            // Unreadable registering data included: the thread carries on, or
            // nothing would follow the session state any more.
            LogMessage(std::string("Error in ThvlCommandThread.Execute: ") + error.what(), 3);
        }
    }
}

void ThvlCommandThread::HandleRound()
{
    THvlBaseConnection* connection = GetConnection();
    // A lost link resets the server state and discards queued commands, so nothing from the old
    // session is left for the main window.
    if (connection->GetConnectionState() != csConnected) {
        connection->SetServerConnectionState(scsDisconnected);
        ClearUnhandledCommands();
        return;
    }
    if (MessageCount() > 0)
        HandleCommand(GetMessage());
}

void ThvlCommandThread::HandleCommand(const std::string& text)
{
    THvlBaseConnection* connection = GetConnection();
    const std::string name = connection->GetConnectionName();
    const TCommandText command = SplitCommandText(text);
    if (command.code != "16")
        LogMessage(name + ". received command: " + command.code + ": data " + command.data, 3);

    if (SameCode(command.code, "3")) {
        connection->SetServerConnectionState(scsConnectedToServer);
        // Answers the gateway's acceptance with the connection's current registering data as the
        // "8:" text.
        Send("8:" + RegisteringDataToText(connection->GetRegisteringData()));
        LogMessage(name + " scsConnectedToServer", 3);
    } else if (SameCode(command.code, "5")) {
        connection->SetServerConnectionState(scsTotallyConnected);
        LogMessage(name + " scsTotallyConnected", 3);
    } else if (SameCode(command.code, "6")) {
        connection->SetServerConnectionState(scsRegisteredToServer);
    } else if (SameCode(command.code, "11")) {
        Registered(command.data);
    } else if (SameCode(command.code, "12")) {
        RegistrationAnswered(command.data);
    } else if (SameCode(command.code, "7")) {
        Disconnected(command.data);
    } else {
        // The full text, code included, is queued.
        AddUnhandledCommand(text);
    }
}

namespace {
TRegisteringData ReadRegisteringData(const std::string& data)
{
    TRegisteringData record;
    // Throwing here ends Registered or RegistrationAnswered before any connection field changes;
    // Execute logs the error and carries on.
    if (!ParseRegisteringData(data, record))
        throw std::runtime_error("invalid registering data");
    return record;
}
} // namespace

void ThvlCommandThread::Registered(const std::string& data)
{
    THvlBaseConnection* connection = GetConnection();
    const TRegisteringData record = ReadRegisteringData(data);
    // The number is in place before anyone can see the registered state.
    connection->SetSessionNumber(record.SessionNumber);
    connection->SetServerConnectionState(scsRegisteredToServer);
    // A nonzero reply code in the registration is passed on to the main window as a session-end
    // notice carrying the same data.
    if (record.ReplyCode != 0)
        AddUnhandledCommand("106:" + data);
    LogMessage(connection->GetConnectionName() + " scsRegisteredToServer", 3);
}

void ThvlCommandThread::RegistrationAnswered(const std::string& data)
{
    constexpr int kRedirect = 103;
    constexpr int kRefused = 104;
    THvlBaseConnection* connection = GetConnection();
    const TRegisteringData record = ReadRegisteringData(data);
    connection->SetRegisteringData(record);
    if (record.ReplyCode == kRedirect) {
        std::string address;
        std::uint16_t port = 0;
        // A reply text that does not split into address and port clears the redirect to "" and
        // port 0.
        if (SplitAddressPort(record.ReplyText, address, port))
            connection->SetRedirect(address, port);
        else
            connection->SetRedirect("", 0);
    } else if (record.ReplyCode == kRefused) {
        connection->SetRefused(true);
    }
    // Goodbye follows every answer, whether redirect, refusal or any other reply code.
    SayGoodbye();
}

void ThvlCommandThread::Disconnected(const std::string& data)
{
    THvlBaseConnection* connection = GetConnection();
    connection->SetServerConnectionState(scsDisconnected);
    // Queued as a 106 notice so the main window learns of the end; the connection is deactivated
    // after it.
    AddUnhandledCommand("106:" + data);
    connection->SetActive(false);
    LogMessage(connection->GetConnectionName() + " scsDisconnected", 3);
}
