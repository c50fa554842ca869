/*
 * Builds a fixed-size message window that stays on top. Its controls are created once and then
 * arranged by one of four layouts: notice, question, progress or list. The notice, question and
 * progress layouts first size the window to the text, with the label wrapping at a fixed width.
 * The list layout gives the window a fixed size from the label width and shows a memo of lines
 * above the download and Cancel buttons. A button click sets an answered flag and calls OnAnswer;
 * OK also frees the window, and a close without any answer reports daClosed. The free functions
 * create windows owned by the application, lay them out and show them in front.
 */
#include "hvlMessageDlg.h"

#include "hvlLogUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kLabelLeft = 10;
constexpr int kLabelTop = 15;
constexpr int kLabelWidth = 477;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// btnOK is anchored to the right and bottom edges at its design distances.
constexpr int kOKRightMargin = TMessageDlg::kDesignWidth - 391 - kButtonWidth;
// OK's bottom distance is the design height minus its top 131 minus its height. SetFormSize
// reapplies both margins at every size change.
constexpr int kOKBottomMargin = TMessageDlg::kDesignHeight - 131 - kButtonHeight;
constexpr int kProgressBarHeight = 21;
// The label width in the list layout; the window becomes 20 pixels wider than this.
constexpr int kListLabelWidth = 300;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left, int top,
                        bool visible)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, top, kButtonWidth, kButtonHeight);
    button->setVisible(visible);
    return button;
}

// Equal minimum and maximum keep the word-wrapped label at this width, so heightForWidth can give
// its height.
void SetFixedLabelWidth(QLabel& label, int width)
{
    label.setMinimumWidth(width);
    label.setMaximumWidth(width);
    label.resize(width, label.height());
}

} // namespace

// A tool window kept above other windows, with only a title and a close button.
TMessageDlg::TMessageDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("MessageDlg");
    setWindowTitle("Harvelin2006");
    QFont formFont("MS Sans Serif");
    formFont.setPixelSize(11);
    setFont(formFont);
    CreateControls();
    SetFormSize(kDesignWidth, kDesignHeight);
}

TMessageDlg::~TMessageDlg()
{
    LogMessage("Destroying MessageDlg " + objectName().toStdString() + " ", 3);
}

void TMessageDlg::CreateControls()
{
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage->setGeometry(kLabelLeft, kLabelTop, kLabelWidth, 13);
    SetFixedLabelWidth(*lblMessage, kLabelWidth);

    btnDownload = MakeButton(this, "btnDownload", "Lataa", 80, 86, false);
    btnOK = MakeButton(this, "btnOK", "OK", 391, 131, true);
    btnYes = MakeButton(this, "btnYes", "Kyllä", 162, 86, false);
    btnNo = MakeButton(this, "btnNo", "Ei", 240, 86, false);
    btnCancel = MakeButton(this, "btnCancel", "Peruuta", 320, 85, false);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setBackgroundRole(QPalette::Button); // the menu colour
    Memo1->setGeometry(10, 40, 471, 31);
    Memo1->hide();

    connect(btnOK, &QPushButton::clicked, this, &TMessageDlg::btnOKClick);
    connect(btnYes, &QPushButton::clicked, this, &TMessageDlg::btnYesClick);
    connect(btnNo, &QPushButton::clicked, this, &TMessageDlg::btnNoClick);
    connect(btnCancel, &QPushButton::clicked, this, &TMessageDlg::btnCancelClick);
    connect(btnDownload, &QPushButton::clicked, this, &TMessageDlg::btnDownloadClick);
}

void TMessageDlg::SetFormSize(int width, int height)
{
    // The user cannot resize the window. OK is re-anchored to the bottom-right, and the progress
    // bar spans the bottom edge.
    setFixedSize(width, height);
    btnOK->move(width - kOKRightMargin - kButtonWidth, height - kOKBottomMargin - kButtonHeight);
    ProgressBar1->setGeometry(0, height - kProgressBarHeight, width, kProgressBarHeight);
}

void TMessageDlg::SetProgressRange(int maximum)
{
    ProgressBar1->setRange(0, maximum);
}

