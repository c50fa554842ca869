/*
 * Runs the chat tool window. It builds the controls, lays them out against a fixed design size,
 * sends typed lines through the channel thread that OnGetChatThread supplies, and shows received
 * lines. A sent line goes from btnSendClick through SendMessageText to SendChatMessage after
 * conversion to UTF-8. A received line goes through AddReceivedMessage, which shows the window,
 * beeps when asked, appends the line and brings the window forward. Whenever the window gains
 * activation, focus moves to the message edit.
 */
#include "hvlChatForm.h"

#include "hvlChatThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

QFont ChatFont()
{
    QFont font;
    // The first family in the list that is installed is used.
    font.setFamilies({"MS Sans Serif", "DejaVu Sans"});
    font.setPointSize(8);
    return font;
}

// Chat lines travel as the platform's 8-bit text, which here is UTF-8.
QString FromChatText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToChatText(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

TChatForm::TChatForm(QWidget* parent) : QWidget(parent)
{
    CreateControls();
}

TChatForm::~TChatForm() = default;

void TChatForm::CreateControls()
{
    setObjectName("ChatForm");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Chat");
    setFont(ChatFont());

    memoChat = new QPlainTextEdit(this);
    memoChat->setObjectName("memoChat");
    memoChat->setReadOnly(true);
    // The bar is always on, so the text width does not change when the lines start to scroll.
    memoChat->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    editMessage = new QLineEdit(this);
    editMessage->setObjectName("editMessage");

    btnSend = new QPushButton("Lähetä", this);
    btnSend->setObjectName("btnSend");
    btnSend->setDefault(true);
    connect(btnSend, &QPushButton::clicked, this, &TChatForm::btnSendClick);
    // The default button of the window: Enter in the edit presses it.
    connect(editMessage, &QLineEdit::returnPressed, btnSend, [this] {
        // A disabled button is not pressed, the same as with the mouse.
        if (btnSend->isEnabled())
            btnSend->click();
    });

    cbBeepOnNewMessage = new QCheckBox("Anna äänimerkki kun saan uuden viestin.", this);
    cbBeepOnNewMessage->setObjectName("cbBeepOnNewMessage");
    cbBeepOnNewMessage->setChecked(false);

    // OnBeep is set after the controls exist and is called only from AddReceivedMessage, so it can
    // be replaced before any line arrives.
    OnBeep = [] { QApplication::beep(); };
    resize(kDesignWidth, kDesignHeight);
}

// memoChat is anchored on all sides, editMessage left, right and bottom,
// btnSend right and bottom, the check box left and bottom.
void TChatForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int growX = width() - kDesignWidth;
    const int growY = height() - kDesignHeight;
    // At the design size growX and growY are 0 and every control sits at its designed place.
    // Making the window 100 pixels wider makes memoChat 496 wide and moves btnSend to x 419.
    memoChat->setGeometry(5, 5, 396 + growX, 156 + growY);
    editMessage->setGeometry(5, 170 + growY, 304 + growX, 21);
    btnSend->setGeometry(319 + growX, 170 + growY, 82, 21);
    // The check box keeps its width and only moves down.
    cbBeepOnNewMessage->setGeometry(5, 197 + growY, 376, 26);
}

void TChatForm::AddLine(const QString& line)
{
    memoChat->appendPlainText(line);
    // Scrolls to the newest line after each append.
    memoChat->verticalScrollBar()->setValue(memoChat->verticalScrollBar()->maximum());
}

void TChatForm::SendMessageText(const std::string& text)
{
    // Between sessions there is no thread, and the line is dropped without notice.
    ThvlChannelThread* thread = OnGetChatThread ? OnGetChatThread() : nullptr;
    if (thread)
        SendChatMessage(thread, text);
}

void TChatForm::btnSendClick()
{
    const QString typed = editMessage->text();
    SendMessageText(ToChatText(typed));
    // The line shows whether or not it could be sent.
    AddLine(QString("Kirjoitit: %1").arg(typed));
    editMessage->clear();
    editMessage->setFocus();
}

void TChatForm::AddReceivedMessage(const std::string& text)
{
    // An empty line is ignored and does not bring up the window.
    if (text.empty())
        return;
    // The window is shown before the beep and the append so that the new line is visible;
    // showNormal further down undoes a minimize.
    if (isHidden())
        show();
    if (cbBeepOnNewMessage->isChecked() && OnBeep)
        OnBeep();
    AddLine(FromChatText(text));
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (editMessage->isEnabled() && editMessage->isVisible())
        editMessage->setFocus();
}

void TChatForm::FormActivate()
{
    if (editMessage->isEnabled() && editMessage->isVisible())
        editMessage->setFocus();
}

void TChatForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Focus moves only when the window gains activation, not when it loses it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
