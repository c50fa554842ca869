/*
 * Tests how the OS layer starts programs, waits for them and runs machine operations.
 * TInstalledRecordingRunner takes over process starting for its lifetime: it records each start's
 * argv, working folder and command line. It can also make a name resolve to /usr/bin/<name>, fail
 * a program's starts, set its exit code or keep its processes running until they are finished.
 * TScopedEnvironment sets or unsets one environment variable for its scope, steering session,
 * desktop, display and temporary-folder choices. Further tests cover host resolution, hex and
 * version texts, error reporting and the lifetime of the global object.
 */
#include "LogCapture.h"
#include "Polling.h"
#include "RecordingProcessRunner.h"
#include "ScopedEnvironment.h"
#include "SystemInfo.h"
#include "hvlAssert.h"
#include "hvlOSUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Every failed start tested below reports exactly this text, whatever the reason.
const std::string StartFailedText = "Hvlhost tai hvlviewer - käynnistäminen epäonnistui.";

// A folder with an executable program and a document in it.
class TProgramFolder {
public:
    // The folder name carries the process id. The program is a shell script given owner
    // permissions so it counts as executable, and the document is plain text.
    TProgramFolder()
    {
        FFolder = std::filesystem::temp_directory_path() / ("hvl-osutils-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FFolder);
        std::ofstream(Program()) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
        std::ofstream(Document()) << "notes";
    }
    ~TProgramFolder() { std::filesystem::remove_all(FFolder); }

    std::filesystem::path Folder() const { return FFolder; }
    std::filesystem::path Program() const { return FFolder / "hvlhost"; }
    std::filesystem::path Document() const { return FFolder / "notes.txt"; }

private:
    std::filesystem::path FFolder;
};

// Returns the std::runtime_error message thrown by action, or "(no failure)" so that a missing
// throw shows up as a mismatch; other exceptions reach the test framework.
std::string StartFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no failure)";
}

} // namespace

