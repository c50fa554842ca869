/*
 * Exercises the selection that connects to several gateways at once and returns the first one to
 * register. Its factory makes fake connections and records each one with its target. SetUp gives
 * it a per-process settings file, a command line and a clock the test moves by hand, so the
 * settings, switch and timeout paths run without real gateways or waiting. Start passes a list and
 * calls Init, then marks every fake's link working. Tests then set a fake's state, redirect or
 * refused flag and call Poll to see which candidates remain and when the attempt finishes.
 */
#include "FakeConnection.h"
#include "LogCapture.h"
#include "Polling.h"
#include "hvlAppUtils.h"
#include "hvlAssert.h"
#include "hvlConnectionsUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace std::chrono_literals;

namespace {

class ServersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.emplace();
        hvlConnections::Initialize();
        // The process id in the name keeps parallel test processes apart; TearDown deletes the
        // file.
        iniFile = std::filesystem::temp_directory_path() / ("hvl-servers-" + std::to_string(::getpid()) + ".ini");
        // The factory records the raw pointer and the target before ownership passes to the
        // selection.
        servers.emplace([this](const TConnectionTarget& target) {
            auto fake = std::make_unique<TFakeConnection>();
            made.push_back(fake.get());
            targets.push_back(target);
            return fake;
        });
        servers->SetSettingsFileName(iniFile);
        servers->SetCommandLine({"customer"});
        // Poll reads time only through this clock, so tests move now forward by hand.
        servers->SetClock([this] { return now; });
    }

    void TearDown() override
    {
        servers.reset();
        hvlConnections::Finalize();
        std::filesystem::remove(iniFile);
        log.reset();
    }

    // Starts an attempt; every connection made gets a working link, so that
    // its command thread leaves the server state to the test.
    void Start(const std::vector<std::string>& gateways)
    {
        list = gateways;
        servers->SetGatewayList(&list);
        servers->Init(0, true, "beta4", "EN", "app", 1);
        // The fakes exist only once Init has made them, so Connect must follow it.
        for (TFakeConnection* fake : made)
            fake->Connect();
    }

    void WriteIni(const std::string& contents)
    {
        std::ofstream(iniFile) << contents;
    }

    TFakeConnection* Candidate(const std::string& key)
    {
        for (TFakeConnection* fake : made)
            if (JoinAddressPort(fake->getAddress(), fake->GetPort()) == key)
                return fake;
        return nullptr;
    }

    std::optional<TLogCapture> log;
    std::filesystem::path iniFile;
    std::vector<std::string> list;
    std::vector<TFakeConnection*> made;
    std::vector<TConnectionTarget> targets;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::optional<THvlServers> servers;
};

} // namespace

TEST_F(ServersTest, EntriesResolvingToOneAddressAndPortMakeOneCandidate)
{
    Start({"localhost:7000", "127.0.0.1:7000", "127.0.0.1:7001"});
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.1:7000", "127.0.0.1:7001"}));
    // The certificate is checked against the configured name, not the address.
    EXPECT_EQ(targets.front().tlsHostName, "localhost");
    EXPECT_EQ(targets.front().address, "127.0.0.1");
    const TRegisteringData request = made.front()->GetRegisteringData();
    EXPECT_EQ(RegisteringDataToText(request), "1\xFF" "beta4\xFF" "EN\xFF" "app\xFF\xFF" "0\xFF" "0\xFF\xFF");
    EXPECT_TRUE(made.front()->GetActive());
    EXPECT_NE(made.front()->FindChannelThread(hvlChannel::Command), nullptr);
}

TEST_F(ServersTest, RegisteredCandidateIsTheResultAndCanBeTakenOver)
{
    Start({"127.0.0.1:7000", "127.0.0.2:7000"});
    // No candidate has registered yet, so Poll gives null.
    EXPECT_EQ(servers->Poll(), nullptr);
    Candidate("127.0.0.2:7000")->SetServerConnectionState(scsRegisteredToServer);
    THvlBaseConnection* winner = servers->Poll();
    ASSERT_EQ(winner, Candidate("127.0.0.2:7000"));
    // Remove hands ownership back, so CloseAll closes only the remaining candidate and the taken
    // connection stays active.
    std::unique_ptr<THvlBaseConnection> taken = servers->Remove(winner);
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.1:7000"}));
    servers->CloseAll();
    EXPECT_EQ(servers->CandidateCount(), 0u);
    EXPECT_TRUE(taken->GetActive());
}

