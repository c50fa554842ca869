// TfrmCustomer: the customer's main window. It shows one of four step
// panels at a time and drives everything it does from one 250 ms timer.
// Components keep their designer names and handlers are named after
// component and event; the session, the helpdesk's commands, chat, file
// transfer and update plug into the timer and the actions.
#pragma once

#include "hvlAppUtils.h"
#include "hvlConnections.h"
#include "hvlConnectionsUtils.h"
#include "hvlProviderSettings.h"
#include "hvlStartArguments.h"

#include <QAction>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QTimer;
class QToolButton;
class TStepPanel;
class TChatForm;
class ThvlCommandThread;

// What the window starts from: the command line and the places and clocks
// it reads. The program fills it from the real ones; tests give their own.
struct TCustomerStart {
    TParameters Parameters;
    std::function<TLocalDateTime()> Now = LocalDateTimeNow;
    std::filesystem::path ProvidersFolder = DefaultProvidersFolder();
    // The screen height the window must fit into; empty: the screen's own.
    std::function<int()> ScreenHeight;
    // Tells the application to end (expired restart arguments); empty: quit
    // as soon as the message loop runs.
    std::function<void()> Terminate;
    // The settings file of gateway addresses; empty: the one beside the
    // executable.
    std::filesystem::path GatewaySettingsFile;
    // Test hooks of the gateway selection: the connections it makes and its
    // clock; empty: messaging connections and the steady clock.
    TConnectionFactory ConnectionFactory;
    std::function<std::chrono::steady_clock::time_point()> SelectionClock;
};

// A custom menu item with the address it opens.
class THarvelinMenuItem : public QAction {
    Q_OBJECT

public:
    THarvelinMenuItem(const QString& caption, QObject* owner);
    std::string Link;
};

class TfrmCustomer : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 400;
    static constexpr int kClientHeight = 434;
    static constexpr int kMaxWidth = 408;
    static constexpr int kMaxHeight = 470;
    static constexpr int kTimerInterval = 250; // milliseconds
    // The built-in release date, shown in the help hint and given to the
    // update module.
    static constexpr const char* kReleaseDate = "2006-07-07";

    // Runs FormCreate: reads the restart arguments, the provider settings
    // and the command line, and shows the window unless expired restart
    // arguments end the program.
    explicit TfrmCustomer(TCustomerStart start, QWidget* parent = nullptr);
    ~TfrmCustomer() override;

    // Components, top to bottom.
    QLabel* gifTopBanner;
    QWidget* pnLinks;
    QLabel* lblCustomPopup;
    QLabel* lblUpdate;
    QLabel* helpImage;
    QWidget* MainPanel;
    TStepPanel* sbStep1;
    QLabel* gifStep1;
    QLabel* lblWelcome;
    QLabel* lblOpenConnection;
    QPushButton* btConnect;
    TStepPanel* sbStep2;
    QLabel* LblWaiting;
    QLabel* gifStep25;
    QLabel* lblConnID;
    QLabel* lblStep2_tell_code;
    QPushButton* btnDisconnect;
    TStepPanel* sbStep3;
    QLabel* lblSessionStarted;
    QLabel* lblStep3;
    QGroupBox* gbDesktop;
    QPushButton* btnShowDesktop;
    QPushButton* btnHideDesktop;
    QCheckBox* cbViewOnly;
    QToolButton* btnToggleChat;
    QWidget* sbFileTransfer;
    QWidget* Panel8;
    QPushButton* btCloseConnection;
    TStepPanel* sbStep5;
    QLabel* gifStep5;
    QLabel* lblSessionEnded;
    QLabel* lblStep5LinkDisplayText;
    QLabel* lblStep5ExtendedText;
    QPushButton* btNewSession;
    QWidget* Panel2;
    QLabel* pnlStatus;
    QLabel* imNoConnection;
    QLabel* imConnection;
    QLabel* imConnectedToServer;
    QPushButton* btnExit;
    QTimer* MainTimer;
    QAction* OpenVNCAsServer;
    QAction* CloseVNC;
    QAction* aOpenConnection;
    QAction* aCloseConnection;
    QAction* aToggleChat;
    QMenu* pmCustomPopup;

    // Moves to a step panel with a slide from below and runs its entry
    // handler; nothing when it is already shown.
    void ShowStep(TStepPanel* panel);
    TStepPanel* CurrentStep() const { return FCurrentStep; }

    // Handlers.
    void FormActivate();
    void sbStep1Enter();
    void sbStep2Enter();
    void MainTimerTimer();
    void btnExitClick();
    void lblCustomPopupClick();
    void MenuItemClickProc(THarvelinMenuItem& item);

    // 0 none, 1 accepted, 2 registered, 3 totally connected.
    int GetSessionState();
    // Ends the session connection, if any: "106:300" when totally
    // connected, then the goodbye, then the connection is freed.
    void CloseConnection();

    // The session: opening, closing, a new one, and the chat toggle.
    void aOpenConnectionExecute();
    void aCloseConnectionExecute();
    void btnDisconnectClick();
    void btNewSessionClick();
    void aToggleChatExecute();
    // Creates the feature channel threads on the session connection.
    void InitializeChannels();
    void UpdateChatControls();
    // Carries out at most one queued command of the command channel.
    void HandleSpecialCommands();

    TChatForm* ChatForm() const { return FChatForm.get(); }
    THvlBaseConnection* Connection() const { return FConnection.get(); }
    THvlServers* Servers() const { return FServers.get(); }

    // Read-only views of the fields, for the units that plug in and tests.
    bool Terminating() const { return FTerminating; }
    // Whether start-up executed aOpenConnection (restart arguments or
    // "/AUTOCONNECT").
    bool AutoConnected() const { return FAutoConnected; }
    int PermissionLevel() const { return FPermissionLevel; }
    const std::string& ProviderSource() const { return FProviderSource; }
    std::int32_t RestartSession() const { return FRestartSession; }
    std::int32_t RequestedSession() const { return FRequestedSession; }
    const std::string& UpdateUrl() const { return FUpdateUrl; }
    const std::string& Step5Link() const { return FStep5Link; }
    const std::vector<std::string>& GatewayAddresses() const { return FGatewayAddresses; }
    const TParameters& Parameters() const { return FStart.Parameters; }
    int TimerTicks() const { return FTimerTicks; }
    QString StatusText() const;
    QColor StatusColour() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Keeps the shown step panel filling MainPanel.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // FormCloseQuery, then FormClose.
    void closeEvent(QCloseEvent* event) override;

