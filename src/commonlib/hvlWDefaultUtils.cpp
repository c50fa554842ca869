/*
 * Carries out the helpdesk's machine operations on Linux by running programs through the shared
 * process runner. The settings and printer operations walk a list of candidate commands and start
 * the first one found on PATH whose start does not fail. Reboot and log-off run systemctl or
 * loginctl and wait, counting only exit code 0 as success. Key sending is passed to KeyTyping. A
 * start failure (EProcessStartError) becomes false instead of an exception.
 */
#include "hvlOSUtils.h"

#include "KeyTyping.h"
#include "SystemInfo.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Desktop is compared exactly, letter case included, with each colon-separated entry of
// XDG_CURRENT_DESKTOP.
struct TSettingsProgram {
    std::string_view Desktop; // an XDG_CURRENT_DESKTOP entry
    std::string_view Program;
};

// Known desktops' settings programs, in the order they are tried when the
// running desktop's own is not installed.
constexpr std::array SettingsPrograms{
    TSettingsProgram{"GNOME", "gnome-control-center"},
    TSettingsProgram{"KDE", "systemsettings"},
    TSettingsProgram{"KDE", "systemsettings5"},
    TSettingsProgram{"XFCE", "xfce4-settings-manager"},
    TSettingsProgram{"MATE", "mate-control-center"},
    TSettingsProgram{"X-Cinnamon", "cinnamon-settings"},
    TSettingsProgram{"LXQt", "lxqt-config"},
    TSettingsProgram{"Budgie", "budgie-control-center"},
    TSettingsProgram{"Unity", "unity-control-center"},
};

// Printer settings, best first: a program and its arguments.
const std::vector<std::vector<std::string>>& PrinterSettingsCommands()
{
    static const std::vector<std::vector<std::string>> commands{
        {"system-config-printer"},
        {"gnome-control-center", "printers"},
    };
    return commands;
}

std::vector<std::string_view> CurrentDesktops()
{
    std::vector<std::string_view> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable is treated like an empty one, which gives no desktops.
    std::string_view list = value != nullptr ? value : "";
    while (!list.empty()) {
        // Example: "ubuntu:GNOME" yields "ubuntu" and then "GNOME". On the last entry find gives
        // npos, substr takes the rest, and the whole remainder is removed, ending the loop. "a::b"
        // keeps an empty middle entry, which matches no Desktop.
        const std::size_t colon = list.find(':');
        desktops.push_back(list.substr(0, colon));
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    }
    return desktops;
}

std::vector<std::string_view> SettingsProgramsInOrder()
{
    std::vector<std::string_view> programs;
    // Programs of the running desktop come first, in the order of its entries. The full list is
    // then appended, so a program can appear twice; a duplicate only costs a second look-up.
    for (std::string_view desktop : CurrentDesktops()) {
        for (const TSettingsProgram& candidate : SettingsPrograms) {
            if (candidate.Desktop == desktop)
                programs.push_back(candidate.Program);
        }
    }
    for (const TSettingsProgram& candidate : SettingsPrograms)
        programs.push_back(candidate.Program);
    return programs;
}

// Starts the first command whose program is installed and starts.
bool StartFirstAvailable(const std::vector<std::vector<std::string>>& commands)
{
    const std::shared_ptr<IProcessRunner> runner = ProcessRunner();
    for (const std::vector<std::string>& command : commands) {
        // Only the first element is looked up on PATH; a command whose program is not found is
        // skipped without trying to start it.
        const auto program = runner->FindProgram(command.front());
        if (!program)
            continue;
        std::vector<std::string> argv = command;
        // The resolved path replaces the bare name, so the process is started from the file that
        // was found.
        argv.front() = program->string();
        try {
            // Success means only that Start did not throw; the program's exit is not observed.
            runner->Start(argv);
            return true;
        } catch (const EProcessStartError&) {
            // try the next one
        }
    }
    return false;
}

bool RunsSuccessfully(const std::vector<std::string>& argv)
{
    try {
        // A non-zero exit counts as failure, just like a program that cannot be started.
        // Exceptions other than EProcessStartError leave the function.
        return ProcessRunner()->RunAndWait(argv) == 0;
    } catch (const EProcessStartError&) {
        return false;
    }
}

} // namespace

bool ThvlWDefaultUtils::OpenControlPanel()
{
    std::vector<std::vector<std::string>> commands;
    // Each settings program becomes a command with no arguments.
    for (std::string_view program : SettingsProgramsInOrder())
        commands.push_back({std::string(program)});
    return StartFirstAvailable(commands);
}

bool ThvlWDefaultUtils::OpenPrintHoodFolder()
{
    return StartFirstAvailable(PrinterSettingsCommands());
}

bool ThvlWDefaultUtils::RebootComputer()
{
    return RunsSuccessfully({"systemctl", "reboot"});
}

bool ThvlWDefaultUtils::LogOffUser()
{
    const char* sessionId = std::getenv("XDG_SESSION_ID");
    // An empty XDG_SESSION_ID counts as absent. The "--" ends loginctl's options, so an id or user
    // name beginning with '-' is taken as a name.
    if (sessionId != nullptr && *sessionId != '\0')
        return RunsSuccessfully({"loginctl", "terminate-session", "--", sessionId});
    const std::string user = SystemInfo::UserName();
    // With neither a session id nor a user name there is nothing to end, so nothing is run.
    if (user.empty())
        return false;
    return RunsSuccessfully({"loginctl", "terminate-user", "--", user});
}

bool ThvlWDefaultUtils::SendKeys(const std::string& keys, bool /*wait*/)
{
    return KeyTyping::TypeKeys(keys);
}
