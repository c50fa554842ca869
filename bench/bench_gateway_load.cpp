// The gateway under load, in-process, over loopback TLS: customers and
// helpdesks are messaging peers (one transport each, so one link each),
// paired through the gateway.
//
//   BM_RelayThroughput/P    1 KB messages per second relayed, P pairs
//   BM_RelayRoundTrip       customer -> gateway -> helpdesk echo -> customer
//   BM_DirectRoundTrip      the same echo without the gateway (the baseline)
//   BM_NewTlsSessions       connect, TLS, register, answer, close
//   BM_IdlePairedSessions/N N idle pairs: memory and CPU per session
//   BM_IdleSessionsGatewayProcess/N  the same with build/bin/gateway as a
//                           child process, measured alone through /proc
#include "GatewayServer.h"
#include "GatewayProtocol.h"
#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "PasswordHash.h"
#include "hvlAppUtils.h"
#include "hvlLogUtils.h"

// The benchmark makes its certificates like the tests do.
#include "../tests/support/TestCertificates.cpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <thread>
#include <vector>

using namespace hvlmsg;

namespace {

constexpr std::size_t MessageSize = 1024;
constexpr int BatchSize = 4000;
constexpr std::int32_t DataChannel = 2;
constexpr const char* Password = "bench password";

hvlgw::TGatewayConfig BenchConfig()
{
    const auto& certificates = hvltest::TTestCertificates::Get();
    hvlgw::TGatewayConfig config;
    config.ListenPort = 0;
    config.CertificateFile = certificates.Localhost.Certificate;
    config.PrivateKeyFile = certificates.Localhost.PrivateKey;
    config.ApplicationIds = {"bench"};
    config.Versions = {"beta4"};
    config.SessionCapacity = 100'000;
    config.MaxLinks = 200'000;
    config.Operators = {{"op", hvlgw::HashPassword(Password, hvlgw::MinHashIterations)}};
    return config;
}

class TPeer {
public:
    explicit TPeer(std::uint16_t port) : FDestination("Socket:localhost:" + std::to_string(port) + "|SendNote")
    {
        TTlsSocketFactory tls;
        tls.SetCaFile(hvltest::TTestCertificates::Get().CaFile);
        FTransport.SetSocketFactory(tls);
        FQueue.SetOnMessage([this](const TIncomingMessage& incoming) {
            if (incoming.Message.Param2 == DataChannel) {
                ++FData;
                if (FEcho)
                    Say(DataChannel, incoming.Message.Data);
            } else if (incoming.Message.Param2 == 1) {
                FLastCommand = incoming.Message.Data;
            }
        });
        FTransport.SetActive(true);
        FCallbacks.OnError = FCallbacks.OnTimeout = [this](const TSendResult&) { ++FFailed; };
    }

    void Say(std::int32_t channel, std::string text)
    {
        TMessage message;
        message.MsgCode = 1012345678;
        message.Param2 = channel;
        message.Result = 1;
        message.Priority = 50;
        message.Data = std::move(text);
        FMessenger.SendMessageCallback(FDestination, std::move(message), nullptr, FCallbacks,
                                       std::chrono::seconds(30));
    }

    void Dispatch(std::chrono::milliseconds wait)
    {
        FMessenger.WaitForActivity(wait);
        FMessenger.DispatchMessages();
    }

    // Dispatches until the last channel-1 text starts with the prefix.
    bool AwaitCommand(std::string_view prefix)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FLastCommand.rfind(prefix, 0) != 0) {
            if (FFailed > 0 || std::chrono::steady_clock::now() > end)
                return false;
            Dispatch(std::chrono::milliseconds(20));
        }
        return true;
    }

    const std::string& LastCommand() const { return FLastCommand; }
    std::int64_t DataReceived() const { return FData; }
    std::int64_t Failed() const { return FFailed; }
    void SetEcho(bool echo) { FEcho = echo; }

private:
    std::string FDestination;
    TMessenger FMessenger;
    TMessageQueue FQueue{FMessenger, "SendNote"};
    TSocketTransport FTransport{FMessenger};
    TSendCallbacks FCallbacks;
    std::int64_t FData = 0;
    std::int64_t FFailed = 0;
    std::string FLastCommand;
    bool FEcho = false;
};

struct TPair {
    std::unique_ptr<TPeer> Customer;
    std::unique_ptr<TPeer> Helpdesk;
};

std::string RegistrationText()
{
    TRegisteringData data;
    data.Kind = 1;
    data.Version = "beta4";
    data.Language = "EN";
    data.ApplicationId = "bench";
    return "8:" + RegisteringDataToText(data);
}

