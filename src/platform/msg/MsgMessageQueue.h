// A named queue bound to a messenger: every message that arrives for its
// name is handed to its handler in the thread that dispatches.
#pragma once

#include "MsgMessage.h"

#include <functional>
#include <string>

namespace hvlmsg {

class TMessenger;

class TMessageQueue {
public:
    using THandler = std::function<void(const TIncomingMessage&)>;

    // Binds the queue under its name; a second queue of the same name on
    // one messenger throws EMsgError. Names are 1 to 255 bytes, compared
    // exactly.
    TMessageQueue(TMessenger& messenger, std::string name);
    ~TMessageQueue();
    TMessageQueue(const TMessageQueue&) = delete;
    TMessageQueue& operator=(const TMessageQueue&) = delete;

    const std::string& Name() const { return FName; }
    // Receives every message for this queue; without a handler they are
    // taken (and acknowledged) and dropped.
    void SetOnMessage(THandler handler) { FOnMessage = std::move(handler); }
    const THandler& OnMessage() const { return FOnMessage; }

private:
    TMessenger& FMessenger;
    std::string FName;
    THandler FOnMessage;
};

} // namespace hvlmsg
