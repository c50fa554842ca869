// The form resource of TfrmCustomer: components, places, captions, hints
// and fonts as designed.
#include "Mainform.h"

#include "hvlActionButton.h"
#include "hvlBuiltInPictures.h"
#include "hvlStepPanel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The three fixed strips that the column stacks around MainPanel. Each step panel is designed for
// the client area left after them: kClientHeight minus 24 + 25 + 50, so 99 pixels less than the
// window's client height.
constexpr int kBannerHeight = 24;
constexpr int kLinksHeight = 25;
constexpr int kStatusBarHeight = 50;
constexpr QSize kStepDesignSize(TfrmCustomer::kClientWidth,
                                TfrmCustomer::kClientHeight - kBannerHeight - kLinksHeight - kStatusBarHeight);
// The top of the bottom-right button in steps 1, 2 and 5, in the step content's design
// coordinates.
constexpr int kStepButtonTop = 292;
constexpr int kButtonHeight = 32;

// Qt tries the families in order and uses the first one it finds. The size is given in pixels, not
// points, so the hard-coded geometry below keeps its proportions whatever the screen's DPI.
QFont FormFont()
{
    QFont font;
    font.setFamilies({"MS Sans Serif", "DejaVu Sans"});
    font.setPixelSize(11);
    return font;
}

// Starts from FormFont, so bold text keeps the same family fallback and only the size and weight
// change.
QFont BoldFont(int pixelSize)
{
    QFont font = FormFont();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// The parent owns the label, and its place is absolute: nothing inside the step panels or bars is
// managed by a layout. Text sits at the top left, so a label sized for more lines than its text
// leaves the space below empty.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect place, bool wordWrap = true)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setWordWrap(wordWrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* MakeHeading(QWidget* parent, const char* name, const QString& caption)
{
    // Every step heading takes the same single-line strip at the top of its panel, so a long
    // caption is cut off rather than wrapped.
    QLabel* heading = MakeLabel(parent, name, caption, QRect(8, 4, 384, 20), false);
    heading->setFont(BoldFont(12));
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return heading;
}

// Blue, underlined, with the hand cursor.
void MakeLinkLabel(QLabel& label)
{
    // Works on copies of the label's current font and palette, so the size and family already set
    // are kept and only underline and colour are added.
    QFont font = label.font();
    font.setUnderline(true);
    label.setFont(font);
    QPalette colours = label.palette();
    // QLabel draws its text with the WindowText role, so changing only that role recolours this
    // one label.
    colours.setColor(QPalette::WindowText, Qt::blue);
    label.setPalette(colours);
    label.setCursor(Qt::PointingHandCursor);
}

QLabel* MakePicture(QWidget* parent, const char* name, QRect place, const QPixmap& picture)
{
    // A text-less label used as an image holder, so ApplyPictures can later swap in a pixmap or a
    // movie.
    auto* image = new QLabel(parent);
    image->setObjectName(name);
    image->setGeometry(place);
    image->setPixmap(picture);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                        const QIcon& picture, int top)
{
    // The icon, bold 13-pixel caption and tooltip are set together. Callers may override the place
    // afterwards, as the desktop buttons in step 3 do.
    auto* button = new QPushButton(picture, caption, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setFont(BoldFont(13));
    // Right-aligned: the left edge is 290, so the 100-pixel button ends at x = 390, 32 pixels tall
    // from the given top.
    button->setGeometry(390 - 100, top, 100, kButtonHeight);
    return button;
}

QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QString& hint)
{
    // The owner takes ownership. An empty hint sets an empty tooltip, so no tooltip is shown.
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setToolTip(hint);
    return action;
}

} // namespace

// A QAction that also carries a Link. BuildCustomMenu fills the link, and MenuItemClickProc reads
// it when the item is triggered.
THarvelinMenuItem::THarvelinMenuItem(const QString& caption, QObject* owner) : QAction(caption, owner) {}

