/*
 * Builds the error report dialog by hand at fixed design coordinates and keeps its right-anchored
 * controls in place when it is resized. The caller sets the error, the message and the first
 * detail lines, then shows it. Each show by the program disables OK; on the UI thread it posts a
 * private event so that the dialog is painted before the slower log blocks are appended.
 * TDetailsWritingScope brackets that writing and restores the buttons even when it throws. Hiding
 * the details fixes the client height at the bevel's top. The finished log goes to the clipboard
 * by Ctrl+C or Copy, or into a bug-report e-mail.
 */
#include "hvlExecptDlg.h"

#include "hvlBugReportMail.h"
#include "hvlErrorMessageBox.h"
#include "hvlLogUtils.h"
#include "hvlMemoText.h"
#include "hvlMessageDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>

namespace {

// The private message the dialog posts to itself so that it is painted
// before the error log is written.
const auto kCreateDetailsEvent = static_cast<QEvent::Type>(QEvent::User + 256);

// The critical icon is drawn kIconSize plus kIconGap to the left of TextLabel, so with TextLabel's
// x of 55 it lands at x 8.
constexpr int kIconSize = 32;
constexpr int kIconGap = 15;
constexpr int kMinimumWidth = 200;
constexpr int kDetailsTopGrowth = 100; // least height of the details part
// MemoDetails keeps this bottom margin once the details are shown. Until then the design margin
// kDesignDetailsBottomMargin applies.
constexpr int kDetailsShownBottomMargin = 3;

// Distances of the anchored controls to the right (and bottom) edge of the
// design client area.
constexpr int kTextLabelRightMargin = 548 - 55 - 397;
// Each margin is the design width minus the control's left minus its width. For example, the OK
// and details buttons keep 548 - 468 - 75 = 5 pixels to the right edge.
constexpr int kRightButtonMargin = 548 - 468 - 75;
constexpr int kBevelRightMargin = 548 - 3 - 544;
constexpr int kSendRightMargin = 548 - 343 - 75;
constexpr int kCopyRightMargin = 548 - 426 - 120;
constexpr int kCommentsRightMargin = 548 - 5 - 541;
constexpr int kDetailsRightMargin = 548 - 4 - 540;
// The design bottom margin of MemoDetails is 379 - 260 - 112 = 7 pixels, and FDetailsBottomMargin
// starts with it.
constexpr int kDesignDetailsBottomMargin = 379 - 260 - 112;

// A named font at a fixed 11-pixel size. The form uses one family and the log memo another.
QFont FontOf(const char* family)
{
    QFont font(family);
    font.setPixelSize(11);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

// A label takes its caption's size once, at creation, and is placed only by its top-left corner.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint place)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->move(place);
    label->adjustSize();
    return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect place)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setGeometry(place);
    return memo;
}

// Walks up from the focused control through its parents and stops after the first window, so the
// chain runs innermost first and ends with the window. A null control gives an empty chain.
std::vector<hvlErrorLog::TControlInfo> FocusChain(const QWidget* focused)
{
    std::vector<hvlErrorLog::TControlInfo> chain;
    for (const QWidget* control = focused; control; control = control->isWindow() ? nullptr : control->parentWidget())
        chain.push_back({control->metaObject()->className(), control->objectName().toStdString()});
    return chain;
}

// Lines of the memo as they show with its width: each paragraph wrapped.
int WrappedLineCount(const QPlainTextEdit& memo)
{
    const QFontMetrics metrics(memo.font());
    // The text width inside the viewport, less the document margin on both sides. It is kept at
    // least 1 so that the wrap rectangle is never empty.
    const int width = std::max(1, memo.viewport()->width() - 2 * static_cast<int>(memo.document()->documentMargin()));
    int lines = 0;
    for (const QString& paragraph : memo.toPlainText().split('\n')) {
        // The tall box (1 << 20) lets the paragraph wrap freely. A paragraph that wraps to three
        // lines with 13-pixel spacing gives 39 / 13 = 3, and an empty paragraph still counts as
        // one line.
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, paragraph);
        lines += std::max(1, wrapped.height() / metrics.lineSpacing());
    }
    return lines;
}

