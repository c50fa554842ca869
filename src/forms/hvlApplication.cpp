#include "hvlApplication.h"

#include "hvlLogUtils.h"
#include "hvlUiHandOver.h"

#include <QThread>

#include <optional>

THvlApplication::THvlApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void THvlApplication::SetOnException(TApplicationExceptionEvent handler)
{
    FOnException = std::move(handler);
}

bool THvlApplication::notify(QObject* receiver, QEvent* event)
{
    std::optional<hvlErrorLog::TCapturedError> error;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Captured here, in the thread that caught it: the stack recorded at
        // the throw belongs to this thread. The report is shown after the
        // catch block has ended, so the exception is not kept alive by it.
        error = hvlErrorLog::CaptureError(std::current_exception());
    }
    HandleException(receiver, *error);
    return false;
}

void THvlApplication::HandleException(QObject* sender, const hvlErrorLog::TCapturedError& error)
{
    if (!FOnException) {
        LogMessage("Unexpected error (" + error.className + "): " + error.message, 3);
        return;
    }
    if (QThread::currentThread() == thread()) {
        FOnException(sender, error);
        return;
    }
    // An event loop of another thread: the report belongs to the UI thread.
    try {
        Synchronize([this, sender, &error] { FOnException(sender, error); });
    } catch (const std::exception& failure) {
        LogMessage(std::string("Error report failed: ") + failure.what(), 3);
    }
}

THvlApplication* HvlApplication()
{
    return qobject_cast<THvlApplication*>(QCoreApplication::instance());
}
