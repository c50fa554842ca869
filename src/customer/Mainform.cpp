// TfrmCustomer: creation, activation, the steps, the timer and shutdown.
#include "Mainform.h"

#include "hvlAutostartEntry.h"
#include "hvlChatForm.h"
#include "hvlExceptionReport.h"
#include "hvlLogUtils.h"
#include "hvlProviderTexts.h"
#include "hvlSessionCodeFormat.h"
#include "hvlStepPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Session numbers carry this offset; sbStep2Enter subtracts it, so session number 1234567 is shown
// as code 234567 in the provider's format.
constexpr std::int32_t kSessionNumberBase = 1'000'000;

// The status colour of the unconnected state set by sbStep1Enter.
const QColor kStatusSilver(192, 192, 192);

} // namespace

TfrmCustomer::TfrmCustomer(TCustomerStart start, QWidget* parent)
    : QWidget(parent), FStart(std::move(start))
{
    // Components must exist and the session handlers be connected before FormCreate, which changes
    // the components and may trigger aOpenConnection.
    CreateComponents();
    ConnectSessionHandlers();
    FormCreate();
}

TfrmCustomer::~TfrmCustomer()
{
    // Runs whether or not closeEvent came, so the timer, the connection and the connection thread
    // are stopped in every case.
    FormDestroy();
}

void TfrmCustomer::FormCreate()
{
    // 1. The help hint with the release date.
    helpImage->setToolTip(QString("Avaa online-help. Versio ") + kReleaseDate);

    // 2. lblUpdate centred in the links bar.
    const int captionWidth = QFontMetrics(lblUpdate->font()).horizontalAdvance(lblUpdate->text());
    // Example: a bar 400 wide and a caption 120 wide put the label's left edge at 400/2 - 120/2 =
    // 140; lround settles the half pixel of odd widths.
    lblUpdate->move(static_cast<int>(std::lround(pnLinks->width() / 2.0 - captionWidth / 2.0)), lblUpdate->y());

    // 3.
    FGatewayAddresses.clear();
    // Seeds the C generator used by later std::rand calls from the system random source.
    std::srand(QRandomGenerator::system()->generate());
    QGuiApplication::setApplicationDisplayName("Remote support");
    FFirstActivation = true;

    // 4.
    if (!ReadRestartArguments()) {
        // Marks the program as ending; the window is never shown on this path.
        FTerminating = true;
        if (FStart.Terminate)
            FStart.Terminate();
        else // the message loop has not started yet: quit as soon as it does
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }

    // 5.
    const TProviderSettings settings = LoadProviderSettings(FStart.ProvidersFolder, FProviderSource);
    // FProviderSource may already hold the source from the restart arguments and is passed in; the
    // name of the source the settings actually came from then replaces it.
    FProviderSource = settings.SourceName;
    ApplyProviderSettings(settings);
    CentreOnScreen();
    show();

    // 6.
    if (!FStep5Link.empty()) {
        lblStep5LinkDisplayText->show();
        lblStep5ExtendedText->show();
    }

    // 7.: the file-transfer window comes with its unit.
    // 8.
    CreateChatForm();

    // 9. to 11.
    FLastState = 0;
    // FAutoConnect may already be set by valid restart arguments, so the command line can only add
    // to it, never clear it.
    FPermissionLevel = ReadPermissionLevel(FStart.Parameters);
    FAutoConnect = FAutoConnect || ReadAutoConnect(FStart.Parameters);
    FUpdateUrl = ReadUpdateUrl(FStart.Parameters).value_or(kDefaultUpdateDescriptionAddress);

    // 12.
    if (FAutoConnect) {
        // The connection attempt starts before the first activation shows step 1; sbStep1Enter
        // then keeps the open action disabled while FServers exists.
        FAutoConnected = true;
        aOpenConnection->trigger();
    }

    // 13.
    LayOutButtons();
}

