// The error log of an unexpected error: the text blocks the error report
// shows and writes to the debug log, built from what the process knows
// about the error, itself and the machine. Qt-free: the window system's
// parts (the display and the focused control's chain) are handed in.
#pragma once

#include "ThrowTracker.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvlErrorLog {

inline constexpr int kReportMaxColumns = 78;
inline constexpr char kReportNewBlockDelimiterChar = '-';

// The line that ends every block.
std::string Separator();

struct TCapturedError {
    std::string className; // demangled class of the exception
    std::string message;
    hvlThrowTracker::TThrowRecord throwRecord; // where it was thrown, when known
};
// Call in the thread that caught the error: the stack recorded at the throw
// belongs to that thread.
TCapturedError CaptureError(std::exception_ptr error);

// The message of the report: the error's text with a full stop at its end,
// between the fixed Finnish paragraphs; line breaks as CR LF.
std::string ErrorMessageText(std::string_view errorMessage);

struct TDisplay {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};
struct TControlInfo {
    std::string className;
    std::string name;
};

std::vector<std::string> ExceptionBlock(const TCapturedError& error);
// Empty when no stack was recorded.
std::vector<std::string> StackBlock(const hvlThrowTracker::TThrowRecord& record);
std::vector<std::string> SystemBlock(const std::optional<TDisplay>& display);
std::vector<std::string> ModuleBlock();
// The focused control first, then its parents up to the window; empty when
// no control had the focus.
std::vector<std::string> ControlBlock(const std::vector<TControlInfo>& focusChain);

// One line of the module block's second line: the version part.
std::string ModuleVersionText(const std::string& path, bool mainProgram);

// The text a report is copied as: message, "User comments: ", comments,
// "Details: ", the error log.
std::string ReportText(std::string_view message, std::string_view comments, std::string_view details);
// The e-mail's subject: the setting, or the application's title with
// " Bugreport" when the setting is empty.
std::string EmailSubject(std::string_view subjectSetting, std::string_view applicationTitle);
std::string EmailBody(std::string_view subject, std::string_view details, std::string_view comments);

// Lines joined with CR LF, each followed by one.
std::string JoinLines(const std::vector<std::string>& lines);

} // namespace hvlErrorLog
