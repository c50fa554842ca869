// The session notice (command 106) that the gateway or the helpdesk sends
// when a session ends or is refused: its data is registering data, or just a
// decimal error code.
#pragma once

#include "hvlAppUtils.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Writes a date in the user's short date format.
using TShortDateFormat = std::function<std::string(TLocalDateTime)>;

// The text to show: ConnectionErrorText of the reply code, formatted with
// the reply text (or with the date it holds, in the short date format), or
// the text of a bare code. Nothing for data that is neither: such a notice
// is logged and not shown, as nothing sensible can be said about it.
std::optional<std::string> SessionNoticeText(std::string_view data, const TShortDateFormat& shortDate);
