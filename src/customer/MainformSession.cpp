// TfrmCustomer: the session as the window runs it. "Avaa yhteys" starts a
// gateway selection, the timer polls it until a registered connection is
// found, the feature channels are created on that connection, and the step
// panels follow the session state until the session is closed.
#include "Mainform.h"

#include "ExecutableInfo.h"
#include "hvlChatForm.h"
#include "hvlChatThread.h"
#include "hvlCommandThread.h"
#include "hvlConnectionErrorText.h"
#include "hvlConnectionRelease.h"
#include "hvlDialogs.h"
#include "hvlLogUtils.h"
#include "hvlProviderTexts.h"
#include "hvlStepPanel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <limits>

namespace {

constexpr std::int32_t kSessionNumberBase = 1'000'000;
constexpr const char* kVersionText = "beta4";
constexpr std::int32_t kRegisteringKind = 1;

// The status colours of the session states.
const QColor kStatusGrey(128, 128, 128);
const QColor kStatusYellow(255, 255, 0);
const QColor kStatusGreen(0, 128, 0);

constexpr const char* kUpdateHint =
    "Ohjelmaversiosi on mahdollisesti liian vanha. Voit tehdä päivitystarkistuksen painamalla "
    "\"Päivitä ohjelma\"-linkkiä.";

// The session number to ask the gateway for: the code plus 1,000,000, or 0
// for a new session (also for a code too large to be a session number).
std::int32_t RequestedSessionNumber(std::int32_t code)
{
    if (code <= 0 || code > std::numeric_limits<std::int32_t>::max() - kSessionNumberBase)
        return 0;
    return code + kSessionNumberBase;
}

} // namespace

void TfrmCustomer::ConnectSessionHandlers()
{
    connect(aOpenConnection, &QAction::triggered, this, &TfrmCustomer::aOpenConnectionExecute);
    connect(aCloseConnection, &QAction::triggered, this, &TfrmCustomer::aCloseConnectionExecute);
    connect(btnDisconnect, &QPushButton::clicked, this, &TfrmCustomer::btnDisconnectClick);
    connect(btCloseConnection, &QPushButton::clicked, this, &TfrmCustomer::btnDisconnectClick);
    connect(btNewSession, &QPushButton::clicked, this, &TfrmCustomer::btNewSessionClick);
    connect(aToggleChat, &QAction::triggered, this, &TfrmCustomer::aToggleChatExecute);
}

void TfrmCustomer::CreateChatForm()
{
    FChatForm = std::make_unique<TChatForm>();
    FChatForm->OnGetChatThread = [this] { return ChatThread(); };
}

ThvlCommandThread* TfrmCustomer::CommandThread()
{
    if (!FConnection)
        return nullptr;
    return dynamic_cast<ThvlCommandThread*>(FConnection->FindChannelThread(hvlChannel::Command));
}

ThvlChannelThread* TfrmCustomer::ChatThread()
{
    return FConnection ? FConnection->FindChannelThread(hvlChannel::Chat) : nullptr;
}

void TfrmCustomer::SetNormalCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TfrmCustomer::FreeConnection()
{
    FreeConnectionServing(FConnection);
}

void TfrmCustomer::aOpenConnectionExecute()
{
    SetNormalCursor();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    aOpenConnection->setEnabled(false);
    aCloseConnection->setEnabled(true);

    FreeConnection();
    // Restart arguments ask for their session once; later connects start
    // new sessions.
    FRequestedSession = FRestartSession > 0 ? FRestartSession : 0;
    FRestartSession = 0;
    FServers.reset();

    TParameters commandLine = FStart.Parameters;
    try {
        commandLine.insert(commandLine.begin(), hvlExecutable::Path().string());
    } catch (const std::exception&) {
        // Without the program path only the parameters are searched.
    }
    const bool fromSettingsFile = ReadUseGatewayAddressFromIniFile(commandLine);

    FServers = std::make_unique<THvlServers>(FStart.ConnectionFactory);
    if (FStart.SelectionClock)
        FServers->SetClock(FStart.SelectionClock);
    FServers->SetGatewayList(fromSettingsFile ? nullptr : &FGatewayAddresses);
    if (!FStart.GatewaySettingsFile.empty())
        FServers->SetSettingsFileName(FStart.GatewaySettingsFile);
    FServers->SetCommandLine(std::move(commandLine));
    try {
        FServers->Init(RequestedSessionNumber(FRequestedSession), true, kVersionText, ProviderTexts().Language,
                       ProviderTexts().ApplicationId, kRegisteringKind);
    } catch (const std::exception& error) {
        // An address that cannot be read stops the list there; the
        // candidates made so far still run, and with none the next poll
        // reports that no gateway can be reached.
        LogMessage(std::string("Error in TfrmCustomer.aOpenConnectionExecute: ") + error.what(), 3);
    }
}