void TfrmCustomer::CreateComponents()
{
    // The build order matters. The actions must exist before the steps bind buttons to them,
    // MainPanel must exist before the step panels are parented to it, and each bar is created just
    // before it is added to the column.
    setObjectName("frmCustomer");
    // There is no maximise button hint, and setMaximumSize below caps any manual resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Harvelin 2006, customer's program");
    setFont(FormFont());
    // Starts at the design size. ApplyBannerHeight may later resize the window for a tall banner.
    resize(kClientWidth, kClientHeight);
    setMaximumSize(kMaxWidth, kMaxHeight);

    CreateActions();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CreateBanner(*this);
    // The order of the addWidget calls fixes the top-to-bottom order: banner, links bar, main
    // panel, status bar.
    column->addWidget(gifTopBanner);
    CreateLinksBar(*this);
    column->addWidget(pnLinks);
    MainPanel = new QWidget(this);
    MainPanel->setObjectName("MainPanel");
    // The form's event filter receives MainPanel's events.
    MainPanel->installEventFilter(this);
    // Stretch 1 gives MainPanel all the height the three fixed-height strips leave.
    column->addWidget(MainPanel, 1);
    // Every step is created hidden; one of them is shown later.
    CreateStep1();
    CreateStep2();
    CreateStep3();
    CreateStep5();
    CreateStatusBar(*this);
    column->addWidget(Panel2);

    // Started at once and repeats every kTimerInterval until the form is destroyed, calling
    // MainTimerTimer on each timeout.
    MainTimer = new QTimer(this);
    MainTimer->setObjectName("MainTimer");
    MainTimer->setInterval(kTimerInterval);
    connect(MainTimer, &QTimer::timeout, this, &TfrmCustomer::MainTimerTimer);
    MainTimer->start();

    // Empty here. BuildCustomMenu fills it, and lblCustomPopupClick pops it up.
    pmCustomPopup = new QMenu(this);
    pmCustomPopup->setObjectName("pmCustomPopup");
}

void TfrmCustomer::CreateActions()
{
    // The two desktop actions get no hint. Only aToggleChat is checkable, so it can show and
    // report whether the chat window is open.
    OpenVNCAsServer = MakeAction(this, "OpenVNCAsServer", "Näytä oma työpöytä", "");
    CloseVNC = MakeAction(this, "CloseVNC", "Piilota työpöytä", "");
    aOpenConnection = MakeAction(this, "aOpenConnection", "Avaa yhteys", "Avaa etätukiyhteys");
    aCloseConnection = MakeAction(this, "aCloseConnection", "Sulje yhteys", "Sulje etäyhteys");
    aToggleChat = MakeAction(this, "aToggleChat", "Chat", "Avaa Chat -ikkuna.");
    aToggleChat->setCheckable(true);
}

void TfrmCustomer::CreateBanner(QWidget& form)
{
    // The built-in banner is drawn at the client width. The fixed height keeps the layout from
    // stretching it until ApplyPictures loads a provider banner and sets its real height.
    gifTopBanner = MakePicture(&form, "gifTopBanner", QRect(0, 0, kClientWidth, kBannerHeight),
                               hvlPictures::Banner(kClientWidth));
    gifTopBanner->setFixedHeight(kBannerHeight);
    gifTopBanner->setCursor(Qt::PointingHandCursor);
}

void TfrmCustomer::CreateLinksBar(QWidget& form)
{
    // The fixed height makes the column give the bar exactly 25 pixels. Its children are placed
    // absolutely.
    pnLinks = new QWidget(&form);
    pnLinks->setObjectName("pnLinks");
    pnLinks->setFixedHeight(kLinksHeight);
    pnLinks->resize(kClientWidth, kLinksHeight);

    // QLabel has no click signal, so clicks on this link reach the form through its event filter.
    // It stays hidden unless ApplyTexts gives it a non-blank caption.
    lblCustomPopup = MakeLabel(pnLinks, "lblCustomPopup", "CustomLink", QRect(8, 5, 120, 15), false);
    MakeLinkLabel(*lblCustomPopup);
    // Fits the label to its underlined text, so the clickable area is just the text.
    lblCustomPopup->adjustSize();
    lblCustomPopup->hide();
    lblCustomPopup->installEventFilter(this);

    lblUpdate = MakeLabel(pnLinks, "lblUpdate", "Päivitä ohjelma", QRect(160, 5, 100, 15), false);
    MakeLinkLabel(*lblUpdate);
    lblUpdate->adjustSize();

    // Pinned 26 pixels from the right edge of the design width.
    helpImage = MakePicture(pnLinks, "helpImage", QRect(kClientWidth - 26, 2, 20, 20), hvlPictures::HelpPicture());
    helpImage->setCursor(Qt::PointingHandCursor);
}

void TfrmCustomer::CreateStep1()
{
    // Each step is laid out in kStepDesignSize coordinates inside the panel's Content widget, not
    // on the panel itself.
    sbStep1 = new TStepPanel("sbStep1", kStepDesignSize, MainPanel);
    QWidget* content = sbStep1->Content();
    MakeHeading(content, "lblStep1Heading", "Avaa etätukiyhteys");
    gifStep1 = MakePicture(content, "gifStep1", QRect(8, 30, 120, 140), hvlPictures::StepPicture());
    lblWelcome = MakeLabel(content, "lblWelcome", "", QRect(136, 30, 256, 118));
    lblOpenConnection = MakeLabel(content, "lblOpenConnection",
                                  "Paina \"Avaa yhteys\"-nappia alhaalla avataksesi yhteyden Helpdeskin kanssa. "
                                  "Avaamasi etäyhteys on turvallinen. Voit sulkea yhteyden milloin haluat.",
                                  QRect(136, 152, 256, 100));
    // Caption and hint are left empty here; the button is bound to aOpenConnection.
    btConnect = MakeButton(content, "btConnect", "", "", hvlPictures::ConnectPicture(), kStepButtonTop);
    BindButtonToAction(*btConnect, *aOpenConnection);
    sbStep1->AnchorBottom(btConnect);
    sbStep1->hide();
}

