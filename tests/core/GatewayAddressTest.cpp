// What gateway selection reads and keeps: gateway address texts, the string
// lists of candidates and the INI settings file.
#include "hvlAppUtils.h"
#include "hvlInheritedCommonClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

using namespace std::string_literals;

// ---- ParseGatewayAddress ---------------------------------------------------

TEST(ParseGatewayAddress, ReadsAddressPortAndTransport)
{
    const struct {
        std::string text;
        TGatewayAddress expected;
    } cases[] = {
        {"gw.example.com:7000", {"gw.example.com", 7000, ptTCP, true}},
        {"10.0.0.1:7000:TCP", {"10.0.0.1", 7000, ptTCP, true}},
        {"gw:80:tcp", {"gw", 80, ptTCP, true}},
        {"gw:80:HTTP", {"gw", 80, ptHTTP, true}},
        {"gw:80:Http", {"gw", 80, ptHTTP, true}},
        {"gw:80:TrivialHTTP", {"gw", 80, ptTrivialHTTP, true}},
        {"gw:80:trivialhttp", {"gw", 80, ptTrivialHTTP, true}},
        {"gw:80:", {"gw", 80, ptTCP, true}},
        {"gw:80:HTTP:more:parts", {"gw", 80, ptHTTP, true}},
        {":80", {"", 80, ptTCP, true}},
        {"gw:0", {"gw", 0, ptTCP, true}},
        {"gw:70000", {"gw", 4464, ptTCP, true}}, // taken modulo 65536
        // Invalid, but readable.
        {"gw:7000:FTP", {"gw", 7000, ptUnknown, false}},
        {"gw:7000: TCP", {"gw", 7000, ptUnknown, false}},
        {"gw:-1", {"gw", 65535, ptTCP, false}},
        {"gw:-1:HTTP", {"gw", 65535, ptHTTP, false}},
        {"gw:80:\xFF\xFE", {"gw", 80, ptUnknown, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseGatewayAddress(c.text), c.expected) << c.text;
}

// Without a colon there is no port part; the message is "Parsing " followed by the whole text,
// even an empty one.
TEST(ParseGatewayAddress, TextWithoutPortRaisesParsingError)
{
    for (const std::string& text : {""s, "gw.example.com"s, "\xFF\xFE"s}) {
        try {
            ParseGatewayAddress(text);
            ADD_FAILURE() << "no error for \"" << text << '"';
        } catch (const EGatewayAddressError& error) {
            EXPECT_EQ(error.what(), "Parsing " + text);
        }
    }
}

// A port part the number conversion refuses throws EConvertError instead of wrapping: an empty
// part, letters, a leading blank, trailing characters, a zero byte, or 99999999999, which is too
// large to convert, unlike 70000 in the first test.
TEST(ParseGatewayAddress, PortThatIsNotANumberRaisesConversionError)
{
    for (const std::string& text :
         {"gw:"s, "gw:x"s, "gw::TCP"s, "::"s, "gw:99999999999"s, "gw: 80"s, "gw:80x:TCP"s,
          "gw:\xFF"s, "gw:8\0"s}) {
        EXPECT_THROW(ParseGatewayAddress(text), EConvertError) << text;
    }
}

// ---- SplitLines and THvlStringList -----------------------------------------

TEST(SplitLines, EndsALineAtCrLfOrCrOrLf)
{
    // CR LF is one break, a lone CR or LF is one break each, and LF followed by CR is two. A break
    // at the very end adds no empty line, so "a\n\n" gives "a" and one empty line; zero bytes are
    // kept.
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"a\n\n", {"a", ""}},
        {"a\r\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}},
        {"\0\r\n\xFF"s, {"\0"s, "\xFF"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines);
}

namespace {
// Collects the entries' texts in list order so a list can be compared with a plain vector.
std::vector<std::string> Texts(const auto& list)
{
    std::vector<std::string> texts;
    for (const auto& entry : list)
        texts.push_back(entry.text);
    return texts;
}
} // namespace

TEST(HvlStringList, SortedListIgnoringDuplicatesKeepsTheFirstEntry)
{
    THvlStringList<int> list(true, TDuplicates::dupIgnore);
    // Add returns the index the text has afterwards: this one goes to 0, the next is inserted in
    // front of it at 0, the third lands at 2, and the ignored duplicate reports 1, where the kept
    // entry now sits.
    EXPECT_EQ(list.Add("10.0.0.2:7000", 2), 0u);
    EXPECT_EQ(list.Add("10.0.0.1:7000", 1), 0u);
    EXPECT_EQ(list.Add("10.0.0.3:7000", 3), 2u);
    EXPECT_EQ(list.Add("10.0.0.2:7000", 99), 1u);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"10.0.0.1:7000", "10.0.0.2:7000", "10.0.0.3:7000"}));
    // The duplicate's 99 was not stored; the first entry keeps its object 2.
    EXPECT_EQ(list.Objects(1), 2);

    EXPECT_EQ(list.IndexOf("10.0.0.3:7000"), 2u);
    // Lookup compares whole texts, so a mere prefix of an entry gives nullopt.
    EXPECT_EQ(list.IndexOf("10.0.0.3:700"), std::nullopt);
    EXPECT_THROW(list.Strings(3), std::out_of_range);
}

