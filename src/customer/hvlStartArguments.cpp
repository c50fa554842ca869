/*
 * Reads the command-line parameters: the four positional restart arguments, and the switches for
 * permission level, automatic connect, update address and gateway addresses from the INI file. It
 * also reads and writes the yyyymmddhhnn shortcut time that restart arguments carry.
 * ParseShortcutTime and FormatShortcutTime are the two directions of that same text.
 * RestartArgumentsExpired compares a parsed time with now against a ten-minute lifetime. Each
 * switch reader scans the whole list on its own, so switches may come in any order.
 */
#include "hvlStartArguments.h"

#include "hvlInheritedCommonClasses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Gives the value of text made only of ASCII digits; empty text or any other character gives
// nothing. Callers here pass at most four digits, so the unsigned value cannot overflow.
std::optional<unsigned> DigitsValue(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char character : text) {
        if (std::isdigit(static_cast<unsigned char>(character)) == 0)
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(character - '0');
    }
    return value;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size check comes first, so only texts of equal length reach CompareTextIgnoringCase.
    return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}

} // namespace

std::optional<TRestartArguments> ReadRestartArguments(const TParameters& parameters)
{
    // Restart arguments are recognised by count alone, so any four parameters are read this way.
    if (parameters.size() != 4)
        return std::nullopt;
    TRestartArguments arguments;
    arguments.ProviderSource = parameters[0];
    // A session code that is not a number becomes 0 instead of failing the whole read.
    arguments.SessionCode = TryStrToInt(parameters[1]).value_or(0);
    arguments.ShortcutTime = ParseShortcutTime(parameters[2]);
    arguments.PermissionSwitch = parameters[3];
    return arguments;
}

TLocalDateTime ParseShortcutTime(std::string_view text)
{
    using namespace std::chrono;
    if (text.size() != 12)
        return NoDateTime;
    const auto yearValue = DigitsValue(text.substr(0, 4));
    const auto monthValue = DigitsValue(text.substr(4, 2));
    const auto dayValue = DigitsValue(text.substr(6, 2));
    const auto hourValue = DigitsValue(text.substr(8, 2));
    // Minutes are the only part with a fallback: twelve characters ending in two non-digits read
    // as the hour with zero minutes.
    const unsigned minuteValue = DigitsValue(text.substr(10, 2)).value_or(0);
    if (!yearValue || !monthValue || !dayValue || !hourValue || *hourValue > 23 || minuteValue > 59)
        return NoDateTime;
    const year_month_day date{year{static_cast<int>(*yearValue)}, month{*monthValue}, day{*dayValue}};
    // ok() rejects a month outside 1 to 12 and a day the month does not have, such as 30 February
    // or 29 February outside a leap year.
    if (!date.ok())
        return NoDateTime;
    return local_days{date} + hours{*hourValue} + minutes{minuteValue};
}

std::string FormatShortcutTime(TLocalDateTime time)
{
    using namespace std::chrono;
    // floor, unlike a plain duration_cast, keeps times before the epoch on the right day.
    const auto days = floor<std::chrono::days>(time);
    const year_month_day date{days};
    const hh_mm_ss clock{floor<minutes>(time - days)};
    char text[32];
    // Zero padding gives exactly twelve characters for years 0 to 9999, which ParseShortcutTime
    // reads back to the same minute; seconds are dropped.
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
    return text;
}

bool RestartArgumentsExpired(TLocalDateTime shortcutTime, TLocalDateTime now)
{
    // The arguments expire at exactly ten minutes, and a shortcut time in the future is not
    // expired.
    return now >= shortcutTime + kRestartArgumentsLifetime;
}

int ReadPermissionLevel(const TParameters& parameters)
{
    // The index in kPermissionSwitches is the level, and the highest one wins, so
    // "/ALLOWREMOTECONTROL" together with "/BASIC" gives 2.
    int level = 0;
    for (const std::string& parameter : parameters)
        for (int candidate = 0; candidate < static_cast<int>(kPermissionSwitches.size()); ++candidate)
            if (parameter == kPermissionSwitches[static_cast<std::size_t>(candidate)])
                level = std::max(level, candidate);
    return level;
}

bool ReadAutoConnect(const TParameters& parameters)
{
    return std::find(parameters.begin(), parameters.end(), "/AUTOCONNECT") != parameters.end();
}

std::optional<std::string> ReadUpdateUrl(const TParameters& parameters)
{
    std::optional<std::string> address;
    // Stopping at index + 1 leaves out a "/UPDATEURL" in last place, which has no value; a later
    // occurrence overrides an earlier one.
    for (std::size_t index = 0; index + 1 < parameters.size(); ++index)
        if (EqualsIgnoringCase(parameters[index], "/UPDATEURL"))
            address = parameters[index + 1];
    return address;
}

bool ReadUseGatewayAddressFromIniFile(const TParameters& parameters)
{
    return std::any_of(parameters.begin(), parameters.end(), [](const std::string& parameter) {
        return EqualsIgnoringCase(parameter, "/USEGATEWAYADDRESSFROMINIFILE");
    });
}
