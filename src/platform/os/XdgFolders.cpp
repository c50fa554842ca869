/*
 * Resolves the user's base folders from environment variables with fixed fallbacks; each helper
 * returns an empty path to mean that the next source should be tried.
 */
#include "XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path AbsolutePathFromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr)
        return {};
    std::filesystem::path path(value);
    // A relative or empty value counts as unset, so XDG_CONFIG_HOME=cfg gives $HOME/.config.
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path AccountHomeFolder()
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // Uses the real user id, unlike the effective-id lookup of the user name; any failure returns
    // empty, so HomeFolder falls back to "/".
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr
        || result->pw_dir == nullptr)
        return {};
    std::filesystem::path home(result->pw_dir);
    return home.is_absolute() ? home : std::filesystem::path();
}

} // namespace

namespace XdgFolders {

std::filesystem::path HomeFolder()
{
    if (auto home = AbsolutePathFromEnvironment("HOME"); !home.empty())
        return home;
    if (auto home = AccountHomeFolder(); !home.empty())
        return home;
    return "/";
}

std::filesystem::path ConfigFolder()
{
    if (auto folder = AbsolutePathFromEnvironment("XDG_CONFIG_HOME"); !folder.empty())
        return folder;
    return HomeFolder() / ".config";
}

std::filesystem::path StateFolder()
{
    if (auto folder = AbsolutePathFromEnvironment("XDG_STATE_HOME"); !folder.empty())
        return folder;
    return HomeFolder() / ".local" / "state";
}

std::filesystem::path TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps is_directory from throwing; a TMPDIR naming a missing or
    // unreachable folder falls back to /tmp.
    if (auto folder = AbsolutePathFromEnvironment("TMPDIR");
        !folder.empty() && std::filesystem::is_directory(folder, ignored))
        return folder;
    return "/tmp";
}

std::filesystem::path AutostartFolder()
{
    return ConfigFolder() / "autostart";
}

} // namespace XdgFolders
