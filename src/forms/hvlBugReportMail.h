// Opening the bug report as an e-mail in the user's mail program: xdg-email
// with the subject, the body and the report address, started through the
// program's process runner. The user reviews and sends it there.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TBugReportMail {
    std::string Address; // "" leaves the recipient for the user to fill in
    std::string Subject;
    std::string Body;
};

std::vector<std::string> BugReportMailCommand(const TBugReportMail& mail);

// Starts the mail program and waits for xdg-email to hand the mail over,
// keeping the windows painted meanwhile (user input waits). Gives the
// failure text to show, or nothing when the mail program took the mail.
std::optional<std::string> OpenBugReportMail(const TBugReportMail& mail);
