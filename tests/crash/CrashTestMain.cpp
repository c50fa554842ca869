// The crash-reporting suite's main: the program's own application object
// (whose event dispatch catches escaping exceptions) runs offscreen, and the
// debug log goes to a temporary file, as in the other suites.
#include "hvlApplication.h"
#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

int main(int argc, char** argv)
{
    const auto folder = std::filesystem::temp_directory_path() / ("hvl-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "config");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);

    THvlApplication application(argc, argv);
    THvlApplication::setApplicationDisplayName("Testiohjelma");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLoggingEnvironment(folder)); // gtest takes ownership
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
