/*
 * Holds the debug log's process-wide state: the file name and the queued writer, guarded by a
 * shared mutex, and the test options, guarded by a separate mutex. Initialize must come first: it
 * picks the file name, writes the first two lines directly and then creates the TLogEventWriter.
 * LogMessage asserts that the writer exists and hands it a TLogEvent carrying the time and the
 * file name. Finalize sets the shutdown flag, stops the writer under the shared lock, frees it
 * under the exclusive lock and writes the last line directly.
 */
#include "hvlLogUtils.h"

#include "hvlAssert.h"
#include "hvlLogWriter.h"
#include "hvlOSUtils.h"
#include "ExecutableInfo.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace hvlLogUtils {
namespace {

constexpr std::string_view kSourceUnit = "lib/hvlLogUtils";

// Process-wide logging state. The shared lock is held by every log call for
// its whole duration, so the writer can only be freed once no call uses it.
struct TLogState {
    std::shared_mutex lock;
    std::filesystem::path fileName;
    std::unique_ptr<TLogEventWriter> writer;
    std::atomic<bool> shutdown{false};
};

// Test options have their own lock: they are read while the state lock is
// held exclusively (start-up writes its first lines under it).
struct TOptionsStore {
    std::mutex lock;
    testing::TOptions options;
};

TOptionsStore& Options()
{
    // Function-local statics are created on first use, and that creation is thread-safe.
    static TOptionsStore store;
    return store;
}

TLogState& State()
{
    static TLogState state;
    return state;
}

std::chrono::system_clock::time_point Now()
{
    TOptionsStore& store = Options();
    std::lock_guard lock(store.lock);
    // A test clock is called while the options lock is held.
    return store.options.clock ? store.options.clock() : std::chrono::system_clock::now();
}

void AppendDirectLine(const std::filesystem::path& fileName, std::string_view message)
{
    AppendLine(fileName, FormatDirectLine(FormatTimeStampText(Now()), message));
}

} // namespace

std::chrono::milliseconds RetryWait()
{
    TOptionsStore& store = Options();
    std::lock_guard lock(store.lock);
    return store.options.retryWait;
}

testing::TOptions CurrentOptions()
{
    TOptionsStore& store = Options();
    std::lock_guard lock(store.lock);
    return store.options;
}

void AppendDirect(const std::filesystem::path& fileName, std::string_view message)
{
    AppendDirectLine(fileName, message);
}

void Initialize()
{
    TLogState& state = State();
    std::unique_lock lock(state.lock);
    // A second Initialize without a Finalize in between fails this assertion. The shutdown flag is
    // reset so that a start after Finalize begins afresh.
    hvlAssert(!state.writer, "Logging already started", kSourceUnit);
    state.shutdown = false;
    // CurrentOptions takes only the options mutex, which is why it can be called here while the
    // state lock is held exclusively.
    const std::filesystem::path configured = CurrentOptions().logFileName;
    state.fileName = configured.empty() ? DefaultDebugLogFileName() : configured;
    AppendDirectLine(state.fileName, "Application started");
    AppendDirectLine(state.fileName, "Version: " + DescribeProgram());
    state.writer = std::make_unique<TLogEventWriter>();
}

void Finalize()
{
    TLogState& state = State();
    // These lines go through LogMessage, which asserts that a writer exists, so Finalize must
    // follow Initialize.
    LogMessage("hvllogUtils.finalization begin.", 3);
    LogMessage("Free logEventWriter", 3);
    state.shutdown = true;
    {
        std::shared_lock lock(state.lock);
        if (state.writer)
            state.writer->Stop();
    }
    std::filesystem::path fileName;
    {
        std::unique_lock lock(state.lock);
        // The exclusive lock waits until every log call that holds the shared lock has finished,
        // so no call can still be using the writer when it is freed.
        state.writer.reset();
        fileName = state.fileName;
    }
    // The last line is written directly, outside the lock. The file name is then cleared, so
    // DebugLogFileName returns empty afterwards.
    AppendDirectLine(fileName, "Application end.");
    std::unique_lock lock(state.lock);
    state.fileName.clear();
}

bool IsRunning()
{
    TLogState& state = State();
    std::shared_lock lock(state.lock);
    return state.writer != nullptr;
}

std::filesystem::path DebugLogFileName()
{
    TLogState& state = State();
    std::shared_lock lock(state.lock);
    return state.fileName;
}

bool ShutdownStarted()
{
    return State().shutdown;
}

namespace testing {
void SetOptions(TOptions options)
{
    TOptionsStore& store = Options();
    std::lock_guard lock(store.lock);
    store.options = std::move(options);
}

void ResetOptions()
{
    SetOptions({});
}
} // namespace testing

} // namespace hvlLogUtils

void LogMessage(std::string_view text, int level)
{
    using namespace hvlLogUtils;
    // Levels above 3 return before any lock is taken or any assertion is checked.
    if (level > hvlMaxLogLevel)
        return;
    TLogState& state = State();
    std::shared_lock lock(state.lock);
    hvlAssert(state.writer != nullptr, "Log writer does not exist", kSourceUnit);
    state.writer->Add(std::make_unique<TLogEvent>(
        TLogEvent{std::string(text), level, Now(), state.fileName}));
}

std::string DescribeProgram()
{
    try {
        char address[32];
        // The load address is printed as at least eight upper-case hex digits. If any step throws
        // a std::exception, its message replaces the whole description.
        std::snprintf(address, sizeof address, "%08llX",
                      static_cast<unsigned long long>(hvlExecutable::LoadAddress()));
        return "Filename: " + hvlExecutable::Path().string() + "\r\n" +
               "version: " + HVL_FILE_VERSION + "\r\n" +
               "Instance address: " + address + "\r\n" +
               "OS version: " + ThvlOSUtils::GetOSVersionText();
    } catch (const std::exception& error) {
        return error.what();
    }
}
