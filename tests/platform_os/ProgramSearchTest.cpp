/*
 * Tests ProgramSearch::FindProgram. It walks a colon-separated search path in order and returns
 * the first entry of that name that is an executable file. A name holding a full path is checked
 * directly. Without an explicit search path it uses PATH, and when PATH is unset it searches
 * system folders.
 */
#include "ProgramSearch.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

void CreateFile(const std::filesystem::path& fileName, std::filesystem::perms permissions)
{
    // Each file gets a shell script header, so it is a runnable script once it has execute
    // permission.
    std::ofstream(fileName) << "#!/bin/sh\n";
    std::filesystem::permissions(fileName, permissions);
}

} // namespace

TEST(ProgramSearch, FindsTheFirstExecutableFileInTheSearchPath)
{
    const auto root = std::filesystem::temp_directory_path() / ("hvl-search-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* folder : {"a", "b", "c"})
        std::filesystem::create_directories(root / folder);
    using std::filesystem::perms;
    CreateFile(root / "a" / "plain", perms::owner_read | perms::owner_write);
    CreateFile(root / "b" / "plain", perms::owner_all);
    CreateFile(root / "c" / "plain", perms::owner_all);
    std::filesystem::create_directories(root / "a" / "folder");
    CreateFile(root / "c" / "folder", perms::owner_all);

    const std::string searchPath = (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string();
    struct TCase {
        const char* name;
        std::optional<std::filesystem::path> expected;
    };
    const TCase cases[] = {
        {"plain", root / "b" / "plain"},            // skips the file that may not be executed
        {"folder", root / "c" / "folder"},          // skips the folder of that name
        {"missing", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramSearch::FindProgram(c.name, searchPath), c.expected);
    }
    EXPECT_EQ(ProgramSearch::FindProgram((root / "c" / "plain").string(), ""), root / "c" / "plain");
    // A full path is checked itself, not looked up. A file without execute permission therefore
    // gives nothing, even when a search path is given.
    EXPECT_EQ(ProgramSearch::FindProgram((root / "a" / "plain").string(), searchPath), std::nullopt);
    {
        TScopedEnvironment path("PATH", (root / "c").string());
        // With no explicit search path, FindProgram uses the PATH variable, which here holds only
        // folder c.
        EXPECT_EQ(ProgramSearch::FindProgram("plain"), root / "c" / "plain");
    }
    {
        TScopedEnvironment noPath("PATH", std::nullopt);
        EXPECT_EQ(ProgramSearch::FindProgram("sh"), std::filesystem::path("/usr/bin/sh"))
            << "without PATH the usual system folders are searched";
    }
    std::filesystem::remove_all(root);
}
