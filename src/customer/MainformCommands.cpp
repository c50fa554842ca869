// TfrmCustomer: the commands of the command channel that the window carries
// out, one per timer tick: the customer's details, the session notice, the
// answer to a channel query, and the answer to a command it does not know.
// The helpdesk's remote actions and requests join here with their unit.
#include "Mainform.h"

#include "hvlCommandThread.h"
#include "hvlCustomerDetailsText.h"
#include "hvlDialogs.h"
#include "hvlLogUtils.h"
#include "hvlSessionNotice.h"

#include <QDate>
#include <QLocale>

namespace {

// The remote-execution channel (6) in version 1: the one channel query
// this program answers positively.
constexpr const char* kSupportedChannelQuery = "6:1";

std::string ShortDate(TLocalDateTime when)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
    const QDate date(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                     static_cast<int>(static_cast<unsigned>(day.day())));
    return QLocale::system().toString(date, QLocale::ShortFormat).toStdString();
}

} // namespace

void TfrmCustomer::HandleSpecialCommands()
{
    if (!FConnection)
        return;
    if (ThvlCommandThread* commands = CommandThread()) {
        const std::string text = commands->GetUnhandledCommand();
        if (!text.empty()) {
            // Whatever the helpdesk sends, the tick goes on.
            try {
                HandleCommand(*commands, text);
            } catch (const std::exception& error) {
                LogMessage(std::string("Error in TfrmCustomer.HandleSpecialCommands. Error message ") + error.what(),
                           3);
            }
        }
    }
    // The desktop tunnel's queue (channel 2) joins here with its unit.
}

void TfrmCustomer::HandleCommand(ThvlCommandThread& commands, const std::string& text)
{
    const TCommandText command = SplitCommandText(text);
    if (command.code == "17") {
        SendCustomerDetails();
    } else if (command.code == "106") {
        ShowSessionNotice(command.data);
    } else if (command.code == "20") {
        // The other side's answer to a command it did not understand.
    } else if (command.code == "201") {
        // Anything but the one supported query, unreadable data included,
        // is answered as not understood.
        if (command.data == kSupportedChannelQuery)
            commands.SendReply("202", command.data);
        else
            commands.SendUnknownCommand(text);
    } else {
        commands.SendUnknownCommand(text);
    }
}

void TfrmCustomer::SendCustomerDetails()
{
    TSessionFacts session;
    session.Address = FConnection->getAddress();
    session.Port = FConnection->GetPort();
    session.SessionNumber = FConnection->GetSessionNumber();
    session.ConnectedTime = FConnectedToServerTime;
    // Sent at once, whatever the state: before a helpdesk has joined the
    // gateway drops them, and a helpdesk that joins asks again with "17:".
    FConnection->SendMessage(hvlChannel::Command, "18:" + CustomerDetailsText(session), 0);
}

void TfrmCustomer::ShowSessionNotice(const std::string& noticeData)
{
    if (const auto message = SessionNoticeText(noticeData, ShortDate))
        ShowMessageDialog(*message);
}
