/*
 * Turns the data of a session notice into the text to show. It tries registering data first, then
 * a bare decimal code, and logs anything else.
 */
#include "hvlSessionNotice.h"

#include "hvlConnectionErrorText.h"
#include "hvlLogUtils.h"

std::optional<std::string> SessionNoticeText(std::string_view data, const TShortDateFormat& shortDate)
{
    TRegisteringData record;
    if (ParseRegisteringData(data, record)) {
        const std::string format = ConnectionErrorText(record.ReplyCode);
        const TLocalDateTime when = ParseDateTimeText(record.ReplyText);
        // A reply text that holds a date is shown in the user's short date format. Without a
        // formatter or a date, the reply text goes in as it is.
        if (when != NoDateTime && shortDate)
            return FormatConnectionError(format, shortDate(when));
        return FormatConnectionError(format, record.ReplyText);
    }
    if (const auto code = TryStrToInt(data))
        return ConnectionErrorText(*code);
    // Only the first 64 characters go to the log.
    LogMessage("Unreadable session notice ignored: " + std::string(data.substr(0, 64)), 3);
    return std::nullopt;
}
