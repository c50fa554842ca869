// The main window's frame: what FormCreate sets up, the first activation,
// ShowStep, the timer, shutdown with its log lines, and closing on SIGTERM
// and SIGINT.
#include "CustomerWindowFixture.h"

#include "LogCapture.h"
#include "hvlSignalCloser.h"
#include "hvlStepPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <csignal>

namespace {

using MainWindowTest = TCustomerWindowTest;

TEST_F(MainWindowTest, FormCreateSetsUpTheWindow)
{
    // Empty parameters give the window's default start.
    TfrmCustomer& form = MakeForm({});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(TfrmCustomer::kClientWidth, TfrmCustomer::kClientHeight));
    EXPECT_EQ(form.maximumSize(), QSize(TfrmCustomer::kMaxWidth, TfrmCustomer::kMaxHeight));
    EXPECT_EQ(form.helpImage->toolTip(), "Avaa online-help. Versio 2006-07-07");

    const int updateWidth = QFontMetrics(form.lblUpdate->font()).horizontalAdvance(form.lblUpdate->text());
    // The update label is centred in pnLinks: x = round(width/2 − textWidth/2). For example, a
    // 400-wide panel and 101-wide text give 149.5, and lround makes it 150.
    EXPECT_EQ(form.lblUpdate->x(), static_cast<int>(std::lround(form.pnLinks->width() / 2.0 - updateWidth / 2.0)));

    // Each button is expected to be its caption's width plus 50, with its right edge fixed by x =
    // rightEdge − width, and at least 100 wide. The test expects all three to hold for these
    // captions.
    const auto expectPlaced = [](const QPushButton& button, int rightEdge) {
        const int width = QFontMetrics(button.font()).horizontalAdvance(button.text()) + 50;
        EXPECT_EQ(button.width(), width) << button.objectName().toStdString();
        EXPECT_EQ(button.x(), rightEdge - width) << button.objectName().toStdString();
        EXPECT_GE(button.width(), 100) << button.objectName().toStdString();
    };
    for (const QPushButton* button : {form.btConnect, form.btnDisconnect, form.btCloseConnection, form.btNewSession})
        expectPlaced(*button, 390);
    expectPlaced(*form.btnExit, 392);

    EXPECT_EQ(form.btConnect->text(), "Avaa yhteys");
    EXPECT_EQ(form.btConnect->toolTip(), "Avaa etätukiyhteys");
    EXPECT_TRUE(form.cbViewOnly->isChecked());
    // The main timer runs from creation with a 250 ms interval.
    EXPECT_TRUE(form.MainTimer->isActive());
    EXPECT_EQ(form.MainTimer->interval(), 250);
}

TEST_F(MainWindowTest, TheFirstActivationShowsStepOne)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // The shown step panel fills the whole of MainPanel.
    EXPECT_EQ(form.sbStep1->geometry(), form.MainPanel->rect());
    EXPECT_TRUE(form.sbStep1->isVisible());
    for (const TStepPanel* other : {form.sbStep2, form.sbStep3, form.sbStep5})
        EXPECT_FALSE(other->isVisible());
    // Step 1 offers opening a connection and not closing one.
    EXPECT_TRUE(form.aOpenConnection->isEnabled());
    EXPECT_FALSE(form.aCloseConnection->isEnabled());
    EXPECT_TRUE(form.btConnect->isEnabled());
    EXPECT_EQ(form.StatusText(), "Ei yhteyttä");
    // With no connection, the status is "Ei yhteyttä" on grey (192, 192, 192).
    EXPECT_EQ(form.StatusColour(), QColor(192, 192, 192));
    EXPECT_TRUE(form.imNoConnection->isVisible());
}

// Counts the moves of a widget.
class TMoveCounter : public QObject {
public:
    int moves = 0;
    // Returning false lets every event through, so the panel still handles its own moves.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move)
            ++moves;
        return false;
    }
};

TEST_F(MainWindowTest, ShowStepOnTheShownPanelDoesNothing)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // These changes are made after step 1 was entered. Running step 1's entry again would undo
    // them, which is what the checks below look for.
    form.pnlStatus->setText("changed");
    form.aOpenConnection->setEnabled(false);
    TMoveCounter counter;
    form.sbStep1->installEventFilter(&counter);

    form.ShowStep(form.sbStep1);

    EXPECT_EQ(counter.moves, 0);
    EXPECT_EQ(form.StatusText(), "changed"); // sbStep1Enter did not run again
    EXPECT_FALSE(form.aOpenConnection->isEnabled());
    form.sbStep1->removeEventFilter(&counter);
}

