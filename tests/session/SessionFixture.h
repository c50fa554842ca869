// A whole session in one process: the real gateway server on 127.0.0.1 with
// the test CA's localhost certificate, the real main window offscreen with
// its settings file naming that gateway, and the helpdesk peer library.
// The test thread is the UI thread, so every wait on the window's side
// polls with QTest::qWaitFor and keeps the event loop running.
#pragma once

#include "../gateway/GatewayTestSupport.h"
#include "GatewayServer.h"
#include "HelpdeskPeer.h"
#include "Mainform.h"
#include "hvlConnections.h"
#include "hvlDialogs.h"
#include "hvlProviderTexts.h"
#include "hvlStepPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

class SessionTest : public ::testing::Test {
public:
    static constexpr int kSessionBase = 1'000'000;
    static constexpr int kWaitMs = 10'000;

    // What the gateways accept: the customer program's own application id.
    static hvlgw::TGatewayConfig GatewayConfig()
    {
        hvlgw::TGatewayConfig config = gwtest::TestConfig();
        config.ApplicationIds = {"HVLDEMO"};
        config.LoginDelayBase = std::chrono::milliseconds(300);
        config.LoginDelayMax = std::chrono::milliseconds(600);
        return config;
    }

    static TLocalDateTime Now()
    {
        using namespace std::chrono;
        return local_days{year{2026} / December / 14} + hours{14} + minutes{15};
    }

protected:
    void SetUp() override
    {
        static int counter = 0;
        FFolder = std::filesystem::temp_directory_path() /
                  ("hvl-session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(FFolder / "providers");
        hvlConnections::Initialize();
    }

    void TearDown() override
    {
        FPeer.reset();
        FForm.reset();
        for (auto& server : FGateways)
            server->Stop();
        FGateways.clear();
        hvlConnections::Finalize();
        ResetProviderTexts();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

    hvlgw::TGatewayServer& StartGateway(hvlgw::TGatewayConfig config = GatewayConfig())
    {
        auto server = std::make_unique<hvlgw::TGatewayServer>(std::move(config));
        server->Start();
        FGateways.push_back(std::move(server));
        return *FGateways.back();
    }

    static std::string Address(const hvlgw::TGatewayServer& server, const std::string& host = "localhost")
    {
        return host + ":" + std::to_string(server.Port());
    }

    // The customer's settings file: these gateways, and the test CA.
    void WriteSettings(const std::vector<std::string>& gateways)
    {
        std::ofstream file(SettingsFile());
        file << "[gateway]\n";
        for (std::size_t index = 0; index < gateways.size(); ++index)
            file << "gateway" << index + 1 << "=" << gateways[index] << "\n";
        file << "cafile=" << hvltest::TTestCertificates::Get().CaFile.string() << "\n";
    }

    std::filesystem::path SettingsFile() const { return FFolder / "customer.ini"; }

    TfrmCustomer& MakeForm(TParameters parameters = {})
    {
        TCustomerStart start;
        start.Parameters = std::move(parameters);
        start.Now = &SessionTest::Now;
        start.ProvidersFolder = FFolder / "providers";
        start.Terminate = [] {};
        start.GatewaySettingsFile = SettingsFile();
        FForm = std::make_unique<TfrmCustomer>(std::move(start));
        EXPECT_TRUE(WaitForStep(FForm->sbStep1));
        return *FForm;
    }

    bool WaitForStep(const TStepPanel* panel, int milliseconds = kWaitMs)
    {
        return QTest::qWaitFor([&] { return FForm->CurrentStep() == panel; }, milliseconds);
    }

    // Opens a session from step 1 and waits for step 2.
    void OpenSession()
    {
        FForm->btConnect->click();
        ASSERT_TRUE(WaitForStep(FForm->sbStep2));
    }

    std::int32_t SessionCode() const
    {
        return FForm->Connection() ? FForm->Connection()->GetSessionNumber() - kSessionBase : -1;
    }

    // A helpdesk logged in at the gateway; it joins with Join().
    hvlhd::THelpdeskPeer& Helpdesk(const hvlgw::TGatewayServer& server)
    {
        hvlhd::THelpdeskSettings settings;
        settings.Address = "127.0.0.1";
        settings.Port = server.Port();
        settings.TlsHostName = "localhost";
        settings.CaFile = hvltest::TTestCertificates::Get().CaFile;
        settings.Timeout = std::chrono::seconds(10);
        FPeer = std::make_unique<hvlhd::THelpdeskPeer>(settings);
        FPeer->Connect();
        EXPECT_TRUE(FPeer->Login("alice", gwtest::kAlicePassword).Accepted);
        return *FPeer;
    }

    void JoinAndWaitForStep3()
    {
        ASSERT_TRUE(FPeer->Join(std::to_string(SessionCode())).Accepted);
        ASSERT_TRUE(WaitForStep(FForm->sbStep3));
    }

    // The first helpdesk event not yet consumed that matches, while the
    // window keeps running; it is consumed.
    std::optional<hvlhd::THelpdeskEvent> WaitForHelpdesk(TChannelNumber channel, const std::string& prefix)
    {
        std::optional<hvlhd::THelpdeskEvent> found;
        const auto matches = [&](const hvlhd::THelpdeskEvent& event) {
            return event.Channel == channel && event.Text.rfind(prefix, 0) == 0;
        };
        // Whether it came in time or not, the take below tells.
        static_cast<void>(QTest::qWaitFor([&] {
            for (const auto& event : FPeer->Events().Snapshot())
                if (!event.Consumed && matches(event))
                    return true;
            return false;
        }, kWaitMs));
        found = FPeer->Events().WaitFor(matches, std::chrono::milliseconds(0));
        return found;
    }

    std::vector<std::string> Notices() { return FDialogs->NoticeTexts(); }

    bool WaitForNotice()
    {
        return QTest::qWaitFor([&] { return !Notices().empty(); }, kWaitMs);
    }

    std::filesystem::path FFolder;
    TInstalledRecordingDialogs FDialogs;
    std::vector<std::unique_ptr<hvlgw::TGatewayServer>> FGateways;
    std::unique_ptr<TfrmCustomer> FForm;
    std::unique_ptr<hvlhd::THelpdeskPeer> FPeer;
};
