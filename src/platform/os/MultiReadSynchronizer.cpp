#include "MultiReadSynchronizer.h"

#include <stdexcept>

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(FLock);
    int& depth = FReadDepth[self];
    if (depth > 0 || IsWriter(self)) {
        ++depth;
        return;
    }
    FChanged.wait(lock, [&] { return FWriterDepth == 0 && FWaitingWriters == 0; });
    ++depth;
    ++FActiveReaders;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(FLock);
    const auto found = FReadDepth.find(self);
    if (found == FReadDepth.end() || found->second <= 0)
        throw std::logic_error("read side released without being held");
    if (--found->second > 0)
        return;
    FReadDepth.erase(found);
    if (!IsWriter(self) && --FActiveReaders == 0)
        FChanged.notify_all();
}

void TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(FLock);
    if (IsWriter(self)) {
        ++FWriterDepth;
        return;
    }
    if (const auto found = FReadDepth.find(self); found != FReadDepth.end() && found->second > 0)
        throw std::logic_error("write side requested while holding the read side");
    ++FWaitingWriters;
    FChanged.wait(lock, [&] { return FWriterDepth == 0 && FActiveReaders == 0; });
    --FWaitingWriters;
    FWriter = self;
    FWriterDepth = 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(FLock);
    if (!IsWriter(self))
        throw std::logic_error("write side released without being held");
    if (--FWriterDepth > 0)
        return;
    FWriter = {};
    // Reads taken inside the write side now count as ordinary readers.
    if (const auto found = FReadDepth.find(self); found != FReadDepth.end() && found->second > 0)
        ++FActiveReaders;
    FChanged.notify_all();
}
