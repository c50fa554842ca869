// Everything a socket transport is configured with; copied when the
// transport is activated, so changes take effect at the next activation.
#pragma once

#include "MsgFrameCodec.h"
#include "MsgMessage.h"
#include "MsgTlsSocketFactory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hvlmsg {

// Client: links are made on demand to destinations. Server: also listens on
// the messenger address and port. Peer-to-peer behaves like server.
enum class TTransportMode { Client, Server, PeerToPeer };

inline constexpr std::size_t DefaultMaxQueuedBytesPerLink = 256u * 1024u * 1024u;

struct TTransportSettings {
    TTransportMode Mode = TTransportMode::Client;
    std::string MessengerAddress = "0.0.0.0";
    std::uint16_t MessengerPort = 7000;  // 0 when listening: any free port
    std::chrono::milliseconds AttemptInterval{500};
    int AttemptCount = 60;
    bool ReuseServerPort = false;
    // Largest frame this side accepts (the length field's value).
    std::uint32_t MaxFrameSize = DefaultMaxFrameSize;
    // Bytes of unacknowledged messages and unsent acknowledgements one link
    // may hold; a link above it is cut, so a peer that stops reading cannot
    // make this side grow without bound.
    std::size_t MaxQueuedBytesPerLink = DefaultMaxQueuedBytesPerLink;
    // A link without traffic for this long is closed; zero: never.
    std::chrono::milliseconds IdleTimeout{0};
    // TCP connected to link approved; a link slower than this is closed.
    std::chrono::milliseconds HandshakeTimeout{30000};
    std::optional<TTlsSocketFactory> Tls;
};

// Answers a new link; false closes it. Runs in the dispatching thread.
using TLinkReportHandler = std::function<bool(const TLinkInfo&)>;
// A link that had been approved is gone. Runs in the dispatching thread.
using TLinkClosedHandler = std::function<void(const TLinkInfo&, const std::string& reason)>;

} // namespace hvlmsg
