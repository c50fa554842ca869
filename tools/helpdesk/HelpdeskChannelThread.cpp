/*
 * Loops until terminated, suspending while its queue is empty, and passes each message with its
 * channel to the receiver; a receiver that throws is logged and the loop goes on.
 */
#include "HelpdeskChannelThread.h"

#include "hvlLogUtils.h"

namespace hvlhd {

void THelpdeskChannelThread::Execute()
{
    while (!Terminated()) {
        if (MessageCount() == 0) {
            SuspendSelf();
            continue;
        }
        try {
            FReceiver(GetChannel(), GetMessage());
        } catch (const std::exception& error) {
            LogMessage(std::string("Error in THelpdeskChannelThread.Execute: ") + error.what(), 3);
        }
    }
}

} // namespace hvlhd
