// The session suite's main: the main window runs offscreen inside one
// QApplication with the real UI hand-over (worker threads wait for the UI
// thread as in the program), the debug log goes to a temporary file, and the
// user's config folder is a temporary one.
#include "LoggingEnvironment.h"
#include "hvlUiHandOver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

int main(int argc, char** argv)
{
    const auto folder = TLoggingEnvironment::MakeOffscreenFolder("hvl-session-tests-");

    QApplication application(argc, argv);
    TQueuedUiHandOver* inUse = nullptr;
    TQueuedUiHandOver handOver(std::this_thread::get_id(), [&application, &inUse] {
        QMetaObject::invokeMethod(&application, [&inUse] { inUse->ServePending(); }, Qt::QueuedConnection);
    });
    inUse = &handOver;
    InstallUiHandOver(&handOver);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = TLoggingEnvironment::RunAllTests(folder);
    InstallUiHandOver(nullptr);
    return result;
}
