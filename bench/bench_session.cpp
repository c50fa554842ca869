// A session's running costs, measured on the real customer program: it runs
// as a child process (offscreen), rejoins session 12345 through an
// in-process TLS gateway on loopback, and an in-process helpdesk joins, so
// the window sits in step 3. Then:
//  - idle: CPU time and voluntary context switches of the customer process
//    (all its threads) over a number of seconds (default 60);
//  - chat round trip: the helpdesk sends a chat text the customer's chat
//    thread does not understand, which it answers at once ("100:"), so one
//    round trip is helpdesk -> gateway -> customer -> gateway -> helpdesk.
//
//   build/bin/bench_session [seconds] [round trips]
#include "../tests/gateway/GatewayTestSupport.h"
#include "GatewayServer.h"
#include "HelpdeskPeer.h"
#include "TestCertificates.h"
#include "hvlConnections.h"
#include "hvlLogUtils.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSessionCode = "12345";

struct TProcessCost {
    double cpuSeconds = 0;
    long voluntarySwitches = 0;
};

// User and system time of the process and the voluntary switches of all
// its threads, from /proc.
TProcessCost CostOf(pid_t pid)
{
    TProcessCost cost;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    cost.cpuSeconds = static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                cost.voluntarySwitches += std::stol(line.substr(line.find(':') + 1));
    }
    return cost;
}

// The customer program runs from a folder of its own, so that its settings
// file beside the executable names this gateway.
pid_t StartCustomer(const fs::path& folder, std::uint16_t port)
{
    fs::create_directories(folder / "config");
    fs::copy_file(HVL_CUSTOMER_PROGRAM, folder / "customer", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "customer.ini") << "[gateway]\ngateway1=localhost:" << port << "\ncafile="
                                           << hvltest::TTestCertificates::Get().CaFile.string() << "\n";
    // Restart arguments made a minute ago: the program rejoins session 12345.
    std::string made;
    for (const char character : FormatDateTimeText(LocalDateTimeNow() - std::chrono::minutes(1)))
        if (character >= '0' && character <= '9' && made.size() < 12) // yyyymmddhhnn
            made += character;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        const std::string program = (folder / "customer").string();
        ::execl(program.c_str(), program.c_str(), "default", kSessionCode, made.c_str(), "/BASIC",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return child;
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int roundTrips = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const fs::path folder = fs::temp_directory_path() / ("hvl-bench-session-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    hvlLogUtils::testing::TOptions options;
    options.logFileName = folder / "bench_debug.log";
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();
    hvlConnections::Initialize();

    hvlgw::TGatewayConfig config = gwtest::TestConfig();
    config.ApplicationIds = {"HVLDEMO"};
    // Joins tried before the customer has registered fail; keep their delay short.
    config.LoginDelayBase = std::chrono::milliseconds(300);
    config.LoginDelayMax = std::chrono::milliseconds(600);
    hvlgw::TGatewayServer gateway(config);
    gateway.Start();
    const pid_t customer = StartCustomer(folder, gateway.Port());

    int result = 0;
    {
        hvlhd::THelpdeskSettings settings;
        settings.Port = gateway.Port();
        settings.TlsHostName = "localhost";
        settings.CaFile = hvltest::TTestCertificates::Get().CaFile;
        hvlhd::THelpdeskPeer helpdesk(settings);
        helpdesk.Connect();
        helpdesk.Login("alice", gwtest::kAlicePassword);
        // The customer registers within a few seconds of its start.
        bool joined = false;
        for (const auto end = Clock::now() + std::chrono::seconds(20); !joined && Clock::now() < end;) {
            joined = helpdesk.Join(kSessionCode).Accepted;
            if (!joined)
                std::this_thread::sleep_for(std::chrono::milliseconds(700)); // past the join delay
        }
        if (!joined) {
            std::fprintf(stderr, "bench_session: the customer program did not register session %s\n", kSessionCode);
            result = 1;
        } else {
            // Step 3 slides in at the next tick; then everything settles.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const TProcessCost before = CostOf(customer);
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const TProcessCost after = CostOf(customer);
            const double cpu = after.cpuSeconds - before.cpuSeconds;
            std::printf("customer idle in step 3: %.1f s, CPU %.2f s (%.3f%% of one core), %ld voluntary context "
                        "switches (%.1f per second)\n",
                        elapsed, cpu, 100.0 * cpu / elapsed, after.voluntarySwitches - before.voluntarySwitches,
                        static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / elapsed);

            std::vector<double> milliseconds;
            for (int index = 0; index < roundTrips; ++index) {
                const std::string text = "2:" + std::to_string(index);
                const auto sent = Clock::now();
                helpdesk.SendChat(text);
                const auto answer = helpdesk.Events().WaitFor(
                    [&](const hvlhd::THelpdeskEvent& event) { return event.Text == "100:" + text; },
                    std::chrono::seconds(5));
                if (!answer) {
                    std::fprintf(stderr, "bench_session: no answer to chat text %s\n", text.c_str());
                    result = 1;
                    break;
                }
                milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            if (!milliseconds.empty())
                std::printf("chat round trip over %zu texts: median %.2f ms, 95th percentile %.2f ms, "
                            "max %.2f ms\n",
                            milliseconds.size(), Percentile(milliseconds, 0.5), Percentile(milliseconds, 0.95),
                            *std::max_element(milliseconds.begin(), milliseconds.end()));
        }
    }

    ::kill(customer, SIGTERM);
    int status = 0;
    ::waitpid(customer, &status, 0);
    gateway.Stop();
    hvlConnections::Finalize();
    hvlLogUtils::Finalize();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
