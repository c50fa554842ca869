// Messaging platform over one loopback TLS link with 1 KB messages:
// messages per second one way (counted when their delivery results have
// been dispatched), and the round trip of a message and its reply.
#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "support/Percentiles.h"

#include "TestCertificates.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace hvlmsg;

namespace {

// One iteration of the one-way benchmark sends 2000 messages of 1024 bytes each, about 2 MB.
// Param1 equal to EchoRequest asks the server for a reply, and 0 asks for none.
constexpr std::size_t MessageSize = 1024;
constexpr int BatchSize = 2000;
constexpr std::int32_t EchoRequest = 1;

// A listening peer that dispatches in its own thread and answers echo
// requests over the link they came on.
class TEchoServer {
public:
    // The handler is installed and the transport activated before the dispatch thread starts. From
    // then on, all of the server's messages are handled on that thread.
    TEchoServer()
    {
        const auto& certificates = hvltest::TTestCertificates::Get();
        TTlsSocketFactory tls;
        tls.SetCertificateFiles(certificates.Localhost.Certificate, certificates.Localhost.PrivateKey);
        FTransport.SetSocketFactory(tls);
        FTransport.SetMode(TTransportMode::Server);
        FTransport.SetMessengerAddress("127.0.0.1");
        FTransport.SetMessengerPort(0);
        // An echo sends the same message back over the link it arrived on, with a 30 s timeout.
        // Messages with any other Param1 are received and dropped.
        FQueue.SetOnMessage([this](const TIncomingMessage& incoming) {
            if (incoming.Message.Param1 == EchoRequest)
                FTransport.SendToLink(incoming.Link, "SendNote", incoming.Message, nullptr, {},
                                      std::chrono::seconds(30));
        });
        FTransport.SetActive(true);
        // Each pass waits at most 50 ms, so FStop is seen within that time even without WakeUp.
        FThread = std::thread([this] {
            while (!FStop) {
                FMessenger.WaitForActivity(std::chrono::milliseconds(50));
                FMessenger.DispatchMessages();
            }
        });
    }

    // Setting FStop and then calling WakeUp makes the thread leave its wait at once. The thread is
    // joined before the transport is deactivated, so no dispatch runs during shutdown.
    ~TEchoServer()
    {
        FStop = true;
        FMessenger.WakeUp();
        FThread.join();
        FTransport.SetActive(false);
    }

