// SIGTERM and SIGINT close the main window the way its exit button does, so
// a desktop log-out or Ctrl+C still ends the session and writes the
// shutdown lines. The signal handler only writes to a pipe; the UI thread
// reads it and runs the close.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class TSignalCloser : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; the previous ones come back on destruction.
    TSignalCloser(std::function<void()> close, QObject* parent = nullptr);
    ~TSignalCloser() override;
    TSignalCloser(const TSignalCloser&) = delete;
    TSignalCloser& operator=(const TSignalCloser&) = delete;

private:
    void SignalArrived();

    std::function<void()> FClose;
    QSocketNotifier* FNotifier = nullptr;
};
