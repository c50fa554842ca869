// A session end to end: step 1 to 2 with the code, step 3 when the helpdesk
// joins, chat both ways, the helpdesk leaving, and the ways a session ends.
#include "SessionFixture.h"

#include "hvlChatForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

TEST_F(SessionTest, StepsOneTwoThreeWithTheCodeAndChatBothWays)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    ASSERT_GE(SessionCode(), 0);
    EXPECT_LT(SessionCode(), kSessionBase);
    EXPECT_EQ(form.lblConnID->text().toStdString(),
              "Istuntokoodisi on " + std::to_string(SessionCode()) + ". Kerro tämä Helpdeskille.");
    EXPECT_EQ(form.StatusText(), "Yhdistetty palvelimeen");

    auto& helpdesk = Helpdesk(gateway);
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForStep3());
    EXPECT_EQ(form.StatusText(), "Yhdistetty");
    EXPECT_EQ(helpdesk.Customer().ApplicationId, "HVLDEMO");

    // The helpdesk asks for the details.
    helpdesk.SendCommand("17:");
    ASSERT_TRUE(WaitForHelpdesk(hvlChannel::Command, "18:"));
    ASSERT_GE(helpdesk.CustomerDetails().size(), 3u);
    EXPECT_EQ(helpdesk.CustomerDetails()[1], std::to_string(SessionCode()));

    // Helpdesk to customer: the chat window opens with the line.
    helpdesk.SendChatLine("hei: täällä tuki");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ChatForm()->isVisible(); }, kWaitMs));
    EXPECT_EQ(form.ChatForm()->memoChat->toPlainText(), "hei: täällä tuki");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.btnToggleChat->isChecked(); }, kWaitMs));

    // Customer to helpdesk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ChatForm()->btnSend->isEnabled(); }, kWaitMs));
    form.ChatForm()->editMessage->setText("moi, kiitos");
    form.ChatForm()->btnSend->click();
    const auto line = WaitForHelpdesk(hvlChannel::Chat, "1:");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Text, "1:moi, kiitos");
    EXPECT_TRUE(form.ChatForm()->memoChat->toPlainText().endsWith("Kirjoitit: moi, kiitos"));

    // A chat message the customer does not understand comes back.
    helpdesk.SendChat("2:x");
    const auto answer = WaitForHelpdesk(hvlChannel::Chat, "100:");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text, "100:2:x");

    // A command it does not know is answered as not understood.
    helpdesk.SendCommand("99:x");
    const auto unknown = WaitForHelpdesk(hvlChannel::Command, "20:");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Text, "20:99:x");
}

TEST_F(SessionTest, TheHelpdeskLeavingShowsTheCodeAgainAndResendsTheDetails)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    const std::int32_t code = SessionCode();
    auto& helpdesk = Helpdesk(gateway);
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForStep3());

    // With nobody joined the gateway drops what the customer sends: the
    // details sent on re-entering step 2 are counted there.
    const auto droppedBefore = gateway.Counters().Dropped;
    form.lblConnID->clear();
    helpdesk.Leave();
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_EQ(SessionCode(), code);
    EXPECT_EQ(form.lblConnID->text().toStdString(),
              "Istuntokoodisi on " + std::to_string(code) + ". Kerro tämä Helpdeskille.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.Counters().Dropped > droppedBefore; }, kWaitMs));

    // The helpdesk can come back.
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForStep3());
}

TEST_F(SessionTest, ClosingFromStepThreeEndsTheSessionForTheHelpdesk)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    Helpdesk(gateway);
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForStep3());

    form.btCloseConnection->click();
    EXPECT_EQ(form.Connection(), nullptr);
    ASSERT_TRUE(WaitForStep(form.sbStep5));
    EXPECT_EQ(form.StatusText(), "Ei yhteyttä");

    const auto sessionEnd = WaitForHelpdesk(hvlChannel::Command, "106:");
    ASSERT_TRUE(sessionEnd);
    EXPECT_EQ(sessionEnd->Text, "106:300");
    const auto ended = WaitForHelpdesk(hvlChannel::Command, "7:");
    ASSERT_TRUE(ended);
    EXPECT_GT(ended->Sequence, sessionEnd->Sequence);
    EXPECT_EQ(gwtest::DataOf(ended->Text).ReplyCode, 300); // after the customer's goodbye
}

TEST_F(SessionTest, ClosingFromStepTwoSaysOnlyGoodbye)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    ASSERT_EQ(gateway.Counters().Sessions, 1u);
    // The details sent on entering step 2 had nobody to go to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.Counters().Dropped == 1; }, kWaitMs));
    const auto droppedBefore = gateway.Counters().Dropped;

    form.btnDisconnect->click();
    ASSERT_TRUE(WaitForStep(form.sbStep5));
    // A goodbye ends the session at once (a lost link would keep it for a
    // rejoin), and no session end went out for nobody to hear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateway.Counters().Sessions == 0; }, kWaitMs));
    EXPECT_EQ(gateway.Counters().Dropped, droppedBefore);

    // A new session from step 5.
    form.btNewSession->click();
    EXPECT_EQ(form.CurrentStep(), form.sbStep1);
    ASSERT_NO_FATAL_FAILURE(OpenSession());
}

// The gateway ends the session with "7:" when the helpdesk closes it. (A
// gateway that just goes away is noticed only when a send fails, after the
// transport's 30 s of reconnection attempts; the unit tests of the window
// cover "7:" in step 2.)
TEST_F(SessionTest, TheGatewayEndingTheSessionShowsStepFiveInGrey)
{
    auto& gateway = StartGateway();
    WriteSettings({Address(gateway)});
    TfrmCustomer& form = MakeForm();
    ASSERT_NO_FATAL_FAILURE(OpenSession());
    auto& helpdesk = Helpdesk(gateway);
    ASSERT_NO_FATAL_FAILURE(JoinAndWaitForStep3());

    helpdesk.CloseSession();
    ASSERT_TRUE(WaitForStep(form.sbStep5));
    EXPECT_EQ(form.StatusText(), "Ei yhteyttä");
    EXPECT_EQ(form.StatusColour(), QColor(128, 128, 128));
    EXPECT_TRUE(form.aOpenConnection->isEnabled());
}

} // namespace
