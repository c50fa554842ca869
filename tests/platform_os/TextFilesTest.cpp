/*
 * Tests two functions. TextFiles::ReadIfExists reads a whole file up to a size limit, gives
 * nothing for a missing file and throws for a file it cannot read. TextFiles::WriteAtomically
 * creates missing parent folders, writes the file with owner-only permissions, and replaces it
 * without leaving any other file behind.
 */
#include "TextFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

class TextFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = std::filesystem::temp_directory_path()
            / ("hvl-textfiles-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::filesystem::path FFolder;
};

std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST_F(TextFilesTest, MissingFileReadsAsNothing)
{
    EXPECT_EQ(TextFiles::ReadIfExists(FFolder / "missing", 100), std::nullopt);
}

TEST_F(TextFilesTest, FilesThatCannotBeReadThrow)
{
    std::ofstream(FFolder / "big") << std::string(101, 'x');
    EXPECT_THROW(TextFiles::ReadIfExists(FFolder / "big", 100), std::runtime_error);
    // The limit is inclusive: 101 bytes fail with a limit of 100 and are read with a limit of 101.
    EXPECT_EQ(TextFiles::ReadIfExists(FFolder / "big", 101), std::string(101, 'x'));
    EXPECT_THROW(TextFiles::ReadIfExists(FFolder, 100), std::runtime_error);
}

TEST_F(TextFilesTest, WriteCreatesTheFolderAndLeavesOnlyTheTargetReadableByItsOwner)
{
    const auto fileName = FFolder / "a" / "b" / "settings.ini";
    // The zero byte checks that content is written by its length, not as a C string.
    const std::string content = "first\0second\n"s;
    TextFiles::WriteAtomically(fileName, content);
    EXPECT_EQ(TextFiles::ReadIfExists(fileName, 1000), content);
    // Only the target is left in the folder, so any intermediate file has been renamed or removed.
    EXPECT_EQ(FolderEntries(fileName.parent_path()), std::vector<std::string>{"settings.ini"});
    struct stat status {};
    ASSERT_EQ(::stat(fileName.c_str(), &status), 0);
    // 0600 means read and write for the owner and nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    TextFiles::WriteAtomically(fileName, "replaced");
    EXPECT_EQ(TextFiles::ReadIfExists(fileName, 1000), "replaced");
    EXPECT_EQ(FolderEntries(fileName.parent_path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(TextFilesTest, FailedWriteLeavesNoTemporaryFileBehind)
{
    // A folder where the file should be: the final rename is refused.
    std::filesystem::create_directories(FFolder / "target");
    EXPECT_THROW(TextFiles::WriteAtomically(FFolder / "target", "x"), std::runtime_error);
    EXPECT_EQ(FolderEntries(FFolder), std::vector<std::string>{"target"});

    // A file where the folder should be.
    std::ofstream(FFolder / "plain") << "x";
    // Creating the folder fails because plain is a file, and this also throws.
    EXPECT_THROW(TextFiles::WriteAtomically(FFolder / "plain" / "file", "x"), std::runtime_error);
}