private:
    // The form resource: every component at its place with its captions.
    void CreateComponents();
    void CreateBanner(QWidget& form);
    void CreateLinksBar(QWidget& form);
    void CreateStep1();
    void CreateStep2();
    void CreateStep3();
    void CreateStep5();
    void CreateStatusBar(QWidget& form);
    void CreateActions();
    void ConnectSessionHandlers();
    void CreateChatForm();

    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();

    // Step 4 of FormCreate: false when expired restart arguments end the
    // program.
    bool ReadRestartArguments();
    void ApplyProviderSettings(const TProviderSettings& settings);
    void ApplyTexts(const TProviderSettings& settings);
    void ApplyStepColour(const std::string& text);
    void ApplyPictures(const TProviderSettings& settings);
    void ApplyBannerHeight(int bannerHeight);
    void BuildCustomMenu(const std::vector<std::string>& items, const std::vector<std::string>& links);
    void LayOutButtons();
    void SetStatus(const QString& text, const QColor& colour);

    // Session flow helpers.
    void PollGatewaySelection();
    void ReactToSessionState(int state);
    void ShowStatusPicture(QLabel* picture);
    void SetDesktopActionsEnabled(bool enabled);
    void SetNormalCursor();
    void FreeConnection();
    ThvlCommandThread* CommandThread();
    ThvlChannelThread* ChatThread();
    void HandleCommand(ThvlCommandThread& commands, const std::string& text);
    void SendCustomerDetails();
    void ShowSessionNotice(const std::string& noticeData);
    int ScreenHeight() const;
    void CentreOnScreen();

    TCustomerStart FStart;

    std::string FStep5Link;
    bool FDesktopRequestPending = false;
    std::vector<std::string> FGatewayAddresses;
    bool FFirstActivation = true;
    std::int32_t FRequestedSession = 0;
    int FLastState = 0;
    std::string FProviderSource;
    bool FRemoteControlGranted = false;
    int FPermissionLevel = 0;
    TLocalDateTime FConnectedToServerTime = NoDateTime;
    std::int32_t FRestartSession = 0;
    std::unique_ptr<THvlServers> FServers;
    std::unique_ptr<THvlBaseConnection> FConnection;
    std::unique_ptr<TChatForm> FChatForm;
    TStepPanel* FCurrentStep = nullptr;
    bool FStepAligned = false; // FCurrentStep fills MainPanel

    std::string FUpdateUrl;
    bool FAutoConnect = false;
    bool FAutoConnected = false;
    bool FTerminating = false;
    bool FDestroyed = false;
    int FTimerTicks = 0;
};
