/*
 * Runs the customer program. The units start with logging first. RunApplication builds the
 * application, the UI hand-over, the dialogs and the exception handling, creates the main form and
 * runs the event loop. The units then stop in reverse order with logging last. A std::exception
 * from the run is logged and sets exit code 1 without skipping the shutdown.
 */
#include "hvlCustomerProgram.h"

#include "Mainform.h"
#include "hvlApplication.h"
#include "hvlConnections.h"
#include "hvlExecptionHandler.h"
#include "hvlLogUtils.h"
#include "hvlMessageDlgDialogs.h"
#include "hvlOSUtils.h"
#include "hvlProviderTexts.h"
#include "hvlSignalCloser.h"
#include "hvlUiHandOver.h"

#include <QApplication>

#include <memory>
#include <thread>

namespace {

TParameters ParametersOf(const QStringList& arguments)
{
    TParameters parameters;
    // Starts at 1 to leave out the program's own name.
    for (qsizetype index = 1; index < arguments.size(); ++index)
        parameters.push_back(arguments[index].toStdString());
    return parameters;
}

// The hand-over's wake-up: serve the waiting workers on the UI thread soon.
TQueuedUiHandOver::TWakeUp WakeUpOn(QApplication& application, TQueuedUiHandOver*& handOver)
{
    // The hand-over is reached through the reference because the wake-up is built before the
    // hand-over exists; the queued call makes ServePending run from the application's event loop
    // on the UI thread.
    return [&application, &handOver] {
        QMetaObject::invokeMethod(
            &application, [&handOver] { handOver->ServePending(); }, Qt::QueuedConnection);
    };
}

// The error report's e-mail goes where the provider settings say.
TBugReportAddressing BugReportAddressing()
{
    return {ProviderTexts().BugReportAddress, ProviderTexts().BugReportSubject};
}

int RunApplication(int argc, char** argv)
{
    LogMessage("Initializing application", 3);
    THvlApplication application(argc, argv);
    TQueuedUiHandOver* handOverInUse = nullptr;
    TQueuedUiHandOver handOver(std::this_thread::get_id(), WakeUpOn(application, handOverInUse));
    // Set right after construction, before the event loop runs and so before any queued wake-up
    // can run.
    handOverInUse = &handOver;
    InstallUiHandOver(&handOver);
    TInstalledMessageDlgDialogs dialogs;
    TTolException exceptionHandler(&BugReportAddressing);
    TExceptionDialogUnit exceptionDialogUnit;

    int exitCode = 0;
    {
        LogMessage("Creating main form", 3);
        TCustomerStart start;
        start.Parameters = ParametersOf(QApplication::arguments());
        auto form = std::make_unique<TfrmCustomer>(std::move(start));
        LogMessage("Main form created", 3);
        // Declared after the form so it is destroyed first; its callback runs the form's exit
        // button handler.
        TSignalCloser closer([&form] { form->btnExitClick(); });
        exitCode = QApplication::exec();
    }
    // Uninstalled only after the form's block has ended, so the form is destroyed while the
    // hand-over is still installed.
    InstallUiHandOver(nullptr);
    return exitCode;
}

} // namespace

int RunCustomerProgram(int argc, char** argv)
{
    hvlLogUtils::Initialize();
    ResetProviderTexts();
    hvlOSUtils::Initialize();
    hvlConnections::Initialize();

    int exitCode = 0;
    // Only std::exception is caught; other thrown types leave this function.
    try {
        exitCode = RunApplication(argc, argv);
    } catch (const std::exception& error) {
        LogMessage(std::string("Unexpected error: ") + error.what(), 3);
        exitCode = 1;
    }

    // Runs after a failed run too, so the units are still finalized.
    try {
        hvlConnections::Finalize();
        hvlOSUtils::Finalize();
    } catch (const std::exception& error) {
        LogMessage(std::string("Error at shutdown: ") + error.what(), 3);
        exitCode = 1;
    }
    hvlLogUtils::Finalize();
    return exitCode;
}
