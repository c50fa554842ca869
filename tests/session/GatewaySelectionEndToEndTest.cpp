// Finding a gateway end to end: failure messages, two addresses of one
// gateway, redirects to a known and to a new gateway, "/AUTOCONNECT" and the
// restart arguments' session.
#include "SessionFixture.h"

#include <QPushButton>

namespace {

constexpr const char* kUnreachable =
    "Tietokoneesi ei pysty ottamaan yhteyttä Harvelinin välityspalvelimeen. Tarkista, että tietokoneesi palomuuri "
    "ei estä yhteyden muodostumista ja että verkkoyhteytesi on muutoin kunnossa. Ohjelmaversiosi on mahdollisesti "
    "liian vanha. Voit tehdä päivitystarkistuksen painamalla \"Päivitä ohjelma\"-linkkiä.";

struct TFailureCase {
    const char* name;
    bool gatewayListed;
    std::size_t capacity;
    const char* applicationId;
    const char* notice;
};

class SelectionFailureTest : public SessionTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(SelectionFailureTest, TheFailureIsShownAndStepOneStays)
{
    hvlgw::TGatewayConfig config = GatewayConfig();
    config.SessionCapacity = GetParam().capacity;
    config.ApplicationIds = {GetParam().applicationId};
    auto& gateway = StartGateway(config);
    WriteSettings(GetParam().gatewayListed ? std::vector<std::string>{Address(gateway)} : std::vector<std::string>{});
    TfrmCustomer& form = MakeForm();
    form.btConnect->click();
    ASSERT_TRUE(WaitForNotice());
    EXPECT_EQ(Notices(), std::vector<std::string>{GetParam().notice});
    EXPECT_EQ(form.CurrentStep(), form.sbStep1);
    EXPECT_EQ(form.Connection(), nullptr);
    EXPECT_TRUE(form.btConnect->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.Counters().Links == 0; }, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionFailureTest,
    ::testing::Values(
        TFailureCase{"NoGateway", false, 10, "HVLDEMO", kUnreachable},
        TFailureCase{"Overloaded", true, 0, "HVLDEMO",
                     "Välityspalvelin on ylikuormitettu. Kokeile myöhemmin uudelleen."},
        TFailureCase{"WrongApplicationId", true, 10, "otherapp",
                     "Ei pysty yhdistämään gatewayhin. Väärä sovellus-ID. Yritä uudestaan."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SessionTest, TwoAddressesOfOneGatewayMakeOneCandidate)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway), Address(gateway, "127.0.0.1")});
    TfrmCustomer& form = MakeForm();
    form.btConnect->click();
    ASSERT_NE(form.Servers(), nullptr);
    EXPECT_EQ(form.Servers()->CandidateCount(), 1u);
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_EQ(gateway.Counters().Sessions, 1u);
}

// A redirect to a gateway the customer does not know yet: every candidate
// is closed and the new one registers. (A redirect to a gateway that is
// already a candidate finishes the selection at once unless that one has
// registered first, since its answered list still counts the redirecting
// gateway; which of the two answers first is a race, so it is not tested
// here.)
TEST_F(SessionTest, AFullGatewaySendsTheCustomerToANewOne)
{
    auto& target = StartGateway();
    hvlgw::TGatewayConfig fullConfig = GatewayConfig();
    fullConfig.SessionCapacity = 0;
    fullConfig.RedirectTarget = Address(target);
    auto& full = StartGateway(fullConfig);
    WriteSettings({Address(full)});

    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    EXPECT_EQ(form.Connection()->GetPort(), target.Port());
    EXPECT_EQ(target.Counters().Sessions, 1u);
    EXPECT_EQ(full.Counters().Sessions, 0u);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(SessionTest, AutoConnectOpensTheSessionAtStart)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm({"/AUTOCONNECT"});
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_GE(SessionCode(), 0);
}

TEST_F(SessionTest, RestartArgumentsRejoinTheirSessionOnce)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    const std::string madeMinuteAgo = FormatShortcutTime(Now() - std::chrono::minutes(1));
    TfrmCustomer& form = MakeForm({"default", "12345", madeMinuteAgo, "/BASIC"});
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_EQ(form.Connection()->GetSessionNumber(), 1'012'345);
    EXPECT_EQ(form.lblConnID->text(), "Istuntokoodisi on 12345. Kerro tämä Helpdeskille.");

    form.btnDisconnect->click();
    ASSERT_TRUE(WaitForStep(form.sbStep5));
    form.btNewSession->click();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    EXPECT_EQ(form.RequestedSession(), 0);
    EXPECT_NE(form.Connection()->GetSessionNumber(), 1'012'345);
}

} // namespace