TEST_F(MainWindowTest, ShowStepSlidesTheNewPanelInFromBelow)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    std::vector<int> tops;
    // Records the panel's y at every move event, giving the slide path.
    struct TTopRecorder : QObject {
        std::vector<int>* tops;
        QWidget* panel;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Move)
                tops->push_back(panel->y());
            return false;
        }
    } recorder;
    recorder.tops = &tops;
    recorder.panel = form.sbStep5;
    form.sbStep5->installEventFilter(&recorder);

    // The filter is removed right after ShowStep returns, so the whole slide happens inside this
    // call.
    form.ShowStep(form.sbStep5);
    form.sbStep5->removeEventFilter(&recorder);

    // It starts just below the panel and climbs by tens to the top.
    ASSERT_GE(tops.size(), 2U);
    // The first move puts the panel exactly at MainPanel's height, just out of sight below.
    EXPECT_EQ(tops.front(), form.MainPanel->height());
    tops.erase(tops.begin());
    // Later tops are multiples of 10 from just below that height down to 0. For a height of 335
    // that is 330, 320, …, 0: 34 values, which is 335 / 10 + 1.
    EXPECT_EQ(tops.size(), static_cast<std::size_t>(form.MainPanel->height() / 10 + 1));
    EXPECT_EQ(tops.back(), 0);
    // Sorted when read backwards means the tops never increase.
    EXPECT_TRUE(std::is_sorted(tops.rbegin(), tops.rend()));
    EXPECT_TRUE(std::all_of(tops.begin(), tops.end(), [](int top) { return top % 10 == 0; }));
    EXPECT_EQ(form.CurrentStep(), form.sbStep5);
    EXPECT_EQ(form.sbStep5->geometry(), form.MainPanel->rect());
    EXPECT_FALSE(form.sbStep1->isVisible());
}

TEST_F(MainWindowTest, EnteringStepTwoSwapsTheConnectionActions)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // Entering step 2 enables closing and disables opening.
    form.ShowStep(form.sbStep2);
    EXPECT_FALSE(form.aOpenConnection->isEnabled());
    EXPECT_TRUE(form.aCloseConnection->isEnabled());
    // Without a connection there is no code to show.
    EXPECT_TRUE(form.lblConnID->text().isEmpty());
}

TEST_F(MainWindowTest, TheStepPanelFollowsAWindowThatGrows)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // The maximum height is raised first so the resize to 500 is not clamped by kMaxHeight.
    form.setMaximumHeight(600);
    form.resize(form.width(), 500);
    // The panel follows the resize only after events are processed, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.sbStep1->geometry() == form.MainPanel->rect(); }, 5000));
    // Bottom-anchored buttons keep their distance to the bottom.
    EXPECT_EQ(form.sbStep1->Content()->height() - form.btConnect->y(), 335 - 292);
}

TEST_F(MainWindowTest, TheTimerTicksWithoutASession)
{
    TfrmCustomer& form = MakeForm({});
    // Without a session the state stays 0 across at least two timer ticks.
    EXPECT_EQ(form.GetSessionState(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.TimerTicks() >= 2; }, 5000));
    EXPECT_EQ(form.GetSessionState(), 0);
}

// Keeps the text after the "[3] " marker of each log line and returns the part starting at the
// first match of first. If there is no match, find gives end and the result is empty.
std::vector<std::string> LinesFrom(const std::vector<std::string>& lines, const std::string& first)
{
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        const auto start = line.find("[3] ");
        if (start != std::string::npos)
            messages.push_back(line.substr(start + 4));
    }
    const auto found = std::find(messages.begin(), messages.end(), first);
    return {found, messages.end()};
}

TEST_F(MainWindowTest, ExitClosesAndDestroysWithTheirLogLines)
{
    TLogCapture log;
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // Exit hides the window but does not destroy it.
    form.btnExit->click();
    EXPECT_FALSE(form.isVisible());
    // Destroying the form logs the closing pair a second time, so the expected lines repeat
    // "Closing mainform" and "Mainform closed" twice.
    FForm.reset();
    log.Finish();
    const auto shutdown = LinesFrom(log.Lines(), "Closing mainform");
    ASSERT_GE(shutdown.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(shutdown.begin(), shutdown.begin() + 4),
              (std::vector<std::string>{"Closing mainform", "Mainform closed", "Closing mainform",
                                        "Mainform closed"}));
    // The last captured line holds "Application end.", which is written after the form is gone.
    EXPECT_NE(log.Lines().back().find("Application end."), std::string::npos);
}

struct TSignalCase {
    const char* name;
    int signalNumber;
};

class SignalCloserTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(SignalCloserTest, TheSignalClosesTheWindowAsExitDoes)
{
    TfrmCustomer& form = MakeForm({});
    WaitForStep1();
    // The closer calls the same handler as the exit button.
    TSignalCloser closer([&form] { form.btnExitClick(); });
    // std::raise returns 0 on success. Closing is then awaited with qWaitFor, which processes
    // events, instead of being checked at once.
    ASSERT_EQ(std::raise(GetParam().signalNumber), 0);
    EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.isVisible(); }, 5000));
}

// The name callback makes the test names read SIGTERM and SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, SignalCloserTest,
                         ::testing::Values(TSignalCase{"SIGTERM", SIGTERM}, TSignalCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<TSignalCase>& testInfo) { return testInfo.param.name; });

TEST(SignalCloserLifetimeTest, PutsThePreviousHandlersBack)
{
    // Passing nullptr as the new action only reads the current SIGTERM handler.
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TSignalCloser closer([] {});
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        // While a closer lives, it owns the SIGTERM handler.
        EXPECT_NE(during.sa_handler, before.sa_handler);
        // Only one closer may exist at a time; a second one throws logic_error.
        EXPECT_THROW(TSignalCloser second([] {}), std::logic_error);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    // Leaving the scope puts back the handler that was there before.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
