// The chat window: sending with "Kirjoitit: ", showing received lines,
// restoring and beeping, against a chat thread on a recording connection.
#include "RecordingConnection.h"

#include "hvlChatForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The connection unit runs for the fixture's whole life: it is started
// before the members that need it and stopped after them.
struct TConnectionUnit {
    // Initialize runs in the constructor and Finalize in the destructor, tying the connection unit
    // to this object's lifetime.
    TConnectionUnit() { hvlConnections::Initialize(); }
    ~TConnectionUnit() { hvlConnections::Finalize(); }
};

class ChatFormTest : public ::testing::Test {
protected:
    // The constructor adds a chat-channel thread to the recording connection and connects it. The
    // form then gets that thread through OnGetChatThread, and OnBeep only counts beeps.
    ChatFormTest()
    {
        auto thread = std::make_unique<ThvlChannelThread>();
        thread->SetChannel(hvlChannel::Chat);
        FThread = FConnection.AddChannelThread(std::move(thread));
        FConnection.Connect();
        form.OnGetChatThread = [this] { return FThread; };
        form.OnBeep = [this] { ++FBeeps; };
    }

    // Sends reach the record only in the scsTotallyConnected state, as the tests below show.
    void JoinHelpdesk() { FConnection.SetServerConnectionState(scsTotallyConnected); }
    std::vector<std::string> Sent() { return FRecord->OnChannel(hvlChannel::Chat); }
    // SkipEmptyParts makes an empty memo give an empty list instead of one empty line.
    QStringList Lines() const { return form.memoChat->toPlainText().split('\n', Qt::SkipEmptyParts); }

    // Members are built in declaration order and destroyed in reverse. The unit is therefore
    // initialized before the connection and form, and finalized after both are gone.
    TConnectionUnit FUnit;
    std::shared_ptr<TSentRecord> FRecord = std::make_shared<TSentRecord>();
    TRecordingConnection FConnection{FRecord};
    ThvlChannelThread* FThread = nullptr;
    int FBeeps = 0;
    TChatForm form;
};

TEST_F(ChatFormTest, HasItsDesignedControls)
{
    EXPECT_EQ(form.windowTitle(), "Chat");
    EXPECT_TRUE(form.memoChat->isReadOnly());
    EXPECT_EQ(form.btnSend->text(), "Lähetä");
    EXPECT_EQ(form.cbBeepOnNewMessage->text(), "Anna äänimerkki kun saan uuden viestin.");
    EXPECT_FALSE(form.cbBeepOnNewMessage->isChecked());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ChatFormTest, SendingWhileTotallyConnectedSendsTheLineAndShowsIt)
{
    JoinHelpdesk();
    form.editMessage->setText("hei: täällä");
    form.btnSend->click();
    // The line goes out with "1:" in front, and the form shows it after "Kirjoitit: "; the colon
    // inside the text is kept as it is.
    EXPECT_EQ(Sent(), std::vector<std::string>{"1:hei: täällä"});
    EXPECT_EQ(Lines(), QStringList{"Kirjoitit: hei: täällä"});
    // The edit is cleared after sending.
    EXPECT_TRUE(form.editMessage->text().isEmpty());

    // An empty line is sent too.
    form.btnSend->click();
    // The record keeps earlier sends, so the empty line's "1:" follows the first line.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"1:hei: täällä", "1:"}));
}

TEST_F(ChatFormTest, EnterInTheEditPressesSend)
{
    JoinHelpdesk();
    form.show();
    form.editMessage->setText("moi");
    // The form is shown first so the key press reaches the edit; Return acts as a click on send.
    QTest::keyClick(form.editMessage, Qt::Key_Return);
    EXPECT_EQ(Sent(), std::vector<std::string>{"1:moi"});
}

TEST_F(ChatFormTest, SendingBeforeTheHelpdeskJoinsOnlyShowsTheLine)
{
    form.editMessage->setText("anybody?");
    form.btnSend->click();
    // Without scsTotallyConnected nothing is recorded, but the line is still shown locally.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Lines(), QStringList{"Kirjoitit: anybody?"});
}

TEST_F(ChatFormTest, SendingWithoutAChatThreadOnlyShowsTheLine)
{
    JoinHelpdesk();
    // A callback that returns no thread replaces the fixture's one.
    form.OnGetChatThread = [] { return nullptr; };
    form.editMessage->setText("x");
    form.btnSend->click();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Lines(), QStringList{"Kirjoitit: x"});
}

TEST_F(ChatFormTest, AReceivedLineShowsTheWindowWithTheLine)
{
    // A received line is shown without the "Kirjoitit: " prefix. There is no beep because the beep
    // box starts unchecked.
    form.AddReceivedMessage("hello: there");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Lines(), QStringList{"hello: there"});
    EXPECT_EQ(FBeeps, 0);
}

TEST_F(ChatFormTest, AnEmptyReceivedLineDoesNothing)
{
    // An empty received line neither shows the window nor adds to the memo.
    form.AddReceivedMessage("");
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.memoChat->toPlainText().isEmpty());
}

TEST_F(ChatFormTest, AReceivedLineRestoresAMinimisedWindowAndBeepsWhenAsked)
{
    form.show();
    form.showMinimized();
    form.cbBeepOnNewMessage->setChecked(true);
    // With the box checked, each received line beeps once, so two lines give two beeps.
    form.AddReceivedMessage("one");
    form.AddReceivedMessage("two");
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(FBeeps, 2);
    EXPECT_EQ(Lines(), (QStringList{"one", "two"}));
}

TEST_F(ChatFormTest, TheControlsKeepTheirAnchorsWhenTheWindowGrows)
{
    form.show();
    form.resize(TChatForm::kDesignWidth + 100, TChatForm::kDesignHeight + 50);
    // The memo and the send button both end at x 501 (5 + 496 and 419 + 82). The button starts 10
    // pixels after the edit's right edge (5 + 404 = 409).
    EXPECT_EQ(form.memoChat->geometry(), QRect(5, 5, 496, 206));
    EXPECT_EQ(form.editMessage->geometry(), QRect(5, 220, 404, 21));
    EXPECT_EQ(form.btnSend->geometry(), QRect(419, 220, 82, 21));
    EXPECT_EQ(form.cbBeepOnNewMessage->geometry(), QRect(5, 247, 376, 26));
}

} // namespace
