// Freeing a connection on the user-interface thread. A channel thread may be
// waiting for this very thread at that moment (the chat thread hands each
// received line over and waits), so the threads are told to stop and waited
// for while the hand-over keeps serving; only then is the connection freed.
#pragma once

#include "hvlConnections.h"

#include <memory>

void FreeConnectionServing(std::unique_ptr<THvlBaseConnection>& connection);
