/*
 * Opens the bug report in the user's mail program through xdg-email and turns any failure into a
 * Finnish text to show. OpenBugReportMail builds the command with BugReportMailCommand, starts it
 * through the process runner, and waits while the windows keep repainting. A start error or a
 * nonzero exit code each log a line and give a text; success gives nothing.
 */
#include "hvlBugReportMail.h"

#include "Process.h"
#include "hvlLogUtils.h"

#include <QCoreApplication>

namespace {

// xdg-email's exit code when no program can compose the mail.
constexpr int kNoMailProgram = 3;
// Each wait lasts this long before pending paint events are handled.
constexpr std::chrono::milliseconds kPaintPeriod{20};

std::string FailureText(int exitCode)
{
    if (exitCode == kNoMailProgram)
        return "Sähköpostiohjelmaa ei löytynyt. Kopioi raportti leikepöydälle ja lähetä se itse";
    return "Sähköpostin avaaminen epäonnistui (xdg-email, virhekoodi " + std::to_string(exitCode) + ")";
}

int WaitKeepingWindowsPainted(IProcess& process)
{
    // Only non-input events run here, so the user cannot click again while the mail opens.
    while (!process.WaitFor(kPaintPeriod))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return process.Wait();
}

} // namespace

std::vector<std::string> BugReportMailCommand(const TBugReportMail& mail)
{
    std::vector<std::string> command{"xdg-email", "--subject", mail.Subject, "--body", mail.Body};
    // The recipient goes last; when there is none it is left out, so the mail program leaves the
    // field empty.
    if (!mail.Address.empty())
        command.push_back(mail.Address);
    return command;
}

std::optional<std::string> OpenBugReportMail(const TBugReportMail& mail)
{
    int exitCode = 0;
    try {
        const TProcessHandle process = ProcessRunner()->Start(BugReportMailCommand(mail));
        exitCode = WaitKeepingWindowsPainted(*process);
    } catch (const EProcessStartError& error) {
        LogMessage(std::string("Bug report mail not opened: ") + error.what(), 3);
        return "Sähköpostin avaaminen epäonnistui: xdg-email-ohjelmaa ei voitu käynnistää";
    }
    if (exitCode == 0)
        return std::nullopt;
    LogMessage("Bug report mail not opened: xdg-email exit code " + std::to_string(exitCode), 3);
    return FailureText(exitCode);
}
