// The debug log: one text file beside the executable, written by one
// low-priority writer thread from a queue. A log call only queues a record;
// the first lines at start-up, every line once shutdown has begun and the
// writer's own error lines are written directly by the calling thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

inline constexpr int hvlMaxLogLevel = 3;

// Queues the text for the debug log; levels above 3 are dropped at once.
void LogMessage(std::string_view text, int level);

// Four lines joined by CR LF: file name, version, load address, OS version.
// Never throws: a failure yields the exception's message instead.
std::string DescribeProgram();

namespace hvlLogUtils {

using TClock = std::function<std::chrono::system_clock::time_point()>;

// Unit start and shutdown; the program calls them first and last.
void Initialize();
void Finalize();
bool IsRunning();

// The debug log file name in use ("" before start-up and after shutdown).
std::filesystem::path DebugLogFileName();

// The log file rule: the executable's path with its extension replaced by
// "_debug.log"; when the executable's folder is not writable, the same file
// name in the user's state folder.
std::filesystem::path DefaultDebugLogFileName();

// "c": the short date, a blank and the long time, from the user's regional
// settings (the keep-alive text and the first part of the time stamp text).
std::string FormatRegionalDateTime(std::chrono::system_clock::time_point when);

// "c.zzz: " — short date, blank, long time (both from the user's regional
// settings), point, milliseconds, colon, blank.
std::string FormatTimeStampText(std::chrono::system_clock::time_point when);

// Time stamp text, "[level] ", message; CR LF inside the message is followed
// by indentation as wide as the time stamp text.
std::string FormatQueuedLine(std::string_view timeStampText, int level, std::string_view message);
std::string FormatDirectLine(std::string_view timeStampText, std::string_view message);

// Append step: up to 10 attempts, each followed on failure by the retry wait.
bool AppendLine(const std::filesystem::path& fileName, std::string_view line);

// Test hooks. They exist so that tests can run the real code quickly and
// deterministically; the program never calls them.
namespace testing {
struct TOptions {
    std::filesystem::path logFileName;               // empty: the file rule above
    TClock clock;                                    // empty: the system clock
    std::string dateFormat;                          // empty: the regional short date
    std::string timeFormat;                          // empty: the regional long time
    std::chrono::milliseconds retryWait{500};
};
void SetOptions(TOptions options);
void ResetOptions();
} // namespace testing

} // namespace hvlLogUtils