void TfrmCustomer::CreateStep2()
{
    sbStep2 = new TStepPanel("sbStep2", kStepDesignSize, MainPanel);
    QWidget* content = sbStep2->Content();
    LblWaiting = MakeHeading(content, "LblWaiting", "Odotetaan Helpdeskin kytkeytymistä.");
    gifStep25 = MakePicture(content, "gifStep25", QRect(8, 30, 120, 140), hvlPictures::StepPicture());
    // Starts empty and uses a 19-pixel bold font, much larger than the other labels.
    lblConnID = MakeLabel(content, "lblConnID", "", QRect(136, 30, 256, 70));
    lblConnID->setFont(BoldFont(19));
    lblStep2_tell_code = MakeLabel(content, "lblStep2_tell_code",
                                   "Kerro ylhäällä näkyvä istuntokoodisi Helpdeskille. Ilman istuntokoodia "
                                   "Helpdesk ei pysty avaamaan etäyhteyttä kanssasi.",
                                   QRect(136, 108, 256, 70));
    // Not kept in a member, so it can only be reached through its object name.
    MakeLabel(content, "lblStep2_disconnect",
              "Jos haluat katkaista yhteyden, niin paina \"Sulje yhteys\" -nappia.", QRect(136, 186, 256, 45));
    // Not bound to an action. Its click handler is connected in ConnectSessionHandlers, together
    // with btCloseConnection.
    btnDisconnect = MakeButton(content, "btnDisconnect", "Sulje yhteys", "Sulje etäyhteys",
                               hvlPictures::DisconnectPicture(), kStepButtonTop);
    sbStep2->AnchorBottom(btnDisconnect);
    sbStep2->hide();
}

void TfrmCustomer::CreateStep3()
{
    sbStep3 = new TStepPanel("sbStep3", kStepDesignSize, MainPanel);
    QWidget* content = sbStep3->Content();
    lblSessionStarted = MakeHeading(content, "lblSessionStarted", "Olet etätukiyhteydessä Helpdeskin kanssa.");
    lblStep3 = MakeLabel(content, "lblStep3",
                         "Yhteys on muodostettu onnistuneesti. Voit nyt katsoa Helpdeskin työpöytää tai näyttää "
                         "Helpdeskille oman työpöytäsi. Myös chat ja tiedostojen siirto ovat käytössäsi.",
                         QRect(8, 26, 384, 48));

    gbDesktop = new QGroupBox("Ruudunkaappaus", content);
    gbDesktop->setObjectName("gbDesktop");
    gbDesktop->setGeometry(8, 74, 318, 78);
    // The default place from MakeButton is replaced at once by a place inside the group box's own
    // coordinates.
    btnShowDesktop = MakeButton(gbDesktop, "btnShowDesktop", "", "", QIcon(), 18);
    btnShowDesktop->setGeometry(6, 18, 160, 28);
    BindButtonToAction(*btnShowDesktop, *OpenVNCAsServer);
    btnHideDesktop = MakeButton(gbDesktop, "btnHideDesktop", "", "", QIcon(), 18);
    btnHideDesktop->setGeometry(170, 18, 142, 28);
    BindButtonToAction(*btnHideDesktop, *CloseVNC);
    cbViewOnly = new QCheckBox("Vain katselutila", gbDesktop);
    cbViewOnly->setObjectName("cbViewOnly");
    cbViewOnly->setGeometry(8, 52, 300, 20);
    // Checked by default, so view-only mode is the starting choice.
    cbViewOnly->setChecked(true);
    cbViewOnly->setToolTip("Jos \"Vain katselutila\" on valittu, etäkoneen käyttäjä voi nähdä työpöytäsi, "
                           "muttei voi käyttää hiirtäsi tai näppäimistöäsi.");

    btnToggleChat = new QToolButton(content);
    btnToggleChat->setObjectName("btnToggleChat");
    // The tool button takes the action's text, tooltip and checkable state, so clicking it toggles
    // aToggleChat directly.
    btnToggleChat->setDefaultAction(aToggleChat);
    btnToggleChat->setFont(BoldFont(13));
    btnToggleChat->setGeometry(332, 82, 60, 60);

    sbFileTransfer = new QFrame(content);
    sbFileTransfer->setObjectName("sbFileTransfer");
    static_cast<QFrame*>(sbFileTransfer)->setFrameShape(QFrame::StyledPanel);
    sbFileTransfer->setGeometry(0, 155, kClientWidth, 136);
    sbStep3->AnchorBottom(sbFileTransfer);

    Panel8 = new QWidget(content);
    Panel8->setObjectName("Panel8");
    Panel8->setAutoFillBackground(true);
    // The bottom 44 pixels of the step. Auto-fill is needed for the Window colour that
    // ApplyStepColour sets on this palette to be painted at all.
    Panel8->setGeometry(0, kStepDesignSize.height() - 44, kClientWidth, 44);
    btCloseConnection = MakeButton(Panel8, "btCloseConnection", "Sulje yhteys", "Sulje etäyhteys",
                                   hvlPictures::DisconnectPicture(), 6);
    sbStep3->AnchorBottom(Panel8);
    sbStep3->hide();
}

