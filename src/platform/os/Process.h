// Starting and controlling child processes behind an interface, so that the
// program's commands (restart, log-off, opening programs) can be replaced in
// tests by a runner that only records what would have run.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A process could not be started.
class EProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A started child process. Exit codes: the process's own, or 128 plus the
// signal number when a signal ended it.
class IProcess {
public:
    virtual ~IProcess() = default;

    virtual int Id() const = 0;
    virtual bool IsRunning() const = 0;
    // The exit code once the process has ended; nothing while it runs.
    virtual std::optional<int> ExitCode() const = 0;
    // Blocks until the process has ended; gives its exit code.
    virtual int Wait() = 0;
    // True when the process ended within the timeout.
    virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
    // Asks the process to end (SIGTERM). Nothing happens once it has ended.
    virtual void Terminate() = 0;
    // Ends the process at once (SIGKILL). Nothing happens once it has ended.
    virtual void Kill() = 0;
};

using TProcessHandle = std::shared_ptr<IProcess>;

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;

    // Starts argv[0] with the arguments argv[1..]. A program name without a
    // '/' is searched in PATH. An empty working folder keeps the caller's.
    // Throws EProcessStartError when the program cannot be started.
    virtual TProcessHandle Start(const std::vector<std::string>& argv,
                                 const std::filesystem::path& workingFolder = {}) = 0;

    // The full path of a program by the rules Start uses; nothing when
    // there is no such executable.
    virtual std::optional<std::filesystem::path> FindProgram(std::string_view name) const = 0;

    // Starts the program and waits for it; gives its exit code.
    int RunAndWait(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {});
};

// The runner the program uses: the real one unless another was installed.
std::shared_ptr<IProcessRunner> ProcessRunner();
// Installs a runner (nullptr: back to the real one); gives the previous one.
std::shared_ptr<IProcessRunner> InstallProcessRunner(std::shared_ptr<IProcessRunner> runner);
