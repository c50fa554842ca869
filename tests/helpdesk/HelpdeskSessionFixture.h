// A whole session on loopback TLS: the real gateway server in-process, a
// customer made of the core's messaging connection (its channel-1 thread
// here only records; the fixture registers like the customer program), and
// the helpdesk peer under test.
#pragma once

#include "../gateway/GatewayTestSupport.h"
#include "GatewayServer.h"
#include "HelpdeskPeer.h"
#include "Polling.h"
#include "hvlConnections.h"
#include "hvlMsgConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Stores every text its channel receives. Execute appends on the channel thread while Texts and
// WaitForPrefix read from the test thread, so FLock guards FTexts.
class TTextRecorder final : public ThvlChannelThread {
public:
    // Stops the thread first, so Execute no longer touches FTexts or FLock when they are
    // destroyed.
    ~TTextRecorder() override { TerminateAndWait(); }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(FLock);
        // Returns a copy, so a caller can walk it while Execute keeps appending.
        return FTexts;
    }

    // Polls snapshots through WaitUntil and returns the first text that begins with prefix, or
    // nothing once WaitUntil gives up. rfind with position 0 matches only at the start: "11:"
    // matches "11:x" but not "111:x".
    std::optional<std::string> WaitForPrefix(const std::string& prefix)
    {
        std::optional<std::string> found;
        WaitUntil([&] {
            for (const std::string& text : Texts())
                if (text.rfind(prefix, 0) == 0) {
                    found = text;
                    return true;
                }
            return false;
        });
        return found;
    }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            // With nothing queued, the thread suspends itself; after waking it checks Terminated
            // and MessageCount again.
            if (MessageCount() == 0) {
                SuspendSelf();
                continue;
            }
            // The message is fetched outside the lock; only the append holds FLock.
            std::string text = GetMessage();
            std::lock_guard lock(FLock);
            FTexts.push_back(std::move(text));
        }
    }

private:
    std::mutex FLock;
    std::vector<std::string> FTexts;
};

class HelpdeskSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Initialize comes before the server and connection exist, and TearDown finalizes only
        // after both are gone.
        hvlConnections::Initialize();
        server = std::make_unique<hvlgw::TGatewayServer>(config);
        server->Start();
        RegisterCustomer();
    }

    void TearDown() override
    {
        // The customer is deactivated and destroyed before the server stops.
        if (customer)
            customer->SetActive(false);
        customer.reset();
        server->Stop();
        hvlConnections::Finalize();
    }

    hvlhd::THelpdeskSettings PeerSettings() const
    {
        hvlhd::THelpdeskSettings settings;
        settings.Address = "127.0.0.1";
        settings.Port = server->Port();
        settings.TlsHostName = "localhost";
        settings.CaFile = hvltest::TTestCertificates::Get().CaFile;
        settings.Timeout = std::chrono::seconds(10);
        return settings;
    }

    // The code is the session number less SessionNumberBase: base + 5 gives "5".
    std::string SessionCode() const { return std::to_string(session - hvlgw::SessionNumberBase); }

    // Short login delays, so a test can wait one out.
    static hvlgw::TGatewayConfig ShortDelayConfig()
    {
        hvlgw::TGatewayConfig made = gwtest::TestConfig();
        made.LoginDelayBase = std::chrono::milliseconds(300);
        made.LoginDelayMax = std::chrono::milliseconds(600);
        return made;
    }

    // Set when the fixture is built, before SetUp hands it to the server.
    hvlgw::TGatewayConfig config = ShortDelayConfig();
    std::unique_ptr<hvlgw::TGatewayServer> server;
    std::unique_ptr<ThvlMSGConnection> customer;
    // The connection owns both recorders; these pointers are valid only until customer is reset.
    TTextRecorder* commands = nullptr;
    TTextRecorder* chat = nullptr;
    std::int32_t session = 0;

private:
    template <typename TThreadClass>
    TThreadClass* AddChannel(TChannelNumber channel)
    {
        auto thread = std::make_unique<TThreadClass>();
        thread->SetChannel(channel);
        // The connection takes ownership. The base pointer it returns is cast back, since the
        // thread was created as TThreadClass.
        auto* added = static_cast<TThreadClass*>(customer->AddChannelThread(std::move(thread)));
        added->Resume();
        return added;
    }

    void RegisterCustomer()
    {
        // Channels are added before SetActive. Then the test waits until the connection is really
        // active, sends the keep-alive and waits for a "3:" text. Only then does it register and
        // read the session number from the "11:" reply.
        customer = std::make_unique<ThvlMSGConnection>(true, ptTCP);
        customer->SetAddress("127.0.0.1");
        customer->SetPort(server->Port());
        customer->SetTlsHostName("localhost");
        customer->SetTlsCaFile(hvltest::TTestCertificates::Get().CaFile);
        customer->SetIdentity(1'000'000'321);
        commands = AddChannel<TTextRecorder>(hvlChannel::Command);
        chat = AddChannel<TTextRecorder>(hvlChannel::Chat);
        customer->SetActive(true);
        ASSERT_TRUE(WaitUntil([&] { return customer->IsReallyActive(); }));
        customer->SendMessage(hvlChannel::KeepAlive, "ping", 0);
        ASSERT_TRUE(commands->WaitForPrefix("3:"));
        customer->SendMessage(hvlChannel::Command, gwtest::RegisterText(gwtest::Request()), 0);
        const auto registered = commands->WaitForPrefix("11:");
        ASSERT_TRUE(registered);
        session = gwtest::DataOf(*registered).SessionNumber;
    }
};