bool TfrmCustomer::ReadRestartArguments()
{
    // The autostart entry is removed on every start, whether or not restart arguments are present.
    RemoveAutostartEntry();
    const auto arguments = ::ReadRestartArguments(FStart.Parameters);
    if (!arguments)
        return true;
    // Compared with FStart.Now, so tests can fix the clock; expired arguments end the program.
    if (RestartArgumentsExpired(arguments->ShortcutTime, FStart.Now())) {
        LogMessage("Restart arguments have expired; ending the program", 3);
        return false;
    }
    FRestartSession = arguments->SessionCode;
    FProviderSource = arguments->ProviderSource;
    FAutoConnect = true;
    return true;
}

void TfrmCustomer::LayOutButtons()
{
    const auto place = [](QPushButton& button, int rightEdge) {
        // The width is the caption width plus 50 pixels, and the right edge stays at 390 (392 for
        // Exit). Example: a caption 80 wide gives width 130 and left edge 260.
        const int width = QFontMetrics(button.font()).horizontalAdvance(button.text()) + 50;
        button.setGeometry(rightEdge - width, button.y(), width, button.height());
    };
    for (QPushButton* button : {btConnect, btnDisconnect, btCloseConnection, btNewSession})
        place(*button, 390);
    place(*btnExit, 392);
}

void TfrmCustomer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Not every desktop activates a window that appears (Xvfb without a
    // window manager never does), so the first showing counts as the
    // first activation too.
    QTimer::singleShot(0, this, &TfrmCustomer::FormActivate);
}

void TfrmCustomer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmCustomer::FormActivate()
{
    // FDestroyed keeps a call that arrives once FormDestroy has begun from starting a slide.
    if (!FFirstActivation || FDestroyed)
        return;
    FFirstActivation = false;
    ShowStep(sbStep1);
}

bool TfrmCustomer::eventFilter(QObject* watched, QEvent* event)
{
    // FStepAligned is set only after ShowStep's slide has ended, so a panel still sliding is not
    // snapped into place.
    if (watched == MainPanel && event->type() == QEvent::Resize && FCurrentStep && FStepAligned)
        FCurrentStep->setGeometry(MainPanel->rect());
    if (watched == lblCustomPopup && event->type() == QEvent::MouseButtonRelease)
        lblCustomPopupClick();
    return QWidget::eventFilter(watched, event);
}

void TfrmCustomer::ShowStep(TStepPanel* panel)
{
    if (panel == FCurrentStep)
        return;
    // The panel starts just below MainPanel's visible area and moves up.
    panel->setGeometry(0, MainPanel->height(), MainPanel->width(), MainPanel->height());
    panel->show();
    panel->raise();
    // Only every tenth position is drawn. For a MainPanel 300 high that is tops 300, 290, …, 0, 31
    // frames of at least 1 ms each; 0 is always drawn. The loop blocks the UI thread throughout.
    for (int top = MainPanel->height(); top >= 0; --top) {
        if (top % 10 != 0)
            continue;
        const auto frameStart = std::chrono::steady_clock::now();
        panel->move(0, top);
        panel->repaint();
        // Each frame lasts at least one millisecond.
        std::this_thread::sleep_until(frameStart + std::chrono::milliseconds(1));
    }
    // The final geometry also picks up any size change of MainPanel during the slide.
    panel->setGeometry(MainPanel->rect());
    // The old panel is hidden only after the new one covers it, so nothing shows through during
    // the slide.
    if (FCurrentStep)
        FCurrentStep->hide();
    FCurrentStep = panel;
    FStepAligned = true;
    if (panel == sbStep1)
        sbStep1Enter();
    else if (panel == sbStep2)
        sbStep2Enter();
}

void TfrmCustomer::SetStatus(const QString& text, const QColor& colour)
{
    pnlStatus->setText(text);
    QPalette colours = pnlStatus->palette();
    colours.setColor(QPalette::Window, colour);
    pnlStatus->setPalette(colours);
}

