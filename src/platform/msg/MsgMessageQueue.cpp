/*
 * Each queue registers with the messenger under its 1 to 255 byte name when built and unregisters
 * when destroyed.
 */
#include "MsgMessageQueue.h"

#include "MsgFrameCodec.h"
#include "MsgMessenger.h"

namespace hvlmsg {

TMessageQueue::TMessageQueue(TMessenger& messenger, std::string name)
    : FMessenger(messenger), FName(std::move(name))
{
    if (FName.empty() || FName.size() > MaxQueueNameSize)
        throw EMsgError("Queue name must be 1 to 255 bytes long");
    FMessenger.RegisterQueue(*this);
}

TMessageQueue::~TMessageQueue()
{
    FMessenger.UnregisterQueue(*this);
}

} // namespace hvlmsg