void TMessageDlg::SetProgressPosition(int position)
{
    ProgressBar1->setValue(position);
}

void TMessageDlg::SizeToText(const QString& text, const QPushButton& referenceButton)
{
    const int textWidth = QFontMetrics(lblMessage->font()).horizontalAdvance(text);
    // A text shorter than the 477-pixel label shrinks the window. A 200-pixel text gives 200 + 2 *
    // 10 + 20 = 240. A longer text keeps the width and wraps.
    if (textWidth < lblMessage->width())
        SetFormSize(textWidth + 2 * lblMessage->x() + 20, height());
    setWindowTitle(hvlMessageDlg::ApplicationTitle());
    const int labelWidth = width() - 20;
    SetFixedLabelWidth(*lblMessage, labelWidth);
    // The label is made 20 pixels narrower than the window and centred, so at width 240 it is 220
    // wide at x 10.
    lblMessage->move((width() - labelWidth) / 2, lblMessage->y());
    lblMessage->setText(text);
    lblMessage->resize(labelWidth, lblMessage->heightForWidth(labelWidth));
    // The height is 2 * 15 + the label height + two reference button heights + 20. One 13-pixel
    // line with 25-pixel buttons gives 113.
    SetFormSize(width(), 2 * lblMessage->y() + lblMessage->height() + 2 * referenceButton.height() + 20);
}

void TMessageDlg::LayOutNotice(const QString& text)
{
    SizeToText(text, *btnOK);
    // The notice centres OK horizontally and keeps the bottom position that SetFormSize gave it.
    btnOK->move((width() - btnOK->width()) / 2, btnOK->y());
}

void TMessageDlg::LayOutQuestion(const QString& text, int kind)
{
    SizeToText(text, *btnOK);
    const int halfWidth = width() / 2;
    const auto placeAtBottom = [this](QPushButton& button, int left, int buttonHeight) {
        button.move(left, height() - buttonHeight - 10);
        button.show();
    };
    // Yes and No meet 10 pixels apart around the centre; at width 240, Yes is at 40 and No at 125.
    // Any other kind leaves OK where SizeToText put it.
    if (kind == qkYesNo) {
        btnOK->hide();
        placeAtBottom(*btnYes, halfWidth - btnYes->width() - 5, btnYes->height());
        placeAtBottom(*btnNo, halfWidth + 5, btnNo->height());
    } else if (kind == qkYesNoCancel) {
        btnOK->hide();
        // No is centred. At width 240 with 75-pixel buttons, Yes lands at 3, No at 83 and Cancel
        // at 162.
        placeAtBottom(*btnYes, (halfWidth - btnYes->width()) - btnYes->width() / 2 - 5, btnYes->height());
        placeAtBottom(*btnNo, halfWidth - btnNo->width() / 2, btnNo->height());
        placeAtBottom(*btnCancel, halfWidth + btnCancel->width() / 2 + 5, btnNo->height());
    }
}

void TMessageDlg::LayOutProgress(const QString& text)
{
    // Cancel is the reference button here. It sits near the right edge, 75 pixels above the
    // bottom, and the bar, reset to 0, shows along the bottom edge.
    SizeToText(text, *btnCancel);
    btnOK->hide();
    btnCancel->move(width() - btnCancel->width() - 5, height() - 75);
    btnCancel->show();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
}

void TMessageDlg::LayOutList(const QString& text, const std::vector<std::string>& lines)
{
    setWindowTitle(hvlMessageDlg::ApplicationTitle());
    SetFixedLabelWidth(*lblMessage, kListLabelWidth);
    QFont boldFont = lblMessage->font();
    boldFont.setBold(true);
    lblMessage->setFont(boldFont);
    lblMessage->setText(text);
    lblMessage->setWordWrap(true);
    lblMessage->show();
    lblMessage->setGeometry(10, 10, kListLabelWidth, lblMessage->heightForWidth(kListLabelWidth));

    // The list window is the label width plus 20 wide and the download button's height plus 190
    // high, which is 215 with 25-pixel buttons.
    SetFormSize(lblMessage->width() + 20, btnDownload->height() + 190);

    QStringList memoLines;
    for (const std::string& line : lines)
        memoLines << QString::fromStdString(line);
    Memo1->setPlainText(memoLines.join('\n'));
    // The memo fills the gap between the label and the buttons. At height 215 with a 13-pixel
    // label it is 215 - 20 - 13 - 50 - 20 = 112 high and 295 wide.
    Memo1->setGeometry(10, lblMessage->height() + 20, width() - 25,
                       height() - 20 - lblMessage->height() - 2 * btnYes->height() - 20);
    Memo1->show();

    btnOK->hide();
    // Download and Cancel meet 10 pixels apart around the centre, 10 pixels above the bottom.
    btnDownload->move(width() / 2 - btnDownload->width() - 5, height() - btnDownload->height() - 10);
    btnCancel->move(width() / 2 + 5, height() - btnCancel->height() - 10);
    btnDownload->show();
    btnCancel->show();
}

