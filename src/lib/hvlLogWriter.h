// Internals of the debug log shared by its source files: the queued record
// and the writer thread that appends queued records to the file.
#pragma once

#include "Thread.h"
#include "hvlLogUtils.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace hvlLogUtils {

struct TLogEvent {
    std::string message;
    int level;
    std::chrono::system_clock::time_point timeStamp; // taken at the log call
    std::filesystem::path targetFile;
};

class TLogEventWriter final : public TThread {
public:
    TLogEventWriter();
    ~TLogEventWriter() override;

    // Queues the record, or writes it at once when shutdown has begun or the
    // writer has been told to stop.
    void Add(std::unique_ptr<TLogEvent> event);
    // Raises the priority, asks the thread to stop and waits until it has
    // written every queued record.
    void Stop();

protected:
    void Execute() override;

private:
    bool WriteBatch();
    std::size_t QueueCount();

    std::mutex FQueueLock; // a plain lock: a guarded section would log about itself
    std::deque<std::unique_ptr<TLogEvent>> FQueue;
};

std::string FormatEventLine(const TLogEvent& event);
std::chrono::milliseconds RetryWait();
testing::TOptions CurrentOptions();
void AppendDirect(const std::filesystem::path& fileName, std::string_view message);
bool ShutdownStarted();

} // namespace hvlLogUtils