TEST_F(ServersTest, RedirectToAKnownCandidateKeepsOnlyThatOne)
{
    Start({"127.0.0.1:7000", "127.0.0.2:7001"});
    TFakeConnection* first = Candidate("127.0.0.1:7000");
    // The redirect target is already a candidate: the others are dropped and no new connection is
    // made.
    first->SetRedirect("127.0.0.2", 7001);
    EXPECT_EQ(servers->Poll(), nullptr);
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.2:7001"}));
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(ServersTest, RedirectToANewServerReplacesEveryCandidate)
{
    Start({"127.0.0.1:7000", "127.0.0.2:7001"});
    // An unknown target replaces all candidates with one new connection, checked against the
    // redirect address as its certificate name.
    Candidate("127.0.0.1:7000")->SetRedirect("127.0.0.3", 7002);
    servers->Poll();
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.3:7002"}));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(targets.back().tlsHostName, "127.0.0.3");
}

TEST_F(ServersTest, RedirectKeyThatIsAPrefixOfACandidateCountsAsFound)
{
    Start({"127.0.0.1:7000"});
    Candidate("127.0.0.1:7000")->SetRedirect("127.0.0.1", 70);
    servers->Poll();
    // Found, so no new connection is made, and every other candidate goes.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(servers->CandidateCount(), 0u);
}

TEST_F(ServersTest, EveryCandidateAnsweredFinishesWithTheLastReply)
{
    Start({"127.0.0.1:7000", "127.0.0.2:7000"});
    for (TFakeConnection* fake : made) {
        // Every candidate answers with a reply code but never registers, so the attempt finishes
        // and reports the last code and text.
        TRegisteringData answer;
        answer.Kind = 1;
        answer.ReplyCode = 101;
        answer.ReplyText = "full";
        fake->SetRegisteringData(answer);
    }
    servers->Poll();
    EXPECT_TRUE(servers->Finished());
    EXPECT_EQ(servers->LastReplyCode(), 101);
    EXPECT_EQ(servers->LastReplyText(), "full");

}

TEST_F(ServersTest, RefusedCandidateEndsTheAttempt)
{
    Start({"127.0.0.1:7000", "127.0.0.2:7000"});
    // One refusal ends the attempt while the other candidate is still unanswered.
    Candidate("127.0.0.2:7000")->SetRefused(true);
    servers->Poll();
    EXPECT_TRUE(servers->Finished());
}

TEST_F(ServersTest, ThirtySecondsWithoutProgressEndTheAttempt)
{
    Start({"127.0.0.1:7000"});
    // At 29 s the attempt goes on; 2 s more passes the 30-second limit, so Poll gives null,
    // finishes and logs the timeout.
    now += 29s;
    servers->Poll();
    EXPECT_FALSE(servers->Finished());
    now += 2s;
    EXPECT_EQ(servers->Poll(), nullptr);
    EXPECT_TRUE(servers->Finished());
    EXPECT_TRUE(WaitUntil([&] { return log->Contents().find("Connection establishment timeout") != std::string::npos; }));
}

TEST_F(ServersTest, NoGatewayAtAllFinishesAtTheFirstPoll)
{
    Start({});
    EXPECT_EQ(servers->CandidateCount(), 0u);
    servers->Poll();
    EXPECT_TRUE(servers->Finished());
}

TEST_F(ServersTest, SettingsFileIsReadUpToTheFirstMissingKey)
{
    // gateway2 is missing, so reading stops and gateway3 is never used; cafile still reaches the
    // target.
    WriteIni("[gateway]\ngateway1=127.0.0.1:7000\ngateway3=127.0.0.3:7000\ncafile=/etc/private-ca.pem\n");
    Start({});
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.1:7000"}));
    EXPECT_EQ(targets.front().caFile, "/etc/private-ca.pem");
}

TEST_F(ServersTest, SettingsFileEntriesThatCannotBeUsed)
{
    WriteIni("[gateway]\ngateway1=127.0.0.1:7000:FTP\ngateway2=no-such-host.invalid:7000\n");
    Start({});
    // The unknown transport makes no connection; the unresolvable name makes
    // one with an empty address, which never gets through.
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{":7000"}));
    EXPECT_TRUE(WaitUntil([&] {
        return log->Contents().find("Unable to parse 127.0.0.1:7000:FTP") != std::string::npos;
    }));
}

TEST_F(ServersTest, SwitchMakesTheSettingsFileWinOverTheList)
{
    WriteIni("[gateway]\ngateway1=127.0.0.5:7000\n");
    // With this switch the settings file's gateways replace the list given to Start.
    servers->SetCommandLine({"customer", "/USEGATEWAYADDRESSFROMINIFILE"});
    Start({"127.0.0.1:7000"});
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.5:7000"}));
}

TEST_F(ServersTest, ListEntriesThatCannotBeUsed)
{
    // Only the tcp entry survives; here the unresolvable name and the http transports make no
    // candidate. An entry without a colon makes Init throw instead.
    Start({"no-such-host.invalid:7000", "127.0.0.1:7000:http", "127.0.0.1:7001:TrivialHTTP", "127.0.0.1:7002:tcp"});
    EXPECT_EQ(servers->CandidateKeys(), (std::vector<std::string>{"127.0.0.1:7002"}));
    list = {"nocolon"};
    EXPECT_THROW(servers->Init(0, true, "beta4", "EN", "app", 1), EGatewayAddressError);
}

TEST(ServersUnit, ShutdownWithALiveSelectionFailsTheAssertion)
{
    {
        // A live selection makes Finalize fail; once it is destroyed at the block's end, Finalize
        // succeeds.
        THvlServers alive;
        EXPECT_THROW(hvlConnectionsUtils::Finalize(), EAssertionFailed);
    }
    EXPECT_NO_THROW(hvlConnectionsUtils::Finalize());
}

TEST(ServersUnit, CommandLineComesFromTheProcess)
{
    // The first argument names the running test binary.
    const auto arguments = hvlConnectionsUtils::ProcessCommandLine();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments.front().find("hvl_connection_tests"), std::string::npos);
}
