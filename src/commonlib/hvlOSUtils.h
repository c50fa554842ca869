// The operating-system services of the program: one process-wide object
// (OSUtils()) for the machine operations the helpdesk may ask for, and
// class-level helpers for starting programs, temporary files, name look-up
// and the operating-system version text. Failures are std::runtime_error
// exceptions whose message is the text to show or log.
#pragma once

#include "Process.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using TErrorEvent = std::function<void(const std::string&)>;

class ThvlOSUtils {
public:
    virtual ~ThvlOSUtils() = default;

    // The VNC password of the current desktop session.
    std::string Password;
    // Whether this is one of the Windows versions the old version detection
    // knew; never on Linux.
    bool KnownWindowsVersion = false;
    TErrorEvent OnError;
    // The local TCP port, in decimal, of the VNC connection being prepared.
    std::string Port;

    // Slots 16 to 20: the machine operations.
    virtual bool OpenControlPanel() = 0;
    virtual bool OpenPrintHoodFolder() = 0;
    virtual bool RebootComputer() = 0;
    virtual bool LogOffUser() = 0;
    virtual bool SendKeys(const std::string& keys, bool wait) = 0;

    // Hands the text to OnError, or throws it when no handler is set.
    void ReportError(const std::string& text);

    // Starts an executable file (a name without '/' is also looked up in
    // PATH) with its own folder as working folder and the parameters split
    // into arguments (CommandLine::SplitParameters). Anything else - a
    // document, a folder, an address with a scheme such as "http:" or
    // "mailto:", or a name starting with "www." - is handed to xdg-open,
    // which gets no parameters. Gives the started process. Throws
    // "Hvlhost tai hvlviewer - käynnistäminen epäonnistui." when the file
    // does not exist or nothing could be started.
    static TProcessHandle StartProgram(const std::string& fileName,
                                       const std::optional<std::string>& parameters = std::nullopt);
    // StartProgram, then waits for the process to end and logs
    // "<file name> has been terminated with exit code <code>". The show
    // command is a Windows window state; a Linux program chooses its own.
    static void RunProgramAndWait(const std::string& fileName, int showCommand,
                                  const std::optional<std::string>& parameters = std::nullopt);
    // The user's temporary folder, ending in '/'.
    static std::string GetTempFolder();
    // The first IPv4 address of the host in dotted form ("" when the name
    // does not resolve); a leading "http://" in any letter case is dropped.
    static std::string ResolveHostAddress(const std::string& host);
    // "<distribution name> Linux <kernel release>", for example
    // "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64".
    static std::string GetOSVersionText();
    // Two upper-case hexadecimal digits per byte, no separators.
    static std::string BytesToHex(const void* data, std::size_t length);
    static std::string BytesToHex(std::string_view data);
};

// The Linux implementation; the name is kept from the Windows original.
class ThvlWDefaultUtils : public ThvlOSUtils {
public:
    // The last hvlhost started; empty before any start.
    TProcessHandle ProcessHandle;
    // Set once hvlhost or hvlviewer has been started; never cleared.
    bool Started = false;
    // The last viewer configuration file written; empty before.
    std::string ViewerConfigFile;

    // Starts the desktop's settings program (the one of the running desktop
    // first, then the first known one on PATH); false when none starts.
    bool OpenControlPanel() override;
    // Opens the printer settings (system-config-printer, else GNOME's
    // printers panel); false when neither is installed or starts.
    bool OpenPrintHoodFolder() override;
    // "systemctl reboot"; true when it ran and exited with 0.
    bool RebootComputer() override;
    // Ends the login session: "loginctl terminate-session -- $XDG_SESSION_ID",
    // or "loginctl terminate-user -- <user>" without a session id; true when
    // it ran and exited with 0.
    bool LogOffUser() override;
    // Types "(^%{DEL})" or "{START}" on the X display (KeyTyping); the key
    // events are always flushed to the server before returning, so wait
    // changes nothing. False without a display or for other key strings.
    bool SendKeys(const std::string& keys, bool wait) override;
};

namespace hvlOSUtils {

// Unit start and shutdown. Finalize frees the global object between the log
// lines "Finalizing hvlOSUtils" and "Finalizing hvlOSUtils ended".
void Initialize();
void Finalize();

// True when the text names a legacy Windows ("Windows " at its start) and
// contains the marker, as "95", "98" or "ME". A Linux text never does.
bool IsLegacyWindowsVersion(std::string_view osVersionText, std::string_view marker);

// The version text from its parts; the form GetOSVersionText gives. A
// distribution name starting with "Windows" gets "Linux " in front, so the
// text can never pass for a legacy Windows.
std::string ComposeOSVersionText(std::string_view distributionName, std::string_view kernelRelease);

// The host part of an address for ResolveHostAddress: without a leading
// "http://" in any letter case.
std::string WithoutHttpPrefix(std::string_view host);

} // namespace hvlOSUtils

// The global object; asserts that the unit has been initialised.
ThvlOSUtils& OSUtils();
