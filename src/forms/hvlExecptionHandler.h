// TTolException: the program's handler for unexpected errors. Errors that
// escape an event handler (THvlApplication) and errors that threads report
// (ReportException) end here and are shown in the error report dialog,
// one report at a time; after the user closes it the program goes on.
#pragma once

#include "hvlDialogs.h"
#include "hvlErrorLog.h"
#include "hvlExecptDlg.h"

class QObject;

// One exists from start-up to shutdown. Creating it makes it the
// application's exception handler, the reporter of ReportException and the
// error report of the dialogs interface; destroying it removes all three.
class TTolException final : public IErrorReport {
public:
    explicit TTolException(TBugReportAddressingSource addressing);
    ~TTolException() override;
    TTolException(const TTolException&) = delete;
    TTolException& operator=(const TTolException&) = delete;

    void HandleApplicationException(QObject* sender, const hvlErrorLog::TCapturedError& error);
    // On the UI thread. While a report is open, the error goes to the
    // standard error message box instead of a second report.
    void ShowException(const hvlErrorLog::TCapturedError& error);
    bool ReportOpen() const { return FReportOpen; }

    void ShowErrorReport(const hvlErrorLog::TCapturedError& error) override;

private:
    TBugReportAddressingSource FAddressing;
    bool FReportOpen = false;
};
