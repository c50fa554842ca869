// The standard error message box: where an error goes when the error report
// cannot take it (one report is already open, or the report itself failed).
#pragma once

#include <string>

class QWidget;

// The text as the box shows it: a full stop added unless there is one.
std::string ErrorMessageWithFullStop(const std::string& message);

// Modal; returns when the user has closed the box.
void ShowErrorMessageBox(QWidget* parent, const std::string& message);
