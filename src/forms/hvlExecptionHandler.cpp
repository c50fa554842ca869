#include "hvlExecptionHandler.h"

#include "hvlApplication.h"
#include "hvlErrorMessageBox.h"
#include "hvlExceptionReport.h"
#include "hvlLogUtils.h"
#include "hvlUiHandOver.h"

#include <QApplication>
#include <QThread>

namespace {

// Any thread: the error is captured where it was caught, then shown on the
// UI thread while this thread waits. The UI thread serves the hand-over
// also while it waits for this thread, so the wait cannot deadlock.
void ReportOnUiThread(std::exception_ptr error)
{
    const hvlErrorLog::TCapturedError captured = hvlErrorLog::CaptureError(error);
    Synchronize([&captured] { ShowErrorReport(captured); });
}

bool OnUiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Clears the open-report mark when the report ends, also by an error.
class TOpenReportMark {
public:
    explicit TOpenReportMark(bool& mark) : FMark(mark) { FMark = true; }
    ~TOpenReportMark() { FMark = false; }
    TOpenReportMark(const TOpenReportMark&) = delete;
    TOpenReportMark& operator=(const TOpenReportMark&) = delete;

private:
    bool& FMark;
};

} // namespace

TTolException::TTolException(TBugReportAddressingSource addressing) : FAddressing(std::move(addressing))
{
    if (THvlApplication* application = HvlApplication())
        application->SetOnException(
            [this](QObject* sender, const hvlErrorLog::TCapturedError& error) { HandleApplicationException(sender, error); });
    InstallErrorReport(this);
    SetExceptionReporter(&ReportOnUiThread);
}

TTolException::~TTolException()
{
    LogMessage("Finalizing hvlExecptionHandler", 3);
    SetExceptionReporter({});
    InstallErrorReport(nullptr);
    if (THvlApplication* application = HvlApplication())
        application->SetOnException({});
    LogMessage("Finalizing hvlExecptionHandler ended", 3);
}

void TTolException::HandleApplicationException(QObject*, const hvlErrorLog::TCapturedError& error)
{
    ShowException(error);
}

void TTolException::ShowErrorReport(const hvlErrorLog::TCapturedError& error)
{
    ShowException(error);
}

void TTolException::ShowException(const hvlErrorLog::TCapturedError& error)
{
    if (FReportOpen) {
        ShowErrorMessageBox(QApplication::activeWindow(), error.message);
        return;
    }
    TOpenReportMark open(FReportOpen);
    try {
        QWidget* focused = QApplication::focusWidget();
        TTolExceptionDialog dialog(FAddressing);
        dialog.SetError(error, OnUiThread(), focused);
        dialog.SetMessageText(hvlErrorLog::ErrorMessageText(error.message));
        dialog.AddDetailLines(hvlErrorLog::ExceptionBlock(error));
        dialog.exec();
    } catch (const std::exception& failure) {
        // The report itself failed: the error is still shown.
        LogMessage(std::string("Error report failed: ") + failure.what(), 3);
        ShowErrorMessageBox(QApplication::activeWindow(), error.message);
    }
}
