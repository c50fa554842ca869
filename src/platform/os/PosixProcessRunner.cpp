#include "PosixProcessRunner.h"

#include "ProgramSearch.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// What the waiter thread and the handle share; outlives whichever ends first.
struct TChildState {
    explicit TChildState(pid_t pid) : Pid(pid) {}

    const pid_t Pid;
    mutable std::mutex Lock;
    std::condition_variable Ended;
    std::optional<int> ExitCode;
};

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child to end without reaping it first, so that a signal
// sent under the lock can never reach a recycled process id; then reaps it.
void WaitForChild(const std::shared_ptr<TChildState>& state)
{
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(state->Pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(state->Lock);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(state->Pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // -1: somebody else reaped the child (for example SIGCHLD ignored).
    state->ExitCode = reaped == state->Pid ? ExitCodeOf(status) : -1;
    state->Ended.notify_all();
}

class TPosixProcess : public IProcess {
public:
    explicit TPosixProcess(std::shared_ptr<TChildState> state) : FState(std::move(state)) {}

    int Id() const override { return FState->Pid; }

    bool IsRunning() const override { return !ExitCode().has_value(); }

    std::optional<int> ExitCode() const override
    {
        std::lock_guard lock(FState->Lock);
        return FState->ExitCode;
    }

    int Wait() override
    {
        std::unique_lock lock(FState->Lock);
        FState->Ended.wait(lock, [this] { return FState->ExitCode.has_value(); });
        return *FState->ExitCode;
    }

    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(FState->Lock);
        return FState->Ended.wait_for(lock, timeout, [this] { return FState->ExitCode.has_value(); });
    }

    void Terminate() override { Signal(SIGTERM); }
    void Kill() override { Signal(SIGKILL); }

private:
    void Signal(int signalNumber)
    {
        std::lock_guard lock(FState->Lock);
        if (!FState->ExitCode)
            ::kill(FState->Pid, signalNumber);
    }

    std::shared_ptr<TChildState> FState;
};

[[noreturn]] void ThrowStartError(const std::string& program, int error)
{
    throw EProcessStartError("Cannot start " + program + ": " + std::strerror(error));
}

// Owns the posix_spawn attribute objects for one start.
class TSpawnSetup {
public:
    TSpawnSetup(const std::filesystem::path& workingFolder, const std::string& program)
    {
        ::posix_spawn_file_actions_init(&FActions);
        ::posix_spawnattr_init(&FAttributes);
        sigset_t defaults;
        sigfillset(&defaults);
        sigset_t emptyMask;
        sigemptyset(&emptyMask);
        int error = ::posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (error == 0)
            error = ::posix_spawnattr_setsigdefault(&FAttributes, &defaults);
        if (error == 0)
            error = ::posix_spawnattr_setsigmask(&FAttributes, &emptyMask);
        // The program's sockets and files are none of the child's business.
        if (error == 0)
            error = ::posix_spawn_file_actions_addclosefrom_np(&FActions, 3);
        if (error == 0 && !workingFolder.empty())
            error = ::posix_spawn_file_actions_addchdir_np(&FActions, workingFolder.c_str());
        if (error != 0) {
            Release();
            ThrowStartError(program, error);
        }
    }
    ~TSpawnSetup() { Release(); }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &FActions; }
    const posix_spawnattr_t* Attributes() const { return &FAttributes; }

private:
    void Release()
    {
        if (FReleased)
            return;
        FReleased = true;
        ::posix_spawn_file_actions_destroy(&FActions);
        ::posix_spawnattr_destroy(&FAttributes);
    }

    posix_spawn_file_actions_t FActions {};
    posix_spawnattr_t FAttributes {};
    bool FReleased = false;
};

} // namespace

TProcessHandle TPosixProcessRunner::Start(const std::vector<std::string>& argv,
                                          const std::filesystem::path& workingFolder)
{
    if (argv.empty() || argv.front().empty())
        throw EProcessStartError("Cannot start a program without a name");
    const std::string& program = argv.front();

    auto found = FindProgram(program);
    if (!found)
        ThrowStartError(program, ENOENT);
    // Resolved before the child changes its folder.
    std::error_code ignored;
    const std::filesystem::path executable = std::filesystem::absolute(*found, ignored);

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    const TSpawnSetup setup(workingFolder, program);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, executable.c_str(), setup.Actions(), setup.Attributes(),
                                    arguments.data(), environ);
    if (error != 0)
        ThrowStartError(program, error);

    auto state = std::make_shared<TChildState>(pid);
    try {
        std::thread(WaitForChild, state).detach();
    } catch (const std::system_error& failure) {
        // Without a waiter the child would never be reaped: take it back.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw EProcessStartError("Cannot watch " + program + ": " + failure.what());
    }
    return std::make_shared<TPosixProcess>(std::move(state));
}

std::optional<std::filesystem::path> TPosixProcessRunner::FindProgram(std::string_view name) const
{
    return ProgramSearch::FindProgram(name);
}
