// What the command line asks of the program: the permission level, the
// automatic connect, the update description address, the gateway addresses
// from the INI file, and the four restart arguments that the restart
// shortcut writes. Parameters are the command-line arguments without the
// program path.
#pragma once

#include "hvlAppUtils.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TParameters = std::vector<std::string>;

// The permission switches for levels 0 to 3, compared exactly.
inline constexpr std::array<const char*, 4> kPermissionSwitches = {
    "/BASIC", "/ALLOWVIEWING", "/ALLOWREMOTECONTROL", "/ALLOWREMOTEACTIONS"};

// Restart arguments older than this end the program at start.
inline constexpr std::chrono::minutes kRestartArgumentsLifetime{10};

struct TRestartArguments {
    std::string ProviderSource;
    std::int32_t SessionCode = 0;        // a non-number reads as 0
    TLocalDateTime ShortcutTime;         // NoDateTime when unreadable
    std::string PermissionSwitch;
};

// Exactly four parameters are restart arguments; any other count is not.
std::optional<TRestartArguments> ReadRestartArguments(const TParameters& parameters);

// Twelve digits yyyymmddhhnn. Minutes that are not a number count as 0; any
// other unreadable part, a wrong length or an impossible date gives
// NoDateTime.
TLocalDateTime ParseShortcutTime(std::string_view text);
// "yyyymmddhhnn", the form ParseShortcutTime reads.
std::string FormatShortcutTime(TLocalDateTime time);

// True when now is not earlier than the shortcut time plus ten minutes.
bool RestartArgumentsExpired(TLocalDateTime shortcutTime, TLocalDateTime now);

// The highest permission switch among the parameters; 0 without any.
int ReadPermissionLevel(const TParameters& parameters);
// "/AUTOCONNECT", compared exactly.
bool ReadAutoConnect(const TParameters& parameters);
// The parameter after the last "/UPDATEURL" (any letter case) that has one.
std::optional<std::string> ReadUpdateUrl(const TParameters& parameters);
// "/USEGATEWAYADDRESSFROMINIFILE" in any letter case.
bool ReadUseGatewayAddressFromIniFile(const TParameters& parameters);