// Order and lookup both ignore letter case, and the spelling added first stays: "ALPHA" is dropped
// as a duplicate of "Alpha".
TEST(HvlStringList, SortingAndLookupIgnoreLetterCase)
{
    THvlStringList<> list(true, TDuplicates::dupIgnore);
    list.Add("beta");
    list.Add("Alpha");
    list.Add("ALPHA");
    list.Add("Gamma");
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
    EXPECT_EQ(list.IndexOf("GAMMA"), 2u);
}

TEST(HvlStringList, DuplicatesCanBeAcceptedOrRejected)
{
    // dupAccept keeps equal texts, placed next to each other in sorted order.
    THvlStringList<> accepting(true, TDuplicates::dupAccept);
    accepting.Add("b");
    accepting.Add("a");
    accepting.Add("b");
    EXPECT_EQ(Texts(accepting), (std::vector<std::string>{"a", "b", "b"}));

    THvlStringList<> rejecting(true, TDuplicates::dupError);
    rejecting.Add("a");
    // Under dupError an equal text in another letter case throws, and the list is left unchanged.
    EXPECT_THROW(rejecting.Add("A"), EStringListError);
    EXPECT_EQ(rejecting.Count(), 1u);

    // The default list keeps the order of adding and accepts duplicates.
    THvlStringList<> unsorted;
    unsorted.Add("b");
    unsorted.Add("a");
    unsorted.Add("b");
    EXPECT_EQ(Texts(unsorted), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(HvlStringList, OwnedObjectsAreFreedOnDeleteAndHandedOverOnExtract)
{
    THvlStringList<std::shared_ptr<int>> list(true, TDuplicates::dupIgnore);
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    const std::weak_ptr<int> firstAlive = first;
    const std::weak_ptr<int> secondAlive = second;
    // Moving the pointers in leaves the list as the only owner of each int, which the weak
    // pointers observe.
    list.Add("a", std::move(first));
    list.Add("b", std::move(second));

    // FindIf returns, as an optional, the index of the entry the predicate accepts; here that is
    // "b" at 1.
    const auto index = list.FindIf([&](const auto& entry) { return entry.object == secondAlive.lock(); });
    ASSERT_EQ(index, 1u);
    // Extract removes the entry and hands its object to the caller, who keeps it alive.
    std::shared_ptr<int> handedOver = list.Extract(*index);
    EXPECT_EQ(*handedOver, 2);
    EXPECT_EQ(list.Count(), 1u);

    // Delete releases the stored object; the list held the first int's last owner, so the int is
    // freed.
    list.Delete(0);
    EXPECT_TRUE(firstAlive.expired());
    EXPECT_TRUE(list.Empty());
    EXPECT_THROW(list.Delete(0), std::out_of_range);
}

TEST(HvlStringList, TextJoinsEntriesWithCrLfAndSetTextSplitsThem)
{
    THvlStringList<> seen;
    seen.Add("10.0.0.1:7000");
    seen.Add("10.0.0.2:80");
    EXPECT_EQ(seen.Text(), "10.0.0.1:7000\r\n10.0.0.2:80\r\n");
    // Gateway selection looks for a redirect key as a plain substring of this text.
    EXPECT_NE(seen.Text().find("10.0.0.1:70"), std::string::npos);

    THvlStringList<> sorted(true, TDuplicates::dupIgnore);
    // SetText splits like SplitLines and adds each line under the list's own rules, so "c", "a",
    // "c", "b" become a, b, c with the second "c" ignored.
    sorted.SetText("c\r\na\nc\rb");
    EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"a", "b", "c"}));
}