// Restores what CreateDetails changed for the time of writing, also when
// writing fails.
class TDetailsWritingScope {
public:
    // Shows the wait cursor and stops MemoDetails from repainting while the lines are appended.
    explicit TDetailsWritingScope(TTolExceptionDialog& dialog) : FDialog(dialog)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FDialog.MemoDetails->setUpdatesEnabled(false);
    }
    // Runs when CreateDetails returns, after any error box. The details button, disabled since
    // creation, first becomes usable here, and the override cursor pushed by the constructor is
    // popped once.
    ~TDetailsWritingScope()
    {
        FDialog.MemoDetails->setUpdatesEnabled(true);
        FDialog.btnOk->setEnabled(true);
        FDialog.btnDetails->setEnabled(true);
        FDialog.btnOk->setFocus();
        QApplication::restoreOverrideCursor();
    }
    TDetailsWritingScope(const TDetailsWritingScope&) = delete;
    TDetailsWritingScope& operator=(const TDetailsWritingScope&) = delete;

private:
    TTolExceptionDialog& FDialog;
};

} // namespace

// Sizes the dialog to the design client area before the controls are built, so FormCreate reads
// the design height. It centres on the screen last, after the details part has been collapsed.
TTolExceptionDialog::TTolExceptionDialog(TBugReportAddressingSource addressing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FAddressing(std::move(addressing)), FDetailsBottomMargin(kDesignDetailsBottomMargin)
{
    setObjectName("TolExceptionDialog");
    setFont(FontOf("MS Sans Serif"));
    resize(kDesignWidth, kDesignHeight);
    setMinimumWidth(kMinimumWidth);
    CreateControls();
    FormCreate();
    const QRect screenArea = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
    move(screenArea.center() - rect().center());
}

TTolExceptionDialog::~TTolExceptionDialog() = default;

void TTolExceptionDialog::CreateControls()
{
    TextLabel = MakeMemo(this, "TextLabel", QRect(55, 5, 397, 121));
    TextLabel->setReadOnly(true);
    TextLabel->setFrameShape(QFrame::NoFrame);
    TextLabel->viewport()->setAutoFillBackground(false); // the form's colour shows through
    TextLabel->setToolTip("Paina Ctrl+C kopioidaksesi raportin leikepöydälle");

    btnOk = MakeButton(this, "btnOk", "&OK", QRect(468, 5, 75, 25));
    btnOk->setDefault(true);
    btnDetails = MakeButton(this, "btnDetails", "&Lisätietoja", QRect(468, 95, 75, 25));
    btnDetails->setToolTip("Näytä/piilota virheloki");
    // Stays disabled until the first log writing ends in TDetailsWritingScope.
    btnDetails->setEnabled(false);
    // Visible only while the log is written. BeforeCreateDetails shows it and AfterCreateDetails
    // hides it, and a writing error skips AfterCreateDetails.
    LblGenerateReport = MakeLabel(this, "LblGenerateReport", "Kirjoitetaan virhelokia, odota hetki...", {55, 135});

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(3, 151, 544, 2);

    Label2 = MakeLabel(this, "Label2", "Kommentit:", {5, 165});
    BtnSend = MakeButton(this, "BtnSend", "Lähetä", QRect(343, 156, 75, 20));
    BtnSend->setToolTip("Lähetä virheraportti ohjelmiston myyjälle");
    BtnSend->setEnabled(false); // until the error log is complete
    BtnCopy = MakeButton(this, "BtnCopy", "Vie leikepöydälle", QRect(426, 156, 120, 20));
    BtnCopy->setToolTip("Kopioi virheloki leikepöydälle");
    MemoComments = MakeMemo(this, "MemoComments", QRect(5, 180, 541, 61));
    MemoComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label1 = MakeLabel(this, "Label1", "Virheloki:", {5, 245});
    // The log memo keeps long lines unwrapped in a fixed-pitch font and always shows both scroll
    // bars.
    MemoDetails = MakeMemo(this, "MemoDetails", QRect(4, 260, 540, 112));
    MemoDetails->setFont(FontOf("Courier New"));
    MemoDetails->setReadOnly(true);
    MemoDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnDetails, &QPushButton::clicked, this, &TTolExceptionDialog::btnDetailsClick);
    connect(BtnSend, &QPushButton::clicked, this, &TTolExceptionDialog::BtnSendClick);
    connect(BtnCopy, &QPushButton::clicked, this, &TTolExceptionDialog::BtnCopyClick);

    // The form sees the keys before its controls do (Ctrl+C copies the
    // report wherever the focus is).
    installEventFilter(this);
    // Only the children that exist at this point get the filter, so every control has to be
    // created above.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    btnOk->setFocus();
}

