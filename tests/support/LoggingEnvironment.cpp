/*
 * A gtest global environment that writes the debug log to a file in a temporary folder for the
 * whole run. The helpers create that folder, and for UI suites also select the offscreen platform
 * and a temporary config home. RunAllTests registers the environment, runs the tests, then removes
 * the folder.
 */
#include "LoggingEnvironment.h"

#include "hvlLogUtils.h"

#include <cstdlib>

#include <unistd.h>

void TLoggingEnvironment::SetUp()
{
    hvlLogUtils::testing::TOptions options;
    options.logFileName = FFolder / "tests_debug.log";
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();
}

void TLoggingEnvironment::TearDown()
{
    if (hvlLogUtils::IsRunning())
        hvlLogUtils::Finalize();
    // Options are reset only after the log is stopped.
    hvlLogUtils::testing::ResetOptions();
}

std::filesystem::path TLoggingEnvironment::MakeFolder(const std::string& prefix)
{
    // Only the process id is added, so repeated calls with the same prefix return the same folder.
    const auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path TLoggingEnvironment::MakeOffscreenFolder(const std::string& prefix)
{
    const auto folder = MakeFolder(prefix);
    // QT_QPA_PLATFORM is read when QApplication is created, so callers must do this first, and the
    // config subfolder keeps the user's real configuration untouched.
    std::filesystem::create_directories(folder / "config");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    return folder;
}

int TLoggingEnvironment::RunAllTests(const std::filesystem::path& folder)
{
    ::testing::AddGlobalTestEnvironment(new TLoggingEnvironment(folder)); // gtest takes ownership
    // The environment's TearDown runs inside RUN_ALL_TESTS, so the log file is closed before the
    // folder is removed.
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
