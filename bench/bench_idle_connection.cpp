// CPU cost of one idle open connection: a customer-side connection to an
// in-process TLS gateway over loopback, with nothing but keep-alives, for a
// number of seconds (default 60). The process CPU time covers both ends, so
// it is an upper bound for the connection alone.
//
//   build/bin/bench_idle_connection [seconds]
#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "TestCertificates.h"
#include "hvlConnections.h"
#include "hvlLogUtils.h"
#include "hvlMsgConnection.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Returns the process's user plus system CPU time in seconds, with tv_usec scaled by 1e6 (2 s and
// 500000 µs give 2.5). Because RUSAGE_SELF covers every thread, the gateway and the connection are
// counted together.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Returns the voluntary context switches the process has made so far, that is, how often it
// blocked to wait. Only the difference over the measured window is reported.
long VoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

} // namespace

int main(int argc, char** argv)
{
    // A count below 1, or text that atoi reads as 0, is raised to 1 second. With no argument the
    // run lasts 60 s.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // The process id in the name keeps parallel runs from sharing a log file. The file is removed
    // before exit.
    const auto logFile = std::filesystem::temp_directory_path() /
                         ("hvl-bench-idle-" + std::to_string(::getpid()) + "_debug.log");
    hvlLogUtils::testing::TOptions options;
    options.logFileName = logFile;
    hvlLogUtils::testing::SetOptions(options);
    hvlLogUtils::Initialize();
    hvlConnections::Initialize();

    const auto& certificates = hvltest::TTestCertificates::Get();
    hvlmsg::TMessenger gatewayMessenger;
    hvlmsg::TMessageQueue gatewayQueue(gatewayMessenger, "SendNote");
    hvlmsg::TSocketTransport gateway(gatewayMessenger);
    gateway.SetMode(hvlmsg::TTransportMode::Server);
    gateway.SetMessengerAddress("127.0.0.1");
    // Port 0 lets the system choose a free port, which is read back through ListeningPort when the
    // connection is set up.
    gateway.SetMessengerPort(0);
    hvlmsg::TTlsSocketFactory serverTls;
    serverTls.SetCertificateFiles(certificates.Localhost.Certificate, certificates.Localhost.PrivateKey);
    gateway.SetSocketFactory(serverTls);
    gateway.SetActive(true);
    long pings = 0;
    // The handler runs inside DispatchMessages on this thread, so pings needs no lock. Only
    // messages whose Param2 is 5 are counted, and they are reported as keep-alives.
    gatewayQueue.SetOnMessage([&](const hvlmsg::TIncomingMessage& message) {
        pings += message.Message.Param2 == 5;
    });

    {
        // The connection lives in its own block so it is destroyed, closing its link, before the
        // gateway is deactivated below.
        ThvlMSGConnection connection(true, ptTCP);
        connection.SetAddress("127.0.0.1");
        connection.SetPort(gateway.ListeningPort());
        connection.SetTlsHostName("localhost");
        connection.SetTlsCaFile(certificates.CaFile);
        connection.SetIdentity(1'000'000'001);
        connection.SetActive(true);
        connection.SetServerConnectionState(scsConnectedToServer); // keep-alives every 5 s

        // Let the link come up before measuring.
        const auto warmUp = std::chrono::steady_clock::now() + std::chrono::seconds(7);
        // The gateway's messenger must be pumped during warm-up as well, or its queued messages
        // would pile up undispatched. Seven seconds spans at least one 5 s keep-alive interval.
        while (std::chrono::steady_clock::now() < warmUp) {
            gatewayMessenger.WaitForActivity(std::chrono::milliseconds(100));
            gatewayMessenger.DispatchMessages();
        }

        // Baselines are taken only after warm-up, so connecting and the TLS handshake are left out
        // of the figures.
        const long pingsBefore = pings;
        const double cpuBefore = CpuSeconds();
        const long switchesBefore = VoluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // Waits of up to 500 ms keep the benchmark loop's own wake-ups rare. The loop can
            // overrun end by at most one wait.
            gatewayMessenger.WaitForActivity(std::chrono::milliseconds(500));
            gatewayMessenger.DispatchMessages();
        }
        // Elapsed time is measured rather than taken from seconds, because the last wait can run
        // past end. For example, 0.6 s of CPU over 60.2 s prints 0.997% of one core.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        std::printf("idle connection: %.1f s, CPU %.3f s (%.3f%% of one core), %ld voluntary context switches, "
                    "%ld keep-alives, state %s\n",
                    elapsed, cpu, 100.0 * cpu / elapsed, VoluntarySwitches() - switchesBefore,
                    pings - pingsBefore,
                    connection.GetConnectionState() == csConnected ? "connected" : "NOT connected");
    }

    // Teardown runs in the reverse order of setup, after the connection has already been
    // destroyed.
    gateway.SetActive(false);
    hvlConnections::Finalize();
    hvlLogUtils::Finalize();
    std::filesystem::remove(logFile);
    return 0;
}
