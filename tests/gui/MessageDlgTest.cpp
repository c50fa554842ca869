// TMessageDlg: sizes and button places of the four ways of showing, the
// answer codes, closing by the close box, and the dialogs interface on it.
#include "LogCapture.h"
#include "hvlMessageDlg.h"
#include "hvlMessageDlgDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Long enough to wrap at the design width of 484.
const QString kLongText =
    "Tietokoneesi ei pysty ottamaan yhteyttä Harvelinin välityspalvelimeen. Tarkista, että tietokoneesi "
    "palomuuri ei estä yhteyden muodostumista ja että verkkoyhteytesi on muutoin kunnossa.";

// topLevelWidgets includes hidden windows, so closed but undeleted dialogs are found too.
std::vector<TMessageDlg*> OpenDialogs()
{
    std::vector<TMessageDlg*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TMessageDlg*>(widget))
            dialogs.push_back(dialog);
    return dialogs;
}

// Measured in the label's font, as the dialog does when it sizes itself to short texts.
int TextWidth(const TMessageDlg& dialog, const QString& text)
{
    return QFontMetrics(dialog.lblMessage->font()).horizontalAdvance(text);
}

class MessageDlgTest : public ::testing::Test {
protected:
    // The display name is what ExpectCommonSizing expects as the title; the destructor clears it
    // again.
    MessageDlgTest() { QGuiApplication::setApplicationDisplayName("Testiohjelma"); }
    ~MessageDlgTest() override
    {
        // Dialogs left by a test are deleted so that the next test's OpenDialogs starts empty.
        for (TMessageDlg* dialog : OpenDialogs())
            delete dialog;
        QGuiApplication::setApplicationDisplayName("");
    }

    // Records the answers a dialog gives.
    TDialogAnswerEvent Recorder() { return [this](IMessageDialog&, int answer) { FAnswers.push_back(answer); }; }

    std::vector<int> FAnswers;
};

void ExpectCommonSizing(const TMessageDlg& dialog, int expectedWidth, const QPushButton& reference)
{
    // The label keeps a 10-pixel margin on both sides. The height is 2 × 15 + label + 2 × button +
    // 20; a 16-pixel label and 25-pixel buttons give 116.
    EXPECT_EQ(dialog.width(), expectedWidth);
    EXPECT_EQ(dialog.lblMessage->width(), expectedWidth - 20);
    EXPECT_EQ(dialog.lblMessage->x(), 10);
    EXPECT_EQ(dialog.height(), 2 * 15 + dialog.lblMessage->height() + 2 * reference.height() + 20);
    EXPECT_EQ(dialog.windowTitle(), "Testiohjelma");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MessageDlgTest, AOneWordNoticeIsNarrowWithTheOKButtonCentred)
{
    TMessageDlg* dialog = hvlMessageDlg::ShowMessageDialog("Valmis");
    ASSERT_NE(dialog, nullptr);
    // A short text gives a width of text width + 40.
    ExpectCommonSizing(*dialog, TextWidth(*dialog, "Valmis") + 40, *dialog->btnOK);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->btnOK->isVisible());
    // The 75-pixel OK button is centred: a width of 120 gives x = 22.
    EXPECT_EQ(dialog->btnOK->x(), (dialog->width() - 75) / 2);
    // geometry().bottom() is y + height − 1, so this is the free space below the button.
    EXPECT_EQ(dialog->height() - dialog->btnOK->geometry().bottom() - 1, 14);
    for (const QPushButton* hidden : {dialog->btnYes, dialog->btnNo, dialog->btnCancel, dialog->btnDownload})
        EXPECT_FALSE(hidden->isVisible());
}

TEST_F(MessageDlgTest, ALongNoticeKeepsTheDesignWidthAndWraps)
{
    TMessageDlg* dialog = hvlMessageDlg::ShowMessageDialog(kLongText);
    ASSERT_NE(dialog, nullptr);
    // Long text does not widen the dialog past 484; the label wraps instead.
    ExpectCommonSizing(*dialog, 484, *dialog->btnOK);
    // More than one line tall shows the text wrapped.
    EXPECT_GT(dialog->lblMessage->height(), 2 * QFontMetrics(dialog->lblMessage->font()).height() - 1);
    EXPECT_EQ(dialog->btnOK->x(), (484 - 75) / 2);
}