QString TfrmCustomer::StatusText() const
{
    return pnlStatus->text();
}

QColor TfrmCustomer::StatusColour() const
{
    return pnlStatus->palette().color(QPalette::Window);
}

void TfrmCustomer::sbStep1Enter()
{
    // A connection attempt started during start-up ("/AUTOCONNECT") keeps
    // "Avaa yhteys" disabled while it runs.
    aOpenConnection->setEnabled(!FServers);
    aCloseConnection->setEnabled(static_cast<bool>(FServers));
    ShowStatusPicture(imNoConnection);
    SetStatus("Ei yhteyttä", kStatusSilver);
}

void TfrmCustomer::sbStep2Enter()
{
    if (FConnection) {
        const std::int32_t code = FConnection->GetSessionNumber() - kSessionNumberBase;
        // The format was checked when the provider settings were applied.
        lblConnID->setText(QString::fromStdString(FormatSessionCode(ProviderTexts().SessionCodeFormat, code)));
    }
    // Override cursors stack, so every pushed one is removed to get the normal cursor back.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    aOpenConnection->setEnabled(false);
    aCloseConnection->setEnabled(true);
}

int TfrmCustomer::GetSessionState()
{
    // A missing connection, an inactive one, or one not connected all count as state 0.
    if (!FConnection || !FConnection->GetActive() || FConnection->GetConnectionState() != csConnected)
        return 0;
    return FConnection->getServerConnectionState();
}

void TfrmCustomer::MainTimerTimer()
{
    ++FTimerTicks;
    // A failure here must not leave the event loop: the next tick tries again.
    try {
        const int state = GetSessionState();
        if (state != FLastState) {
            // FLastState is updated only after ReactToSessionState returns, so if it throws, the
            // same change is handled again on the next tick.
            ReactToSessionState(state);
            FLastState = state;
        }
        if (state == 3) {
            // The desktop controls and the file-transfer refresh join here
            // with their units.
            UpdateChatControls();
        }
        HandleSpecialCommands();
        // Polled only while a server search exists and no session connection has been taken from
        // it.
        if (!FConnection && FServers)
            PollGatewaySelection();
        // The release of a finished update module joins here with its unit.
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in TfrmCustomer.MainTimerTimer: ") + error.what(), 3);
        ReportException(std::current_exception());
    }
}

void TfrmCustomer::btnExitClick()
{
    close();
}

void TfrmCustomer::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmCustomer::FormCloseQuery()
{
    // Closing is never refused.
    return true;
}

void TfrmCustomer::FormClose()
{
    LogMessage("Closing mainform", 3);
    hide();
    // Servers are released first; CloseConnection runs only for a connection that is still
    // connected.
    FServers.reset();
    if (FConnection && FConnection->GetConnectionState() == csConnected)
        CloseConnection();
    LogMessage("Mainform closed", 3);
}

void TfrmCustomer::FormDestroy()
{
    // Set first so that FormActivate does nothing from here on.
    FDestroyed = true;
    LogMessage("Closing mainform", 3);
    // The timer stops before anything is freed, so no tick works on the objects being released.
    MainTimer->stop();
    FGatewayAddresses.clear();
    FServers.reset();
    CloseConnection();
    // The connection thread is stopped only after the connection has been closed; the chat form
    // goes last.
    hvlConnections::StopConnectionThread();
    FChatForm.reset();
    LogMessage("Mainform closed", 3);
}

void TfrmCustomer::CentreOnScreen()
{
    if (const QScreen* shown = QGuiApplication::primaryScreen())
        move(shown->availableGeometry().center() - rect().center());
}

int TfrmCustomer::ScreenHeight() const
{
    // A given height function takes precedence, then the window's own screen, then the primary
    // screen, and finally kClientHeight.
    if (FStart.ScreenHeight)
        return FStart.ScreenHeight();
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    return shown ? shown->geometry().height() : kClientHeight;
}