void TTolExceptionDialog::FormCreate()
{
    setWindowTitle(hvlMessageDlg::ApplicationTitle() + " - sovellusvirhe");
    setWindowIcon(QApplication::windowIcon());
    // Records the full design height before SetDetailsVisible(false) collapses the dialog; showing
    // the details returns to it.
    FFullHeight = height();
    SetDetailsVisible(false);
}

void TTolExceptionDialog::SetError(const hvlErrorLog::TCapturedError& error, bool inMainThread,
                                   QWidget* lastActiveControl)
{
    FError = error;
    FInMainThread = inMainThread;
    // QPointer is used so that, if the control is destroyed before the log is written, the focus
    // chain comes out empty.
    FLastActiveControl = lastActiveControl;
}

void TTolExceptionDialog::SetMessageText(const std::string& text)
{
    // Rewrapping the new message can change whether it overflows TextLabel, hence the scroll bar
    // check.
    SetMemoText(*TextLabel, text);
    UpdateTextLabelScrollbars();
}

void TTolExceptionDialog::AddDetailLines(const std::vector<std::string>& lines)
{
    // The lines are joined into one text and appended after what the memo already holds, so the
    // blocks keep the order of the calls.
    AddMemoLines(*MemoDetails, hvlErrorLog::JoinLines(lines));
}

// --- showing and writing the details --------------------------------------

void TTolExceptionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only a show by the program starts writing the log.
    if (!event->spontaneous())
        FormShow();
}

void TTolExceptionDialog::FormShow()
{
    BeforeCreateDetails();
    QApplication::beep();
    // When the error came from the main thread and the dialog lives on the current thread, the
    // writing is posted so that the dialog is painted first. Otherwise the log is written at once,
    // before the show event returns.
    if (FInMainThread && QThread::currentThread() == thread())
        QCoreApplication::postEvent(this, new QEvent(kCreateDetailsEvent));
    else
        CreateDetails();
}

bool TTolExceptionDialog::event(QEvent* event)
{
    if (event->type() != kCreateDetailsEvent)
        return QDialog::event(event);
    // Paints synchronously so that the user sees the message and the waiting label before the
    // writing blocks the event loop.
    repaint();
    CreateDetails();
    return true;
}

void TTolExceptionDialog::BeforeCreateDetails()
{
    LblGenerateReport->show();
    btnOk->setEnabled(false);
}

void TTolExceptionDialog::AfterCreateDetails()
{
    LblGenerateReport->hide();
    btnOk->setEnabled(true);
}

void TTolExceptionDialog::CreateDetails()
{
    // Declared outside the try, so its restoring runs after the error box as well as after
    // success.
    TDetailsWritingScope writing(*this);
    try {
        CreateDetailInfo();
        // Scrolls the log back to its first line, the exception block added before showing, after
        // the later blocks were appended.
        MemoDetails->moveCursor(QTextCursor::Start);
        MemoDetails->ensureCursorVisible();
        AfterCreateDetails();
    } catch (const std::exception& error) {
        ShowErrorMessageBox(this, error.what());
    }
}

void TTolExceptionDialog::CreateDetailInfo()
{
    CreateReport();
    LogMessage(MemoText(*MemoDetails), 3);
    // Send is enabled only once the whole log has been written and logged. An exception from
    // CreateReport leaves it disabled.
    BtnSend->setEnabled(true);
}

