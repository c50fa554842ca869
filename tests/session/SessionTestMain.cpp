// The session suite's main: the main window runs offscreen inside one
// QApplication with the real UI hand-over (worker threads wait for the UI
// thread as in the program), the debug log goes to a temporary file, and the
// user's config folder is a temporary one.
#include "LoggingEnvironment.h"
#include "hvlUiHandOver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    const auto folder = std::filesystem::temp_directory_path() / ("hvl-session-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "config");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);

    QApplication application(argc, argv);
    TQueuedUiHandOver* inUse = nullptr;
    TQueuedUiHandOver handOver(std::this_thread::get_id(), [&application, &inUse] {
        QMetaObject::invokeMethod(&application, [&inUse] { inUse->ServePending(); }, Qt::QueuedConnection);
    });
    inUse = &handOver;
    InstallUiHandOver(&handOver);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLoggingEnvironment(folder)); // gtest takes ownership
    const int result = RUN_ALL_TESTS();
    InstallUiHandOver(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
