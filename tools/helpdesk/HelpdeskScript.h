// The helpdesk program's command language, one command per line; the same
// for script files and for "/" lines typed interactively.
//
//   login NAME PASSWORD     log in (fails unless accepted)
//   join CODE               join the session with this code (fails unless joined)
//   command TEXT            send TEXT on channel 1 (e.g. "17:" asks for details)
//   chat TEXT               send the chat line TEXT ("1:" + TEXT on channel 3)
//   send CHANNEL TEXT       send TEXT on any channel
//   expect TEXT             wait for a received text containing TEXT
//   expect-on CHANNEL TEXT  the same, on one channel
//   timeout MS              time limit of every later wait (default 10000)
//   details                 print the customer's details last received
//   leave | close | quit    leave the session / end it / stop
//
// TEXT runs to the end of the line; \xHH stands for any byte, \\ for "\".
// Blank lines and lines starting with "#" are skipped.
#pragma once

#include "HelpdeskPeer.h"

#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvlhd {

// A line the language does not know; the message says why.
class EScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string UnescapeText(std::string_view text);
// Bytes outside printable ASCII as \xHH, so received data prints safely.
std::string PrintableText(std::string_view text);

class THelpdeskScript {
public:
    THelpdeskScript(THelpdeskPeer& peer, std::ostream& out) : FPeer(peer), FOut(out) {}

    // False when an expectation or a request failed (said on the output);
    // EScriptError for a line that is not a command.
    bool RunLine(const std::string& line);
    bool QuitRequested() const { return FQuit; }

private:
    bool Expect(std::optional<TChannelNumber> channel, const std::string& text);
    bool Report(const char* what, const THelpdeskReply& reply);

    THelpdeskPeer& FPeer;
    std::ostream& FOut;
    bool FQuit = false;
};

// Runs every line; 0 when all passed, 1 when an expectation or request
// failed (the script stops there), 2 for a script error.
int RunScript(THelpdeskPeer& peer, std::istream& script, std::ostream& out);

} // namespace hvlhd