void TfrmCustomer::CreateStep5()
{
    sbStep5 = new TStepPanel("sbStep5", kStepDesignSize, MainPanel);
    QWidget* content = sbStep5->Content();
    MakeHeading(content, "lblStep5Heading", "Yhteys on suljettu");
    gifStep5 = MakePicture(content, "gifStep5", QRect(8, 30, 120, 140), hvlPictures::StepPicture());
    lblSessionEnded = MakeLabel(content, "lblSessionEnded", "", QRect(136, 30, 256, 118));
    // The caption set here is always replaced by ApplyTexts, which sets an empty text when the
    // setting is absent. Both step-5 link labels start hidden.
    lblStep5LinkDisplayText =
        MakeLabel(content, "lblStep5LinkDisplayText", "Lähetä palautetta", QRect(136, 156, 120, 15), false);
    MakeLinkLabel(*lblStep5LinkDisplayText);
    lblStep5LinkDisplayText->hide();
    lblStep5ExtendedText =
        MakeLabel(content, "lblStep5ExtendedText", "ohjelman valmistajalle", QRect(260, 156, 130, 15), false);
    lblStep5ExtendedText->hide();
    btNewSession = MakeButton(content, "btNewSession", "Uusi istunto", "Aloita uusi etätuki-istunto.",
                              hvlPictures::ConnectPicture(), kStepButtonTop);
    sbStep5->AnchorBottom(btNewSession);
    sbStep5->hide();
}

void TfrmCustomer::CreateStatusBar(QWidget& form)
{
    Panel2 = new QWidget(&form);
    Panel2->setObjectName("Panel2");
    // The fixed height lets the column give the status bar exactly 50 pixels.
    Panel2->setFixedHeight(kStatusBarHeight);
    Panel2->resize(kClientWidth, kStatusBarHeight);

    pnlStatus = new QLabel(Panel2);
    pnlStatus->setObjectName("pnlStatus");
    pnlStatus->setGeometry(8, 8, 200, 34);
    pnlStatus->setAlignment(Qt::AlignCenter);
    pnlStatus->setFrameShape(QFrame::Panel);
    pnlStatus->setFrameShadow(QFrame::Sunken);
    pnlStatus->setAutoFillBackground(true);
    // The three lights overlap. The red and green ones sit at (8, 9) inside pnlStatus, which is
    // itself at (8, 8). The yellow one is a child of Panel2 at (16, 17), the same spot in Panel2
    // coordinates. ShowStatusPicture shows one light and hides the other two.
    imNoConnection = MakePicture(pnlStatus, "imNoConnection", QRect(8, 9, 16, 16),
                                 hvlPictures::StatusLight(QColor(200, 40, 40)));
    imNoConnection->setToolTip("Ei yhteyttä.");
    imConnection = MakePicture(pnlStatus, "imConnection", QRect(8, 9, 16, 16),
                               hvlPictures::StatusLight(QColor(40, 170, 60)));
    imConnection->setToolTip("Yhteys muodostettu");
    imConnection->hide();
    imConnectedToServer = MakePicture(Panel2, "imConnectedToServer", QRect(16, 17, 16, 16),
                                      hvlPictures::StatusLight(QColor(230, 200, 40)));
    imConnectedToServer->setToolTip("Yhteys muodostettu");
    imConnectedToServer->hide();

    // Top 9 with the 32-pixel height ends at 41, inside the 50-pixel bar. Unlike the session
    // buttons, its handler is connected right here.
    btnExit = MakeButton(Panel2, "btnExit", "Lopeta Harvelin", "Sulje ohjelma.", hvlPictures::ExitPicture(), 9);
    connect(btnExit, &QPushButton::clicked, this, &TfrmCustomer::btnExitClick);
}