    std::uint16_t Port() const { return FTransport.ListeningPort(); }

private:
    // The declaration order matters: FQueue and FTransport take FMessenger in their initializers,
    // so it must be constructed first. FStop is atomic because the benchmark thread writes it
    // while the server thread reads it.
    TMessenger FMessenger;
    TMessageQueue FQueue{FMessenger, "SendNote"};
    TSocketTransport FTransport{FMessenger};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class TClient {
public:
    // The client trusts only the test CA and sets no certificate of its own. Its destination names
    // the server's port and the "SendNote" queue.
    explicit TClient(std::uint16_t port)
        : FDestination("Socket:localhost:" + std::to_string(port) + "|SendNote")
    {
        TTlsSocketFactory tls;
        tls.SetCaFile(hvltest::TTestCertificates::Get().CaFile);
        FTransport.SetSocketFactory(tls);
        // Any message arriving on the client's queue counts as a reply. Only echo requests produce
        // one.
        FQueue.SetOnMessage([this](const TIncomingMessage&) { ++FReplies; });
        FTransport.SetActive(true);
        FCallbacks.OnSuccess = [this](const TSendResult&) { ++FDelivered; };
        // Errors and timeouts share one handler. Any failure ends the next PumpUntil with false
        // and keeps the last reason for SkipWithError.
        FCallbacks.OnError = FCallbacks.OnTimeout = [this](const TSendResult& result) {
            ++FFailed;
            FLastError = result.Reason;
        };
    }

    // Each call builds a new message with a 1024-byte payload. kind goes into Param1 and decides
    // whether the server echoes it.
    void Send(std::int32_t kind)
    {
        TMessage message;
        message.MsgCode = 1012345678;
        message.Param1 = kind;
        message.Param2 = 2;
        message.Result = 1;
        message.Priority = 50;
        message.Data = std::string(MessageSize, 'd');
        FMessenger.SendMessageCallback(FDestination, std::move(message), nullptr, FCallbacks,
                                       std::chrono::seconds(30));
    }

    // Dispatches until the condition holds; false when something failed.
    template <typename Condition>
    bool PumpUntil(Condition condition)
    {
        // Callbacks run inside DispatchMessages on the calling thread, so the counters are plain
        // integers. FFailed is checked before each wait, so one failure ends the pump even if the
        // condition could never be met.
        while (!condition()) {
            if (FFailed > 0)
                return false;
            FMessenger.WaitForActivity(std::chrono::milliseconds(100));
            FMessenger.DispatchMessages();
        }
        return true;
    }

    std::int64_t Delivered() const { return FDelivered; }
    std::int64_t Replies() const { return FReplies; }
    const std::string& LastError() const { return FLastError; }

private:
    std::string FDestination;
    TMessenger FMessenger;
    TMessageQueue FQueue{FMessenger, "SendNote"};
    TSocketTransport FTransport{FMessenger};
    TSendCallbacks FCallbacks;
    std::int64_t FDelivered = 0;
    std::int64_t FReplies = 0;
    std::int64_t FFailed = 0;
    std::string FLastError;
};

// The first message sets up the link outside the timed loop. Each iteration sends a batch and
// waits until Delivered has grown by exactly BatchSize.
void BM_OneWayThroughput(benchmark::State& state)
{
    TEchoServer server;
    TClient client(server.Port());
    client.Send(0);  // make the link outside the measurement
    if (!client.PumpUntil([&] { return client.Delivered() == 1; })) {
        state.SkipWithError(client.LastError().c_str());
        return;
    }
    for (auto _ : state) {
        // The target is relative to the current count, which already includes the warm-up message
        // (1 + 2000 after the first batch).
        const auto target = client.Delivered() + BatchSize;
        for (int i = 0; i < BatchSize; ++i)
            client.Send(0);
        if (!client.PumpUntil([&] { return client.Delivered() == target; })) {
            state.SkipWithError(client.LastError().c_str());
            return;
        }
    }
    // For example, 10 iterations report 20000 items and 20,480,000 bytes.
    state.SetItemsProcessed(state.iterations() * BatchSize);
    state.SetBytesProcessed(state.iterations() * BatchSize * static_cast<std::int64_t>(MessageSize));
}
// UseRealTime is needed because most of the work runs on the server and transport threads, which
// this thread's CPU time would miss.
BENCHMARK(BM_OneWayThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration sends one echo request and waits for exactly one more reply. The per-iteration
// times go into p50 and p99 counters.
void BM_RoundTripLatency(benchmark::State& state)
{
    TEchoServer server;
    TClient client(server.Port());
    client.Send(0);
    if (!client.PumpUntil([&] { return client.Delivered() == 1; })) {
        state.SkipWithError(client.LastError().c_str());
        return;
    }
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto target = client.Replies() + 1;
        client.Send(EchoRequest);
        if (!client.PumpUntil([&] { return client.Replies() == target; })) {
            state.SkipWithError(client.LastError().c_str());
            return;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Percentile sorts the samples in place. With 5000 samples, p99 uses index min(4999, 4950) =
    // 4950.
    state.counters["p50_us"] = hvlbench::Percentile(microseconds, 0.50);
    state.counters["p99_us"] = hvlbench::Percentile(microseconds, 0.99);
}
// A fixed 5000 iterations fixes the sample count behind the percentiles.
BENCHMARK(BM_RoundTripLatency)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);

} // namespace

// Supplies main, which runs the two benchmarks registered above.
BENCHMARK_MAIN();
