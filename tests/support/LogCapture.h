// Restarts the debug log for one test with its own file, a fixed clock and
// fixed date and time patterns, and restarts the suite's log afterwards.
#pragma once

#include "hvlLogUtils.h"

#include <filesystem>
#include <string>
#include <vector>

class TLogCapture {
public:
    TLogCapture();
    ~TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    // 14.12.2026 12:02:35.123 local time, the clock every record gets.
    static std::chrono::system_clock::time_point FixedTime();
    static constexpr const char* kFixedStamp = "14.12.2026 12:02:35.123: ";

    const std::filesystem::path& FileName() const { return FFileName; }
    std::string Contents() const;
    // The file split at CR LF (the final CR LF yields no empty line).
    std::vector<std::string> Lines() const;
    // Stops logging now ("Application end." is written).
    void Finish();

private:
    std::filesystem::path FFolder;
    std::filesystem::path FFileName;
    std::filesystem::path FSuiteLogFile; // restored afterwards
    bool FFinished = false;
};
