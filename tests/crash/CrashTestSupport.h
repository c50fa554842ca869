// What the crash-reporting tests share: errors captured from a real throw
// (so they carry a recorded stack), and the UI-thread hand-over the program
// installs, queued to this test's event loop.
#pragma once

#include "hvlErrorLog.h"
#include "hvlUiHandOver.h"

#include <QObject>

#include <stdexcept>
#include <string>
#include <thread>

[[gnu::noinline]] inline void FailWithMessage(const std::string& message)
{
    throw std::runtime_error(message);
}

// Captured as the program's catch sites capture: in the catching thread.
inline hvlErrorLog::TCapturedError CaptureThrown(const std::string& message)
{
    try {
        FailWithMessage(message);
    } catch (...) {
        return hvlErrorLog::CaptureError(std::current_exception());
    }
    return {};
}

// The program's hand-over for the lifetime of the object: workers queue,
// the UI thread serves from its event loop or while it waits.
class TInstalledQueuedHandOver {
public:
    TInstalledQueuedHandOver()
        : FHandOver(std::this_thread::get_id(), [this] {
              QMetaObject::invokeMethod(&FContext, [this] { FHandOver.ServePending(); }, Qt::QueuedConnection);
          })
    {
        InstallUiHandOver(&FHandOver);
    }
    ~TInstalledQueuedHandOver() { InstallUiHandOver(nullptr); }
    TInstalledQueuedHandOver(const TInstalledQueuedHandOver&) = delete;
    TInstalledQueuedHandOver& operator=(const TInstalledQueuedHandOver&) = delete;

private:
    QObject FContext; // first: the wake-up posts to it
    TQueuedUiHandOver FHandOver;
};

// The lines of a CR LF text.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}
