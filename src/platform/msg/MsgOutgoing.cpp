/*
 * Hands out messages by priority and skips finished entries as they surface, instead of removing
 * them from the heap when they finish.
 */
#include "MsgOutgoing.h"

namespace hvlmsg {

TOutgoingPtr TOutbox::Pop()
{
    while (!FQueue.empty()) {
        TOutgoingPtr next = FQueue.top();
        FQueue.pop();
        if (!next->Finished)
            return next;
    }
    return nullptr;
}

std::vector<TOutgoingPtr> TOutbox::TakeAll()
{
    std::vector<TOutgoingPtr> all;
    while (auto next = Pop())
        all.push_back(std::move(next));
    return all;
}

} // namespace hvlmsg
