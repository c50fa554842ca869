// A gateway for connection tests: the messaging test peer listening with
// TLS on 127.0.0.1, pumped by the test thread, plus the connection unit
// started around each test with the debug log captured.
#pragma once

#include "LogCapture.h"
#include "MsgTestPeer.h"
#include "Polling.h"
#include "TestCertificates.h"
#include "hvlConnections.h"
#include "hvlMsgConnection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Reads its queue as texts arrive and suspends itself while it is empty.
class TRecordingChannelThread final : public ThvlChannelThread {
public:
    TRecordingChannelThread() = default;
    ~TRecordingChannelThread() override { TerminateAndWait(); }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(FLock);
        return FTexts;
    }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            if (MessageCount() > 0) {
                std::string text = GetMessage();
                std::lock_guard lock(FLock);
                FTexts.push_back(std::move(text));
            } else {
                SuspendSelf();
            }
        }
    }

private:
    std::mutex FLock;
    std::vector<std::string> FTexts;
};

// Never reads its queue: what arrives stays there.
class TIdleChannelThread final : public ThvlChannelThread {
public:
    TIdleChannelThread() = default;
    ~TIdleChannelThread() override { TerminateAndWait(); }

protected:
    void Execute() override
    {
        while (!Terminated())
            SuspendSelf();
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.emplace();
        hvlConnections::Initialize();
        gateway.UseTls(hvltest::ServerTls(hvltest::TTestCertificates::Get().Localhost));
        gateway.Activate();
    }

    void TearDown() override
    {
        connection.reset();
        hvlConnections::Finalize();
        log.reset();
    }

    // A connection to the test gateway, activated, checking the name
    // "localhost" on the certificate while it connects to 127.0.0.1.
    std::unique_ptr<ThvlMSGConnection> Connect(std::uint16_t port = 0,
                                               const std::string& verifyName = "localhost")
    {
        auto made = std::make_unique<ThvlMSGConnection>(true, ptTCP);
        made->SetAddress("127.0.0.1");
        made->SetPort(port != 0 ? port : gateway.Transport.ListeningPort());
        made->SetTlsHostName(verifyName);
        made->SetTlsCaFile(hvltest::TTestCertificates::Get().CaFile);
        made->SetIdentity(1'000'000'123);
        made->SetActive(true);
        return made;
    }

    template <typename TThreadClass>
    TThreadClass* AddChannel(THvlBaseConnection& owner, TChannelNumber channel)
    {
        auto thread = std::make_unique<TThreadClass>();
        thread->SetChannel(channel);
        auto* added = static_cast<TThreadClass*>(owner.AddChannelThread(std::move(thread)));
        added->Resume();
        return added;
    }

    // True once no IPv4 connection to the port is open or half-closed, i.e.
    // every client has noticed that the gateway closed its links.
    static bool NoConnectionTo(std::uint16_t port)
    {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const bool toPort = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) == port;
            if (toPort && (state == "01" || state == "08"))  // established, close-wait
                return false;
        }
        return true;
    }

    bool PumpGatewayUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        return hvltest::PumpUntil({&gateway}, condition, deadline);
    }

    // Messages the gateway received on one channel.
    std::vector<hvlmsg::TIncomingMessage> ReceivedOn(TChannelNumber channel) const
    {
        std::vector<hvlmsg::TIncomingMessage> found;
        for (const auto& message : gateway.Received)
            if (message.Message.Param2 == channel)
                found.push_back(message);
        return found;
    }

    std::optional<TLogCapture> log;
    hvltest::TMsgPeer gateway{true};
    std::unique_ptr<ThvlMSGConnection> connection;
};
