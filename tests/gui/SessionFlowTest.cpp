// The session flow of the main window against connections that the test
// drives as the gateway would: the selection poll, the steps and the status
// of each session state, the commands of the command channel, closing, and
// the failure messages of a selection that finds no gateway.
#include "CustomerWindowFixture.h"
#include "RecordingConnection.h"

#include "hvlChatForm.h"
#include "hvlCommandThread.h"
#include "hvlDialogs.h"
#include "hvlStepPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

// The gateway registers this number, while the window shows and sends 12345 for it. The restart
// test shows the same pair the other way: requesting 12345 registers 1'012'345.
constexpr std::int32_t kSessionNumber = 1'012'345;
// The built-in SessionCodeFormat with 12345 put in, as lblConnID shows it at step 2.
constexpr const char* kStep2Code = "Istuntokoodisi on 12345. Kerro tämä Helpdeskille.";
// The notice expected when no gateway answers in time, or when there is no address to try at all.
constexpr const char* kUnreachable =
    "Tietokoneesi ei pysty ottamaan yhteyttä Harvelinin välityspalvelimeen. Tarkista, että tietokoneesi palomuuri "
    "ei estä yhteyden muodostumista ja että verkkoyhteytesi on muutoin kunnossa. Ohjelmaversiosi on mahdollisesti "
    "liian vanha. Voit tehdä päivitystarkistuksen painamalla \"Päivitä ohjelma\"-linkkiä.";
// The notice for refusal code 104 and for an unknown session notice code such as 4711.
constexpr const char* kUnclear =
    "Yhteyttä ei voida muodostaa. Palomuurisi ei estä yhteyden muodostamista, mutta muuten syy on epäselvä. Ota "
    "yhteys ohjelmiston myyjään saadaksesi lisätietoja.";

// Builds the registering data text the gateway sends after "11:", "7:" and "12:", or inside a
// "106:" notice. Code 0 with empty text is a plain registration; codes such as 1000, 101, 20 and
// 104 end or refuse a session.
std::string RegisteringText(std::int32_t sessionNumber, std::int32_t replyCode = 0, std::string replyText = "")
{
    TRegisteringData data;
    data.Kind = 1;
    data.Version = "beta4";
    data.Language = "EN";
    data.ApplicationId = "HVLDEMO";
    data.SessionNumber = sessionNumber;
    data.ReplyCode = replyCode;
    data.ReplyText = std::move(replyText);
    return RegisteringDataToText(data);
}

class SessionFlowTest : public TCustomerWindowTest {
protected:
    SessionFlowTest()
    {
        // The connection unit is started before any window exists, because the destructor's
        // Finalize checks it.
        hvlConnections::Initialize();
        FSettingsFile = FProviders / "customer.ini";
        WriteProvider("default", "[provider]\nGatewayAddress1=127.0.0.1:7000\n");
        FAdjustStart = [this](TCustomerStart& start) {
            // Every connection the selection makes is recorded: its target goes to FTargets and
            // the object to FLatest. The window owns it through the unique_ptr, so FLatest is only
            // borrowed, and the shared FRecord keeps the sent texts after the window frees the
            // connection.
            start.ConnectionFactory = [this](const TConnectionTarget& target) {
                FTargets.push_back(target);
                auto made = std::make_unique<TRecordingConnection>(FRecord);
                FLatest = made.get();
                return std::unique_ptr<THvlBaseConnection>(std::move(made));
            };
            // The selection reads time from FClock, so a test passes a deadline by adding to
            // FClock instead of waiting.
            start.SelectionClock = [this] { return FClock; };
            start.GatewaySettingsFile = FSettingsFile;
        };
    }

    // The window stops the connection worker as it goes; the unit then
    // checks that nothing is left.
    ~SessionFlowTest() override
    {
        // The window is freed first, so its connections are gone before Finalize checks the unit.
        FForm.reset();
        hvlConnections::Finalize();
    }

    // The connection the selection made last (valid while the window or
    // the selection holds it).
    TRecordingConnection& Latest() { return *FLatest; }

