// TTolExceptionDialog on its own: the states before and after the error log
// exists, the details part, copying, the e-mail command line and its
// failures, and the error log in the debug log.
#include "CrashTestSupport.h"
#include "LogCapture.h"
#include "ModalWatcher.h"
#include "RecordingProcessRunner.h"
#include "hvlExecptDlg.h"
#include "hvlMemoText.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The error log separates its blocks with this 78-dash line.
const std::string kSeparator(78, '-');

// Each part is searched from the end of the previous match, so the parts must appear in the given
// order without overlapping. For example, "abc" with {"a","c"} gives true, and with {"c","a"}
// gives false; an empty list gives true.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t from = 0;
    for (const std::string& part : parts) {
        from = text.find(part, from);
        if (from == std::string::npos)
            return false;
        from += part.size();
    }
    return true;
}

class ExceptionDialogTest : public ::testing::Test {
protected:
    // Builds the dialog the way the handler fills it: from an error captured at a real throw, its
    // message text and its exception block.
    TTolExceptionDialog& MakeDialog(const std::string& message = "Tallennus epäonnistui")
    {
        // The addressing lambda reads FAddressing whenever the dialog asks for it, so a test may
        // change FAddressing before this point. Each call replaces and destroys any earlier
        // dialog.
        FDialog = std::make_unique<TTolExceptionDialog>([this] { return FAddressing; });
        const hvlErrorLog::TCapturedError error = CaptureThrown(message);
        FDialog->SetError(error, true, nullptr);
        FDialog->SetMessageText(hvlErrorLog::ErrorMessageText(error.message));
        FDialog->AddDetailLines(hvlErrorLog::ExceptionBlock(error));
        return *FDialog;
    }

    // Shows the dialog and waits until it has written its error log.
    TTolExceptionDialog& ShowDialog(const std::string& message = "Tallennus epäonnistui")
    {
        TTolExceptionDialog& dialog = MakeDialog(message);
        dialog.show();
        // An enabled OK button is the sign that the error log is complete.
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.btnOk->isEnabled(); }, 10000));
        return dialog;
    }

    TBugReportAddressing FAddressing{"support@example.com", "Harvelin Bugreport"};
    std::unique_ptr<TTolExceptionDialog> FDialog;
};

TEST_F(ExceptionDialogTest, OkAndDetailsWaitUntilTheErrorLogIsComplete)
{
    TTolExceptionDialog& dialog = MakeDialog();
    // The dialog is shown at once, so the next checks see it before its log is finished.
    dialog.show();
    // Shown at once, before the larger part of the error log is written.
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    EXPECT_FALSE(dialog.btnDetails->isEnabled());
    EXPECT_FALSE(dialog.BtnSend->isEnabled());
    EXPECT_TRUE(dialog.LblGenerateReport->isVisible());
    EXPECT_EQ(dialog.LblGenerateReport->text(), "Kirjoitetaan virhelokia, odota hetki...");
    // The System block belongs to the later part of the log and is not there yet.
    EXPECT_EQ(MemoText(*dialog.MemoDetails).find("System   : "), std::string::npos);

    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.btnOk->isEnabled(); }, 10000));
    EXPECT_TRUE(dialog.btnDetails->isEnabled());
    EXPECT_TRUE(dialog.BtnSend->isEnabled());
    EXPECT_FALSE(dialog.LblGenerateReport->isVisible());
    // The complete log order is: exception block, stack, system, and module list, with each block
    // closed by a separator.
    EXPECT_TRUE(ContainsInOrder(MemoText(*dialog.MemoDetails),
                                {"Exception class: std::runtime_error\r\n", "Exception address: ", "Filename: ",
                                 kSeparator, "Stack list, generated ", "FailWithMessage", kSeparator,
                                 "System   : ", kSeparator, "List of loaded modules:", kSeparator}))
        << MemoText(*dialog.MemoDetails);
    // The cursor is left at the start so that the details show their top.
    EXPECT_EQ(dialog.MemoDetails->textCursor().position(), 0);
}

