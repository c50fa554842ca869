// A channel thread of the helpdesk's connection: hands every text that
// arrives on its channel to a receiver, in order, and sleeps while its
// queue is empty.
#pragma once

#include "hvlConnections.h"

#include <functional>
#include <string>

namespace hvlhd {

class THelpdeskChannelThread final : public ThvlChannelThread {
public:
    using TReceiver = std::function<void(TChannelNumber channel, std::string text)>;

    explicit THelpdeskChannelThread(TReceiver receiver) : FReceiver(std::move(receiver)) {}
    ~THelpdeskChannelThread() override { TerminateAndWait(); }

protected:
    void Execute() override;

private:
    TReceiver FReceiver;
};

} // namespace hvlhd