void TMessageDlg::ShowInFront()
{
    // Centred on the primary screen's available area; without a primary screen the window shows
    // where it is.
    if (const QScreen* shown = QGuiApplication::primaryScreen())
        move(shown->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

bool TMessageDlg::AnyAnswer() const
{
    return AnsweredYes || AnsweredNo || AnsweredCancel || AnsweredOK || AnsweredDownload;
}

void TMessageDlg::Answer(bool& flag, int answer)
{
    // The flag is set before the callback, so AnyAnswer is already true if the callback closes the
    // window, and no daClosed follows.
    flag = true;
    if (OnAnswer)
        OnAnswer(*this, answer);
}

void TMessageDlg::btnOKClick()
{
    // The callback may free the window, so the guard keeps deleteLater off a freed object. Only OK
    // frees the window by itself.
    QPointer<TMessageDlg> self(this);
    Answer(AnsweredOK, daOK);
    if (self)
        deleteLater(); // freed once the click has been handled
}

void TMessageDlg::btnYesClick()
{
    Answer(AnsweredYes, daYes);
}

void TMessageDlg::btnNoClick()
{
    Answer(AnsweredNo, daNo);
}

void TMessageDlg::btnCancelClick()
{
    Answer(AnsweredCancel, daCancel);
}

void TMessageDlg::btnDownloadClick()
{
    Answer(AnsweredDownload, daDownload);
}

void TMessageDlg::closeEvent(QCloseEvent* event)
{
    event->accept(); // hidden, not freed: no WA_DeleteOnClose
    // A close counts as daClosed only when no button has answered before.
    if (!AnyAnswer() && OnAnswer)
        OnAnswer(*this, daClosed);
}

// ---------------------------------------------------------------------------

namespace hvlMessageDlg {

namespace {

// Owned by the application: freed when the application quits, unless freed
// before.
TMessageDlg* CreateApplicationOwned()
{
    auto* dialog = new TMessageDlg(); // freed by the quit connection below or by OK
    if (qApp)
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog, [dialog] { delete dialog; });
    return dialog;
}

} // namespace

QString ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

TMessageDlg* ShowMessageDialog(const QString& text)
{
    // Empty text shows nothing and returns null, and AskQuestion then sets no tag or context.
    if (text.isEmpty())
        return nullptr;
    TMessageDlg* dialog = CreateApplicationOwned();
    dialog->LayOutNotice(text);
    dialog->ShowInFront();
    return dialog;
}

TMessageDlg* ShowQuestionDialog(const QString& text, int kind, TDialogAnswerEvent onAnswer)
{
    if (text.isEmpty())
        return nullptr;
    TMessageDlg* dialog = CreateApplicationOwned();
    dialog->LayOutQuestion(text, kind);
    // The callback is set after the layout and before the window is shown, so no answer can arrive
    // without it.
    dialog->OnAnswer = std::move(onAnswer);
    dialog->ShowInFront();
    return dialog;
}

TMessageDlg* AskQuestion(const QString& text, int kind, int tag, const std::string& context,
                         TDialogAnswerEvent onAnswer)
{
    TMessageDlg* dialog = ShowQuestionDialog(text, kind, std::move(onAnswer));
    if (dialog) {
        dialog->SetTag(tag);
        dialog->SetContext(context);
    }
    return dialog;
}

} // namespace hvlMessageDlg