    // Only the command channel's texts, in the order they were sent.
    std::vector<std::string> SentCommands() { return FRecord->OnChannel(hvlChannel::Command); }

    bool WaitForSent(const std::string& text)
    {
        // qWaitFor keeps processing events while polling, which lets the window handle the texts
        // put into its channel threads. It returns false after 5 seconds.
        return QTest::qWaitFor([&] {
            const auto sent = SentCommands();
            return std::find(sent.begin(), sent.end(), text) != sent.end();
        }, 5000);
    }

    // How many channel-1 texts sent so far start with the prefix.
    std::size_t CountSent(const std::string& prefix)
    {
        const auto sent = SentCommands();
        // rfind(prefix, 0) == 0 is a starts-with test, because the search may only match at
        // position 0.
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }));
    }

    bool WaitForStep(const TStepPanel* panel)
    {
        return QTest::qWaitFor([&] { return FForm->CurrentStep() == panel; }, 5000);
    }

    // Plays the gateway: accepts the link and registers the session.
    void Register(std::int32_t sessionNumber = kSessionNumber)
    {
        // Once the link is up, the gateway's "3:" must be answered first by a text starting "8:".
        // Only then does "11:" with registering data register the session.
        Latest().Connect();
        Latest().Receive(hvlChannel::Command, "3:");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !SentCommands().empty(); }, 5000));
        EXPECT_EQ(SentCommands().front().rfind("8:", 0), 0u);
        Latest().Receive(hvlChannel::Command, "11:" + RegisteringText(sessionNumber));
    }

    // A window at step 2 with its details sent, and at step 3 when the
    // helpdesk has joined.
    void OpenSession(bool helpdeskJoined, TParameters parameters = {})
    {
        TfrmCustomer& form = MakeForm(std::move(parameters));
        WaitForStep1();
        // A start that already launched a selection holds Servers(); only when there is none does
        // the test open a connection itself.
        if (!form.Servers())
            form.aOpenConnection->trigger();
        ASSERT_NE(FLatest, nullptr);
        Register();
        ASSERT_TRUE(WaitForStep(form.sbStep2));
        // Exactly one details text at step 2. The helpdesk-leaving test relies on this when it
        // waits for a count of 2.
        ASSERT_TRUE(QTest::qWaitFor([&] { return CountSent("18:") == 1; }, 5000));
        if (helpdeskJoined) {
            Latest().Receive(hvlChannel::Command, "5:");
            ASSERT_TRUE(WaitForStep(form.sbStep3));
        }
    }

    // The channel-1 texts the window sends in answer to one command: a
    // marker command follows it, and everything before the marker's answer
    // belongs to the command.
    std::vector<std::string> ReactionTo(const std::string& text)
    {
        // "99:marker" is an unknown code, so the window answers "20:99:marker". Texts are handled
        // in order, so everything sent between `before` and that answer belongs to the command,
        // and the slice drops the marker's answer at the end. For example, with 4 texts before and
        // one reply, the size becomes 6 and the result is element 4 alone.
        const std::size_t before = SentCommands().size();
        Latest().Receive(hvlChannel::Command, text);
        Latest().Receive(hvlChannel::Command, "99:marker");
        EXPECT_TRUE(WaitForSent("20:99:marker"));
        const auto sent = SentCommands();
        return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end() - 1};
    }

    // Records the notices the window would show, so tests compare their texts.
    TInstalledRecordingDialogs FDialogs;
    std::filesystem::path FSettingsFile;
    std::shared_ptr<TSentRecord> FRecord = std::make_shared<TSentRecord>();
    std::vector<TConnectionTarget> FTargets;
    TRecordingConnection* FLatest = nullptr;
    // Starts at the real time and moves only when a test adds to it.
    std::chrono::steady_clock::time_point FClock = std::chrono::steady_clock::now();
};

