// The gateway under load over loopback TLS. Customers and helpdesks are
// either messaging peers (one client transport each) or, where thousands
// are needed, light load links (bench/support/LoadLinks.h) on one thread.
//
//   BM_RelayThroughput/P    1 KB messages per second relayed, P pairs
//   BM_RelayRoundTrip/R/P   customer -> gateway -> helpdesk echo -> customer,
//                           with R background messages/s relayed meanwhile,
//                           sent every P microseconds
//   BM_DirectRoundTrip/R/P  the same echo without the gateway (the baseline)
//   BM_NewTlsSessions       connect, TLS, hello, register, answer, close
//   BM_IdleSessionsGatewayProcess/N  N idle pairs with keep-alives, with
//                           build/bin/gateway as a child process measured
//                           alone through /proc
#include "GatewayServer.h"
#include "GatewayProtocol.h"
#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "PasswordHash.h"
#include "hvlAppUtils.h"
#include "hvlLogUtils.h"
#include "support/LoadLinks.h"
#include "support/Percentiles.h"

#include "TestCertificates.h"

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
// Messages per iteration of the throughput benchmark, shared evenly among the pairs: with 4 pairs
// each customer sends 1000.
constexpr int BatchSize = 4000;
// Payload travels on channel 2, while the command texts such as "8:", "11:" and "910:" travel on
// channel 1.
constexpr std::int32_t DataChannel = 2;
constexpr const char* Password = "bench password";

// Port 0 lets the kernel choose, so Port() reports the real one after Start; TGatewayProcess
// writes the same settings into its ini file.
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

// A messaging peer with its own messenger, queue and TLS client transport, all addressed to the
// gateway's "SendNote" queue; it counts channel-2 arrivals, keeps the latest channel-1 text and
// counts failed sends.
class TPeer {
public:
    explicit TPeer(std::uint16_t port) : FDestination("Socket:localhost:" + std::to_string(port) + "|SendNote")
    {
        TTlsSocketFactory tls;
        tls.SetCaFile(hvltest::TTestCertificates::Get().CaFile);
        FTransport.SetSocketFactory(tls);
        // The channel is carried in Param2: channel 2 only bumps the counter, channel 1 replaces
        // the last command, and any other channel is ignored.
        FQueue.SetOnMessage([this](const TIncomingMessage& incoming) {
            if (incoming.Message.Param2 == DataChannel) {
                ++FData;
            } else if (incoming.Message.Param2 == 1) {
                FLastCommand = incoming.Message.Data;
            }
        });
        FTransport.SetActive(true);
        // Errors and timeouts both count as failures; AwaitCommand and the throughput loop give up
        // as soon as this is nonzero.
        FCallbacks.OnError = FCallbacks.OnTimeout = [this](const TSendResult&) { ++FFailed; };
    }

    void Say(std::int32_t channel, std::string text)
    {
        FMessenger.SendMessageCallback(FDestination, hvlbench::ChannelMessage(channel, std::move(text)), nullptr,
                                       FCallbacks, std::chrono::seconds(30));
    }

    void Dispatch(std::chrono::milliseconds wait)
    {
        // Waits at most the given time for activity, then runs whatever the messenger has queued,
        // which is where the queue's handler updates the counters.
        FMessenger.WaitForActivity(wait);
        FMessenger.DispatchMessages();
    }

    // Dispatches until the last channel-1 text starts with the prefix.
    bool AwaitCommand(std::string_view prefix)
    {
        // Polls in 20 ms slices with a 30 s deadline, so a gateway that never answers ends the
        // wait with false instead of hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // rfind with position 0 is a prefix test; an empty last command never matches a non-empty
        // prefix.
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

private:
    std::string FDestination;
    // Declared before the queue and transport, which take it by reference in their initializers:
    // members are built in declaration order and destroyed in reverse, so the messenger outlives
    // both.
    TMessenger FMessenger;
    TMessageQueue FQueue{FMessenger, "SendNote"};
    TSocketTransport FTransport{FMessenger};
    TSendCallbacks FCallbacks;
    std::int64_t FData = 0;
    std::int64_t FFailed = 0;
    std::string FLastCommand;
};

// The peers are heap-held because their handlers capture this, so a peer must stay at one address
// even if its TPair moves.
struct TPair {
    std::unique_ptr<TPeer> Customer;
    std::unique_ptr<TPeer> Helpdesk;
};

// A customer registration: "8:" plus the registering data, whose version and application id match
// what BenchConfig accepts.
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
    // Each step waits up to 30 s for its answer: customer "8:" then "11:" with the session number,
    // helpdesk login "900:" then "901:", join "910:" then "911:" at the helpdesk and "5:" at the
    // customer.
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
    // The join names the session relative to SessionNumberBase: a session number of
    // SessionNumberBase + 7 is sent as "910:7".
    pair.Helpdesk->Say(1, "910:" + std::to_string(data.SessionNumber - hvlgw::SessionNumberBase));
    return pair.Helpdesk->AwaitCommand("911:") && pair.Customer->AwaitCommand("5:");
}


