// Test programs run with the debug log started, as the program does, writing
// to a temporary file so that no test leaves a log beside the build.
#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const auto folder = TLoggingEnvironment::MakeFolder("hvl-tests-");
    ::testing::InitGoogleTest(&argc, argv);
    return TLoggingEnvironment::RunAllTests(folder);
}