TEST(OSUtilsStartProgram, ChoosesHowToOpenTheName)
{
    TInstalledRecordingRunner runner;
    runner->AddProgram("hvltool");
    const TProgramFolder files;
    const std::string program = files.Program().string();
    const std::string document = files.Document().string();
    struct TCase {
        const char* label;
        std::string fileName;
        std::optional<std::string> parameters;
        std::vector<std::string> argv;
        std::filesystem::path workingFolder;
    };
    const TCase cases[] = {
        {"executable file with its parameters", program, "-password=abc -port=5",
         {program, "-password=abc", "-port=5"}, files.Folder()},
        {"executable file without parameters", program, std::nullopt, {program}, files.Folder()},
        {"program found in PATH", "hvltool", "\"two words\"", {"/usr/bin/hvltool", "two words"}, "/usr/bin"},
        {"document", document, "ignored", {"xdg-open", document}, files.Folder()},
        {"folder", files.Folder().string(), std::nullopt, {"xdg-open", files.Folder().string()},
         files.Folder().parent_path()},
        {"web address", "https://example.org/help?x=1", std::nullopt, {"xdg-open", "https://example.org/help?x=1"}, ""},
        {"mail address", "mailto:tuki@example.org?subject=Harvelin feedback", std::nullopt,
         {"xdg-open", "mailto:tuki@example.org?subject=Harvelin feedback"}, ""},
        {"address without scheme", "WWW.example.org", std::nullopt, {"xdg-open", "http://WWW.example.org"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Counting before each call checks that each case adds exactly one start.
        const std::size_t before = runner->Starts().size();
        const TProcessHandle process = ThvlOSUtils::StartProgram(c.fileName, c.parameters);
        const std::vector<TRecordedStart> starts = runner->Starts();
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back().Argv, c.argv);
        EXPECT_EQ(starts.back().WorkingFolder, c.workingFolder);
        EXPECT_EQ(process, starts.back().Process);
    }
}

TEST(OSUtilsStartProgram, NothingToStartFailsWithTheFixedText)
{
    TInstalledRecordingRunner runner;
    const TProgramFolder files;
    // Empty names, missing absolute or relative files and names that aren't installed fail before
    // any start is made.
    for (const std::string fileName : {"", "/nonexistent/file.txt", "relative-missing-file", "hvl-not-installed"}) {
        SCOPED_TRACE(fileName);
        EXPECT_EQ(StartFailure([&] { ThvlOSUtils::StartProgram(fileName); }), StartFailedText);
    }
    EXPECT_TRUE(runner->Starts().empty());

    // With xdg-open and hvlhost failing to start, the xdg-open route, the direct route and
    // RunProgramAndWait all report the fixed text.
    runner->FailStartsOf("xdg-open");
    runner->FailStartsOf("hvlhost");
    EXPECT_EQ(StartFailure([] { ThvlOSUtils::StartProgram("https://example.org"); }), StartFailedText);
    EXPECT_EQ(StartFailure([&] { ThvlOSUtils::StartProgram(files.Program().string(), "-port=1"); }),
              StartFailedText);
    EXPECT_EQ(StartFailure([&] { ThvlOSUtils::RunProgramAndWait(files.Program().string(), 1, std::nullopt); }),
              StartFailedText);
}

TEST(OSUtilsRunProgramAndWait, WaitsForTheProgramAndLogsItsExitCode)
{
    TLogCapture capture;
    TInstalledRecordingRunner runner;
    // Held processes keep running until the test calls Finish on them.
    runner->KeepProcessesRunning(true);
    const TProgramFolder files;
    const std::string program = files.Program().string();

    std::atomic<bool> returned = false;
    std::thread caller([&] {
        ThvlOSUtils::RunProgramAndWait(program, 1, "/S");
        returned = true;
    });
    // Once the start is recorded, the caller must still be blocked in RunProgramAndWait.
    ASSERT_TRUE(WaitUntil([&] { return runner->Starts().size() == 1; }));
    EXPECT_FALSE(returned);
    // Finishing the process with 7 lets the call return, and its exit code is logged at level 3.
    runner->Starts().front().Process->Finish(7);
    caller.join();
    EXPECT_EQ(runner->Starts().front().Argv, (std::vector<std::string>{program, "/S"}));

    capture.Finish();
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_NE(std::ranges::find(lines, std::string(TLogCapture::kFixedStamp) + "[3] " + program
                                           + " has been terminated with exit code 7"),
              lines.end());
}

TEST(OSUtilsRunProgramAndWait, RunsARealProgram)
{
    TLogCapture capture;
    // A real shell runs here: the quoted part must reach it as one argument for the logged exit
    // code to be 3.
    ThvlOSUtils::RunProgramAndWait("/bin/sh", 1, "-c \"exit 3\"");
    capture.Finish();
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_NE(std::ranges::find(lines, std::string(TLogCapture::kFixedStamp)
                                           + "[3] /bin/sh has been terminated with exit code 3"),
              lines.end());
}

TEST(OSUtilsMachineOperations, RebootAndLogOffRunTheSessionCommands)
{
    // Unset for the whole test and restored when the test ends.
    TScopedEnvironment session("XDG_SESSION_ID", std::nullopt);
    const std::string user = SystemInfo::UserName();
    struct TCase {
        const char* label;
        // A member-function pointer lets one loop run both operations.
        bool (ThvlWDefaultUtils::*operation)();
        std::optional<std::string> sessionId;
        std::string commandLine;
    };
    // A non-empty session id ends that session by id; a missing or empty one falls back to
    // terminate-user with the current user's name.
    const TCase cases[] = {
        {"reboot", &ThvlWDefaultUtils::RebootComputer, std::nullopt, "systemctl reboot"},
        {"log off the session", &ThvlWDefaultUtils::LogOffUser, "c7", "loginctl terminate-session -- c7"},
        {"log off without a session id", &ThvlWDefaultUtils::LogOffUser, std::nullopt,
         "loginctl terminate-user -- " + user},
        {"log off with an empty session id", &ThvlWDefaultUtils::LogOffUser, "", "loginctl terminate-user -- " + user},
    };
    struct TOutcome {
        const char* label;
        std::optional<int> exitCode; // nothing: the start fails
        bool result;
    };
    // Only exit code 0 gives true; a start that fails gives false and records no command line.
    const TOutcome outcomes[] = {{"exit 0", 0, true}, {"exit 1", 1, false}, {"cannot start", std::nullopt, false}};
    for (const TCase& c : cases) {
        for (const TOutcome& outcome : outcomes) {
            SCOPED_TRACE(std::string(c.label) + ", " + outcome.label);
            // A fresh runner and variable for each pair keep the recorded starts and settings of
            // cases apart.
            TInstalledRecordingRunner runner;
            TScopedEnvironment sessionId("XDG_SESSION_ID", c.sessionId);
            // The program is the command line up to its first blank, for example "systemctl" from
            // "systemctl reboot".
            const std::string program = c.commandLine.substr(0, c.commandLine.find(' '));
            if (outcome.exitCode)
                runner->SetExitCode(program, *outcome.exitCode);
            else
                runner->FailStartsOf(program);
            ThvlWDefaultUtils utils;
            EXPECT_EQ((utils.*c.operation)(), outcome.result);
            const std::vector<std::string> expected =
                outcome.exitCode ? std::vector<std::string>{c.commandLine} : std::vector<std::string>{};
            EXPECT_EQ(runner->CommandLines(), expected);
        }
    }
}

TEST(OSUtilsMachineOperations, ControlPanelIsTheDesktopsSettingsProgram)
{
    struct TCase {
        const char* label;
        std::optional<std::string> desktop;
        std::vector<std::string> installed;
        std::vector<std::string> failing;
        bool result;
        std::vector<std::string> started;
    };
    // The running desktop's own settings program is tried first when installed, and
    // XDG_CURRENT_DESKTOP may hold a colon-separated list such as "ubuntu:GNOME". Otherwise a
    // fixed order applies, in which gnome-control-center comes before xfce4-settings-manager and
    // systemsettings. A failed start is not recorded and the next installed program is tried; the
    // result is false when nothing is installed or every start fails.
    const TCase cases[] = {
        {"nothing installed", "GNOME", {}, {}, false, {}},
        {"first known one without a desktop", std::nullopt,
         {"xfce4-settings-manager", "gnome-control-center"}, {}, true, {"/usr/bin/gnome-control-center"}},
        {"the running desktop's own first", "XFCE", {"gnome-control-center", "xfce4-settings-manager"}, {}, true,
         {"/usr/bin/xfce4-settings-manager"}},
        {"desktop list", "ubuntu:GNOME", {"systemsettings", "gnome-control-center"}, {}, true,
         {"/usr/bin/gnome-control-center"}},
        {"desktop's own not installed", "KDE", {"mate-control-center"}, {}, true, {"/usr/bin/mate-control-center"}},
        {"next one when a start fails", std::nullopt, {"gnome-control-center", "systemsettings"},
         {"gnome-control-center"}, true, {"/usr/bin/systemsettings"}},
        {"all starts fail", std::nullopt, {"gnome-control-center"}, {"gnome-control-center"}, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        TInstalledRecordingRunner runner;
        TScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        for (const std::string& program : c.installed)
            runner->AddProgram(program);
        for (const std::string& program : c.failing)
            runner->FailStartsOf(program);
        ThvlWDefaultUtils utils;
        EXPECT_EQ(utils.OpenControlPanel(), c.result);
        EXPECT_EQ(runner->CommandLines(), c.started);
    }
}

TEST(OSUtilsMachineOperations, PrinterFolderIsThePrinterSettings)
{
    struct TCase {
        const char* label;
        std::vector<std::string> installed;
        bool result;
        std::vector<std::string> started;
    };
    // system-config-printer is preferred; without it gnome-control-center opens on its printers
    // panel, and with neither the call gives false.
    const TCase cases[] = {
        {"nothing to open", {}, false, {}},
        {"printer settings program", {"gnome-control-center", "system-config-printer"}, true,
         {"/usr/bin/system-config-printer"}},
        {"GNOME printers panel", {"gnome-control-center"}, true, {"/usr/bin/gnome-control-center printers"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        TInstalledRecordingRunner runner;
        for (const std::string& program : c.installed)
            runner->AddProgram(program);
        ThvlWDefaultUtils utils;
        EXPECT_EQ(utils.OpenPrintHoodFolder(), c.result);
        EXPECT_EQ(runner->CommandLines(), c.started);
    }
}

TEST(OSUtilsMachineOperations, SendKeysWithoutADisplayTypesNothing)
{
    TScopedEnvironment display("DISPLAY", std::nullopt);
    ThvlWDefaultUtils utils;
    // With DISPLAY unset, SendKeys gives false for either value of its second argument.
    EXPECT_FALSE(utils.SendKeys("(^%{DEL})", false));
    EXPECT_FALSE(utils.SendKeys("{START}", true));
}

TEST(OSUtilsResolveHostAddress, GivesTheFirstIPv4AddressOrNothing)
{
    struct TCase {
        const char* host;
        const char* expected;
    };
    const TCase cases[] = {
        {"localhost", "127.0.0.1"},
        {"HTTP://localhost", "127.0.0.1"},
        {"hTtP://127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"hvl-no-such-gateway.invalid", ""},
        {"http://hvl-no-such-gateway.invalid", ""},
        {"xhttp://localhost", ""},
        {"", ""},
        {"http://", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ThvlOSUtils::ResolveHostAddress(c.host), c.expected);
    }
}

TEST(OSUtilsResolveHostAddress, OnlyALeadingPrefixIsRemoved)
{
    struct TCase {
        const char* host;
        const char* expected;
    };
    const TCase cases[] = {
        {"http://gw.example.org", "gw.example.org"},
        {"HTTP://gw.example.org", "gw.example.org"},
        {"gw.example.org/http://x", "gw.example.org/http://x"},
        {"xhttp://gw", "xhttp://gw"},
        {"https://gw", "https://gw"},
        {"http:/", "http:/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hvlOSUtils::WithoutHttpPrefix(c.host), c.expected);
    }
}

TEST(OSUtilsBytesToHex, TwoUpperCaseDigitsPerByte)
{
    struct TCase {
        std::string bytes;
        const char* hex;
    };
    // Each byte becomes two upper-case hex digits, zero bytes included, and high bytes are not
    // sign-extended: 0xFF gives "FF". The string overload and the pointer-with-length overload
    // must agree.
    const TCase cases[] = {
        {std::string("\x0A\xFF", 2), "0AFF"},
        {"", ""},
        {std::string(1, '\0'), "00"},
        {"abc", "616263"},
        {std::string("\x80\x7F\x10", 3), "807F10"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(ThvlOSUtils::BytesToHex(c.bytes), c.hex);
        EXPECT_EQ(ThvlOSUtils::BytesToHex(c.bytes.data(), c.bytes.size()), c.hex);
    }
}

TEST(OSUtilsVersionText, LegacyWindowsChecksFireOnlyForLegacyWindows)
{
    struct TCase {
        const char* text;
        const char* marker;
        bool legacy;
    };
    // Every true case starts with "Windows", a blank and the marker. The false cases show that the
    // marker elsewhere in the text, a lower-case "windows", a missing blank or an empty marker
    // doesn't match, so Linux texts with "95" or "98" in a kernel version stay false.
    const TCase cases[] = {
        {"Windows 95 ", "95", true},
        {"Windows 95 OSR2 ", "95", true},
        {"Windows 98 SE ", "98", true},
        {"Windows ME ", "ME", true},
        {"Windows XP SP2", "95", false},
        {"Windows XP SP2", "ME", false},
        {"Windows 2000 SP4", "98", false},
        {"Debian GNU/Linux 12 (bookworm) Linux 5.98.0-1-amd64", "98", false},
        {"Debian GNU/Linux 12 (bookworm) Linux 6.1.95", "95", false},
        {"MEPIS Linux 6.1.0", "ME", false},
        {"Linux Windows 98 Linux 5.98", "98", false},
        {"windows 98", "98", false},
        {"Windows98", "98", false},
        {"Windows XP", "", false},
        {"", "95", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.marker);
        EXPECT_EQ(hvlOSUtils::IsLegacyWindowsVersion(c.text, c.marker), c.legacy);
    }
}

TEST(OSUtilsVersionText, LinuxTextNamesDistributionAndKernel)
{
    struct TCase {
        const char* name;
        const char* kernel;
        const char* text;
    };
    // The name and "Linux <kernel>" are joined by a blank with empty parts left out: no name gives
    // "Linux 5.98.0", no kernel gives "Arch Linux". A name starting with "Windows" gets "Linux "
    // in front, so these composed texts fail the legacy check for every marker, as the loop
    // verifies.
    const TCase cases[] = {
        {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) Linux 6.1.0-18-amd64"},
        {"", "5.98.0", "Linux 5.98.0"},
        {"Arch", "", "Arch Linux"},
        {"Windows 98 ME", "5.95", "Linux Windows 98 ME Linux 5.95"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = hvlOSUtils::ComposeOSVersionText(c.name, c.kernel);
        EXPECT_EQ(text, c.text);
        for (const char* marker : {"95", "98", "ME"})
            EXPECT_FALSE(hvlOSUtils::IsLegacyWindowsVersion(text, marker)) << marker;
    }

    const std::string actual = ThvlOSUtils::GetOSVersionText();
    // The real text is composed the same way from the system's pretty name and kernel release.
    EXPECT_EQ(actual, hvlOSUtils::ComposeOSVersionText(SystemInfo::OsPrettyName(), SystemInfo::KernelRelease()));
    EXPECT_TRUE(actual.ends_with(" Linux " + SystemInfo::KernelRelease())) << actual;
    for (const char* marker : {"95", "98", "ME"})
        EXPECT_FALSE(hvlOSUtils::IsLegacyWindowsVersion(actual, marker)) << marker;
}

TEST(OSUtilsTempFolder, EndsInAPathDelimiter)
{
    const auto folder = std::filesystem::temp_directory_path() / ("hvl-temp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // GetTempFolder reads TMPDIR and adds "/" only when it is missing; with TMPDIR unset it
        // gives "/tmp/".
        TScopedEnvironment tmpdir("TMPDIR", folder.string());
        EXPECT_EQ(ThvlOSUtils::GetTempFolder(), folder.string() + "/");
    }
    {
        TScopedEnvironment tmpdir("TMPDIR", folder.string() + "/");
        EXPECT_EQ(ThvlOSUtils::GetTempFolder(), folder.string() + "/");
    }
    {
        TScopedEnvironment tmpdir("TMPDIR", std::nullopt);
        EXPECT_EQ(ThvlOSUtils::GetTempFolder(), "/tmp/");
    }
    std::filesystem::remove_all(folder);
}

TEST(OSUtilsReportError, GoesToTheHandlerOrIsThrown)
{
    ThvlWDefaultUtils utils;
    // Without an OnError handler, ReportError throws a std::runtime_error carrying the text.
    EXPECT_EQ(StartFailure([&] { utils.ReportError("Virhe"); }), "Virhe");

    std::vector<std::string> reported;
    // With a handler set, the text goes to it and nothing is thrown.
    utils.OnError = [&](const std::string& text) { reported.push_back(text); };
    EXPECT_NO_THROW(utils.ReportError("Virhe"));
    EXPECT_EQ(reported, std::vector<std::string>{"Virhe"});
}

TEST(OSUtilsGlobalObject, LivesFromInitializeToFinalize)
{
    TLogCapture capture;
    // Initialize creates the global object: a ThvlWDefaultUtils whose fields start empty or false.
    hvlOSUtils::Initialize();
    ThvlOSUtils& utils = OSUtils();
    EXPECT_NE(dynamic_cast<ThvlWDefaultUtils*>(&utils), nullptr);
    EXPECT_FALSE(utils.KnownWindowsVersion);
    EXPECT_EQ(utils.Password, "");
    EXPECT_EQ(utils.Port, "");
    EXPECT_FALSE(static_cast<ThvlWDefaultUtils&>(utils).ProcessHandle);
    EXPECT_FALSE(static_cast<ThvlWDefaultUtils&>(utils).Started);
    EXPECT_EQ(static_cast<ThvlWDefaultUtils&>(utils).ViewerConfigFile, "");

    hvlOSUtils::Finalize();
    // After Finalize the global object is gone, and OSUtils() fails its assertion.
    EXPECT_THROW(OSUtils(), EAssertionFailed);
    capture.Finish();
    const std::vector<std::string> lines = capture.Lines();
    const std::string stamp = TLogCapture::kFixedStamp;
    const auto first = std::ranges::find(lines, stamp + "[3] Finalizing hvlOSUtils");
    const auto last = std::ranges::find(lines, stamp + "[3] Finalizing hvlOSUtils ended");
    ASSERT_NE(first, lines.end());
    ASSERT_NE(last, lines.end());
    // Finalizing logs a begin line and an end line, and the begin line must come first.
    EXPECT_LT(first, last);
}