void TTolExceptionDialog::CreateReport()
{
    // These blocks follow the exception block in this order: the stack of the throw, the system
    // with the display when the dialog has a screen, the modules, then the chain of focused
    // controls.
    AddDetailLines(hvlErrorLog::StackBlock(FError.throwRecord));
    std::optional<hvlErrorLog::TDisplay> display;
    if (const QScreen* shownOn = screen())
        display = hvlErrorLog::TDisplay{shownOn->geometry().width(), shownOn->geometry().height(), shownOn->depth()};
    AddDetailLines(hvlErrorLog::SystemBlock(display));
    AddDetailLines(hvlErrorLog::ModuleBlock());
    AddDetailLines(hvlErrorLog::ControlBlock(FocusChain(FLastActiveControl.data())));
}

// --- details part ---------------------------------------------------------

void TTolExceptionDialog::btnDetailsClick()
{
    SetDetailsVisible(!FDetailsVisible);
}

void TTolExceptionDialog::SetDetailsVisible(bool visible)
{
    FDetailsVisible = visible;
    if (!visible) {
        // Hiding remembers the current height, so a dialog the user resized reopens its details at
        // that height.
        FFullHeight = height();
        // Qt's size limits and heights are those of the client area, so the
        // height without details is kept as a client height.
        if (FNonDetailsHeight == 0)
            FNonDetailsHeight = Bevel1->y();
        // Equal minimum and maximum fix the collapsed height at the bevel's top, 151 in the
        // design, so only the width can change.
        setMinimumHeight(FNonDetailsHeight);
        setMaximumHeight(FNonDetailsHeight);
        resize(width(), FNonDetailsHeight);
    } else {
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        // Showing lifts the cap to the screen height and keeps at least kDetailsTopGrowth (100)
        // pixels more than the collapsed height, 251 in the design.
        setMaximumHeight(shownOn->geometry().height());
        setMinimumHeight(FNonDetailsHeight + kDetailsTopGrowth);
        resize(width(), FFullHeight);
        // From here on MemoDetails keeps 3 pixels to the bottom. The memo is sized directly
        // because the resize above may have anchored it with the old margin.
        FDetailsBottomMargin = kDetailsShownBottomMargin;
        MemoDetails->resize(MemoDetails->width(), FFullHeight - MemoDetails->y() - kDetailsShownBottomMargin);
    }
    for (QWidget* detailsPart : {static_cast<QWidget*>(Bevel1), static_cast<QWidget*>(Label2),
                                 static_cast<QWidget*>(BtnSend), static_cast<QWidget*>(BtnCopy),
                                 static_cast<QWidget*>(MemoComments), static_cast<QWidget*>(Label1),
                                 static_cast<QWidget*>(MemoDetails)})
        detailsPart->setVisible(visible);
    MemoDetails->setEnabled(visible);
    UpdateDetailsCaption();
}

void TTolExceptionDialog::UpdateDetailsCaption()
{
    // Strips any earlier arrows so that toggling never stacks them. "&Lisätietoja >>" becomes
    // "&Lisätietoja", then "<< &Lisätietoja" when the details are shown.
    QString caption = btnDetails->text();
    caption.remove('<').remove('>');
    caption = caption.trimmed();
    btnDetails->setText(FDetailsVisible ? "<< " + caption : caption + " >>");
}

// --- form events ----------------------------------------------------------

void TTolExceptionDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TTolExceptionDialog::FormResize()
{
    KeepAnchors();
    UpdateTextLabelScrollbars();
}

