/*
 * Fakes process starting for tests. The runner checks argv against the programs set to fail, picks
 * an exit code from the per-program table unless processes are kept running, and records each
 * start with a shared TRecordedProcess. Each process guards its exit code with a mutex and wakes
 * waiters through a condition variable when Finish first sets it. Terminate and Kill count their
 * calls and then finish with 128 plus the signal. TInstalledRecordingRunner swaps the runner in
 * for one scope.
 */
#include "RecordingProcessRunner.h"

#include <csignal>

TRecordedProcess::TRecordedProcess(int id, std::optional<int> exitCode) : FId(id), FExitCode(exitCode) {}

int TRecordedProcess::Id() const
{
    return FId;
}

bool TRecordedProcess::IsRunning() const
{
    // Running means no exit code yet, so a process created with a code is never running.
    return !ExitCode().has_value();
}

std::optional<int> TRecordedProcess::ExitCode() const
{
    std::lock_guard lock(FLock);
    return FExitCode;
}

int TRecordedProcess::Wait()
{
    std::unique_lock lock(FLock);
    // The predicate makes this return only once Finish has set the code, whatever wakes the
    // thread.
    FEnded.wait(lock, [this] { return FExitCode.has_value(); });
    return *FExitCode;
}

bool TRecordedProcess::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    // True when the process ended within the timeout, false when the timeout passed first.
    return FEnded.wait_for(lock, timeout, [this] { return FExitCode.has_value(); });
}

void TRecordedProcess::Terminate()
{
    {
        std::lock_guard lock(FLock);
        ++FTerminateCalls;
    }
    // The call is counted even if the process had already ended, because Finish then leaves the
    // first code alone.
    Finish(128 + SIGTERM);
}

void TRecordedProcess::Kill()
{
    {
        std::lock_guard lock(FLock);
        ++FKillCalls;
    }
    Finish(128 + SIGKILL);
}

void TRecordedProcess::Finish(int exitCode)
{
    std::lock_guard lock(FLock);
    // Only the first end counts: later Finish, Terminate or Kill calls keep the code already set.
    if (FExitCode)
        return;
    FExitCode = exitCode;
    FEnded.notify_all();
}

int TRecordedProcess::TerminateCalls() const
{
    std::lock_guard lock(FLock);
    return FTerminateCalls;
}

int TRecordedProcess::KillCalls() const
{
    std::lock_guard lock(FLock);
    return FKillCalls;
}

TProcessHandle TRecordingProcessRunner::Start(const std::vector<std::string>& argv,
                                              const std::filesystem::path& workingFolder)
{
    std::lock_guard lock(FLock);
    // Refusals happen before anything is recorded, so a refused start leaves no entry in Starts
    // and uses no id.
    if (argv.empty() || argv.front().empty())
        throw EProcessStartError("Cannot start a program without a name");
    const std::string& program = argv.front();
    const std::string fileName = std::filesystem::path(program).filename().string();
    // Either the full argv[0] or its file name matches, so refusing "tool" also refuses
    // "/usr/bin/tool".
    if (FFailingPrograms.contains(program) || FFailingPrograms.contains(fileName))
        throw EProcessStartError("Cannot start " + program + ": refused by the test");

    std::optional<int> exitCode;
    if (!FKeepRunning) {
        // An entry for the exact argv[0] wins over one for its file name; with neither, the exit
        // code is 0.
        const auto configured = FExitCodes.contains(program) ? FExitCodes.find(program) : FExitCodes.find(fileName);
        exitCode = configured != FExitCodes.end() ? configured->second : 0;
    }
    // Ids count up from 100000 in each runner, one per recorded start.
    auto process = std::make_shared<TRecordedProcess>(FNextId++, exitCode);
    FStarts.push_back({argv, workingFolder, process});
    return process;
}

std::optional<std::filesystem::path> TRecordingProcessRunner::FindProgram(std::string_view name) const
{
    std::lock_guard lock(FLock);
    if (!FPrograms.contains(std::string(name)))
        return std::nullopt;
    // Names with a slash come back unchanged; bare names are placed under /usr/bin.
    if (name.find('/') != std::string_view::npos)
        return std::filesystem::path(name);
    return std::filesystem::path("/usr/bin") / name;
}

void TRecordingProcessRunner::AddProgram(const std::string& name)
{
    std::lock_guard lock(FLock);
    FPrograms.insert(name);
}

void TRecordingProcessRunner::FailStartsOf(const std::string& program)
{
    std::lock_guard lock(FLock);
    FFailingPrograms.insert(program);
}

void TRecordingProcessRunner::SetExitCode(const std::string& program, int exitCode)
{
    std::lock_guard lock(FLock);
    FExitCodes[program] = exitCode;
}

void TRecordingProcessRunner::KeepProcessesRunning(bool keepRunning)
{
    std::lock_guard lock(FLock);
    FKeepRunning = keepRunning;
}

std::vector<TRecordedStart> TRecordingProcessRunner::Starts() const
{
    std::lock_guard lock(FLock);
    return FStarts;
}

std::vector<std::string> TRecordingProcessRunner::CommandLines() const
{
    std::vector<std::string> lines;
    // Works on the copy returned by Starts, so the lock is not held while joining.
    for (const TRecordedStart& start : Starts()) {
        std::string line;
        for (const std::string& argument : start.Argv)
            line += (line.empty() ? "" : " ") + argument;
        lines.push_back(line);
    }
    return lines;
}

// FRunner is declared before FPrevious, so it already exists when InstallProcessRunner receives
// it.
TInstalledRecordingRunner::TInstalledRecordingRunner()
    : FRunner(std::make_shared<TRecordingProcessRunner>()), FPrevious(InstallProcessRunner(FRunner))
{
}

TInstalledRecordingRunner::~TInstalledRecordingRunner()
{
    // Installs the saved runner unconditionally, whatever was installed in the meantime.
    InstallProcessRunner(FPrevious);
}