TEST_F(ExceptionDialogTest, TheWholeErrorLogGoesToTheDebugLogAsOneRecord)
{
    TLogCapture capture;
    ShowDialog();
    const std::string details = MemoText(*FDialog->MemoDetails);
    capture.Finish();

    const std::vector<std::string> lines = capture.Lines();
    // The record begins at the line that carries the fixed stamp and the exception class.
    const std::string recordStart = std::string(TLogCapture::kFixedStamp) + "[3] Exception class: std::runtime_error";
    const auto start = std::find(lines.begin(), lines.end(), recordStart);
    ASSERT_NE(start, lines.end()) << capture.Contents();
    // Continuation lines carry no time stamp of their own.
    std::string record;
    // Lines are collected until the next line that starts with the stamp; rfind with position 0
    // works as a starts-with test.
    for (auto line = start + 1; line != lines.end() && line->rfind(TLogCapture::kFixedStamp, 0) != 0; ++line)
        record += *line + "\n";
    EXPECT_TRUE(ContainsInOrder(record, {"Stack list, generated", "System   : ", "List of loaded modules:"})) << record;
    // Equal first and last positions mean that the module list appears no more than once in the
    // whole debug log.
    EXPECT_EQ(capture.Contents().find("List of loaded modules:"), capture.Contents().rfind("List of loaded modules:"));
}

TEST_F(ExceptionDialogTest, CaptionSizeAndAnchorsFollowTheDesign)
{
    TTolExceptionDialog& dialog = ShowDialog();
    EXPECT_EQ(dialog.windowTitle(), "Testiohjelma - sovellusvirhe");
    // The design width is 548, with OK 5 px from the right edge: 548 - 5 - 75 = 468.
    EXPECT_EQ(dialog.width(), 548);
    EXPECT_EQ(dialog.btnOk->geometry(), QRect(468, 5, 75, 25));
    EXPECT_EQ(dialog.btnOk->text(), "&OK");
    EXPECT_TRUE(dialog.btnOk->isDefault());
    EXPECT_EQ(dialog.TextLabel->toolTip(), "Paina Ctrl+C kopioidaksesi raportin leikepöydälle");

    dialog.btnDetailsClick();
    dialog.resize(700, dialog.height());
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.width() == 700; }, 5000));
    // The message keeps its left and right margins when the dialog widens: 700 - 55 - 96 = 549.
    EXPECT_EQ(dialog.TextLabel->width(), 700 - 55 - 96);
    // Right-anchored controls keep their distance from the right edge; OK and Details sit at 700 -
    // 5 - 75 = 620.
    EXPECT_EQ(dialog.btnOk->x(), 700 - 5 - 75);
    EXPECT_EQ(dialog.btnDetails->x(), 700 - 5 - 75);
    // Send keeps 130 px to the right edge, so at width 700 it sits at x 495.
    EXPECT_EQ(dialog.BtnSend->x(), 700 - 130 - 75);
    EXPECT_EQ(dialog.BtnCopy->x(), 700 - 2 - 120);
    EXPECT_EQ(dialog.MemoComments->width(), 700 - 5 - 2);
    EXPECT_EQ(dialog.MemoDetails->width(), 700 - 4 - 4);
}

TEST_F(ExceptionDialogTest, TheDetailsToggleWithArrowsAndHeightLimits)
{
    TTolExceptionDialog& dialog = ShowDialog();
    // 151 is the fixed height while the details are hidden; the minimum and maximum heights pin it
    // there.
    const int nonDetailsHeight = 151; // the top of the line above the details
    EXPECT_EQ(dialog.btnDetails->text(), "&Lisätietoja >>");
    EXPECT_EQ(dialog.height(), nonDetailsHeight);
    EXPECT_EQ(dialog.minimumHeight(), nonDetailsHeight);
    EXPECT_EQ(dialog.maximumHeight(), nonDetailsHeight);
    EXPECT_FALSE(dialog.MemoComments->isVisible());
    EXPECT_FALSE(dialog.MemoDetails->isEnabled());

    QTest::mouseClick(dialog.btnDetails, Qt::LeftButton);
    EXPECT_EQ(dialog.btnDetails->text(), "<< &Lisätietoja");
    // With the details shown the height is 379, and the details memo takes 379 - 260 - 3 = 116.
    EXPECT_EQ(dialog.height(), 379);
    // Showing the details lets the dialog grow up to the screen height, and its minimum rises by
    // 100 px.
    EXPECT_EQ(dialog.minimumHeight(), nonDetailsHeight + 100);
    EXPECT_EQ(dialog.maximumHeight(), dialog.screen()->geometry().height());
    EXPECT_EQ(dialog.MemoDetails->height(), 379 - 260 - 3);
    EXPECT_TRUE(dialog.MemoDetails->isVisible());
    EXPECT_TRUE(dialog.MemoDetails->isEnabled());

    QTest::mouseClick(dialog.btnDetails, Qt::LeftButton);
    EXPECT_EQ(dialog.btnDetails->text(), "&Lisätietoja >>");
    EXPECT_EQ(dialog.height(), nonDetailsHeight);
    EXPECT_FALSE(dialog.MemoDetails->isEnabled());
}

