// Runs a command line through the shell, for tests of the command-line
// programs: what the program wrote (standard output and errors together)
// and how it ended.
#pragma once

#include <string>

namespace hvltest {

struct TProgramRun {
    int ExitCode = -1;  // -1: it could not start or did not exit normally
    std::string Output;
};

TProgramRun RunProgram(const std::string& commandLine);

} // namespace hvltest
