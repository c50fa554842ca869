#include "Process.h"

#include "PosixProcessRunner.h"

#include <mutex>

namespace {

std::mutex RunnerLock;

std::shared_ptr<IProcessRunner>& InstalledRunner()
{
    static std::shared_ptr<IProcessRunner> runner;
    return runner;
}

std::shared_ptr<IProcessRunner> RealRunner()
{
    static const auto runner = std::make_shared<TPosixProcessRunner>();
    return runner;
}

} // namespace

int IProcessRunner::RunAndWait(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder)
{
    return Start(argv, workingFolder)->Wait();
}

std::shared_ptr<IProcessRunner> ProcessRunner()
{
    std::lock_guard lock(RunnerLock);
    return InstalledRunner() ? InstalledRunner() : RealRunner();
}

std::shared_ptr<IProcessRunner> InstallProcessRunner(std::shared_ptr<IProcessRunner> runner)
{
    std::lock_guard lock(RunnerLock);
    std::shared_ptr<IProcessRunner> previous = InstalledRunner() ? InstalledRunner() : RealRunner();
    InstalledRunner() = std::move(runner);
    return previous;
}
