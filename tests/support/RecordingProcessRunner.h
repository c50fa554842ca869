// A process runner for tests: it records every start instead of running
// anything. Started processes end at once with the configured exit code, or
// keep running until the test finishes them (KeepProcessesRunning).
#pragma once

#include "Process.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

class TRecordedProcess : public IProcess {
public:
    TRecordedProcess(int id, std::optional<int> exitCode);

    int Id() const override;
    bool IsRunning() const override;
    std::optional<int> ExitCode() const override;
    int Wait() override;
    bool WaitFor(std::chrono::milliseconds timeout) override;
    // Both end a running process with 128 + the signal number.
    void Terminate() override;
    void Kill() override;

    // Ends a running process with the exit code.
    void Finish(int exitCode);
    int TerminateCalls() const;
    int KillCalls() const;

private:
    const int FId;
    mutable std::mutex FLock;
    std::condition_variable FEnded;
    std::optional<int> FExitCode;
    int FTerminateCalls = 0;
    int FKillCalls = 0;
};

struct TRecordedStart {
    std::vector<std::string> Argv;
    std::filesystem::path WorkingFolder;
    std::shared_ptr<TRecordedProcess> Process;
};

class TRecordingProcessRunner : public IProcessRunner {
public:
    TProcessHandle Start(const std::vector<std::string>& argv,
                         const std::filesystem::path& workingFolder = {}) override;
    // Programs made available with AddProgram, found as /usr/bin/<name>;
    // a name with '/' is found when it was added as it is.
    std::optional<std::filesystem::path> FindProgram(std::string_view name) const override;

    void AddProgram(const std::string& name);
    // Starts of this program (argv[0], or its file name) throw EProcessStartError.
    void FailStartsOf(const std::string& program);
    // The exit code of later processes of this program (default 0).
    void SetExitCode(const std::string& program, int exitCode);
    // Later processes run until finished, terminated or killed.
    void KeepProcessesRunning(bool keepRunning);

    std::vector<TRecordedStart> Starts() const;
    // The started command lines, each joined with single blanks.
    std::vector<std::string> CommandLines() const;

private:
    mutable std::mutex FLock;
    std::vector<TRecordedStart> FStarts;
    std::set<std::string> FPrograms;
    std::set<std::string> FFailingPrograms;
    std::map<std::string, int> FExitCodes;
    bool FKeepRunning = false;
    int FNextId = 100000;
};

// Installs a recording runner for the lifetime of the object and puts the
// previous runner back afterwards.
class TInstalledRecordingRunner {
public:
    TInstalledRecordingRunner();
    ~TInstalledRecordingRunner();
    TInstalledRecordingRunner(const TInstalledRecordingRunner&) = delete;
    TInstalledRecordingRunner& operator=(const TInstalledRecordingRunner&) = delete;

    TRecordingProcessRunner& operator*() const { return *FRunner; }
    TRecordingProcessRunner* operator->() const { return FRunner.get(); }

private:
    std::shared_ptr<TRecordingProcessRunner> FRunner;
    std::shared_ptr<IProcessRunner> FPrevious;
};
