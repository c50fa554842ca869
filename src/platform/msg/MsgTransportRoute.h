// What the messenger needs of a transport bound to it: its name in
// destination texts and a way to hand it a message.
#pragma once

#include "MsgDestination.h"
#include "MsgMessage.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace hvlmsg {

class ITransportRoute {
public:
    virtual ~ITransportRoute() = default;

    // "Socket" for the socket transport; compared without letter case.
    virtual std::string_view TransportName() const = 0;
    virtual bool RouteActive() const = 0;
    // Queues the message; its result arrives through the messenger.
    virtual std::uint64_t SendTo(const TDestination& destination, TMessage message, TUserRef userRef,
                                 TSendCallbacks callbacks, std::chrono::milliseconds timeout) = 0;
    // Lets waiting messages whose time is up fail now instead of at the
    // next timer tick.
    virtual void ExpireOverdue() = 0;
    // The messenger's queue of received messages has room again.
    virtual void ResumeReading() = 0;
};

} // namespace hvlmsg