TEST_F(ExceptionDialogTest, AnEnlargedHeightComesBackWhenTheDetailsAreShownAgain)
{
    TTolExceptionDialog& dialog = ShowDialog();
    dialog.btnDetailsClick();
    // The dialog is resized to 450 while the details are shown; hiding and then showing them again
    // must restore 450, not 379.
    dialog.resize(dialog.width(), 450);
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.height() == 450; }, 5000));
    dialog.btnDetailsClick();
    ASSERT_EQ(dialog.height(), 151);
    dialog.btnDetailsClick();
    EXPECT_EQ(dialog.height(), 450);
    // The memo follows the restored height: 450 - 260 - 3 = 187.
    EXPECT_EQ(dialog.MemoDetails->height(), 450 - 260 - 3);
}

TEST_F(ExceptionDialogTest, TheMessageGetsAScrollBarOnlyWhileItDoesNotFit)
{
    TTolExceptionDialog& dialog = ShowDialog("Virhe");
    // Wide enough that every paragraph of the message takes one line.
    dialog.resize(1800, dialog.height());
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.width() == 1800; }, 5000));
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    std::string manyLines;
    for (int line = 1; line <= 20; ++line)
        manyLines += "Rivi " + std::to_string(line) + "\n";
    // Twenty lines do not fit the fixed message area, so setting the text turns the scroll bar on.
    dialog.SetMessageText(hvlErrorLog::ErrorMessageText(manyLines));
    EXPECT_EQ(dialog.TextLabel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

struct TCopyCase {
    bool detailsShown;
    // The named control is looked up by object name and given the key press.
    const char* keyTarget; // the control that has the keyboard when Ctrl+C is pressed
};

class ReportCopyTest : public ExceptionDialogTest, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(ReportCopyTest, CtrlCCopiesTheWholeReportWithTheComments)
{
    TTolExceptionDialog& dialog = ShowDialog();
    if (GetParam().detailsShown)
        dialog.btnDetailsClick();
    dialog.MemoComments->setPlainText("Kaatui tallennettaessa");
    // The clipboard is cleared so that text left from an earlier test cannot make the check pass.
    QApplication::clipboard()->clear();

    auto* target = dialog.findChild<QWidget*>(GetParam().keyTarget);
    ASSERT_NE(target, nullptr);
    // Ctrl+C copies the report whichever listed control has the keyboard, whether the details are
    // shown or hidden.
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);

    const std::string message = MemoText(*dialog.TextLabel);
    // The message area starts with the fixed heading and the message with its full stop added.
    EXPECT_EQ(message.rfind("Ohjelmassa tapahtui odottamaton virhe: \r\nTallennus epäonnistui.\r\n\r\n", 0), 0u);
    // Report layout: message, then "User comments", the comments, two empty lines, then "Details"
    // and the whole details memo, all with CR LF line ends.
    const std::string expected = message + "\r\nUser comments: \r\nKaatui tallennettaessa\r\n\r\n\r\nDetails: \r\n" +
                                 MemoText(*dialog.MemoDetails);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    // The copied text and GetReportAsText must be the same text.
    EXPECT_EQ(dialog.GetReportAsText(), expected);
}

// With the details hidden, only OK and the message can take the key; with them shown, both memos
// can.
INSTANTIATE_TEST_SUITE_P(Targets, ReportCopyTest,
                         ::testing::Values(TCopyCase{false, "btnOk"}, TCopyCase{false, "TextLabel"},
                                           TCopyCase{true, "MemoComments"}, TCopyCase{true, "MemoDetails"}));

TEST_F(ExceptionDialogTest, CopyButtonPutsTheReportOnTheClipboard)
{
    TTolExceptionDialog& dialog = ShowDialog();
    dialog.btnDetailsClick();
    dialog.MemoComments->setPlainText("Terveisiä");
    QApplication::clipboard()->clear();
    QTest::mouseClick(dialog.BtnCopy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), dialog.GetReportAsText());
    EXPECT_NE(dialog.GetReportAsText().find("User comments: \r\nTerveisiä\r\n"), std::string::npos);
}

