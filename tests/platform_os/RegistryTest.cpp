/*
 * Tests hvlRegistry, which keeps registry-style string values in an INI store file with one
 * section per root and key path. The fixture points the store at a file in a fresh per-test
 * temporary folder, and WriteStoreText plants raw file content. The tests cover missing entries,
 * round trips of awkward values, letter case, separate roots, hand-written content, damaged files,
 * unreadable stores, values taken from the system and the default store location.
 */
#include "ScopedEnvironment.h"
#include "SystemInfo.h"
#include "hvlRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Key paths under which some values come from the system rather than the store; see
// MachineValuesComeFromTheSystemNotTheFile.
constexpr std::string_view ExplorerKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
constexpr std::string_view ComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";

// Points the store at a file of its own for each test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = std::filesystem::temp_directory_path()
            / ("hvl-registry-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
        // The hvl folder under FFolder is not created here, so each test starts with no store file
        // at all.
        FStore = FFolder / "hvl" / "registry.ini";
        hvlRegistry::testing::SetStoreFileName(FStore);
    }
    void TearDown() override
    {
        hvlRegistry::testing::SetStoreFileName({});
        std::filesystem::remove_all(FFolder);
    }

    void WriteStoreText(const std::string& text)
    {
        std::filesystem::create_directories(FStore.parent_path());
        // Binary mode writes the bytes to the file exactly as given.
        std::ofstream(FStore, std::ios::binary) << text;
    }

    std::filesystem::path FFolder;
    std::filesystem::path FStore;
};

} // namespace

TEST_F(RegistryTest, MissingStoreKeyOrValueReadsAsNothing)
{
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host", "x"),
              std::nullopt);
    // Creating the key with one value still leaves other value names, and other keys, unanswered.
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host", "a", "1");
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host", "x"),
              std::nullopt);
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\other", "a"), std::nullopt);
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile)
{
    struct TCase {
        const char* valueName;
        std::string value;
    };
    const TCase cases[] = {
        {"Password", "0123456789ABCDEF"},
        {"Empty", ""},
        {"Line breaks", "a\r\n[HKEY_CURRENT_USER\\software\\harvelin2005_host]\nPassword=stolen"},
        {"Separators = ; # [ ]", "=;#[]%"},
        {"  Blanks  ", "  kept  "},
        {"Zero byte", "a\0b"s},
        {"Finnish", "käynnistäminen epäonnistui"},
        {"Long", std::string(10000, 'z')},
    };
    for (const TCase& c : cases)
        hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host", c.valueName, c.value);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.valueName);
        EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host",
                                          c.valueName),
                  c.value);
    }
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\harvelin2005_host", "Password"),
              "0123456789ABCDEF")
        << "a value with line breaks must not be able to overwrite another";
}

TEST_F(RegistryTest, KeyPathsAndValueNamesIgnoreLetterCaseAndRootsAreSeparate)
{
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\Harvelin2005_Host", "PortNumber", "5905");
    hvlRegistry::WriteString(TRegistryRoot::HKEY_LOCAL_MACHINE, "Software\\Harvelin2005_Host", "PortNumber", "1");
    // Leading and trailing backslashes in the key path are ignored, and letter case does not
    // matter in the key path or the value name.
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "\\SOFTWARE\\harvelin2005_host\\",
                                      "portnumber"),
              "5905");
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_LOCAL_MACHINE, "software\\harvelin2005_host",
                                      "PORTNUMBER"),
              "1");
    // Writing with different letter case replaces the existing value rather than adding a second
    // one.
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "software\\HARVELIN2005_HOST", "portnumber", "5906");
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\Harvelin2005_Host", "PortNumber"),
              "5906");
}

TEST_F(RegistryTest, WritingKeepsHandWrittenValuesOfOtherKeys)
{
    // The hand-written text has a comment line and blanks around the value. After the write, the
    // value still reads back trimmed.
    WriteStoreText("; written by hand\n[HKEY_CURRENT_USER\\Software\\Other]\nName = kept value \n");
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\New", "x", "1");
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\other", "name"), "kept value");
    EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "software\\new", "x"), "1");
}

TEST_F(RegistryTest, HostileStoreContentNeverBreaksReadingOrWriting)
{
    // The texts are: binary garbage, a header missing its bracket, an injection attempt inside a
    // long value, a lone byte order mark, and an entry before any key.
    const std::string hostileTexts[] = {
        "\x00\x01\x02\xFF\xFE garbage \n[[[\n=\n]]]=x\n"s,
        "[HKEY_CURRENT_USER\\k\n" + std::string(100000, 'x') + "\n",
        "[HKEY_CURRENT_USER\\k]\nv=" + std::string(300, 'a') + "[HKEY_CURRENT_USER\\k]v=injected\n",
        "\xEF\xBB\xBF",
        "v=outside any key\n",
    };
    for (const std::string& text : hostileTexts) {
        SCOPED_TRACE(text.substr(0, 40));
        WriteStoreText(text);
        EXPECT_NO_THROW(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "k", "x"));
        // Whatever the text, a later [..]v=injected inside a line must never become the value of
        // v.
        EXPECT_NE(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "k", "v"), "injected");
        hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "k", "x", "written");
        EXPECT_EQ(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "k", "x"), "written");
    }
}

TEST_F(RegistryTest, StoreThatCannotBeReadThrows)
{
    // A folder at the store path makes reading and writing throw, and writing must not replace the
    // folder.
    std::filesystem::create_directories(FStore); // a folder where the file should be
    EXPECT_THROW(hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, "k", "x"), std::runtime_error);
    EXPECT_THROW(hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "k", "x", "1"), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(FStore));
}

TEST_F(RegistryTest, MachineValuesComeFromTheSystemNotTheFile)
{
    // These fake values written to the store must be ignored for these names.
    hvlRegistry::WriteString(TRegistryRoot::HKEY_LOCAL_MACHINE, ComputerNameKey, "ComputerName", "fake");
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, ExplorerKey, "Logon User Name", "fake");

    const auto computerName = hvlRegistry::ReadString(TRegistryRoot::HKEY_LOCAL_MACHINE, ComputerNameKey, "ComputerName");
    EXPECT_EQ(computerName, SystemInfo::ShortHostName());
    EXPECT_NE(computerName, "");
    const auto userName = hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, ExplorerKey, "Logon User Name");
    EXPECT_EQ(userName, SystemInfo::UserName());
    EXPECT_NE(userName, "");

    // The reader drops the first four and the last character.
    const auto domain = hvlRegistry::ReadString(TRegistryRoot::HKEY_CURRENT_USER, ExplorerKey, "Last Domain");
    ASSERT_TRUE(domain.has_value());
    // Six characters leave room for the four dropped at the front, the one at the end and at least
    // one character of the domain name between them.
    ASSERT_GE(domain->size(), 6u);
    EXPECT_EQ(domain->substr(4, domain->size() - 5), SystemInfo::DomainName());
}

TEST(RegistryStoreFile, DefaultsToTheUserConfigFolder)
{
    TScopedEnvironment config("XDG_CONFIG_HOME", "/tmp/hvl-config-test");
    // The store lives in hvl/registry.ini under XDG_CONFIG_HOME.
    EXPECT_EQ(hvlRegistry::StoreFileName(), std::filesystem::path("/tmp/hvl-config-test/hvl/registry.ini"));
}
