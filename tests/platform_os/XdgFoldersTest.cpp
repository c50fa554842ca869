/*
 * Table-driven checks of XdgFolders: XDG_CONFIG_HOME and XDG_STATE_HOME count only when they are
 * absolute, and otherwise the folders fall back to defaults under HOME. HOME itself falls back to
 * an absolute account folder when it is unset or relative. TempFolder takes TMPDIR only when it
 * names an existing directory, and otherwise returns /tmp. TScopedEnvironment sets or unsets one
 * variable for its own scope.
 */
#include "ScopedEnvironment.h"
#include "XdgFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

using std::filesystem::path;

TEST(XdgFolders, EnvironmentOverridesCountOnlyWhenAbsolute)
{
    // HOME is fixed for the whole loop so the fallback paths are predictable; the last case
    // overrides it only inside its own iteration.
    TScopedEnvironment home("HOME", "/home/tester");
    struct TCase {
        const char* variable;
        const char* value; // nullptr: unset
        // A function pointer lets one table cover several folder functions.
        path (*folder)();
        path expected;
    };
    const TCase cases[] = {
        {"XDG_CONFIG_HOME", "/srv/config", &XdgFolders::ConfigFolder, "/srv/config"},
        {"XDG_CONFIG_HOME", nullptr, &XdgFolders::ConfigFolder, "/home/tester/.config"},
        {"XDG_CONFIG_HOME", "relative/config", &XdgFolders::ConfigFolder, "/home/tester/.config"},
        {"XDG_CONFIG_HOME", "", &XdgFolders::ConfigFolder, "/home/tester/.config"},
        {"XDG_CONFIG_HOME", "/srv/config", &XdgFolders::AutostartFolder, "/srv/config/autostart"},
        {"XDG_CONFIG_HOME", nullptr, &XdgFolders::AutostartFolder, "/home/tester/.config/autostart"},
        {"XDG_STATE_HOME", "/srv/state", &XdgFolders::StateFolder, "/srv/state"},
        {"XDG_STATE_HOME", nullptr, &XdgFolders::StateFolder, "/home/tester/.local/state"},
        {"XDG_STATE_HOME", "state", &XdgFolders::StateFolder, "/home/tester/.local/state"},
        {"HOME", "/root2", &XdgFolders::HomeFolder, "/root2"},
    };
    for (const TCase& c : cases) {
        // Labels any failure with the variable and value, for example XDG_STATE_HOME=state.
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
        // Scoped to one iteration, so each case starts from the same state; "relative/config" is
        // not absolute and yields /home/tester/.config.
        TScopedEnvironment variable(c.variable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
        EXPECT_EQ(c.folder(), c.expected);
    }
}

TEST(XdgFolders, HomeFallsBackToTheAccountEntry)
{
    // Covers both an unset HOME and a relative one.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        TScopedEnvironment home("HOME", value);
        const path folder = XdgFolders::HomeFolder();
        EXPECT_TRUE(folder.is_absolute()) << folder;
        // The config default is built from whatever home folder was resolved.
        EXPECT_EQ(XdgFolders::ConfigFolder(), folder / ".config");
    }
}

TEST(XdgFolders, TempFolderIsTmpdirOnlyWhenItExists)
{
    // The process id in the name keeps parallel test runs from sharing the folder.
    const path existing = std::filesystem::temp_directory_path() / ("hvl-tmpdir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(existing);
    struct TCase {
        std::optional<std::string> value;
        path expected;
    };
    const TCase cases[] = {
        {existing.string(), existing},
        {std::nullopt, "/tmp"},
        {"/nonexistent/hvl-tmp", "/tmp"},
        {"relative", "/tmp"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        TScopedEnvironment tmpdir("TMPDIR", c.value);
        EXPECT_EQ(XdgFolders::TempFolder(), c.expected);
    }
    std::filesystem::remove_all(existing);
}
