// The crash-reporting suite's main: the program's own application object
// (whose event dispatch catches escaping exceptions) runs offscreen, and the
// debug log goes to a temporary file, as in the other suites.
#include "hvlApplication.h"
#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const auto folder = TLoggingEnvironment::MakeOffscreenFolder("hvl-tests-");
    THvlApplication application(argc, argv);
    THvlApplication::setApplicationDisplayName("Testiohjelma");
    ::testing::InitGoogleTest(&argc, argv);
    return TLoggingEnvironment::RunAllTests(folder);
}