void TTolExceptionDialog::KeepAnchors()
{
    // At the design width 548, TextLabel gets 548 - 55 - 96 = 397 and OK sits at 548 - 5 - 75 =
    // 468. Widening to 600 gives 449 and 520.
    const int clientWidth = width();
    TextLabel->resize(clientWidth - TextLabel->x() - kTextLabelRightMargin, TextLabel->height());
    btnOk->move(clientWidth - kRightButtonMargin - btnOk->width(), btnOk->y());
    btnDetails->move(clientWidth - kRightButtonMargin - btnDetails->width(), btnDetails->y());
    Bevel1->resize(clientWidth - Bevel1->x() - kBevelRightMargin, Bevel1->height());
    BtnSend->move(clientWidth - kSendRightMargin - BtnSend->width(), BtnSend->y());
    BtnCopy->move(clientWidth - kCopyRightMargin - BtnCopy->width(), BtnCopy->y());
    MemoComments->resize(clientWidth - MemoComments->x() - kCommentsRightMargin, MemoComments->height());
    // The height is clamped at 0, because a collapsed dialog is shorter than the memo's top and
    // would otherwise give a negative size.
    MemoDetails->resize(clientWidth - MemoDetails->x() - kDetailsRightMargin,
                        std::max(0, height() - MemoDetails->y() - FDetailsBottomMargin));
}

void TTolExceptionDialog::UpdateTextLabelScrollbars()
{
    // The needed height is the wrapped line count times the font height, and the scroll bar
    // appears only when that exceeds the viewport.
    const int neededHeight = WrappedLineCount(*TextLabel) * QFontMetrics(TextLabel->font()).height();
    TextLabel->setVerticalScrollBarPolicy(TextLabel->viewport()->height() < neededHeight ? Qt::ScrollBarAlwaysOn
                                                                                          : Qt::ScrollBarAlwaysOff);
}

void TTolExceptionDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The icon is painted on the form rather than held by a control, to the left of TextLabel and
    // aligned with its top.
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
    painter.drawPixmap(TextLabel->x() - kIconSize - kIconGap, TextLabel->y(), icon.pixmap(kIconSize, kIconSize));
}

bool TTolExceptionDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+C is consumed before the watched control sees it, so even in the comment field it
    // copies the whole report rather than the selection.
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<const QKeyEvent&>(*event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool TTolExceptionDialog::FormKeyDown(const QKeyEvent& key)
{
    if (key.key() != Qt::Key_C || !key.modifiers().testFlag(Qt::ControlModifier))
        return false;
    QApplication::beep();
    CopyReportToClipboard();
    return true;
}

// --- passing the report on ------------------------------------------------

std::string TTolExceptionDialog::GetReportAsText() const
{
    // Combines the message, the user's comments and the log, each read as CR LF lines.
    return hvlErrorLog::ReportText(MemoText(*TextLabel), MemoText(*MemoComments), MemoText(*MemoDetails));
}

void TTolExceptionDialog::CopyReportToClipboard()
{
    QApplication::clipboard()->setText(QString::fromStdString(GetReportAsText()));
}

void TTolExceptionDialog::BtnCopyClick()
{
    CopyReportToClipboard();
}

void TTolExceptionDialog::BtnSendClick()
{
    // Disabled while the mail is prepared so that a second click cannot open another one. It is
    // re-enabled before any error box appears.
    BtnSend->setEnabled(false);
    std::optional<std::string> failure;
    try {
        // The addressing is read at click time. Without a source, the address and the subject are
        // both empty.
        const TBugReportAddressing addressing = FAddressing ? FAddressing() : TBugReportAddressing{};
        TBugReportMail mail;
        mail.Address = addressing.Address;
        mail.Subject = hvlErrorLog::EmailSubject(addressing.Subject, hvlMessageDlg::ApplicationTitle().toStdString());
        mail.Body = hvlErrorLog::EmailBody(mail.Subject, MemoText(*MemoDetails), MemoText(*MemoComments));
        // OpenBugReportMail reports a failure as returned text. Thrown errors are turned into the
        // same form, so both kinds reach one error box.
        failure = OpenBugReportMail(mail);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    BtnSend->setEnabled(true);
    if (failure)
        ShowErrorMessageBox(this, *failure);
}

// Only logs the start and end of the unit's finalisation; it holds no state.
TExceptionDialogUnit::~TExceptionDialogUnit()
{
    LogMessage("Finalizing hvlExecptDlg", 3);
    LogMessage("Finalizing hvlExecptDlg ended", 3);
}