// --- Pairs and sessions on load links ------------------------------------------

struct TLoadPair {
    // Filled in by TPairMaker in the I/O thread; the helpdesk stays null until the customer's
    // "11:" arrives.
    std::shared_ptr<hvlbench::TLoadLink> Customer;
    std::shared_ptr<hvlbench::TLoadLink> Helpdesk;
    bool CustomerJoined = false;  // "5:" came
    bool HelpdeskJoined = false;  // "911:" came
    // Set once both sides have joined, so that a pair is counted only once in CheckDone.
    bool Done = false;
};

// True when the text begins with the prefix; an empty prefix matches any text.
bool StartsWith(const std::string& text, std::string_view prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Registers customers and joins each with a logged-in helpdesk, a window of
// pairs at a time, all in the load links' I/O thread.
class TPairMaker {
public:
    // Only allocates the pairs; no link opens before Run. The pairs are never added or removed
    // afterwards, so handlers may keep references to them.
    TPairMaker(hvlbench::TLoadLinks& links, std::size_t count, std::size_t window)
        : FLinks(links), FWindow(window)
    {
        for (std::size_t index = 0; index < count; ++index)
            FPairs.push_back(std::make_unique<TLoadPair>());
    }

    // Closes, in the I/O thread, every link that was opened; a helpdesk is null when its customer
    // never got "11:".
    ~TPairMaker()
    {
        FLinks.Call([this] {
            for (auto& pair : FPairs)
                for (auto* link : {pair->Customer.get(), pair->Helpdesk.get()})
                    if (link != nullptr)
                        link->Close();
        });
    }

    // Empty when every pair is made, else the first failure.
    std::string Run()
    {
        // Starts the first window of pairs; each completed pair then starts the next, so at most
        // FWindow pairs are being made at once.
        FLinks.Call([this] {
            for (std::size_t index = 0; index < FWindow; ++index)
                StartNext();
        });
        // FDone gives its future only once, so Run may be called only once on each maker.
        auto done = FDone.get_future();
        if (done.wait_for(std::chrono::minutes(10)) != std::future_status::ready)
            return "pairing took longer than 10 minutes";
        return done.get();
    }

    // Before Run: helpdesks send channel-2 data straight back.
    void SetEchoing(bool echoing) { FEchoing = echoing; }
    // Before Run: called in the I/O thread for channel-2 data reaching a customer.
    void SetOnCustomerData(std::function<void()> handler) { FOnCustomerData = std::move(handler); }

    std::vector<std::unique_ptr<TLoadPair>>& Pairs() { return FPairs; }
    // Channel-2 messages that reached helpdesks.
    std::int64_t DataReceived() const { return FDataReceived; }
    // Links that failed after every pair was made.
    std::int64_t LateFailures() const { return FLateFailures; }

private:
    // Returns once all pairs have been started, which also covers a window larger than the count.
    void StartNext()
    {
        if (FStarted == FPairs.size())
            return;
        TLoadPair& pair = *FPairs[FStarted++];
        // The handlers capture the pair by reference; this holds because each pair lives on the
        // heap in FPairs, which never changes size.
        pair.Customer = FLinks.Open({
            [](hvlbench::TLoadLink& link) { link.Send(1, RegistrationText()); },
            [this, &pair](hvlbench::TLoadLink&, std::int32_t channel, std::string& data) {
                // Channel-2 data is passed to the handler before the channel-1 filter; the
                // round-trip probes use this to see echoes come back.
                if (channel == DataChannel && FOnCustomerData)
                    FOnCustomerData();
                if (channel != 1)
                    return;
                if (StartsWith(data, "11:"))
                    OpenHelpdesk(pair, data);
                else if (StartsWith(data, "5:"))
                    pair.CustomerJoined = true, CheckDone(pair);
                else if (StartsWith(data, "12:"))
                    Finish("registration refused: " + data);
            },
            [this](hvlbench::TLoadLink&, const std::string& reason) { Finish("customer link: " + reason); }});
    }

    // Runs when the customer's "11:" arrives: the session number it carries becomes the helpdesk's
    // join text, which is built before the link opens and captured by value.
    void OpenHelpdesk(TLoadPair& pair, const std::string& reply)
    {
        TRegisteringData data;
        ParseRegisteringData(hvlgw::SplitCommand(reply).Data, data);
        const std::string join = "910:" + std::to_string(data.SessionNumber - hvlgw::SessionNumberBase);
        pair.Helpdesk = FLinks.Open({
            [](hvlbench::TLoadLink& link) { link.Send(1, "900:" + hvlgw::FormatLoginRequest({"op", Password})); },
            [this, &pair, join](hvlbench::TLoadLink& link, std::int32_t channel, std::string& text) {
                // With echoing on, each channel-2 message goes straight back to the gateway, which
                // relays it to the customer.
                if (channel == DataChannel) {
                    ++FDataReceived;
                    if (FEchoing)
                        link.Send(DataChannel, text);
                } else if (channel != 1)
                    return;
                else if (StartsWith(text, "901:"))
                    link.Send(1, join);
                else if (StartsWith(text, "911:"))
                    pair.HelpdeskJoined = true, CheckDone(pair);
                else if (StartsWith(text, "90") || StartsWith(text, "91"))
                    Finish("helpdesk refused: " + text);
            },
            [this](hvlbench::TLoadLink&, const std::string& reason) { Finish("helpdesk link: " + reason); }});
    }

    // The customer's "5:" and the helpdesk's "911:" can arrive in either order, so both paths call
    // this and only the second one goes on.
    void CheckDone(TLoadPair& pair)
    {
        if (pair.Done || !pair.CustomerJoined || !pair.HelpdeskJoined)
            return;
        pair.Done = true;
        // The last pair reports success as an empty text; any earlier pair frees its place in the
        // window for the next.
        if (++FMade == FPairs.size())
            Finish({});
        else
            StartNext();
    }

    // The promise can be set only once: the first result wins, and every later call, including
    // link failures after all pairs were made, is only counted.
    void Finish(const std::string& failure)
    {
        if (FFinished) {
            ++FLateFailures;
            return;
        }
        FFinished = true;
        FDone.set_value(failure);
    }

    hvlbench::TLoadLinks& FLinks;
    const std::size_t FWindow;
    std::vector<std::unique_ptr<TLoadPair>> FPairs;
    bool FEchoing = false;
    std::function<void()> FOnCustomerData;
    std::size_t FStarted = 0;
    std::size_t FMade = 0;
    bool FFinished = false;
    std::promise<std::string> FDone;
    // Atomic because the benchmark thread reads these while the I/O thread updates them; the other
    // counters are touched only in the I/O thread.
    std::atomic<std::int64_t> FDataReceived{0};
    std::atomic<std::int64_t> FLateFailures{0};
};

// Calls the work every period in the load links' I/O thread until destroyed.
class TTicker {
public:
    // The timer is created in the I/O thread, which owns everything that runs on that io context.
    TTicker(hvlbench::TLoadLinks& links, std::chrono::microseconds period, std::function<void()> work)
        : FLinks(links), FPeriod(period), FWork(std::move(work))
    {
        FLinks.Call([this] {
            FTimer = std::make_unique<asio::steady_timer>(FLinks.Io());
            FTimer->expires_after(FPeriod);
            Arm();
        });
    }

    ~TTicker()
    {
        // A tick already due may still run: it sees the flag and leaves.
        FLinks.Call([this] {
            *FStopped = true;
            FTimer.reset();
        });
    }

private:
    void Arm()
    {
        // The handler keeps its own copy of the shared flag, so it can still read it after the
        // ticker is gone and then leave without touching this.
        FTimer->async_wait([this, stopped = FStopped](const std::error_code& error) {
            // A timer reset in the destructor cancels the pending wait, and the handler then
            // receives an error.
            if (error || *stopped)
                return;
            FWork();
            // The next expiry is counted from the previous one rather than from now, so the time
            // the work takes does not stretch the period; a late tick fires at once and catches
            // up.
            FTimer->expires_at(FTimer->expiry() + FPeriod);
            Arm();
        });
    }

    hvlbench::TLoadLinks& FLinks;
    const std::chrono::microseconds FPeriod;
    std::function<void()> FWork;
    std::unique_ptr<asio::steady_timer> FTimer;
    std::shared_ptr<bool> FStopped = std::make_shared<bool>(false);
};

// Relays rate messages/s of 1 KB from customers to helpdesks of four pairs
// in the background, what is due sent every pacing period: the longer the
// period, the more messages share a write, as in the throughput benchmark.
class TBackgroundLoad {
public:
    // FLinks is declared before FMaker, which holds a reference to it. Pairing runs to completion
    // inside the constructor, and a failure leaves the ticker unstarted with the reason in
    // Failure().
    TBackgroundLoad(std::uint16_t port, int rate, std::chrono::microseconds pacing)
        : FLinks(port, hvltest::TTestCertificates::Get().CaFile, "localhost"), FMaker(FLinks, 4, 4), FRate(rate)
    {
        FFailure = FMaker.Run();
        if (!FFailure.empty())
            return;
        FLinks.LowerPriority();
        // The rate is counted from here, after pairing, so messages due are not owed for the time
        // pairing took.
        FStart = std::chrono::steady_clock::now();
        FTicker = std::make_unique<TTicker>(FLinks, pacing, [this] { Pace(); });
    }

    // Stops the ticks first, while the pairs and links that Pace uses still exist.
    ~TBackgroundLoad() { FTicker.reset(); }

    const std::string& Failure() const { return FFailure; }
    // Counts helpdesk arrivals against wall time since the start, so what is still in flight is
    // not counted.
    double DeliveredPerSecond() const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        return static_cast<double>(FMaker.DataReceived()) / seconds;
    }

private:
    void Pace()
    {
        // Sends what is due by now: at 30,000/s, 0.5 s after the start 15,000 are due, which with
        // a 1000 µs pacing is about 30 per tick.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        const auto due = static_cast<std::int64_t>(seconds * FRate);
        auto& pairs = FMaker.Pairs();
        // At most 200 messages per tick, so after a stall the backlog goes out over several ticks;
        // messages go round-robin over the four customers by FSent.
        for (int burst = 0; FSent < due && burst < 200; ++burst, ++FSent)
            pairs[static_cast<std::size_t>(FSent) % pairs.size()]->Customer->Send(DataChannel, FPayload);
    }

    hvlbench::TLoadLinks FLinks;
    TPairMaker FMaker;
    const int FRate;
    const std::string FPayload = std::string(MessageSize, 'b');
    std::string FFailure;
    std::chrono::steady_clock::time_point FStart;
    std::int64_t FSent = 0;
    std::unique_ptr<TTicker> FTicker;
};

