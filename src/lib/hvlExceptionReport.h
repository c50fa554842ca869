// The hand-over of an error that a worker thread caught and wants the user
// to see. The GUI installs the reporter that shows the error report and waits
// until it is closed; without one, the error is written to the debug log.
#pragma once

#include <exception>
#include <functional>

using TExceptionReporter = std::function<void(std::exception_ptr)>;

// Any thread; returns when the report has been dealt with.
void ReportException(std::exception_ptr error);
// An empty reporter restores the debug-log one.
void SetExceptionReporter(TExceptionReporter reporter);
