// The GUI suite's main: the windows run offscreen inside one QApplication,
// the debug log goes to a temporary file (as in the other suites), and the
// user's config folder is a temporary one, so the autostart entry the
// program removes at start is never the real one.
#include "LoggingEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const auto folder = TLoggingEnvironment::MakeOffscreenFolder("hvl-tests-");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return TLoggingEnvironment::RunAllTests(folder);
}
