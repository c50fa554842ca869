/*
 * Tests TIniDocument, which holds case-insensitive sections of name/value pairs, turns them into
 * text with ToText and reads text back with Parse. The round-trip test writes one awkward section,
 * name and value, adds an ordinary entry after it, and checks that both come back from the reread
 * text. The other tests pin down which spelling is kept for duplicates, the nullopt answer for
 * absent entries, and how Parse treats damaged input.
 */
#include "IniDocument.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(IniDocument, EveryByteStringSurvivesTheTextForm)
{
    struct TCase {
        const char* label;
        std::string section;
        std::string name;
        std::string value;
    };
    const TCase cases[] = {
        {"plain", "HKEY_CURRENT_USER\\software\\x", "Port", "5900"},
        {"empty value", "s", "n", ""},
        {"empty name", "s", "", "default value"},
        {"line breaks cannot start new entries", "s", "n", "a\r\n[evil]\nx=y"},
        {"comment and separator characters", "s;#=[]", "a=b;c#d", "=;#[]%"},
        {"blanks around are kept", "  s  ", " n ", "  v\t"},
        {"only blanks", " ", " ", "   "},
        {"percent sequences are not decoded twice", "s", "n", "%41%zz%"},
        {"zero byte and high bytes", "s", "n", "a\0b\xFF\x7F"s},
        {"UTF-8", "käynnistäminen", "näppäimistö", "Hvlhost tai hvlviewer - käynnistäminen epäonnistui."},
        {"long value", "s", "n", std::string(20000, 'x')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        TIniDocument document;
        document.Set(c.section, c.name, c.value);
        // This ordinary entry comes after the hostile one, so it shows that the hostile text could
        // not end its line early or open a new section.
        document.Set("other", "after", "still here");
        const TIniDocument reread = TIniDocument::Parse(document.ToText());
        EXPECT_EQ(reread.Get(c.section, c.name), c.value);
        EXPECT_EQ(reread.Get("other", "after"), "still here");
    }
}

TEST(IniDocument, NamesCompareWithoutLetterCaseAndKeepTheirFirstSpelling)
{
    TIniDocument document;
    document.Set("Software\\Harvelin", "PortNumber", "1");
    // The section and name are the same except for letter case, so the value is replaced, but
    // ToText below still uses the spelling from the first Set.
    document.Set("SOFTWARE\\harvelin", "portnumber", "2");
    EXPECT_EQ(document.Get("software\\HARVELIN", "PORTNUMBER"), "2");
    // The text form is one header line in brackets, then name=value lines, each ending in a single
    // newline.
    EXPECT_EQ(document.ToText(), "[Software\\Harvelin]\nPortNumber=2\n");
}

TEST(IniDocument, MissingSectionOrValueGivesNothing)
{
    const TIniDocument document = TIniDocument::Parse("[a]\nx=1\n");
    EXPECT_EQ(document.Get("b", "x"), std::nullopt);
    EXPECT_EQ(document.Get("a", "y"), std::nullopt);
}

TEST(IniDocument, HostileTextIsReadForgivingly)
{
    struct TCase {
        const char* label;
        std::string text;
        std::string section;
        std::string name;
        std::optional<std::string> expected;
    };
    // A 5000-byte value followed by what would be a header and an entry. The two cases that use it
    // show that Parse keeps all of it in n and never sees a section s holding x.
    const std::string longLine = "n=" + std::string(5000, 'v') + "[s]x=injected";
    const TCase cases[] = {
        {"entry before any section is dropped", "x=1\n[s]\n", "", "x", std::nullopt},
        {"entries under a broken header are dropped", "[s]\nx=1\n[broken\nx=2\n", "s", "x", "1"},
        {"later duplicate wins", "[s]\nx=1\nx=2\n", "s", "x", "2"},
        {"duplicate sections merge", "[s]\nx=1\n[t]\n[S]\ny=2\n", "s", "x", "1"},
        {"CR LF line ends", "[s]\r\nx = 1 \r\n", "s", "x", "1"},
        {"byte order mark", "\xEF\xBB\xBF[s]\nx=1\n", "s", "x", "1"},
        {"comments are skipped", "[s]\n;x=1\n#x=2\n", "s", "x", std::nullopt},
        {"line without separator is skipped", "[s]\ngarbage\nx=1", "s", "x", "1"},
        {"value keeps later separators", "[s]\nx=a=b\n", "s", "x", "a=b"},
        {"broken escapes stay literal", "[s]\nx=%4%zz%\n", "s", "x", "%4%zz%"},
        {"a long line cannot start a section", "[s]\n" + longLine + "\n", "s", "x", std::nullopt},
        {"a long line keeps its value", "[s]\n" + longLine + "\n", "s", "n",
         std::string(5000, 'v') + "[s]x=injected"},
        {"zero bytes inside lines", "[s]\nx=a\0b\n"s, "s", "x", "a\0b"s},
        {"binary garbage", "\x01\x02\xFF\xFE[\x00]\n=\n[[[\n]]]=\n"s, "s", "x", std::nullopt},
        {"empty text", "", "s", "x", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case parses its text on its own, so entries from one case cannot leak into the
        // next.
        EXPECT_EQ(TIniDocument::Parse(c.text).Get(c.section, c.name), c.expected);
    }
}
