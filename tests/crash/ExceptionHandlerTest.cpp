// TTolException: the message of the report, one report at a time, the
// control block, reports from worker threads, and its start and end.
#include "CrashTestSupport.h"
#include "LogCapture.h"
#include "ModalWatcher.h"
#include "hvlExceptionReport.h"
#include "hvlExecptionHandler.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The error log separates its blocks with this 78-dash line.
const std::string kSeparator(78, '-');

// Counts the report dialogs that are visible among the top-level widgets.
int OpenReportDialogs()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<TTolExceptionDialog*>(widget) && widget->isVisible() ? 1 : 0;
    return count;
}

class ExceptionHandlerTest : public ::testing::Test {
protected:
    // Each test gets a handler and a watcher that can close the reports the handler opens.
    TTolException FHandler{[] { return TBugReportAddressing{"support@example.com", "Harvelin Bugreport"}; }};
    TModalWatcher FWatcher;
};

struct TFullStopCase {
    std::string errorMessage;
    std::string shownMessage;
};

class FullStopTest : public ExceptionHandlerTest, public ::testing::WithParamInterface<TFullStopCase> {};

TEST_P(FullStopTest, TheErrorMessageEndsWithExactlyOneFullStop)
{
    std::string message;
    FWatcher.CloseReport(&message);
    FHandler.ShowException(CaptureThrown(GetParam().errorMessage));

    ASSERT_TRUE(FWatcher.AllStepsDone());
    // rfind with position 0 checks that the message starts with this text. A full stop is added
    // only when one is missing, and LF in the message becomes CR LF.
    EXPECT_EQ(message.rfind("Ohjelmassa tapahtui odottamaton virhe: \r\n" + GetParam().shownMessage +
                                "\r\n\r\nVoit jatkaa ohjelman käyttöä painamalla \"OK\"-painiketta",
                            0),
              0u)
        << message;
}

INSTANTIATE_TEST_SUITE_P(Messages, FullStopTest,
                         ::testing::Values(TFullStopCase{"Ei pysty lähettämään tyhjää tiedostoa",
                                                         "Ei pysty lähettämään tyhjää tiedostoa."},
                                           TFullStopCase{"Yhteys katkesi.", "Yhteys katkesi."},
                                           TFullStopCase{"Rivi 1\nRivi 2", "Rivi 1\r\nRivi 2."}));

TEST_F(ExceptionHandlerTest, AnErrorWhileAReportIsOpenGoesToTheStandardMessageBox)
{
    std::string boxText;
    int reportsDuringSecondError = -1;
    // The steps run in order: when the report opens, a second error is raised; its message box is
    // closed and its text stored; then the report itself is closed.
    FWatcher
        .OnReport([&](TTolExceptionDialog&) {
            FHandler.ShowException(CaptureThrown("Toinen virhe"));
            // The count is taken after the second ShowException returns, while the first report is
            // still open.
            reportsDuringSecondError = OpenReportDialogs();
        })
        .CloseMessageBox(&boxText)
        .CloseReport();

    FHandler.ShowException(CaptureThrown("Ensimmäinen virhe"));

    EXPECT_TRUE(FWatcher.AllStepsDone());
    EXPECT_FALSE(FWatcher.TimedOut());
    // The standard box shows only the message with its full stop, with no heading.
    EXPECT_EQ(boxText, "Toinen virhe.");
    EXPECT_EQ(reportsDuringSecondError, 1);
    EXPECT_FALSE(FHandler.ReportOpen());
}

TEST_F(ExceptionHandlerTest, WithoutAFocusedControlTheLogEndsWithTheModuleBlock)
{
    // Precondition: no widget has focus, so the log has no block for focused controls.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    std::string details;
    FWatcher.CloseReport(nullptr, &details);
    FHandler.ShowException(CaptureThrown("Virhe"));

    ASSERT_TRUE(FWatcher.AllStepsDone());
    EXPECT_EQ(details.find("Active Controls hiearchy:"), std::string::npos);
    const std::vector<std::string> lines = SplitLines(details);
    const auto modules = std::find(lines.begin(), lines.end(), "List of loaded modules:");
    ASSERT_NE(modules, lines.end()) << details;
    // The first separator after the module list is the last line, so nothing follows the module
    // block.
    EXPECT_EQ(std::find(modules, lines.end(), kSeparator), lines.end() - 1);
}

