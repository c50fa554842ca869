/*
 * Redirects the process-wide debug log into a temporary per-capture file that uses a fixed clock
 * and fixed patterns, and points the log back at the suite's file in the destructor. The
 * constructor finalizes any running log, sets options, then initializes, because the options are
 * applied when the log starts. Tests call Finish before reading through Contents or Lines so that
 * the file is complete.
 */
#include "LogCapture.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>


TLogCapture::TLogCapture()
{
    // The process id and counter give each capture a distinct folder within one run and across
    // runs.
    static int counter = 0;
    FFolder = std::filesystem::temp_directory_path() /
              ("hvl-log-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(FFolder);
    FFileName = FFolder / "capture_debug.log";
    // Remembered before anything changes, so the destructor can reopen the suite's log.
    FSuiteLogFile = hvlLogUtils::DebugLogFileName();
    if (hvlLogUtils::IsRunning())
        hvlLogUtils::Finalize();
    hvlLogUtils::testing::TOptions options;
    options.logFileName = FFileName;
    options.clock = &TLogCapture::FixedTime;
    options.dateFormat = "%d.%m.%Y";
    options.timeFormat = "%H:%M:%S";
    options.retryWait = std::chrono::milliseconds(1);
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();
}

TLogCapture::~TLogCapture()
{
    // Finish is guarded, so a test that already called it does not finalize twice.
    Finish();
    // A fresh options object with only the file name set puts the suite's log back on default
    // settings.
    hvlLogUtils::testing::TOptions options;
    options.logFileName = FSuiteLogFile;
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}

std::chrono::system_clock::time_point TLogCapture::FixedTime()
{
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 12;
    local.tm_min = 2;
    local.tm_sec = 35;
    // -1 lets mktime decide whether daylight saving applies, so the stamp keeps the same local
    // time in any season.
    local.tm_isdst = -1;
    // time_t holds whole seconds, so the milliseconds are added afterwards to match the .123 in
    // kFixedStamp.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(123);
}

void TLogCapture::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    if (hvlLogUtils::IsRunning())
        hvlLogUtils::Finalize();
}

std::string TLogCapture::Contents() const
{
    // Binary mode keeps the CR LF pairs for Lines to split on.
    std::ifstream file(FFileName, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::vector<std::string> TLogCapture::Lines() const
{
    std::vector<std::string> lines;
    const std::string contents = Contents();
    std::size_t start = 0;
    // For "a\r\nb\r\n" this yields "a", then "b", and start reaches the size with no empty line;
    // text without a final CR LF goes through the npos branch, and an empty file gives no lines.
    while (start < contents.size()) {
        const std::size_t end = contents.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(contents.substr(start));
            break;
        }
        lines.push_back(contents.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
