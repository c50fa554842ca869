// A multi-reader, exclusive-writer lock that is re-entrant per thread: a
// thread that holds the read side may take it again, a thread that holds the
// write side may take the write side again and may also take the read side.
// Asking for the write side while holding only the read side would deadlock
// against another thread doing the same, so it is refused with an exception.
// Waiting writers block new readers (no writer starvation), except readers
// that already hold the read side, which must never wait.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

class TMultiReadExclusiveWriteSynchronizer {
public:
    TMultiReadExclusiveWriteSynchronizer() = default;
    TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
    TMultiReadExclusiveWriteSynchronizer& operator=(const TMultiReadExclusiveWriteSynchronizer&) = delete;

    void BeginRead();
    // Throws std::logic_error when the calling thread holds no read side.
    void EndRead();
    // Throws std::logic_error when the calling thread holds only the read side.
    void BeginWrite();
    // Throws std::logic_error when the calling thread does not hold the write side.
    void EndWrite();

private:
    bool IsWriter(std::thread::id thread) const { return FWriterDepth > 0 && FWriter == thread; }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::unordered_map<std::thread::id, int> FReadDepth; // per thread, nested reads
    int FActiveReaders = 0; // threads holding the read side outside a write
    int FWaitingWriters = 0;
    std::thread::id FWriter;
    int FWriterDepth = 0;
};
