// The records that travel through the messaging platform: the message
// itself, a received message with the link it came on, and the result of a
// send. Data is a byte string of any length and any byte values.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace hvlmsg {

// Names one link of a transport; unique for the life of the process.
using TLinkId = std::uint64_t;
inline constexpr TLinkId NoLink = 0;

// Opaque value handed back with the result of a send (the sender's object).
using TUserRef = void*;

struct TMessage {
    std::uint32_t MsgCode = 0;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;
    std::int32_t Result = 0;    // carried unchanged; the program puts 1 here
    std::uint8_t DataType = 0;  // carried unchanged; the program puts 0 here
    std::int8_t Priority = 0;   // higher goes first on the same link
    std::string Data;           // any bytes; Data.size() is the data length
};

struct TIncomingMessage {
    TMessage Message;
    std::string QueueName;
    // The link it arrived on: a reply sent with TSocketTransport::SendToLink
    // goes back the same way.
    TLinkId Link = NoLink;
};

enum class TSendOutcome { Delivered, Failed, TimedOut };

struct TSendResult {
    TSendOutcome Outcome = TSendOutcome::Failed;
    TMessage Message;
    TUserRef UserRef = nullptr;
    TLinkId Link = NoLink;  // the link that carried it, NoLink if none was made
    std::string Reason;     // why it failed or timed out; empty when delivered
};

using TSendCallback = std::function<void(const TSendResult&)>;

// Exactly one of them is called per send, from TMessenger::DispatchMessages.
// An empty callback simply drops its result.
struct TSendCallbacks {
    TSendCallback OnError;    // not deliverable
    TSendCallback OnSuccess;  // taken into the receiving queue (acknowledged)
    TSendCallback OnTimeout;  // not acknowledged within the send's timeout
};

struct TLinkInfo {
    TLinkId Id = NoLink;
    bool Incoming = false;       // accepted by a listening transport
    std::string RemoteAddress;   // numeric address of the peer
    std::uint16_t RemotePort = 0;
    std::string Destination;     // "host:port" the link was made for (outgoing links)
};

// Failures of the platform's own operations (bad destination, TLS setup).
class EMsgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace hvlmsg