TEST_F(SessionFlowTest, ARegisteredSessionShowsStepTwoWithItsCodeAndSendsTheDetails)
{
    // Step 2 means: the code label is set, the status is yellow, the connected-to-server image
    // shows, only closing is enabled, the selection has finished, and the window holds the
    // selection's last connection with a chat channel thread.
    ASSERT_NO_FATAL_FAILURE(OpenSession(false));
    TfrmCustomer& form = *FForm;
    EXPECT_EQ(form.lblConnID->text(), kStep2Code);
    EXPECT_EQ(form.StatusText(), "Yhdistetty palvelimeen");
    EXPECT_EQ(form.StatusColour(), QColor(255, 255, 0));
    EXPECT_TRUE(form.imConnectedToServer->isVisible());
    EXPECT_FALSE(form.aOpenConnection->isEnabled());
    EXPECT_TRUE(form.aCloseConnection->isEnabled());
    EXPECT_EQ(form.Servers(), nullptr);
    EXPECT_EQ(form.Connection(), FLatest);
    ASSERT_NE(form.Connection()->FindChannelThread(hvlChannel::Chat), nullptr);

    // The details: kind 1, the code, the gateway address.
    const auto sent = SentCommands();
    // The details are "18:" followed by TCustomerDetails text, and substr(3) drops the prefix
    // before parsing.
    const auto details = std::find_if(sent.begin(), sent.end(), [](const auto& text) { return text.rfind("18:", 0) == 0; });
    ASSERT_NE(details, sent.end());
    TCustomerDetails read;
    read.SetText(details->substr(3));
    std::string value;
    ASSERT_TRUE(read.GetValue(TCustomerDetails::idxKind, value));
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(read.GetValue(TCustomerDetails::idxSession, value));
    EXPECT_EQ(value, "12345");
    ASSERT_TRUE(read.GetValue(TCustomerDetails::idxGatewayAddress, value));
    EXPECT_EQ(value, "127%2E0%2E0%2E1%3A7000"); // percent-encoded
}

TEST_F(SessionFlowTest, TheHelpdeskJoiningAndLeavingMovesBetweenStepsThreeAndTwo)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(true));
    TfrmCustomer& form = *FForm;
    EXPECT_EQ(form.StatusText(), "Yhdistetty");
    EXPECT_EQ(form.StatusColour(), QColor(0, 128, 0));
    EXPECT_TRUE(form.imConnection->isVisible());
    EXPECT_FALSE(form.imConnectedToServer->isVisible());

    // The label is cleared so the check below proves that the return to step 2 writes the code
    // again; the details are also sent a second time.
    form.lblConnID->clear();
    Latest().Receive(hvlChannel::Command, "6:");
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_EQ(form.lblConnID->text(), kStep2Code);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountSent("18:") == 2; }, 5000));
}

TEST_F(SessionFlowTest, TheGatewayEndingTheSessionShowsStepFiveInGrey)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(false));
    TfrmCustomer& form = *FForm;
    // "7:" with reply code 1000 ends the session. The window goes to step 5, and New session
    // afterwards returns to step 1 with connect enabled.
    Latest().Receive(hvlChannel::Command, "7:" + RegisteringText(kSessionNumber, 1000));
    ASSERT_TRUE(WaitForStep(form.sbStep5));
    EXPECT_EQ(form.StatusText(), "Ei yhteyttä");
    EXPECT_EQ(form.StatusColour(), QColor(128, 128, 128));
    EXPECT_TRUE(form.imNoConnection->isVisible());
    EXPECT_TRUE(form.aOpenConnection->isEnabled());
    EXPECT_FALSE(form.aCloseConnection->isEnabled());

    form.btNewSession->click();
    EXPECT_EQ(form.CurrentStep(), form.sbStep1);
    EXPECT_TRUE(form.btConnect->isEnabled());
}

struct TCloseCase {
    const char* name;
    bool helpdeskJoined;
    std::vector<std::string> sent;
};

