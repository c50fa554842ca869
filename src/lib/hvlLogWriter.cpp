/*
 * Runs a low-priority background thread that appends queued log records to their target files.
 * Callers push records through Add into a deque guarded by one mutex, and the thread pops them in
 * WriteBatch batches between 100 ms sleeps. Stop and the destructor end the thread only once the
 * queue is empty.
 */
#include "hvlLogWriter.h"

namespace hvlLogUtils {
namespace {
constexpr int kBatchPasses = 101;
constexpr std::chrono::milliseconds kWriterSleep{100};
} // namespace

std::string FormatEventLine(const TLogEvent& event)
{
    return FormatQueuedLine(FormatTimeStampText(event.timeStamp), event.level, event.message);
}

TLogEventWriter::TLogEventWriter()
{
    SetPriority(TThreadPriority::tpLowest);
    Resume();
}

TLogEventWriter::~TLogEventWriter()
{
    TerminateAndWait();
}

void TLogEventWriter::Add(std::unique_ptr<TLogEvent> event)
{
    // Once stopping has begun, the thread may already have left its loop, so the record is written
    // on the caller's thread rather than queued where nothing would drain it.
    if (ShutdownStarted() || Terminated()) {
        AppendLine(event->targetFile, FormatEventLine(*event));
        return;
    }
    std::lock_guard lock(FQueueLock);
    FQueue.push_back(std::move(event));
}

void TLogEventWriter::Stop()
{
    // The higher priority helps the remaining records drain; TerminateAndWait returns once Execute
    // sees Terminated with an empty queue.
    SetPriority(TThreadPriority::tpHighest);
    TerminateAndWait();
}

std::size_t TLogEventWriter::QueueCount()
{
    std::lock_guard lock(FQueueLock);
    return FQueue.size();
}

void TLogEventWriter::Execute()
{
    try {
        bool queueWasEmpty = true;
        for (;;) {
            // While stopping with records left, the queue drains without pauses.
            if (!Terminated() || queueWasEmpty)
                SleepUnlessTerminated(kWriterSleep);
            queueWasEmpty = WriteBatch();
            // This check comes after the batch, so a stop request still leaves every queued record
            // written.
            if (Terminated() && QueueCount() == 0)
                break;
        }
    } catch (const std::exception& error) {
        AppendDirect(DebugLogFileName(), error.what());
    }
}

// Writes up to 101 records; reports whether the queue was found empty.
bool TLogEventWriter::WriteBatch()
{
    for (int pass = 0; pass < kBatchPasses; ++pass) {
        TLogEvent* event = nullptr;
        {
            std::lock_guard lock(FQueueLock);
            if (FQueue.empty())
                return true;
            // Only this thread removes records, so the front stays valid
            // while it is written outside the lock.
            event = FQueue.front().get();
        }
        try {
            AppendLine(event->targetFile, FormatEventLine(*event));
        } catch (const std::exception& error) {
            // A failed write is reported into the same file and the record is still popped below,
            // so one bad record cannot block the queue.
            AppendDirect(event->targetFile, std::string("Error writing to file: ") + error.what());
        }
        std::lock_guard lock(FQueueLock);
        if (!FQueue.empty())
            FQueue.pop_front();
    }
    return false;
}

} // namespace hvlLogUtils
