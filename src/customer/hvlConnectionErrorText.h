// The texts of the connection error codes that the gateway and the helpdesk
// report, and their formatting with the reply text that comes with a code.
#pragma once

#include <string>
#include <string_view>

// The text of a connection error code (code 301 is the provider's
// HelpdeskClosedText). Logs "Connection error code is %d" first.
std::string ConnectionErrorText(int code);

// The text used as a format with one string argument: "%s" stands for the
// argument and "%%" for a percent sign; anything else is kept as it is. The
// built-in texts have no placeholder, so the argument shows only in a
// provider's text that asks for it.
std::string FormatConnectionError(std::string_view format, std::string_view argument);
