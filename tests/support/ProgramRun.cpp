/*
 * Runs a command through the shell with popen, collecting everything it writes until end of file
 * before pclose reports how it ended.
 */
#include "ProgramRun.h"

#include <sys/wait.h>

#include <cstdio>

namespace hvltest {

TProgramRun RunProgram(const std::string& commandLine)
{
    const std::string command = commandLine + " 2>&1";
    TProgramRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.Output.append(buffer, read);
    const int status = ::pclose(pipe);
    // A process ended by a signal yields -1, the same value as a failed start.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace hvltest
