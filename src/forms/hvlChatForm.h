// TChatForm: the small tool window in which the customer reads the
// helpdesk's chat lines and types their own. The main window creates it
// hidden, gives it the getter of the current chat channel thread, and
// hands it every received line.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ThvlChannelThread;

class TChatForm : public QWidget {
    Q_OBJECT

public:
    // The design size of the client area; controls keep their distances to
    // the edges they are anchored to.
    static constexpr int kDesignWidth = 409;
    static constexpr int kDesignHeight = 228;

    using TGetChatThread = std::function<ThvlChannelThread*()>;

    explicit TChatForm(QWidget* parent = nullptr);
    ~TChatForm() override;

    QPlainTextEdit* memoChat;
    QLineEdit* editMessage;
    QPushButton* btnSend;
    QCheckBox* cbBeepOnNewMessage;

    // The current chat channel thread, or none between sessions.
    TGetChatThread OnGetChatThread;
    // Sounds the system beep; replaceable so tests can count beeps.
    std::function<void()> OnBeep;

    // Shows a line from the helpdesk: shows, restores and raises the window.
    void AddReceivedMessage(const std::string& text);
    // Sends a line to the helpdesk when there is a chat thread.
    void SendMessageText(const std::string& text);

    void btnSendClick();
    void FormActivate();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void AddLine(const QString& line);
};
