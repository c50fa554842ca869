/*
 * Opens files, programs and URLs as processes through the IProcessRunner from ProcessRunner().
 * StartCommandFor decides what to run and in which folder. It also covers the platform helpers:
 * temp folder, IPv4 name lookup, OS version text and hex encoding. Initialize must run before
 * OSUtils() hands out the single global instance. Finalize destroys that instance, and later
 * OSUtils() calls then fail its assertion.
 */
#include "hvlOSUtils.h"

#include "CommandLine.h"
#include "SystemInfo.h"
#include "XdgFolders.h"
#include "hvlAssert.h"
#include "hvlLogUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <memory>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* StartFailedText = "Hvlhost tai hvlviewer - käynnistäminen epäonnistui.";

std::unique_ptr<ThvlOSUtils> GlobalOSUtils;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::ranges::equal(text.substr(0, prefix.size()), prefix, [](unsigned char a, unsigned char b) {
               return std::tolower(a) == std::tolower(b);
           });
}

// "scheme:" with a scheme of two or more characters, as in "https:" or
// "mailto:".
bool HasUriScheme(std::string_view name)
{
    const std::size_t colon = name.find(':');
    // Requires at least two characters before the colon, so "C:file" is not treated as a scheme,
    // while "mailto:x" is.
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::ranges::all_of(name.substr(0, colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code ignored;
    // Both checks are needed: a folder can pass the X_OK access test.
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

struct TStartCommand {
    std::vector<std::string> Argv;
    std::filesystem::path WorkingFolder;
};

TStartCommand ExecutableCommand(const std::filesystem::path& executable, const std::optional<std::string>& parameters)
{
    // The executable is argv[0], and it runs in its own folder; parameters are split into separate
    // arguments.
    TStartCommand command{{executable.string()}, executable.parent_path()};
    if (parameters) {
        for (std::string& argument : CommandLine::SplitParameters(*parameters))
            command.Argv.push_back(std::move(argument));
    }
    return command;
}

// How StartProgram opens the name; nothing when there is nothing to open.
std::optional<TStartCommand> StartCommandFor(IProcessRunner& runner, const std::string& fileName,
                                             const std::optional<std::string>& parameters)
{
    if (fileName.empty())
        return std::nullopt;
    if (HasUriScheme(fileName))
        return TStartCommand{{"xdg-open", fileName}, {}};
    if (StartsWithIgnoringCase(fileName, "www."))
        return TStartCommand{{"xdg-open", "http://" + fileName}, {}};

    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(fileName, error);
    // A relative name is resolved against the current folder. An existing file that is not
    // executable is handed to xdg-open, which runs in the file's folder.
    if (!error && std::filesystem::exists(path, error)) {
        if (IsExecutableFile(path))
            return ExecutableCommand(path, parameters);
        return TStartCommand{{"xdg-open", path.string()}, path.parent_path()};
    }
    // Only a bare name is looked up by the runner; a relative path that does not exist gives
    // nothing.
    if (fileName.find('/') == std::string::npos) {
        if (auto found = runner.FindProgram(fileName))
            return ExecutableCommand(*found, parameters);
    }
    return std::nullopt;
}

} // namespace

// Without an OnError handler, the error becomes a std::runtime_error for the caller to catch.
void ThvlOSUtils::ReportError(const std::string& text)
{
    if (OnError)
        OnError(text);
    else
        throw std::runtime_error(text);
}

TProcessHandle ThvlOSUtils::StartProgram(const std::string& fileName, const std::optional<std::string>& parameters)
{
    const std::shared_ptr<IProcessRunner> runner = ProcessRunner();
    const std::optional<TStartCommand> command = StartCommandFor(*runner, fileName, parameters);
    if (!command)
        throw std::runtime_error(StartFailedText);
    try {
        return runner->Start(command->Argv, command->WorkingFolder);
    } catch (const EProcessStartError&) {
        throw std::runtime_error(StartFailedText);
    }
}

// Blocks the calling thread until the process exits, then logs its exit code. showCommand has no
// effect here.
void ThvlOSUtils::RunProgramAndWait(const std::string& fileName, int /*showCommand*/,
                                    const std::optional<std::string>& parameters)
{
    const TProcessHandle process = StartProgram(fileName, parameters);
    const int exitCode = process->Wait();
    LogMessage(fileName + " has been terminated with exit code " + std::to_string(exitCode), 3);
}

std::string ThvlOSUtils::GetTempFolder()
{
    std::string folder = XdgFolders::TempFolder().string();
    // Callers can append a file name directly, because the returned folder always ends in '/'.
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

std::string ThvlOSUtils::ResolveHostAddress(const std::string& host)
{
    const std::string name = hvlOSUtils::WithoutHttpPrefix(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty name or a failed lookup gives an empty string rather than an error.
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);

    char text[INET_ADDRSTRLEN] = {};
    // Uses only the first result; AF_INET in the hints means it holds a sockaddr_in.
    const auto* address = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
        return {};
    return text;
}

std::string ThvlOSUtils::GetOSVersionText()
{
    return hvlOSUtils::ComposeOSVersionText(SystemInfo::OsPrettyName(), SystemInfo::KernelRelease());
}

std::string ThvlOSUtils::BytesToHex(const void* data, std::size_t length)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high nibble comes first, in uppercase, so the byte 0xAB gives "AB".
        hex += Digits[bytes[i] >> 4];
        hex += Digits[bytes[i] & 0x0F];
    }
    return hex;
}

std::string ThvlOSUtils::BytesToHex(std::string_view data)
{
    return BytesToHex(data.data(), data.size());
}

namespace hvlOSUtils {

void Initialize()
{
    auto utils = std::make_unique<ThvlWDefaultUtils>();
    utils->KnownWindowsVersion = false; // no Windows version is ever detected here
    GlobalOSUtils = std::move(utils);
}

void Finalize()
{
    LogMessage("Finalizing hvlOSUtils", 3);
    // OSUtils() after this point fails its assertion until Initialize runs again.
    GlobalOSUtils.reset();
    LogMessage("Finalizing hvlOSUtils ended", 3);
}

bool IsLegacyWindowsVersion(std::string_view osVersionText, std::string_view marker)
{
    // An empty marker never matches, and the text must start with "Windows " including the space.
    return !marker.empty() && osVersionText.starts_with("Windows ")
        && osVersionText.find(marker) != std::string_view::npos;
}

std::string ComposeOSVersionText(std::string_view distributionName, std::string_view kernelRelease)
{
    std::string text;
    // A distribution name starting with "Windows" is put after "Linux ".
    if (distributionName.starts_with("Windows"))
        text = "Linux ";
    text += distributionName;
    if (!text.empty())
        text += ' ';
    // Distribution "Foo 1" with kernel "6.1" gives "Foo 1 Linux 6.1"; an empty distribution gives
    // "Linux 6.1".
    text += "Linux";
    if (!kernelRelease.empty()) {
        text += ' ';
        text += kernelRelease;
    }
    return text;
}

std::string WithoutHttpPrefix(std::string_view host)
{
    if (StartsWithIgnoringCase(host, "http://"))
        host.remove_prefix(7);
    return std::string(host);
}

} // namespace hvlOSUtils

// Asserts that Initialize has created the global instance, then hands it out by reference.
ThvlOSUtils& OSUtils()
{
    hvlAssert(GlobalOSUtils != nullptr, "OSUtils used before hvlOSUtils.Initialize", "hvlOSUtils");
    return *GlobalOSUtils;
}
