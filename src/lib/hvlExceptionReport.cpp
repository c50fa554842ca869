/*
 * Keeps one process-wide reporter behind a mutex. ReportException copies it under the lock and
 * calls the copy unlocked, so a reporter that waits for its report to close never blocks
 * SetExceptionReporter.
 */
#include "hvlExceptionReport.h"

#include "hvlLogUtils.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

std::mutex gLock;
TExceptionReporter gReporter;

std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void ReportException(std::exception_ptr error)
{
    if (!error)
        return;
    TExceptionReporter reporter;
    {
        std::lock_guard lock(gLock);
        reporter = gReporter;
    }
    if (reporter)
        reporter(error);
    else
        LogMessage("Unexpected error: " + MessageOf(error), 3);
}

void SetExceptionReporter(TExceptionReporter reporter)
{
    std::lock_guard lock(gLock);
    gReporter = std::move(reporter);
}
