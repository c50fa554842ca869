// Cost of one log call: a queued record at level 3, and a dropped one at
// level 5 (what every guarded section pays at the program's log level).
#include "hvlLogUtils.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

std::filesystem::path BenchLogFile()
{
    return std::filesystem::temp_directory_path() /
           ("hvl-bench-" + std::to_string(::getpid()) + "_debug.log");
}

void BM_LogMessageQueued(benchmark::State& state)
{
    const std::string text = "THvlBaseConnection.SetConnectionState: state changed to csConnected";
    for (auto _ : state)
        LogMessage(text, 3);
}
// The writer drains about a thousand records a second by design, so the run
// is bounded to keep the queue (and the drain at shutdown) reasonable.
BENCHMARK(BM_LogMessageQueued)->Iterations(200000);

void BM_LogMessageDropped(benchmark::State& state)
{
    const std::string text = "FDataProtection.THvlBaseConnection.GetAddress entering read critical section.";
    for (auto _ : state)
        LogMessage(text, 5);
}
BENCHMARK(BM_LogMessageDropped);

} // namespace

int main(int argc, char** argv)
{
    hvlLogUtils::testing::TOptions options;
    options.logFileName = BenchLogFile();
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    hvlLogUtils::Finalize();
    std::filesystem::remove(BenchLogFile());
    return 0;
}
