// Test programs run with the debug log started, as the program does, writing
// to a temporary file so that no test leaves a log beside the build.
#include "hvlLogUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
class TLoggingEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        FFolder = std::filesystem::temp_directory_path() /
                  ("hvl-tests-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FFolder);
        hvlLogUtils::testing::TOptions options;
        options.logFileName = FFolder / "tests_debug.log";
        hvlLogUtils::testing::SetOptions(options);
        hvlLogUtils::Initialize();
    }

    void TearDown() override
    {
        if (hvlLogUtils::IsRunning())
            hvlLogUtils::Finalize();
        hvlLogUtils::testing::ResetOptions();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

private:
    std::filesystem::path FFolder;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLoggingEnvironment); // gtest takes ownership
    return RUN_ALL_TESTS();
}
