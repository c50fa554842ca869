// The shared vocabulary of the connection layer: link and session states,
// channel numbers with their send priorities and timeouts, the channel
// message, the connection identity and the transport kinds of a gateway
// address.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The connection's own view of its link.
enum TConnectionState : std::uint8_t {
    csNotConnected = 0, // created; nothing delivered or received yet
    csConnected = 1,    // a message was delivered or received
    csDisconnected = 2, // a send failed or timed out, or the connection was deactivated
};

// What the gateway has told the command channel about the session.
enum TServerConnectionState : std::uint8_t {
    scsDisconnected = 0,       // no confirmed contact with the gateway
    scsConnectedToServer = 1,  // the gateway accepted the connection
    scsRegisteredToServer = 2, // registered; a session code was given
    scsTotallyConnected = 3,   // the helpdesk has joined the session
};

using TChannelNumber = std::int32_t;

namespace hvlChannel {
// Receives what no other channel thread takes; this program has no such thread.
inline constexpr TChannelNumber Fallback = 0;
inline constexpr TChannelNumber Command = 1;
inline constexpr TChannelNumber DesktopTunnel = 2;
inline constexpr TChannelNumber Chat = 3;
inline constexpr TChannelNumber FileTransfer = 4;
inline constexpr TChannelNumber KeepAlive = 5;
inline constexpr TChannelNumber RemoteExecution = 6;
inline constexpr TChannelNumber Unused = 7;
} // namespace hvlChannel

// How the messaging platform treats the messages of one channel: queued
// messages with a higher priority go first; a message not delivered within
// the send timeout is reported as timed out.
struct TChannelSettings {
    std::int8_t priority;                  // 0 in the fallback row: the sender chooses
    std::chrono::milliseconds sendTimeout;

    bool operator==(const TChannelSettings&) const = default;
};

// The channel table; channels outside 1 to 7 get the fallback row.
TChannelSettings ChannelSettings(TChannelNumber channel);

// The settings a send uses. Senders pass priority 0 to take the channel's own;
// a channel outside the table has none, so its sender must give a nonzero
// priority (a zero there fails an assertion).
TChannelSettings SendSettings(TChannelNumber channel, std::int8_t senderPriority);

// One unit of traffic. The text is a byte string of any length and content.
struct TChannelMessage {
    std::int32_t channel = 0;
    std::string text;

    bool operator==(const TChannelMessage&) const = default;
};

// Travels in every message a connection sends, so that the gateway can tell
// programs apart. The customer program draws it from the range below.
using TConnectionIdentity = std::uint32_t;
inline constexpr TConnectionIdentity hvlCustomerIdentityBase = 1'000'000'000;
inline constexpr TConnectionIdentity hvlCustomerIdentitySpan = 100'000'000;

// The transport kind of a gateway address.
enum TPortType : std::uint8_t {
    ptUnknown = 0,
    ptTCP = 1,
    ptHTTP = 2,
    ptTrivialHTTP = 3,
};

// "ptTCP", "ptHTTP", "ptTrivialHTTP" for logs and connection names.
std::string_view PortTypeText(TPortType portType);

// The transport word of a gateway address, matched without letter case:
// "TCP" or no word at all, "HTTP", "TrivialHTTP"; anything else is ptUnknown.
TPortType PortTypeFromWord(std::string_view word);

// The keep-alive interval: quick pings until the gateway has answered.
std::chrono::milliseconds KeepAliveInterval(TServerConnectionState state);