TEST_F(ExceptionHandlerTest, TheFocusedControlsChainUpToItsWindowEndsTheLog)
{
    QWidget window;
    window.setObjectName("frmOrder");
    auto* group = new QGroupBox(&window);
    group->setObjectName("gbCustomer");
    auto* name = new QLineEdit(group);
    name->setObjectName("edtName");
    window.show();
    window.activateWindow();
    // Focus is set only after the window is active, so that focusWidget reports the line edit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    name->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), name);

    std::string details;
    FWatcher.CloseReport(nullptr, &details);
    FHandler.ShowException(CaptureThrown("Virhe"));

    ASSERT_TRUE(FWatcher.AllStepsDone());
    // The chain runs from the focused control up to its window, one line per widget with the class
    // and the object name in quotes, and a separator closes the log.
    const std::string expectedEnd = "Active Controls hiearchy:\r\nQLineEdit \"edtName\"\r\nQGroupBox \"gbCustomer\"\r\n"
                                    "QWidget \"frmOrder\"\r\n" +
                                    kSeparator + "\r\n";
    ASSERT_GE(details.size(), expectedEnd.size());
    EXPECT_EQ(details.substr(details.size() - expectedEnd.size()), expectedEnd) << details;
}

[[gnu::noinline]] void FailInTheWorker()
{
    throw std::logic_error("Työsäie petti");
}

TEST_F(ExceptionHandlerTest, AWorkerReportsWhileTheUiThreadWaitsForIt)
{
    // The queued hand-over is installed, so the worker's report is queued to this thread.
    TInstalledQueuedHandOver handOver;
    std::string message;
    std::string details;
    FWatcher.CloseReport(&message, &details);

    std::atomic<bool> workerDone{false};
    std::thread worker([&workerDone] {
        try {
            FailInTheWorker();
        } catch (...) {
            ReportException(std::current_exception()); // returns when the report is closed
        }
        workerDone = true;
    });
    // As at shutdown: the UI thread waits for the worker and serves it meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // WaitServing runs the worker's queued report while this thread waits; joining without serving
    // would deadlock, because the worker waits inside ReportException.
    UiHandOver().WaitServing([&] { return workerDone || std::chrono::steady_clock::now() > deadline; });
    worker.join();

    EXPECT_TRUE(workerDone);
    EXPECT_TRUE(FWatcher.AllStepsDone());
    EXPECT_NE(message.find("Työsäie petti."), std::string::npos);
    EXPECT_NE(details.find("Exception class: std::logic_error"), std::string::npos);
    // The stack is the worker's, recorded at its throw.
    EXPECT_NE(details.find("FailInTheWorker"), std::string::npos) << details;
}

TEST(ExceptionHandlerLifecycle, ShutdownLogsBothUnitsAndRemovesTheReporter)
{
    TLogCapture capture;
    {
        // Both objects are destroyed at the end of this block, before the later throw; dialogUnit
        // is declared last, so it is destroyed first.
        TTolException handler{[] { return TBugReportAddressing{}; }};
        TExceptionDialogUnit dialogUnit;
    }
    // No report any more: the error goes to the debug log.
    try {
        FailWithMessage("Ohjelman lopussa");
    } catch (...) {
        // With the handler gone, ReportException writes the error to the debug log and opens no
        // dialog.
        ReportException(std::current_exception());
    }
    EXPECT_EQ(OpenReportDialogs(), 0);
    capture.Finish();

    std::vector<std::string> finalizing;
    bool reportLogged = false;
    for (const std::string& line : capture.Lines()) {
        // The text from "Finalizing" onward is kept, which drops the stamp at the start of the
        // line.
        if (line.find("Finalizing hvlExec") != std::string::npos)
            finalizing.push_back(line.substr(line.find("Finalizing")));
        reportLogged = reportLogged || line.find("Ohjelman lopussa") != std::string::npos;
    }
    // The dialog unit finalizes before the handler, matching the reverse order of destruction.
    EXPECT_EQ(finalizing, (std::vector<std::string>{"Finalizing hvlExecptDlg", "Finalizing hvlExecptDlg ended",
                                                    "Finalizing hvlExecptionHandler",
                                                    "Finalizing hvlExecptionHandler ended"}));
    EXPECT_TRUE(reportLogged);
}

} // namespace
