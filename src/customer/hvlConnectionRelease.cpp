/*
 * Tells every channel thread of a connection to stop, waits through the UI hand-over until all
 * have finished, and only then frees the connection. A null connection is left alone.
 */
#include "hvlConnectionRelease.h"

#include "hvlUiHandOver.h"

#include <vector>

namespace {

// Every channel number a thread can be bound to (Fallback .. Unused).
constexpr TChannelNumber kFirstChannel = hvlChannel::Fallback;
constexpr TChannelNumber kLastChannel = hvlChannel::Unused;

} // namespace

void FreeConnectionServing(std::unique_ptr<THvlBaseConnection>& connection)
{
    if (!connection)
        return;
    std::vector<ThvlChannelThread*> threads;
    // Every channel from Fallback to Unused is asked, since a thread may be bound to any of them.
    for (TChannelNumber channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        if (ThvlChannelThread* thread = connection->FindChannelThread(channel)) {
            thread->Terminate();
            threads.push_back(thread);
        }
    }
    // The predicate becomes true only once every stopped thread reports Finished.
    UiHandOver().WaitServing([&threads] {
        for (ThvlChannelThread* thread : threads)
            if (!thread->Finished())
                return false;
        return true;
    });
    // Reset only after the wait, so no collected thread still runs when the connection is
    // destroyed.
    connection.reset();
}
