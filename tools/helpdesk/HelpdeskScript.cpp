/*
 * Runs the helpdesk command language against a THelpdeskPeer: RunScript reads the script one line
 * at a time and hands each to a THelpdeskScript, whose RunLine turns the line's first word into a
 * peer call, a wait on the peer's event log, or printed output. Text arguments go through
 * UnescapeText before they are sent. Expected and received text goes through PrintableText before
 * it is printed. A refused login or join, or an expectation that times out, makes RunLine return
 * false. A bad line throws EScriptError and a peer failure throws EHelpdeskError, which RunScript
 * turns into exit codes 1, 2 and 1.
 */
#include "HelpdeskScript.h"

#include <charconv>
#include <sstream>

namespace hvlhd {

namespace {

// The first word and the rest of the line after one blank.
std::pair<std::string, std::string> SplitWord(const std::string& line)
{
    // Only the first blank splits, so "login bob my pass" gives the name "bob" and the password
    // "my pass"; a line without a blank is all word, with an empty rest.
    const auto blank = line.find(' ');
    if (blank == std::string::npos)
        return {line, {}};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

int ReadNumber(const std::string& text, const char* what)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters, so "12ms" fails even though "12" alone would
    // parse.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw EScriptError(std::string(what) + " is not a number: \"" + text + "\"");
    return value;
}

std::string ReasonText(hvlgw::TRefusal reason)
{
    switch (reason) {
    case hvlgw::TRefusal::BadCredentials: return "wrong name or password";
    case hvlgw::TRefusal::TooManyAttempts: return "too many failed attempts";
    case hvlgw::TRefusal::Malformed: return "request not understood";
    case hvlgw::TRefusal::NotLoggedIn: return "not logged in";
    case hvlgw::TRefusal::NoSuchSession: return "no such session";
    case hvlgw::TRefusal::SessionTaken: return "another helpdesk is in the session";
    case hvlgw::TRefusal::AlreadyInSession: return "already in a session";
    case hvlgw::TRefusal::AlreadyLoggedIn: return "already logged in";
    }
    // A reason the switch does not list is shown by its number, e.g. "reason 9".
    return "reason " + std::to_string(static_cast<int>(reason));
}

} // namespace

std::string UnescapeText(std::string_view text)
{
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A backslash that is the last character is kept as it is, so "a\" stays "a\".
        if (text[index] != '\\' || index + 1 >= text.size()) {
            result += text[index];
        } else if (text[index + 1] == '\\') {
            result += '\\';
            ++index;
        } else if (text[index + 1] == 'x' && index + 3 < text.size()) {
            unsigned value = 0;
            const auto [end, error] = std::from_chars(text.data() + index + 2, text.data() + index + 4, value, 16);
            if (error != std::errc() || end != text.data() + index + 4)
                throw EScriptError("bad escape in \"" + std::string(text) + "\"");
            result += static_cast<char>(value);
            index += 3;
        } else {
            throw EScriptError("bad escape in \"" + std::string(text) + "\"");
        }
    }
    return result;
}

std::string PrintableText(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is printable but is doubled, so the output reads back unchanged through
        // UnescapeText; a newline byte prints as "\x0A".
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            result += c;
        } else if (byte == '\\') {
            result += "\\\\";
        } else {
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

bool THelpdeskScript::RunLine(const std::string& rawLine)
{
    std::string line = rawLine;
    // Drops the carriage return left by CRLF script files.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty() || line.front() == '#')
        return true;
    const auto [word, rest] = SplitWord(line);
    if (word == "login") {
        const auto [name, password] = SplitWord(rest);
        // Login and join return the verdict from Report; the sending commands below only return
        // true.
        return Report("login", FPeer.Login(name, password));
    }
    if (word == "join")
        return Report("join", FPeer.Join(rest));
    if (word == "command") {
        FPeer.SendCommand(UnescapeText(rest));
    } else if (word == "chat") {
        FPeer.SendChatLine(UnescapeText(rest));
    } else if (word == "send") {
        const auto [channel, text] = SplitWord(rest);
        FPeer.Send(ReadNumber(channel, "channel"), UnescapeText(text));
    } else if (word == "expect") {
        return Expect(std::nullopt, UnescapeText(rest));
    } else if (word == "expect-on") {
        const auto [channel, text] = SplitWord(rest);
        return Expect(ReadNumber(channel, "channel"), UnescapeText(text));
    } else if (word == "timeout") {
        const int milliseconds = ReadNumber(rest, "timeout");
        if (milliseconds < 0)
            throw EScriptError("timeout must not be negative");
        FPeer.SetTimeout(std::chrono::milliseconds(milliseconds));
    } else if (word == "details") {
        // Works on a copy of the details, numbered from 0.
        const auto details = FPeer.CustomerDetails();
        for (std::size_t index = 0; index < details.size(); ++index)
            FOut << "detail " << index << ": " << PrintableText(details[index]) << '\n';
    } else if (word == "leave") {
        FPeer.Leave();
    } else if (word == "close") {
        FPeer.CloseSession();
    } else if (word == "quit") {
        // The quit line itself succeeds; RunScript checks the flag before reading the next line.
        FQuit = true;
    } else {
        throw EScriptError("unknown command \"" + word + "\"");
    }
    return true;
}

bool THelpdeskScript::Expect(std::optional<TChannelNumber> channel, const std::string& text)
{
    const auto found = FPeer.Events().WaitFor(
        [&](const THelpdeskEvent& event) {
            // Without a channel, any channel matches; the text only needs to appear somewhere in
            // the event.
            return (!channel || event.Channel == *channel) && event.Text.find(text) != std::string::npos;
        },
        FPeer.Timeout());
    if (!found) {
        FOut << "FAILED: expected \"" << PrintableText(text) << "\" within " << FPeer.Timeout().count() << " ms\n";
        return false;
    }
    FOut << "received [" << found->Channel << "] " << PrintableText(found->Text) << '\n';
    return true;
}

bool THelpdeskScript::Report(const char* what, const THelpdeskReply& reply)
{
    if (reply.Accepted) {
        FOut << what << " accepted\n";
        return true;
    }
    FOut << "FAILED: " << what << " refused: " << ReasonText(reply.Refusal.Reason);
    // The retry hint is printed only for a positive delay.
    if (reply.Refusal.RetryAfterMs > 0)
        FOut << ", retry in " << reply.Refusal.RetryAfterMs << " ms";
    FOut << '\n';
    return false;
}

int RunScript(THelpdeskPeer& peer, std::istream& script, std::ostream& out)
{
    THelpdeskScript runner(peer, out);
    int lineNumber = 0;
    for (std::string line; !runner.QuitRequested() && std::getline(script, line);) {
        ++lineNumber;
        try {
            // Stops at the first failing line, and later lines are never read.
            if (!runner.RunLine(line))
                return 1;
        } catch (const EScriptError& error) {
            out << "script line " << lineNumber << ": " << error.what() << '\n';
            return 2;
        } catch (const EHelpdeskError& error) {
            out << "FAILED: line " << lineNumber << ": " << error.what() << '\n';
            return 1;
        }
    }
    return 0;
}

} // namespace hvlhd