class SessionCloseTest : public SessionFlowTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(SessionCloseTest, ClosingSendsTheSessionEndOnlyWhenTotallyConnected)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(GetParam().helpdeskJoined));
    TfrmCustomer& form = *FForm;
    const std::size_t before = SentCommands().size();
    // Step 3 and step 2 offer different buttons. At step 3 the window sends "106:300" before "2:",
    // and at step 2 only "2:". The connection is released as soon as the click returns, and step 5
    // follows later.
    QPushButton* button = GetParam().helpdeskJoined ? form.btCloseConnection : form.btnDisconnect;
    button->click();
    EXPECT_EQ(form.Connection(), nullptr);
    const auto sent = SentCommands();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
              GetParam().sent);
    ASSERT_TRUE(WaitForStep(form.sbStep5));
}

// The last argument names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, SessionCloseTest,
                         ::testing::Values(TCloseCase{"FromStepTwo", false, {"2:"}},
                                           TCloseCase{"FromStepThree", true, {"106:300", "2:"}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TCommandCase {
    const char* name;
    std::string command;
    std::vector<std::string> answer;
};

class SessionCommandTest : public SessionFlowTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(SessionCommandTest, CommandsAreAnsweredAsTheTableSays)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(true));
    EXPECT_EQ(ReactionTo(GetParam().command), GetParam().answer);
}

// A supported channel query ("201:6:1") is answered "202:6:1". Other versions, unreadable or empty
// queries, unknown codes, text without a colon and code 16 are each answered "20:" plus the whole
// received text. A "20:" text itself and a "106:" notice get no reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCommandTest,
    ::testing::Values(TCommandCase{"ChannelQuerySupported", "201:6:1", {"202:6:1"}},
                      TCommandCase{"ChannelQueryOtherVersion", "201:6:2", {"20:201:6:2"}},
                      TCommandCase{"ChannelQueryUnreadable", "201:x\xFF", {"20:201:x\xFF"}},
                      TCommandCase{"ChannelQueryEmpty", "201:", {"20:201:"}},
                      TCommandCase{"NotUnderstoodIsIgnored", "20:abc", {}},
                      TCommandCase{"UnknownCode", "99:x", {"20:99:x"}},
                      TCommandCase{"TextWithoutColon", "abc", {"20:abc"}},
                      TCommandCase{"CodeSixteen", "16:", {"20:16:"}},
                      TCommandCase{"SessionNoticeHasNoReply", "106:1000", {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SessionFlowTest, TheHelpdeskAskingForTheDetailsGetsThem)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(true));
    // "17:" asks for the details again, and the single reply is a new "18:" text.
    const auto answer = ReactionTo("17:");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].rfind("18:", 0), 0u);
}

struct TNoticeCase {
    const char* name;
    std::string data;
    std::vector<std::string> notices;
};

class SessionNoticeTest : public SessionFlowTest, public ::testing::WithParamInterface<TNoticeCase> {};

TEST_P(SessionNoticeTest, SessionNoticesShowTheirText)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(true));
    // ReactionTo is used only to wait until the notice has been handled; the sent texts it returns
    // are not checked here.
    ReactionTo("106:" + GetParam().data);
    EXPECT_EQ(FDialogs->NoticeTexts(), GetParam().notices);
}

