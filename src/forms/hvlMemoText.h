// A memo's text as the error report uses it: lines with CR LF, every line
// followed by one (an empty memo gives ""), while the widget keeps Qt's LF.
#pragma once

#include <string>
#include <string_view>

class QPlainTextEdit;

std::string MemoText(const QPlainTextEdit& memo);
void SetMemoText(QPlainTextEdit& memo, std::string_view text);
// Appends the lines, each as one line of the memo.
void AddMemoLines(QPlainTextEdit& memo, const std::string& crLfLines);