struct TMailCase {
    TBugReportAddressing addressing;
    std::string expectedSubject;
};

class ReportMailTest : public ExceptionDialogTest, public ::testing::WithParamInterface<TMailCase> {};

TEST_P(ReportMailTest, SendRunsXdgEmailWithSubjectBodyAndAddress)
{
    // The recording runner stores each process start instead of running it, for the lifetime of
    // this object.
    TInstalledRecordingRunner runner;
    // The addressing is set before the dialog is built; the dialog reads it through the fixture's
    // lambda.
    FAddressing = GetParam().addressing;
    TTolExceptionDialog& dialog = ShowDialog();
    dialog.btnDetailsClick();
    dialog.MemoComments->setPlainText("Terveisiä\nrivi 2");

    QTest::mouseClick(dialog.BtnSend, Qt::LeftButton);

    const std::string& subject = GetParam().expectedSubject;
    // The message of the dialog is not part of the e-mail.
    const std::string body =
        subject + "\r\n\r\n" + MemoText(*dialog.MemoDetails) + "\r\n\r\nUser comments: \r\nTerveisiä\r\nrivi 2\r\n";
    const std::vector<TRecordedStart> starts = runner->Starts();
    ASSERT_EQ(starts.size(), 1u);
    // Exactly one start is expected, with the subject, the body and the address passed as separate
    // arguments.
    EXPECT_EQ(starts[0].Argv, (std::vector<std::string>{"xdg-email", "--subject", subject, "--body", body,
                                                         GetParam().addressing.Address}));
    // Sending leaves the dialog open and Send still usable.
    EXPECT_TRUE(dialog.BtnSend->isEnabled());
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReportMailTest,
    ::testing::Values(TMailCase{{"support@example.com", "Harvelin Bugreport"}, "Harvelin Bugreport"},
                      TMailCase{{"tuki@example.fi", ""}, "Testiohjelma Bugreport"}));

struct TMailFailureCase {
    const char* name;
    // arrange sets up the runner's failure before the dialog is shown.
    std::function<void(TRecordingProcessRunner&)> arrange;
    std::string expectedText;
};

class ReportMailFailureTest : public ExceptionDialogTest, public ::testing::WithParamInterface<TMailFailureCase> {};

TEST_P(ReportMailFailureTest, AFailureIsShownInAMessageBoxAndTheDialogStays)
{
    TInstalledRecordingRunner runner;
    GetParam().arrange(*runner);
    TTolExceptionDialog& dialog = ShowDialog();
    dialog.btnDetailsClick();

    std::string boxText;
    bool sendEnabledDuringBox = false;
    TModalWatcher watcher;
    // The message box is modal, so the watcher reads its text and the state of Send while it is
    // open, then accepts it.
    watcher.OnMessageBox([&](QMessageBox& box) {
        boxText = box.text().toStdString();
        sendEnabledDuringBox = dialog.BtnSend->isEnabled();
        box.accept();
    });
    QTest::mouseClick(dialog.BtnSend, Qt::LeftButton);

    EXPECT_TRUE(watcher.AllStepsDone());
    EXPECT_FALSE(watcher.TimedOut());
    EXPECT_EQ(boxText, GetParam().expectedText);
    // Send is not disabled while the failure message is up.
    EXPECT_TRUE(sendEnabledDuringBox);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.BtnSend->isEnabled());
}

// A start that fails, exit code 3 and exit code 4 each give their own text; only exit code 4 is
// named in the text.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReportMailFailureTest,
    ::testing::Values(
        TMailFailureCase{"XdgEmailMissing", [](TRecordingProcessRunner& r) { r.FailStartsOf("xdg-email"); },
                         "Sähköpostin avaaminen epäonnistui: xdg-email-ohjelmaa ei voitu käynnistää."},
        TMailFailureCase{"NoMailProgram", [](TRecordingProcessRunner& r) { r.SetExitCode("xdg-email", 3); },
                         "Sähköpostiohjelmaa ei löytynyt. Kopioi raportti leikepöydälle ja lähetä se itse."},
        TMailFailureCase{"MailProgramFailed", [](TRecordingProcessRunner& r) { r.SetExitCode("xdg-email", 4); },
                         "Sähköpostin avaaminen epäonnistui (xdg-email, virhekoodi 4)."}),
    [](const ::testing::TestParamInfo<TMailFailureCase>& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
