// The GUI suite's main: the windows run offscreen inside one QApplication,
// the debug log goes to a temporary file (as in the other suites), and the
// user's config folder is a temporary one, so the autostart entry the
// program removes at start is never the real one.
#include "LoggingEnvironment.h"

#include <QApplication>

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

    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLoggingEnvironment(folder)); // gtest takes ownership
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