void TfrmCustomer::PollGatewaySelection()
{
    if (FServers->Finished()) {
        LogMessage("Unable to connect", 3);
        std::string message;
        if (FServers->LastReplyCode() != 0)
            message = FormatConnectionError(ConnectionErrorText(FServers->LastReplyCode()), FServers->LastReplyText());
        else
            message = ProviderTexts().GatewayUnreachableText + " " + kUpdateHint;
        ShowMessageDialog(message);
        FServers.reset();
        aCloseConnectionExecute();
        SetNormalCursor();
        aOpenConnection->setEnabled(true);
        aCloseConnection->setEnabled(false);
        return;
    }
    THvlBaseConnection* found = FServers->Poll();
    if (!found)
        return;
    LogMessage("Found a connected connection to " + found->getAddress() + ":" + std::to_string(found->GetPort()), 3);
    std::unique_ptr<THvlBaseConnection> connection = FServers->Remove(found);
    FServers->CloseAll();
    FServers.reset();
    FConnection = std::move(connection);
    InitializeChannels();
}

void TfrmCustomer::InitializeChannels()
{
    LogMessage("Initializing connection", 3);
    if (!FConnection)
        return;
    auto chat = std::make_unique<THvlChatThread>();
    chat->SetChannel(hvlChannel::Chat);
    chat->SetOnChatMessage([this](const std::string& line) {
        if (FChatForm)
            FChatForm->AddReceivedMessage(line);
    });
    FConnection->AddChannelThread(std::move(chat));
    // The file-transfer control, desktop tunnel and remote-execution
    // threads join here, in that order, with their units. Channel 1's
    // thread came with the connection from the gateway selection.
}

void TfrmCustomer::ShowStatusPicture(QLabel* picture)
{
    for (QLabel* each : {imNoConnection, imConnection, imConnectedToServer})
        if (each != picture)
            each->hide();
    picture->show();
    picture->raise();
}

void TfrmCustomer::SetDesktopActionsEnabled(bool enabled)
{
    OpenVNCAsServer->setEnabled(enabled);
    CloseVNC->setEnabled(enabled);
}

void TfrmCustomer::ReactToSessionState(int state)
{
    SetNormalCursor();
    const bool connected = state != 0;
    aOpenConnection->setEnabled(!connected);
    aCloseConnection->setEnabled(connected);
    switch (state) {
    case 0:
        ShowStatusPicture(imNoConnection);
        SetStatus("Ei yhteyttä", kStatusGrey);
        if (FLastState != 0)
            ShowStep(sbStep5);
        SetDesktopActionsEnabled(false);
        break;
    case 1:
        SetDesktopActionsEnabled(false);
        break;
    case 2:
        ShowStatusPicture(imConnectedToServer);
        SetStatus("Yhdistetty palvelimeen", kStatusYellow);
        ShowStep(sbStep2);
        if (FConnectedToServerTime == NoDateTime)
            FConnectedToServerTime = FStart.Now();
        SetDesktopActionsEnabled(false);
        // HandleSpecialCommands then sends the customer's details.
        if (ThvlCommandThread* commands = CommandThread())
            commands->AddUnhandledCommand("17:");
        break;
    case 3:
        ShowStatusPicture(imConnection);
        SetStatus("Yhdistetty", kStatusGreen);
        ShowStep(sbStep3);
        break;
    default:
        break;
    }
}

void TfrmCustomer::CloseConnection()
{
    if (!FConnection)
        return;
    if (ThvlCommandThread* commands = CommandThread()) {
        commands->SendSessionEnd(300);
        commands->SayGoodbye();
    }
    // The window is left alone: the next tick sees state 0 and shows step 5.
    FreeConnection();
}

void TfrmCustomer::aCloseConnectionExecute()
{
    CloseConnection();
}

void TfrmCustomer::btnDisconnectClick()
{
    CloseConnection();
}

void TfrmCustomer::btNewSessionClick()
{
    FConnectedToServerTime = NoDateTime;
    ShowStep(sbStep1);
}

void TfrmCustomer::UpdateChatControls()
{
    if (!FChatForm)
        return;
    const bool canSend = FConnection && FConnection->GetConnectionState() == csConnected && ChatThread();
    FChatForm->btnSend->setEnabled(canSend);
    // Set without triggering: the toggle follows the window, not the reverse.
    aToggleChat->setChecked(FChatForm->isVisible());
}

void TfrmCustomer::aToggleChatExecute()
{
    if (!FChatForm)
        return;
    if (aToggleChat->isChecked()) {
        FChatForm->show();
        FChatForm->raise();
    } else {
        FChatForm->hide();
    }
}