struct TGateway {
    // The server is started as it is built; Port() then gives the port the kernel chose.
    TGateway() : Server(BenchConfig()) { Server.Start(); }
    hvlgw::TGatewayServer Server;
};

void BM_RelayThroughput(benchmark::State& state)
{
    TGateway gateway;
    // Pairing is done before the timed loop, so it is not measured.
    std::vector<TPair> pairs(static_cast<std::size_t>(state.range(0)));
    for (TPair& pair : pairs)
        if (!MakePair(gateway.Server.Port(), pair)) {
            state.SkipWithError("pairing failed");
            return;
        }
    // Integer division: with 4 pairs each sends 1000 messages per iteration.
    const int perPair = BatchSize / static_cast<int>(pairs.size());
    const std::string payload(MessageSize, 'd');
    for (auto _ : state) {
        std::vector<std::int64_t> targets;
        for (TPair& pair : pairs) {
            // Targets are relative to each helpdesk's count before sending, so the counts from
            // earlier iterations do not matter.
            targets.push_back(pair.Helpdesk->DataReceived() + perPair);
            for (int index = 0; index < perPair; ++index)
                pair.Customer->Say(DataChannel, payload);
        }
        // Customers are pumped without waiting, to flush their sends; helpdesks wait up to 1 ms.
        // The loop ends once every helpdesk has reached its target, or at the first failed send.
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
    // With 4 pairs each iteration counts 4000 items and 4000 × 1024 = 4,096,000 bytes.
    state.SetItemsProcessed(state.iterations() * perPair * static_cast<std::int64_t>(pairs.size()));
    state.SetBytesProcessed(state.iterations() * perPair * static_cast<std::int64_t>(pairs.size() * MessageSize));
}
BENCHMARK(BM_RelayThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 1 KB message at a time on a link, each timed until it comes back,
// all in the probe's own load-link thread: the probe adds no thread
// hand-overs of its own to what it measures.
class TRoundTrips {
public:
    // Reserves every sample in advance, so recording a time never allocates in the middle of the
    // measurement.
    explicit TRoundTrips(int count) : FCount(count) { FMicroseconds.reserve(static_cast<std::size_t>(count)); }

    // I/O thread.
    void Start(hvlbench::TLoadLink& link)
    {
        FLink = &link;
        SendNext();
    }
    void Returned()
    {
        // Echoes that arrive before Start, or after the count is reached, are ignored.
        if (FLink == nullptr || FFinished)
            return;
        FMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - FSentAt).count());
        // Each return records one sample and sends the next message, so exactly one message is
        // ever in flight.
        if (static_cast<int>(FMicroseconds.size()) == FCount)
            Finish({});
        else
            SendNext();
    }
    void Fail(const std::string& reason) { Finish(reason); }

    // Benchmark thread: empty when every message came back.
    std::string Wait()
    {
        // FDone is one-shot, so a TRoundTrips serves a single Start and Wait; the round-trip
        // benchmarks run one iteration.
        auto done = FDone.get_future();
        if (done.wait_for(std::chrono::minutes(5)) != std::future_status::ready)
            return "round trips took longer than 5 minutes";
        return done.get();
    }

    // Percentiles are taken over the recorded round trips in microseconds; the items equal the
    // number of samples.
    void Report(benchmark::State& state)
    {
        state.counters["p50_us"] = hvlbench::Percentile(FMicroseconds, 0.50);
        state.counters["p99_us"] = hvlbench::Percentile(FMicroseconds, 0.99);
        state.SetItemsProcessed(static_cast<std::int64_t>(FMicroseconds.size()));
    }

private:
    void SendNext()
    {
        // The time is taken before the send, so the sample includes the write on this end.
        FSentAt = std::chrono::steady_clock::now();
        FLink->Send(DataChannel, FPayload);
    }

    void Finish(const std::string& failure)
    {
        if (!FFinished) {
            FFinished = true;
            FDone.set_value(failure);
        }
    }

    const int FCount;
    const std::string FPayload = std::string(MessageSize, 'e');
    hvlbench::TLoadLink* FLink = nullptr;
    std::chrono::steady_clock::time_point FSentAt;
    std::vector<double> FMicroseconds;
    bool FFinished = false;
    std::promise<std::string> FDone;
};

