/*
 * Gathers the OS name, kernel release, host, user and domain names from the system, each as a
 * string that is empty when the system gives nothing. The os-release path reads a file through
 * TextFiles::ReadIfExists, splits it into KEY=value lines and passes each wanted value through
 * unquoting and control-character removal. User and domain names fall back step by step: account
 * entry, then the environment; host-name suffix, then NIS domain, then short host name.
 */
#include "SystemInfo.h"

#include "TextFiles.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MaxOsReleaseSize = 64 * 1024;

// Undoes the shell-style quoting that os-release values use.
std::string UnquoteOsReleaseValue(std::string_view value)
{
    std::string result;
    // Holds the open quote character, or 0 outside quotes; a quote of the other kind inside quotes
    // is kept as text. Examples: "it's" gives it's, and an unquoted A\"B gives A"B.
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            result += value[++i];
        } else {
            result += c;
        }
    }
    return result;
}

std::string WithoutControlCharacters(std::string text)
{
    // Tabs, newlines, escape bytes and DEL are dropped, while bytes of 0x80 and up, as in UTF-8,
    // stay.
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return text;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Only the end drops '\r', which strips the carriage return of a CRLF-terminated line.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string AccountUserName()
{
    // sysconf returns -1 when the limit is indeterminate; the buffer then falls back to 16384
    // bytes.
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // Looks up the effective user; any failure or missing entry yields "", so UserName falls back
    // to the environment.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr
        || result->pw_name == nullptr)
        return {};
    return result->pw_name;
}

std::string NonEmptyEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

} // namespace

namespace SystemInfo {

std::string ParseOsReleaseName(std::string_view osReleaseText)
{
    std::string prettyName;
    std::string name;
    while (!osReleaseText.empty()) {
        const std::size_t end = osReleaseText.find('\n');
        const std::string_view line = TrimBlanks(osReleaseText.substr(0, end));
        // When no newline remains, end is npos: substr took the rest and the whole text is
        // consumed, ending the loop.
        osReleaseText.remove_prefix(end == std::string_view::npos ? osReleaseText.size() : end + 1);

        // The key is everything before the first '=', untrimmed, so "NAME =x" or "#NAME=x" matches
        // neither key; a later line with the same key replaces an earlier one.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "PRETTY_NAME")
            prettyName = WithoutControlCharacters(UnquoteOsReleaseValue(value));
        else if (key == "NAME")
            name = WithoutControlCharacters(UnquoteOsReleaseValue(value));
    }
    // Trimmed again because blanks inside quotes survive unquoting: PRETTY_NAME=" Foo " gives
    // "Foo".
    return std::string(TrimBlanks(prettyName.empty() ? name : prettyName));
}

std::string OsPrettyNameFrom(const std::filesystem::path& osReleaseFile)
{
    try {
        // A missing file gives no text and so ""; an unreadable, non-regular or over-64 KiB file
        // throws std::runtime_error, which also becomes "".
        const auto text = TextFiles::ReadIfExists(osReleaseFile, MaxOsReleaseSize);
        return text ? ParseOsReleaseName(*text) : std::string();
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::string OsPrettyName()
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        // The second file is tried whenever the first gives "", whether it is missing, unreadable
        // or names nothing.
        if (std::string name = OsPrettyNameFrom(file); !name.empty())
            return name;
    }
    return {};
}

std::string KernelRelease()
{
    utsname names {};
    return ::uname(&names) == 0 ? names.release : "";
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the result is terminated
    // even if the name is cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string ShortHostName()
{
    const std::string name = HostName();
    // find gives npos when there is no dot, and substr(0, npos) keeps the whole name; "a.b.c"
    // gives "a".
    return name.substr(0, name.find('.'));
}

std::string UserName()
{
    if (std::string name = AccountUserName(); !name.empty())
        return name;
    if (std::string name = NonEmptyEnvironment("USER"); !name.empty())
        return name;
    return NonEmptyEnvironment("LOGNAME");
}

std::string DomainName()
{
    const std::string host = HostName();
    // "pc.lan.x" gives "lan.x"; a name whose first dot is its last character, such as "host.",
    // goes on to the NIS domain.
    if (const std::size_t dot = host.find('.'); dot != std::string::npos && dot + 1 < host.size())
        return host.substr(dot + 1);
    utsname names {};
    if (::uname(&names) == 0) {
        const std::string nisDomain = names.domainname;
        // Linux reports "(none)" when no NIS domain is set, so it counts as absent.
        if (!nisDomain.empty() && nisDomain != "(none)")
            return nisDomain;
    }
    return ShortHostName();
}

} // namespace SystemInfo
