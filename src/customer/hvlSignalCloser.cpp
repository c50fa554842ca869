/*
 * Turns SIGTERM and SIGINT into a close call on the UI thread by way of a self-pipe. The
 * constructor opens a nonblocking socket pair, watches its read end with a QSocketNotifier, and
 * installs a handler that only writes the signal number to the write end. SignalArrived then
 * drains the read end on the UI thread and runs the close callback. The pipe and the saved
 * previous handlers are file-level globals, so only one instance may live at a time, and the
 * destructor restores the handlers before it closes the pipe.
 */
#include "hvlSignalCloser.h"

#include "hvlLogUtils.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pipe the handler writes the signal number to. Only one closer exists
// at a time.
int gSignalPipe[2] = {-1, -1};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousInt {};

extern "C" void WriteSignalToPipe(int signalNumber)
{
    // write may change errno, and the interrupted code may be reading it, so the handler puts it
    // back. write is async-signal-safe, unlike logging or Qt calls.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Because the socket is nonblocking, a full pipe loses the byte instead of blocking the
    // handler.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

void Install(int signalNumber, struct sigaction& previous)
{
    struct sigaction action {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, &previous) != 0)
        throw std::runtime_error(std::string("sigaction failed: ") + std::strerror(errno));
}

} // namespace

TSignalCloser::TSignalCloser(std::function<void()> close, QObject* parent)
    : QObject(parent), FClose(std::move(close))
{
    // gSignalPipe holds -1 only while no closer exists; a second closer would overwrite the first
    // one's pipe and saved handlers.
    if (gSignalPipe[0] != -1)
        throw std::logic_error("Only one TSignalCloser may exist");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
        throw std::runtime_error(std::string("socketpair failed: ") + std::strerror(errno));
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TSignalCloser::SignalArrived);
    // The handlers go in last, after the pipe and notifier exist, so no signal reaches the handler
    // before there is a pipe to write to.
    Install(SIGTERM, gPreviousTerm);
    Install(SIGINT, gPreviousInt);
}

// The handlers are restored before the pipe closes, so no handler writes to a closed descriptor.
TSignalCloser::~TSignalCloser()
{
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    delete FNotifier;
    FNotifier = nullptr;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TSignalCloser::SignalArrived()
{
    unsigned char byte = 0;
    bool arrived = false;
    // Reads until the nonblocking socket is empty, so several signals that arrived together lead
    // to one close; byte ends up holding the last signal number.
    while (::read(gSignalPipe[0], &byte, 1) == 1)
        arrived = true;
    // If nothing was read, the notifier fired without data and nothing happens.
    if (!arrived)
        return;
    LogMessage("Signal " + std::to_string(byte) + " received; closing", 3);
    FClose();
}