TEST_F(MessageDlgTest, SeveralNoticesAreSeparateWindows)
{
    hvlMessageDlg::ShowMessageDialog("Yksi");
    hvlMessageDlg::ShowMessageDialog("Kaksi");
    // Empty text makes no dialog, so only the two earlier ones exist.
    EXPECT_EQ(hvlMessageDlg::ShowMessageDialog(""), nullptr);
    const auto dialogs = OpenDialogs();
    ASSERT_EQ(dialogs.size(), 2U);
    EXPECT_TRUE(dialogs[0]->isVisible());
    EXPECT_TRUE(dialogs[1]->isVisible());
}

struct TQuestionCase {
    int kind;
    bool ok, yes, no, cancel;
};

class QuestionLayoutTest : public MessageDlgTest, public ::testing::WithParamInterface<TQuestionCase> {};

TEST_P(QuestionLayoutTest, ButtonsSitAtTheBottomAroundTheMiddle)
{
    const TQuestionCase& expected = GetParam();
    TMessageDlg* dialog = hvlMessageDlg::ShowQuestionDialog("Sallitko?", expected.kind, Recorder());
    ASSERT_NE(dialog, nullptr);
    ExpectCommonSizing(*dialog, TextWidth(*dialog, "Sallitko?") + 40, *dialog->btnOK);
    EXPECT_EQ(dialog->btnOK->isVisible(), expected.ok);
    EXPECT_EQ(dialog->btnYes->isVisible(), expected.yes);
    EXPECT_EQ(dialog->btnNo->isVisible(), expected.no);
    EXPECT_EQ(dialog->btnCancel->isVisible(), expected.cancel);
    // Buttons sit 10 pixels above the bottom edge: height − 25 − 10.
    const int half = dialog->width() / 2;
    const int top = dialog->height() - 25 - 10;
    if (expected.kind == 0) {
        // Kind 0 puts Yes ending 5 left of the middle and No starting 5 right of it. A half of 150
        // gives 70 and 155.
        EXPECT_EQ(dialog->btnYes->pos(), QPoint(half - 75 - 5, top));
        EXPECT_EQ(dialog->btnNo->pos(), QPoint(half + 5, top));
    } else if (expected.kind == 1) {
        // Kind 1 starts No 37 left of the middle, Yes 5 left of No, and Cancel 42 right of the
        // middle. A half of 150 gives 33, 113 and 192.
        EXPECT_EQ(dialog->btnYes->pos(), QPoint((half - 75) - 37 - 5, top));
        EXPECT_EQ(dialog->btnNo->pos(), QPoint(half - 37, top));
        EXPECT_EQ(dialog->btnCancel->pos(), QPoint(half + 37 + 5, top));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuestionLayoutTest,
                         ::testing::Values(TQuestionCase{0, false, true, true, false},
                                           TQuestionCase{1, false, true, true, true},
                                           TQuestionCase{2, true, false, false, false}));

struct TAnswerCase {
    const char* button;
    int answer;
    bool freesTheDialog;
};

class AnswerTest : public MessageDlgTest, public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(AnswerTest, EachButtonGivesItsCodeOnce)
{
    // The QPointer turns null if the dialog is deleted, so the test can tell freed from kept.
    QPointer<TMessageDlg> dialog = hvlMessageDlg::ShowQuestionDialog("Sallitko?", 1, Recorder());
    ASSERT_TRUE(dialog);
    auto* button = dialog->findChild<QPushButton*>(GetParam().button);
    ASSERT_NE(button, nullptr);
    // Kind 1 does not show every button, so the one under test is made visible before the click.
    button->setVisible(true);
    button->click();
    EXPECT_EQ(FAnswers, std::vector<int>{GetParam().answer});

    // Runs pending deleteLater requests now; only the OK answer is expected to free the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog.isNull(), GetParam().freesTheDialog);
    if (dialog) {
        dialog->close(); // an answer was given: closing reports nothing more
        EXPECT_EQ(FAnswers, std::vector<int>{GetParam().answer});
        EXPECT_FALSE(dialog->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, AnswerTest,
                         ::testing::Values(TAnswerCase{"btnYes", daYes, false}, TAnswerCase{"btnNo", daNo, false},
                                           TAnswerCase{"btnOK", daOK, true},
                                           TAnswerCase{"btnCancel", daCancel, false},
                                           TAnswerCase{"btnDownload", daDownload, false}),
                         [](const ::testing::TestParamInfo<TAnswerCase>& testInfo) { return testInfo.param.button; });

// Closing by the close box reports daClosed once. The dialog still exists after pending deletions
// have run.
TEST_F(MessageDlgTest, ClosingWithoutAnAnswerReportsClosedAndKeepsTheDialog)
{
    QPointer<TMessageDlg> dialog = hvlMessageDlg::ShowQuestionDialog("Sallitko?", 0, Recorder());
    ASSERT_TRUE(dialog);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FAnswers, std::vector<int>{daClosed});
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MessageDlgTest, AskQuestionCarriesTagAndContextAndIgnoresEmptyText)
{
    // Empty text returns nullptr and opens nothing.
    EXPECT_EQ(hvlMessageDlg::AskQuestion("", 0, 1, "x", Recorder()), nullptr);
    EXPECT_TRUE(OpenDialogs().empty());

    int tag = 0;
    std::string context;
    // The callback reads the tag and context through IMessageDialog and closes the dialog itself.
    TMessageDlg* dialog = hvlMessageDlg::AskQuestion("Sallitko?", 0, 42, "VIEW", [&](IMessageDialog& asked, int) {
        tag = asked.Tag();
        context = asked.Context();
        asked.Close();
    });
    ASSERT_NE(dialog, nullptr);
    dialog->btnYes->click();
    EXPECT_EQ(tag, 42);
    EXPECT_EQ(context, "VIEW");
    EXPECT_FALSE(dialog->isVisible());
}

class DialogsInterfaceTest : public MessageDlgTest {
protected:
    // While this object lives, the free dialog functions below open TMessageDlg windows.
    TInstalledMessageDlgDialogs FInstalled;
};

TEST_F(DialogsInterfaceTest, NoticesAndQuestionsShowTheMessageDialog)
{
    ShowMessageDialog("Huomio");
    // The empty question is ignored, leaving only the notice open.
    AskQuestion("", 0, 0, "", Recorder());
    ASSERT_EQ(OpenDialogs().size(), 1U);
    EXPECT_EQ(OpenDialogs()[0]->lblMessage->text(), "Huomio");

    AskQuestion("Sallitko?", 0, 7, "c", Recorder());
    ASSERT_EQ(OpenDialogs().size(), 2U);
    // The order of top-level widgets is not fixed, so the question is picked by its text.
    TMessageDlg* question = OpenDialogs()[0]->lblMessage->text() == "Sallitko?" ? OpenDialogs()[0] : OpenDialogs()[1];
    EXPECT_EQ(question->Tag(), 7);
    question->btnNo->click();
    EXPECT_EQ(FAnswers, std::vector<int>{daNo});
}

TEST_F(DialogsInterfaceTest, AProgressViewIsMadeFirstAndShownLater)
{
    // Called with no handle, it makes the dialog but keeps it hidden and does not use the text.
    // The second call reuses the handle and shows the dialog.
    TMessageDialogHandle handle = ShowProgressDialog("ignored", nullptr, Recorder());
    ASSERT_TRUE(handle);
    auto* dialog = dynamic_cast<TMessageDlg*>(handle.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());

    EXPECT_EQ(ShowProgressDialog("Ladataan päivitystä", handle, Recorder()), handle);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEnabled());
    ExpectCommonSizing(*dialog, TextWidth(*dialog, "Ladataan päivitystä") + 40, *dialog->btnCancel);
    EXPECT_FALSE(dialog->btnOK->isVisible());
    EXPECT_TRUE(dialog->btnCancel->isVisible());
    // Cancel is right-aligned 5 pixels from the edge, at height − 75.
    EXPECT_EQ(dialog->btnCancel->pos(), QPoint(dialog->width() - 75 - 5, dialog->height() - 75));
    EXPECT_TRUE(dialog->ProgressBar1->isVisible());
    EXPECT_EQ(dialog->ProgressBar1->value(), 0);
    // The progress bar spans the full width along the bottom 21 pixels.
    EXPECT_EQ(dialog->ProgressBar1->geometry(), QRect(0, dialog->height() - 21, dialog->width(), 21));
    handle->SetProgressRange(10);
    // With a range of 10, position 4 shows as value 4.
    handle->SetProgressPosition(4);
    EXPECT_EQ(dialog->ProgressBar1->value(), 4);

    dialog->btnCancel->click();
    EXPECT_EQ(FAnswers, std::vector<int>{daCancel});

    QPointer<TMessageDlg> guard(dialog);
    // The QPointer is already null with no event processing, so the window is deleted at once when
    // the handle is released.
    handle.reset(); // the last handle frees the window
    EXPECT_TRUE(guard.isNull());
}

TEST_F(DialogsInterfaceTest, AListViewShowsTheLinesWithDownloadAndCancel)
{
    // The first call makes the view from a null handle; the second fills it with the title and
    // lines.
    TMessageDialogHandle handle = ShowListDialog("", {}, nullptr, Recorder());
    auto* dialog = dynamic_cast<TMessageDlg*>(handle.get());
    ASSERT_NE(dialog, nullptr);
    ShowListDialog("Uusi versio on saatavilla:", {"Versio 2.0", "Korjauksia"}, handle, Recorder());

    EXPECT_TRUE(dialog->isVisible());
    // A fixed 320 × 215 size, whatever the text.
    EXPECT_EQ(dialog->size(), QSize(320, 25 + 190));
    EXPECT_TRUE(dialog->lblMessage->font().bold());
    EXPECT_EQ(dialog->lblMessage->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(dialog->lblMessage->width(), 300);
    const int labelHeight = dialog->lblMessage->height();
    // The memo starts 20 below the label and stops 70 above the bottom. A 16-pixel label gives 215
    // − 20 − 16 − 50 − 20 = 109.
    EXPECT_EQ(dialog->Memo1->geometry(), QRect(10, labelHeight + 20, 295, 215 - 20 - labelHeight - 50 - 20));
    EXPECT_EQ(dialog->Memo1->toPlainText(), "Versio 2.0\nKorjauksia");
    EXPECT_FALSE(dialog->btnOK->isVisible());
    // Download and Cancel sit 5 pixels either side of the middle (160), at y 215 − 35 = 180.
    EXPECT_EQ(dialog->btnDownload->pos(), QPoint(160 - 75 - 5, 215 - 25 - 10));
    EXPECT_EQ(dialog->btnCancel->pos(), QPoint(160 + 5, 215 - 25 - 10));

    dialog->btnDownload->click();
    EXPECT_EQ(FAnswers, std::vector<int>{daDownload});
}

TEST_F(MessageDlgTest, DestroyingLogsTheComponentName)
{
    TLogCapture log;
    // A direct delete runs the destructor, which writes the log line.
    delete hvlMessageDlg::ShowMessageDialog("Valmis");
    log.Finish();
    const auto lines = log.Lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               // The expected line ends with a space after the second
                               // "MessageDlg".
                               return line.ends_with("[3] Destroying MessageDlg MessageDlg ");
                           }),
              lines.end());
}

TEST(RecordingDialogsTest, RecordsAndAnswersLikeTheRealOnes)
{
    // While it lives, the dialog functions record requests instead of opening windows, and they
    // skip empty texts as the real ones do.
    TInstalledRecordingDialogs dialogs;
    std::vector<int> answers;
    ShowMessageDialog("Huomio");
    ShowMessageDialog("");
    AskQuestion("", 0, 0, "", [&](IMessageDialog&, int answer) { answers.push_back(answer); });
    AskQuestion("Sallitko?", 0, 3, "c", [&](IMessageDialog& dialog, int answer) {
        answers.push_back(answer + dialog.Tag() * 10);
    });
    // Only the notice and the non-empty question are recorded.
    ASSERT_EQ(dialogs->Recorded().size(), 2U);
    EXPECT_EQ(dialogs->NoticeTexts(), std::vector<std::string>{"Huomio"});
    dialogs->Recorded()[1]->Answer(daYes);
    // 30 is the answer plus 3 × 10, which needs daYes to be 0 and the tag 3 to reach the callback.
    EXPECT_EQ(answers, std::vector<int>{30});
}

} // namespace
