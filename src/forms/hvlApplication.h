// THvlApplication: the program's application object. Every exception that
// escapes an event handler (a click, a key, a timer) is caught at the event
// dispatch and handed to the application's exception handler, so the event
// loop goes on instead of the program ending.
#pragma once

#include "hvlErrorLog.h"

#include <QApplication>

#include <functional>

// sender: the object whose event handler raised the error.
using TApplicationExceptionEvent =
    std::function<void(QObject* sender, const hvlErrorLog::TCapturedError& error)>;

class THvlApplication : public QApplication {
    Q_OBJECT

public:
    THvlApplication(int& argc, char** argv);

    // Without a handler the error is written to the debug log.
    void SetOnException(TApplicationExceptionEvent handler);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void HandleException(QObject* sender, const hvlErrorLog::TCapturedError& error);

    TApplicationExceptionEvent FOnException;
};

// The running application as THvlApplication; nullptr for another kind.
THvlApplication* HvlApplication();