// Registering data with code 1000 and the bare codes 301 and 101 each show their text. An unknown
// bare code shows kUnclear. Code 0, junk, an empty payload and broken registering data show
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionNoticeTest,
    ::testing::Values(TNoticeCase{"RegisteringDataCut", RegisteringText(kSessionNumber, 1000), {"Yhteytesi katkaistiin."}},
                      TNoticeCase{"BareCodeHelpdeskClosed", "301", {"Helpdesk sulki yhteyden"}},
                      TNoticeCase{"BareCodeOverloaded", "101",
                                  {"Välityspalvelin on ylikuormitettu. Kokeile myöhemmin uudelleen."}},
                      TNoticeCase{"BareCodeZeroShowsNothing", "0", {}},
                      TNoticeCase{"UnknownCode", "4711", {kUnclear}},
                      TNoticeCase{"Junk", "zz\xFF", {}},
                      TNoticeCase{"Empty", "", {}},
                      TNoticeCase{"BrokenRegisteringData", std::string("1\xFF" "beta4\xFF"), {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TFailureCase {
    const char* name;
    std::string answer; // the gateway's answer to the registration; empty: none
    std::string notice;
};

class SelectionFailureTest : public SessionFlowTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(SelectionFailureTest, AFailedSelectionShowsItsMessageAndStaysOnStepOne)
{
    // The link comes up, and then either the gateway refuses with "12:" and a reply code, or
    // nothing arrives until the clock passes kEstablishmentTime by one second. Each way gives one
    // notice, drops the selection and the connection, and leaves step 1 with connect enabled
    // again.
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    form.aOpenConnection->trigger();
    // While a selection runs, the connect button is disabled.
    EXPECT_FALSE(form.btConnect->isEnabled());
    ASSERT_NE(FLatest, nullptr);
    Latest().Connect();
    if (GetParam().answer.empty())
        FClock += THvlServers::kEstablishmentTime + std::chrono::seconds(1);
    else
        Latest().Receive(hvlChannel::Command, GetParam().answer);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !FDialogs->NoticeTexts().empty(); }, 5000));
    EXPECT_EQ(FDialogs->NoticeTexts(), std::vector<std::string>{GetParam().notice});
    EXPECT_EQ(form.Servers(), nullptr);
    EXPECT_EQ(form.Connection(), nullptr);
    EXPECT_EQ(form.CurrentStep(), form.sbStep1);
    EXPECT_TRUE(form.btConnect->isEnabled());
    EXPECT_FALSE(form.aCloseConnection->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionFailureTest,
    ::testing::Values(
        TFailureCase{"Overloaded", "12:" + RegisteringText(0, 101),
                     "Välityspalvelin on ylikuormitettu. Kokeile myöhemmin uudelleen."},
        TFailureCase{"WrongApplicationId", "12:" + RegisteringText(0, 20),
                     "Ei pysty yhdistämään gatewayhin. Väärä sovellus-ID. Yritä uudestaan."},
        TFailureCase{"Refused", "12:" + RegisteringText(0, 104), kUnclear},
        TFailureCase{"NoAnswerInTime", "", kUnreachable}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TSettingsFileCase {
    const char* name;
    std::string providerIni;
    std::string settingsIni;
    TParameters parameters;
    std::vector<std::uint16_t> ports; // of the connections made
};

class GatewayListTest : public SessionFlowTest, public ::testing::WithParamInterface<TSettingsFileCase> {};

TEST_P(GatewayListTest, TheAddressesComeFromTheProviderOrTheSettingsFile)
{
    // The ports of the connections made show which list was used. Provider addresses win unless
    // "/useGatewayAddressFromIniFile" is given, and the settings file is used when the provider
    // lists none. Entries without a port or with a non-numeric one give no connection, but do not
    // drop a good entry before them.
    WriteProvider("default", GetParam().providerIni);
    std::ofstream(FSettingsFile) << GetParam().settingsIni;
    TfrmCustomer& form = MakeForm(GetParam().parameters);
    WaitForStep1();
    // Connections are made during the trigger call itself, so FTargets can be read right after it.
    form.aOpenConnection->trigger();
    std::vector<std::uint16_t> ports;
    for (const auto& target : FTargets)
        ports.push_back(target.port);
    EXPECT_EQ(ports, GetParam().ports);
    if (ports.empty()) {
        // Nothing to try: the next tick reports that no gateway answers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FDialogs->NoticeTexts().empty(); }, 5000));
        EXPECT_EQ(FDialogs->NoticeTexts(), std::vector<std::string>{kUnreachable});
        EXPECT_TRUE(form.btConnect->isEnabled());
    }
}

// In TwoEntriesOneCandidate, the settings file lists two entries, yet only one connection, on port
// 7111, is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayListTest,
    ::testing::Values(
        TSettingsFileCase{"ProviderAddresses", "[provider]\nGatewayAddress1=127.0.0.1:7000\n",
                          "[gateway]\ngateway1=127.0.0.1:7111\n", {}, {7000}},
        TSettingsFileCase{"SwitchInAnyCase", "[provider]\nGatewayAddress1=127.0.0.1:7000\n",
                          "[gateway]\ngateway1=127.0.0.1:7111\n", {"/useGatewayAddressFromIniFile"}, {7111}},
        TSettingsFileCase{"NoProviderAddresses", "[provider]\n", "[gateway]\ngateway1=127.0.0.1:7111\n", {}, {7111}},
        TSettingsFileCase{"TwoEntriesOneCandidate", "[provider]\n",
                          "[gateway]\ngateway1=localhost:7111\ngateway2=127.0.0.1:7111\n", {}, {7111}},
        TSettingsFileCase{"NoAddressAnywhere", "[provider]\n", "", {}, {}},
        TSettingsFileCase{"JunkWithoutPort", "[provider]\n", "[gateway]\ngateway1=junk\n", {}, {}},
        TSettingsFileCase{"JunkPort", "[provider]\n", "[gateway]\ngateway1=127.0.0.1:port\ngateway2=x\n", {}, {}},
        TSettingsFileCase{"JunkAfterAGoodOne", "[provider]\n", "[gateway]\ngateway1=127.0.0.1:7111\ngateway2=junk\n",
                          {}, {7111}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SessionFlowTest, RestartArgumentsAskForTheirSessionOnce)
{
    // The restart arguments start an attempt at start-up, without any click, that asks to register
    // 1'012'345. After it times out, a click asks for session 0 and RequestedSession drops to 0,
    // so the restarted session is requested only once.
    TfrmCustomer& form = MakeForm({"default", "12345", MinutesAgo(1), "/BASIC"});
    ASSERT_NE(FLatest, nullptr);
    EXPECT_EQ(Latest().GetRegisteringData().SessionNumber, 1'012'345);
    EXPECT_EQ(form.RequestedSession(), 12345);
    WaitForStep1();
    EXPECT_FALSE(form.btConnect->isEnabled()); // the attempt started at start-up runs

    // That attempt fails; the next one asks for a new session.
    FClock += THvlServers::kEstablishmentTime + std::chrono::seconds(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.btConnect->isEnabled(); }, 5000));
    form.btConnect->click();
    EXPECT_EQ(Latest().GetRegisteringData().SessionNumber, 0);
    EXPECT_EQ(form.RequestedSession(), 0);
}

TEST_F(SessionFlowTest, UnreadableRegistrationIsSkippedAndTheNextOneCounts)
{
    // "/AUTOCONNECT" starts the selection at start-up. The unreadable "11:junk" and the empty
    // "12:" are both passed over without ending it, so the later valid "11:" still reaches step 2.
    TfrmCustomer& form = MakeForm({"/AUTOCONNECT"});
    ASSERT_NE(FLatest, nullptr);
    Latest().Connect();
    Latest().Receive(hvlChannel::Command, "11:junk");
    Latest().Receive(hvlChannel::Command, "12:");
    Latest().Receive(hvlChannel::Command, "11:" + RegisteringText(kSessionNumber));
    ASSERT_TRUE(WaitForStep(form.sbStep2));
    EXPECT_EQ(form.lblConnID->text(), kStep2Code);
}

TEST_F(SessionFlowTest, TheChatToggleFollowsTheChatWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenSession(true));
    TfrmCustomer& form = *FForm;
    // At step 3 the chat form exists but is hidden until the toggle is clicked, which also checks
    // the toggle.
    ASSERT_NE(form.ChatForm(), nullptr);
    EXPECT_FALSE(form.ChatForm()->isVisible());
    form.btnToggleChat->click();
    EXPECT_TRUE(form.ChatForm()->isVisible());
    EXPECT_TRUE(form.btnToggleChat->isChecked());
    // The send button is enabled later rather than at once, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ChatForm()->btnSend->isEnabled(); }, 5000));

    // Closed by its own close box: the toggle follows at the next tick.
    form.ChatForm()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.btnToggleChat->isChecked(); }, 5000));
    form.btnToggleChat->click();
    EXPECT_TRUE(form.ChatForm()->isVisible());
    // A second click hides the form again, so the toggle works in both directions after the form
    // was closed by its close box.
    form.btnToggleChat->click();
    EXPECT_FALSE(form.ChatForm()->isVisible());
}

} // namespace