// Round trips timed in each run.
constexpr int RoundTripCount = 5000;

// The round trips' arguments: 1 KB messages per second that other pairs
// relay through the gateway meanwhile (30,000 is half the throughput goal)
// and their pacing period in microseconds. Null when there is no load, or
// when it could not start (the state says why).
std::unique_ptr<TBackgroundLoad> StartBackground(benchmark::State& state, std::uint16_t gatewayPort)
{
    // A rate of 0 means no background load; otherwise range(1) is the pacing period in
    // microseconds, for example {30'000, 1000} sends about 30 messages per millisecond tick.
    if (state.range(0) <= 0)
        return nullptr;
    auto background = std::make_unique<TBackgroundLoad>(gatewayPort, static_cast<int>(state.range(0)),
                                                        std::chrono::microseconds(state.range(1)));
    if (!background->Failure().empty()) {
        state.SkipWithError(background->Failure().c_str());
        return nullptr;
    }
    return background;
}

void ReportBackground(benchmark::State& state, const std::unique_ptr<TBackgroundLoad>& background)
{
    // Reported only when there was a load.
    if (background)
        state.counters["background_msgs_per_s"] = background->DeliveredPerSecond();
}

// Customer -> gateway -> helpdesk (echoes) -> gateway -> customer.
void BM_RelayRoundTrip(benchmark::State& state)
{
    // Locals are destroyed in reverse order: pairing closes its links through probe, and its
    // handler calls trips, so both are declared before it.
    TGateway gateway;
    hvlbench::TLoadLinks probe(gateway.Server.Port(), hvltest::TTestCertificates::Get().CaFile, "localhost");
    TRoundTrips trips(RoundTripCount);
    // A single pair whose helpdesk echoes; every echo that reaches the customer ends one round
    // trip.
    TPairMaker pairing(probe, 1, 1);
    pairing.SetEchoing(true);
    pairing.SetOnCustomerData([&trips] { trips.Returned(); });
    if (const std::string failure = pairing.Run(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    // The background load runs on its own TLoadLinks, so on its own I/O thread, not the probe's.
    const auto background = StartBackground(state, gateway.Server.Port());
    if (state.error_occurred())
        return;
    for (auto _ : state) {
        // Start runs in the probe's I/O thread, where the link's sends and callbacks belong.
        probe.Call([&] { trips.Start(*pairing.Pairs()[0]->Customer); });
        if (const std::string failure = trips.Wait(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    trips.Report(state);
    ReportBackground(state, background);
}
BENCHMARK(BM_RelayRoundTrip)->Args({0, 0})->Args({30'000, 1000})->Args({15'000, 200})->Args({30'000, 200})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// An echo server that dispatches in its transport's I/O thread, as the
// gateway does: the round trip without the gateway in between, with the same
// background load through a gateway beside it.
void BM_DirectRoundTrip(benchmark::State& state)
{
    // A gateway still carries the background load, so both round trips run beside the same relayed
    // traffic.
    TGateway gateway;
    const auto background = StartBackground(state, gateway.Server.Port());
    if (state.error_occurred())
        return;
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
    // Echoes each message back, unchanged, to the link it came in on.
    queue.SetOnMessage([&](const TIncomingMessage& incoming) {
        transport.SendToLink(incoming.Link, "SendNote", incoming.Message, nullptr, {}, std::chrono::seconds(30));
    });
    std::atomic<bool> dispatchScheduled{false};
    // On messenger activity a dispatch is posted to the transport's I/O thread. The flag lets only
    // one dispatch wait at a time; it is cleared before dispatching so activity during the
    // dispatch posts another, and cleared again if posting fails so later activity can retry.
    messenger.SetOnActivity([&] {
        if (dispatchScheduled.exchange(true))
            return;
        if (!transport.PostToIoThread([&] {
                dispatchScheduled = false;
                messenger.DispatchMessages();
            }))
            dispatchScheduled = false;
    });
    transport.SetActive(true);

    hvlbench::TLoadLinks probe(transport.ListeningPort(), certificates.CaFile, "localhost");
    TRoundTrips trips(RoundTripCount);
    std::promise<void> ready;
    // Call returns the lambda's result, so the new link comes back to the benchmark thread.
    std::shared_ptr<hvlbench::TLoadLink> client = probe.Call([&] {
        // The first handler only signals that the link is usable; channel-2 data ends a round trip
        // and a link error fails the run.
        return probe.Open({[&ready](hvlbench::TLoadLink&) { ready.set_value(); },
                           [&trips](hvlbench::TLoadLink&, std::int32_t channel, std::string&) {
                               if (channel == DataChannel)
                                   trips.Returned();
                           },
                           [&trips](hvlbench::TLoadLink&, const std::string& reason) { trips.Fail(reason); }});
    });
    // Gives the echo server 30 s before the run is skipped.
    if (ready.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        state.SkipWithError("the echo server did not answer");
    } else {
        for (auto _ : state) {
            probe.Call([&] { trips.Start(*client); });
            if (const std::string failure = trips.Wait(); !failure.empty()) {
                state.SkipWithError(failure.c_str());
                break;
            }
        }
        trips.Report(state);
        ReportBackground(state, background);
    }
    // Teardown order: close the client in the probe's thread, stop the server transport, then drop
    // the activity handler, whose lambda refers to locals of this function.
    probe.Call([&] { client->Close(); });
    transport.SetActive(false);
    messenger.SetOnActivity({});
}
BENCHMARK(BM_DirectRoundTrip)->Args({0, 0})->Args({30'000, 1000})->Args({15'000, 200})->Args({30'000, 200})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Sessions that register and go, a window of them at a time: each is a new
// TCP connection, a full TLS handshake (no resumption), the hello exchange,
// "8:" and its "11:" answer, then the close.
class TSessionChurn {
public:
    // FWindow sets how many sessions are open at once, FCount how many are made in total.
    TSessionChurn(hvlbench::TLoadLinks& links, int count, int window) : FLinks(links), FCount(count), FWindow(window) {}

    std::string Run()
    {
        // The first window is opened here; each finished session then opens the next.
        FLinks.Call([this] {
            for (int index = 0; index < FWindow; ++index)
                StartOne();
        });
        auto done = FDone.get_future();
        if (done.wait_for(std::chrono::minutes(5)) != std::future_status::ready)
            return "sessions took longer than 5 minutes";
        return done.get();
    }

private:
    // Stops opening once FCount sessions have been started.
    void StartOne()
    {
        if (FStarted == FCount)
            return;
        ++FStarted;
        FLinks.Open({[](hvlbench::TLoadLink& link) { link.Send(1, RegistrationText()); },
                     [this](hvlbench::TLoadLink& link, std::int32_t channel, std::string& data) {
                         if (channel != 1)
                             return;
                         if (StartsWith(data, "12:")) {
                             Finish("registration refused: " + data);
                         } else if (StartsWith(data, "11:")) {
                             // A session is complete at its "11:" answer; closing the link then
                             // makes room in the window.
                             link.Close();
                             if (++FFinished == FCount)
                                 Finish({});
                             else
                                 StartOne();
                         }
                     },
                     [this](hvlbench::TLoadLink&, const std::string& reason) { Finish(reason); }});
    }

    // Only the first result is delivered; a second set_value on the promise would throw.
    void Finish(const std::string& failure)
    {
        if (!FReported) {
            FReported = true;
            FDone.set_value(failure);
        }
    }

    hvlbench::TLoadLinks& FLinks;
    const int FCount;
    const int FWindow;
    int FStarted = 0;
    int FFinished = 0;
    bool FReported = false;
    std::promise<std::string> FDone;
};

void BM_NewTlsSessions(benchmark::State& state)
{
    // Each iteration makes 2000 sessions, 32 at a time with the registered argument; with 3
    // iterations 6000 in total.
    constexpr int SessionsPerRound = 2000;
    TGateway gateway;
    hvlbench::TLoadLinks links(gateway.Server.Port(), hvltest::TTestCertificates::Get().CaFile, "localhost");
    for (auto _ : state) {
        // A new churn object for each iteration, because each one's promise can deliver only one
        // result.
        TSessionChurn churn(links, SessionsPerRound, static_cast<int>(state.range(0)));
        if (const std::string failure = churn.Run(); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * SessionsPerRound);
}
BENCHMARK(BM_NewTlsSessions)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The gateway program started from the benchmark's folder with a
// configuration in a temporary folder; it listens on a free port.
class TGatewayProcess {
public:
    // The folder is named by process id. The ini file repeats BenchConfig's certificate, key,
    // application ids, versions, capacity, link limit and operator hash.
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
        // The gateway program is looked for next to the running benchmark's executable, found
        // through /proc/self/exe.
        const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "gateway").string();
        const std::string configFile = (FFolder / "gateway.ini").string();
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(configFile.c_str()), nullptr};
        // A failed spawn leaves FPid at -1, so Started() is false and the destructor sends no
        // signal.
        if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
            FPid = -1;
    }

    // Sends SIGTERM and waits, so the child is reaped before the folder is removed; the error_code
    // form of remove_all does not throw from the destructor.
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

    // Reads the number from a line like "VmRSS:   12345 kB": stol skips leading blanks and stops
    // at " kB". Gives 0 if no such line is found.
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
        // The command name in parentheses may contain spaces, so parsing starts after the last
        // ')', and +2 skips the ") ".
        std::ifstream stat("/proc/" + std::to_string(FPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index >= 14)
                ticks += std::stod(field);
        // utime and stime are in clock ticks: 250 ticks at 100 ticks per second make 2.5 s.
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    // A port the kernel just handed out and released.
    static std::uint16_t FreePort()
    {
        // Binds a server transport to port 0 on loopback, reads the port the kernel gave, and
        // closes it again.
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

double OwnCpuSeconds()
{
    rusage usage{};
    // RUSAGE_SELF covers every thread of this process, the load links' I/O threads among them.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The kernel's slab memory (sockets, their files and epoll entries among it).
long SlabKilobytes()
{
    // /proc/meminfo is system-wide, so the figure covers both the gateway's and the generator's
    // sockets.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);)
        if (line.rfind("Slab:", 0) == 0)
            return std::stol(line.substr(5));
    return 0;
}

bool WaitUntilListening(std::uint16_t port)
{
    // Retries a plain TCP connect every 20 ms for up to 10 s; each probe socket closes when it
    // goes out of scope.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    asio::io_context io;
    while (std::chrono::steady_clock::now() < end) {
        asio::ip::tcp::socket probe(io);
        std::error_code error;
        probe.connect({asio::ip::address_v4::loopback(), port}, error);
        if (!error)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// N idle pairs, every link sending a keep-alive every 5 s (spread evenly,
// as independent clients do), for 30 s per iteration. Memory is measured
// after pairing against the idle gateway before it.
void BM_IdleSessionsGatewayProcess(benchmark::State& state)
{
    constexpr auto KeepAliveInterval = std::chrono::seconds(5);
    constexpr auto Tick = std::chrono::milliseconds(10);
    TGatewayProcess gateway;
    // Both the spawn and the listening port are checked before anything is measured.
    if (!gateway.Started() || !WaitUntilListening(gateway.Port())) {
        state.SkipWithError("cannot start the gateway program");
        return;
    }
    // The baselines are read before any pair exists, so the per-session figures cover only what
    // pairing added.
    const long residentBefore = gateway.ResidentKilobytes();
    const long slabBefore = SlabKilobytes();
    hvlbench::TLoadLinks links(gateway.Port(), hvltest::TTestCertificates::Get().CaFile, "localhost");
    // Pairs are made 64 at a time.
    TPairMaker maker(links, static_cast<std::size_t>(state.range(0)), 64);
    if (const std::string failure = maker.Run(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const double sessions = static_cast<double>(state.range(0));
    state.counters["gateway_kB_per_session"] =
        static_cast<double>(gateway.ResidentKilobytes() - residentBefore) / sessions;
    state.counters["kernel_slab_kB_per_session_both_ends"] =
        static_cast<double>(SlabKilobytes() - slabBefore) / sessions;

    std::vector<hvlbench::TLoadLink*> all;
    for (auto& pair : maker.Pairs()) {
        all.push_back(pair->Customer.get());
        all.push_back(pair->Helpdesk.get());
    }
    // A rounded-up share of the links for each 10 ms tick: 2000 links give (2000×10 + 4999) / 5000
    // = 4 per tick, and 500 ticks in 5 s reach every link once.
    const std::size_t perTick = (all.size() * Tick.count() + KeepAliveInterval.count() * 1000 - 1) /
                                static_cast<std::size_t>(std::chrono::milliseconds(KeepAliveInterval).count());
    std::size_t next = 0;
    // The ticker captures next, all and perTick by reference and is declared after them, so it is
    // destroyed, and stops, before they go.
    TTicker keepAlives(links, Tick, [&] {
        for (std::size_t count = 0; count < perTick; ++count, next = (next + 1) % all.size())
            all[next]->Send(5, "ping");
    });

    const double gatewayCpuStart = gateway.CpuSeconds();
    const double ownCpuStart = OwnCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(30));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Percent of two cores: 3 CPU seconds over 30 s of wall time give 100 × 3 / 30 / 2 = 5.
    state.counters["gateway_cpu_percent_of_2_cores"] = 100.0 * (gateway.CpuSeconds() - gatewayCpuStart) / wall / 2.0;
    state.counters["generator_cpu_percent_of_2_cores"] = 100.0 * (OwnCpuSeconds() - ownCpuStart) / wall / 2.0;
    // Any link failing during the idle period is counted by the maker as a late failure.
    if (maker.LateFailures() > 0)
        state.SkipWithError("links failed while idle");
}
// 9,990 pairs are as many as fit: each process may open 20,000 files here,
// and the gateway holds two sockets per pair.
BENCHMARK(BM_IdleSessionsGatewayProcess)->Arg(1000)->Arg(9990)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

// The gateway logs like the programs do, so the log runs around the benchmarks.
int main(int argc, char** argv)
{
    // The log is set up before the first benchmark and closed after the last one.
    hvlLogUtils::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hvlLogUtils::Finalize();
    return 0;
}
