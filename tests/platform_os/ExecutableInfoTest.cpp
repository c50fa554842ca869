#include "ExecutableInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST(ExecutableInfo, PathAndFolderNameThisProgram)
{
    const std::filesystem::path path = hvlExecutable::Path();
    EXPECT_EQ(path.filename(), "hvl_platform_os_tests");
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(hvlExecutable::Folder(), path.parent_path());
}

TEST(ExecutableInfo, LoadAddressIsWhereTheExecutableIsMapped)
{
    // The lowest mapping of the executable file starts at its load address
    // (position independent) or at a fixed address with load address 0.
    const std::string path = hvlExecutable::Path().string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::optional<std::uintptr_t> lowest;
    while (std::getline(maps, line)) {
        if (!line.ends_with(" " + path))
            continue;
        const std::uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        lowest = lowest ? std::min(*lowest, start) : start;
    }
    ASSERT_TRUE(lowest.has_value());
    const std::uintptr_t loadAddress = hvlExecutable::LoadAddress();
    EXPECT_TRUE(loadAddress == *lowest || loadAddress == 0) << std::hex << loadAddress << " vs " << *lowest;
}