// ---- THvlInifile -----------------------------------------------------------

namespace {
// Each test's file is named with the process id in the temporary folder, so test processes running
// at the same time don't share it.
class HvlInifileTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove(FileName(), ignored);
    }

    std::filesystem::path FileName() const
    {
        return std::filesystem::temp_directory_path() /
               ("hvl-inifile-" + std::to_string(::getpid()) + ".ini");
    }

    void Write(const std::string& contents) const
    {
        std::ofstream(FileName(), std::ios::binary) << contents;
    }
};
} // namespace

TEST_F(HvlInifileTest, ReadsValuesIgnoringTheCaseOfSectionAndKey)
{
    // The ';' line is a comment; the blanks around the second key and around its value are trimmed
    // when read.
    Write("; gateways\n[gateway]\ngateway1=gw1.example.com:7000\nGateway2 = 10.0.0.1:80:HTTP \n"
          "[other]\ngateway1=elsewhere:1\n");
    const THvlInifile ini(FileName());
    EXPECT_EQ(ini.FileName(), FileName());
    EXPECT_EQ(ini.ReadString("gateway", "gateway1", ""), "gw1.example.com:7000");
    // Section and key names match in any letter case, while each section keeps its own keys.
    EXPECT_EQ(ini.ReadString("GATEWAY", "gateway2", ""), "10.0.0.1:80:HTTP");
    EXPECT_EQ(ini.ReadString("gateway", "gateway3", "none"), "none");
    EXPECT_EQ(ini.ReadString("missing", "gateway1", "none"), "none");
    EXPECT_EQ(ini.ReadString("other", "gateway1", ""), "elsewhere:1");
}

TEST_F(HvlInifileTest, MissingFileGivesDefaults)
{
    const THvlInifile ini(FileName());
    EXPECT_EQ(ini.ReadString("gateway", "gateway1", "default"), "default");
}

// FromText reads settings from memory. Empty text, stray bytes, an unclosed section line, an
// over-long key or value, or a zero byte must still give the default for a key that is missing.
TEST(HvlInifile, DamagedTextGivesWhatCanBeReadAndDefaultsForTheRest)
{
    const std::string texts[] = {
        "",
        "\xFF\xFE\xFF",
        "no section line\n[gateway\ngateway1=x",
        "[gateway]\n" + std::string(5000, 'k') + "=v\n",
        "[gateway]\ngateway1=" + std::string(5000, 'v') + "\n",
        "[gateway]\0\ngateway1=x\n"s,
    };
    for (const std::string& text : texts) {
        const THvlInifile ini = THvlInifile::FromText(text);
        EXPECT_EQ(ini.ReadString("gateway", "gateway2", "default"), "default");
    }
    // A garbage line before the first section doesn't stop the section after it from being read.
    const THvlInifile ini = THvlInifile::FromText("garbage\xFF\n[gateway]\ngateway1=gw:1\n");
    EXPECT_EQ(ini.ReadString("gateway", "gateway1", ""), "gw:1");
}
