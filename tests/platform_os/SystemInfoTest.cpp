/*
 * Tests SystemInfo. ParseOsReleaseName takes PRETTY_NAME, or NAME when it is missing, from
 * os-release text; it removes quotes, escapes and control characters, and gives an empty string
 * otherwise. OsPrettyNameFrom reads a file and gives an empty string when it cannot. The machine
 * and user facts are checked against uname and the password database.
 */
#include "SystemInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

TEST(SystemInfo, OsReleaseNameIsUnquoted)
{
    struct TCase {
        const char* label;
        std::string text;
        std::string expected;
    };
    const TCase cases[] = {
        {"double quotes", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"single quotes", "PRETTY_NAME='Fedora Linux 39'", "Fedora Linux 39"},
        {"unquoted", "PRETTY_NAME=Arch", "Arch"},
        {"escapes", "PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"", "A \"quoted\" $name"},
        {"NAME when no PRETTY_NAME", "ID=x\nNAME=\"Only Name\"\n", "Only Name"},
        {"CR LF", "PRETTY_NAME=\"Windowless\"\r\n", "Windowless"},
        {"control characters removed", "PRETTY_NAME=\"a\x01\x1B" "b\"", "ab"},
        {"neither", "ID=debian\n", ""},
        {"garbage", std::string("\x00\xFF==\n=\"", 7), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SystemInfo::ParseOsReleaseName(c.text), c.expected);
    }
}

TEST(SystemInfo, OsPrettyNameFromAFile)
{
    const auto fileName = std::filesystem::temp_directory_path() / ("hvl-os-release-" + std::to_string(::getpid()));
    std::ofstream(fileName) << "PRETTY_NAME=\"Test OS 1\"\n";
    EXPECT_EQ(SystemInfo::OsPrettyNameFrom(fileName), "Test OS 1");
    std::filesystem::remove(fileName);
    EXPECT_EQ(SystemInfo::OsPrettyNameFrom(fileName), "");
    // A folder instead of a file also gives an empty name rather than an error.
    EXPECT_EQ(SystemInfo::OsPrettyNameFrom(std::filesystem::temp_directory_path()), "");
}

TEST(SystemInfo, MachineAndUserFacts)
{
    utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(SystemInfo::KernelRelease(), names.release);
    EXPECT_EQ(SystemInfo::HostName(), names.nodename);
    // The short name is the host name up to its first dot, so a.b gives a. With no dot, find gives
    // npos and the whole name is kept.
    EXPECT_EQ(SystemInfo::ShortHostName(), SystemInfo::HostName().substr(0, SystemInfo::HostName().find('.')));
    EXPECT_FALSE(SystemInfo::DomainName().empty());

    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(SystemInfo::UserName(), account->pw_name);
}