// Registers a customer and joins it with a logged-in helpdesk.
bool MakePair(std::uint16_t port, TPair& pair)
{
    pair.Customer = std::make_unique<TPeer>(port);
    pair.Helpdesk = std::make_unique<TPeer>(port);
    pair.Customer->Say(1, RegistrationText());
    if (!pair.Customer->AwaitCommand("11:"))
        return false;
    TRegisteringData data;
    ParseRegisteringData(hvlgw::SplitCommand(pair.Customer->LastCommand()).Data, data);
    pair.Helpdesk->Say(1, "900:" + hvlgw::FormatLoginRequest({"op", Password}));
    if (!pair.Helpdesk->AwaitCommand("901:"))
        return false;
    pair.Helpdesk->Say(1, "910:" + std::to_string(data.SessionNumber - hvlgw::SessionNumberBase));
    return pair.Helpdesk->AwaitCommand("911:") && pair.Customer->AwaitCommand("5:");
}

struct TGateway {
    TGateway() : Server(BenchConfig()) { Server.Start(); }
    hvlgw::TGatewayServer Server;
};

void BM_RelayThroughput(benchmark::State& state)
{
    TGateway gateway;
    std::vector<TPair> pairs(static_cast<std::size_t>(state.range(0)));
    for (TPair& pair : pairs)
        if (!MakePair(gateway.Server.Port(), pair)) {
            state.SkipWithError("pairing failed");
            return;
        }
    const int perPair = BatchSize / static_cast<int>(pairs.size());
    const std::string payload(MessageSize, 'd');
    for (auto _ : state) {
        std::vector<std::int64_t> targets;
        for (TPair& pair : pairs) {
            targets.push_back(pair.Helpdesk->DataReceived() + perPair);
            for (int index = 0; index < perPair; ++index)
                pair.Customer->Say(DataChannel, payload);
        }
        for (bool done = false; !done;) {
            done = true;
            for (std::size_t index = 0; index < pairs.size(); ++index) {
                pairs[index].Customer->Dispatch(std::chrono::milliseconds(0));
                pairs[index].Helpdesk->Dispatch(std::chrono::milliseconds(1));
                done = done && pairs[index].Helpdesk->DataReceived() >= targets[index];
                if (pairs[index].Customer->Failed() + pairs[index].Helpdesk->Failed() > 0) {
                    state.SkipWithError("a send failed");
                    return;
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * perPair * static_cast<std::int64_t>(pairs.size()));
    state.SetBytesProcessed(state.iterations() * perPair * static_cast<std::int64_t>(pairs.size() * MessageSize));
}
BENCHMARK(BM_RelayThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The echoing side dispatches in its own thread, like a real helpdesk.
class TEchoThread {
public:
    explicit TEchoThread(TPeer& peer) : FPeer(peer)
    {
        FPeer.SetEcho(true);
        FThread = std::thread([this] {
            while (!FStop)
                FPeer.Dispatch(std::chrono::milliseconds(50));
        });
    }
    ~TEchoThread()
    {
        FStop = true;
        FThread.join();
    }

private:
    TPeer& FPeer;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

void MeasureRoundTrips(benchmark::State& state, TPeer& client)
{
    const std::string payload(MessageSize, 'e');
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto target = client.DataReceived() + 1;
        client.Say(DataChannel, payload);
        while (client.DataReceived() < target) {
            if (client.Failed() > 0) {
                state.SkipWithError("a send failed");
                return;
            }
            client.Dispatch(std::chrono::milliseconds(100));
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    auto percentile = [&](double p) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(p * microseconds.size()))];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}

void BM_RelayRoundTrip(benchmark::State& state)
{
    TGateway gateway;
    TPair pair;
    if (!MakePair(gateway.Server.Port(), pair)) {
        state.SkipWithError("pairing failed");
        return;
    }
    TEchoThread echo(*pair.Helpdesk);
    MeasureRoundTrips(state, *pair.Customer);
}
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

// A plain listening echo peer: the round trip without the gateway in between.
void BM_DirectRoundTrip(benchmark::State& state)
{
    const auto& certificates = hvltest::TTestCertificates::Get();
    TMessenger messenger;
    TMessageQueue queue(messenger, "SendNote");
    TSocketTransport transport(messenger);
    TTlsSocketFactory tls;
    tls.SetCertificateFiles(certificates.Localhost.Certificate, certificates.Localhost.PrivateKey);
    transport.SetSocketFactory(tls);
    transport.SetMode(TTransportMode::Server);
    transport.SetMessengerAddress("127.0.0.1");
    transport.SetMessengerPort(0);
    queue.SetOnMessage([&](const TIncomingMessage& incoming) {
        transport.SendToLink(incoming.Link, "SendNote", incoming.Message, nullptr, {}, std::chrono::seconds(30));
    });
    transport.SetActive(true);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            messenger.WaitForActivity(std::chrono::milliseconds(50));
            messenger.DispatchMessages();
        }
    });
    {
        TPeer client(transport.ListeningPort());
        MeasureRoundTrips(state, client);
    }
    stop = true;
    server.join();
    transport.SetActive(false);
}
BENCHMARK(BM_DirectRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

void BM_NewTlsSessions(benchmark::State& state)
{
    TGateway gateway;
    for (auto _ : state) {
        TPeer customer(gateway.Server.Port());
        customer.Say(1, RegistrationText());
        if (!customer.AwaitCommand("11:")) {
            state.SkipWithError("registration failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewTlsSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Both ends of every link live in this process, each with its own I/O
// thread, so the figures are an upper bound for the gateway alone.
void BM_IdlePairedSessions(benchmark::State& state)
{
    TGateway gateway;
    const long before = ResidentKilobytes();
    std::vector<TPair> pairs(static_cast<std::size_t>(state.range(0)));
    for (TPair& pair : pairs)
        if (!MakePair(gateway.Server.Port(), pair)) {
            state.SkipWithError("pairing failed");
            return;
        }
    const long after = ResidentKilobytes();
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One keep-alive round every 5 s, as the programs send them.
        for (TPair& pair : pairs) {
            pair.Customer->Say(5, "ping");
            pair.Helpdesk->Say(5, "ping");
        }
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < roundEnd)
            for (TPair& pair : pairs) {
                pair.Customer->Dispatch(std::chrono::milliseconds(0));
                pair.Helpdesk->Dispatch(std::chrono::milliseconds(0));
                std::this_thread::sleep_until(std::min(roundEnd, std::chrono::steady_clock::now() +
                                                                     std::chrono::milliseconds(1)));
            }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["kB_per_session"] = static_cast<double>(after - before) / static_cast<double>(pairs.size());
    state.counters["cpu_percent_of_2_cores"] = 100.0 * (CpuSeconds() - cpuStart) / wall / 2.0;
}
BENCHMARK(BM_IdlePairedSessions)->Arg(200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// The gateway program started from the benchmark's folder with a
// configuration in a temporary folder; it listens on a free port.
class TGatewayProcess {
public:
    TGatewayProcess()
    {
        FFolder = std::filesystem::temp_directory_path() / ("bench-gateway-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FFolder);
        const hvlgw::TGatewayConfig config = BenchConfig();
        FPort = FreePort();
        std::ofstream(FFolder / "gateway.ini")
            << "[listen]\nport = " << FPort << "\ncertificate = " << config.CertificateFile.string()
            << "\nkey = " << config.PrivateKeyFile.string()
            << "\n[accept]\napplication_ids = bench\nversions = beta4\n[sessions]\ncapacity = 100000\n"
               "[limits]\nmax_links = 200000\n[operators]\nop = "
            << config.Operators.at("op") << "\n";
        const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "gateway").string();
        const std::string configFile = (FFolder / "gateway.ini").string();
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(configFile.c_str()), nullptr};
        if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
            FPid = -1;
    }

    ~TGatewayProcess()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

    bool Started() const { return FPid > 0; }
    std::uint16_t Port() const { return FPort; }

    long ResidentKilobytes() const
    {
        std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }

    double CpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index >= 14)
                ticks += std::stod(field);
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    // A port the kernel just handed out and released.
    static std::uint16_t FreePort()
    {
        TMessenger messenger;
        TSocketTransport probe(messenger);
        probe.SetMode(TTransportMode::Server);
        probe.SetMessengerAddress("127.0.0.1");
        probe.SetMessengerPort(0);
        probe.SetActive(true);
        const std::uint16_t port = probe.ListeningPort();
        probe.SetActive(false);
        return port;
    }

    std::filesystem::path FFolder;
    std::uint16_t FPort = 0;
    pid_t FPid = -1;
};

void BM_IdleSessionsGatewayProcess(benchmark::State& state)
{
    TGatewayProcess gateway;
    if (!gateway.Started()) {
        state.SkipWithError("cannot start the gateway program");
        return;
    }
    // The first pair also waits for the program to listen (the client retries).
    std::vector<TPair> pairs(static_cast<std::size_t>(state.range(0)));
    const long before = gateway.ResidentKilobytes();
    for (TPair& pair : pairs)
        if (!MakePair(gateway.Port(), pair)) {
            state.SkipWithError("pairing failed");
            return;
        }
    const long after = gateway.ResidentKilobytes();
    const double cpuStart = gateway.CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (TPair& pair : pairs) {
            pair.Customer->Say(5, "ping");
            pair.Helpdesk->Say(5, "ping");
        }
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < roundEnd) {
            for (TPair& pair : pairs) {
                pair.Customer->Dispatch(std::chrono::milliseconds(0));
                pair.Helpdesk->Dispatch(std::chrono::milliseconds(0));
            }
            std::this_thread::sleep_until(std::min(roundEnd, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["gateway_kB_per_session"] = static_cast<double>(after - before) / static_cast<double>(pairs.size());
    state.counters["gateway_cpu_percent_of_2_cores"] = 100.0 * (gateway.CpuSeconds() - cpuStart) / wall / 2.0;
}
BENCHMARK(BM_IdleSessionsGatewayProcess)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace

// The gateway logs like the programs do, so the log runs around the benchmarks.
int main(int argc, char** argv)
{
    hvlLogUtils::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hvlLogUtils::Finalize();
    return 0;
}
