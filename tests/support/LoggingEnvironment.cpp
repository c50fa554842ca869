#include "LoggingEnvironment.h"

#include "hvlLogUtils.h"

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
    hvlLogUtils::testing::ResetOptions();
}

std::filesystem::path TLoggingEnvironment::MakeFolder(const std::string& prefix)
{
    const auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}
