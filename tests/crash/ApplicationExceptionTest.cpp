// The program goes on after an unexpected error: an exception from a button
// handler, a timer and a worker thread each reaches the error report with
// the stack of its throw, and afterwards the event loop keeps working.
#include "CrashTestSupport.h"
#include "ModalWatcher.h"
#include "hvlApplication.h"
#include "hvlExceptionReport.h"
#include "hvlExecptionHandler.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// noinline keeps each throwing function as a frame of its own, so its name can be found in the
// recorded stack.
[[gnu::noinline]] void FailInButtonHandler()
{
    throw std::runtime_error("Painikkeen käsittely epäonnistui");
}

[[gnu::noinline]] void FailInTimerHandler()
{
    throw std::out_of_range("Ajastimen käsittely epäonnistui");
}

[[gnu::noinline]] void FailInWorkerThread()
{
    throw std::runtime_error("Säikeen käsittely epäonnistui");
}

// A stack worth reporting names the function that threw and where it is.
void ExpectUsefulStack(const std::string& details, const std::string& function)
{
    // The report's stack block starts with this heading, and the frame of the throwing function
    // must also name this source file followed by a line number.
    EXPECT_NE(details.find("Stack list, generated "), std::string::npos) << details;
    const std::size_t frame = details.find(function);
    ASSERT_NE(frame, std::string::npos) << details;
    // The frame line runs from the function name to the next CR LF; if no CR LF follows, npos
    // minus frame makes substr take the rest of the text.
    const std::string line = details.substr(frame, details.find("\r\n", frame) - frame);
    EXPECT_NE(line.find("ApplicationExceptionTest.cpp:"), std::string::npos) << line;
}

class ApplicationExceptionTest : public ::testing::Test {
protected:
    // Every test needs the program's application object to exist.
    void SetUp() override { ASSERT_NE(HvlApplication(), nullptr); }

    // The members are destroyed in reverse order, so the watcher and the handler go before the
    // queued hand-over is uninstalled.
    TInstalledQueuedHandOver FHandOver;
    TTolException FHandler{[] { return TBugReportAddressing{"support@example.com", "Harvelin Bugreport"}; }};
    TModalWatcher FWatcher;
    std::string FMessage;
    std::string FDetails;
};

TEST_F(ApplicationExceptionTest, AButtonHandlerErrorIsReportedAndTheWindowGoesOn)
{
    QWidget window;
    auto* failing = new QPushButton("Kaada", &window);
    auto* counting = new QPushButton("Laske", &window);
    counting->move(0, 40);
    int clicks = 0;
    QObject::connect(failing, &QPushButton::clicked, [] { FailInButtonHandler(); });
    QObject::connect(counting, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    // The watcher is armed before the click so that it can close the report the click opens,
    // storing its message and details.
    FWatcher.CloseReport(&FMessage, &FDetails);

    QTest::mouseClick(failing, Qt::LeftButton);

    EXPECT_TRUE(FWatcher.AllStepsDone());
    // The shown message is the thrown text with a full stop added.
    EXPECT_NE(FMessage.find("Painikkeen käsittely epäonnistui."), std::string::npos);
    EXPECT_NE(FDetails.find("Exception class: std::runtime_error"), std::string::npos);
    ExpectUsefulStack(FDetails, "FailInButtonHandler");
    // A second button still reacts after the report, which shows that the window keeps handling
    // input after the throw.
    QTest::mouseClick(counting, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The failing button must be released, not left held down by the interrupted click.
    EXPECT_FALSE(failing->isDown());
}

TEST_F(ApplicationExceptionTest, ATimerErrorIsReportedAndTheTimerKeepsRunning)
{
    QTimer timer;
    timer.setInterval(10);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] {
        // Only the first tick throws; waiting for at least 4 ticks shows the timer fired again at
        // least 3 times after the report.
        if (++ticks == 1)
            FailInTimerHandler();
    });
    FWatcher.CloseReport(&FMessage, &FDetails);
    timer.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return FWatcher.AllStepsDone() && ticks >= 4; }, 20000));
    EXPECT_NE(FDetails.find("Exception class: std::out_of_range"), std::string::npos);
    ExpectUsefulStack(FDetails, "FailInTimerHandler");
}

TEST_F(ApplicationExceptionTest, AWorkerErrorIsReportedOnTheUiThreadAndBothGoOn)
{
    FWatcher.CloseReport(&FMessage, &FDetails);
    std::atomic<bool> workerDone{false};
    std::thread worker([&workerDone] {
        try {
            FailInWorkerThread();
        } catch (...) {
            // The report is made on the worker and handed over to the UI thread, where qWaitFor's
            // event processing serves it while the worker waits.
            ReportException(std::current_exception());
        }
        workerDone = true;
    });
    // Waiting comes before join, because joining first would block the UI thread that the worker's
    // report is waiting on.
    const bool finished = QTest::qWaitFor([&workerDone] { return workerDone.load(); }, 20000);
    worker.join();

    ASSERT_TRUE(finished);
    EXPECT_TRUE(FWatcher.AllStepsDone());
    EXPECT_NE(FMessage.find("Säikeen käsittely epäonnistui."), std::string::npos);
    ExpectUsefulStack(FDetails, "FailInWorkerThread");
    bool laterEventRan = false;
    // A zero-delay timer shows that the event loop still dispatches new events after the report.
    QTimer::singleShot(0, [&laterEventRan] { laterEventRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&laterEventRan] { return laterEventRan; }, 5000));
}

} // namespace
