/*
 * Tests that KeyTyping::ParseKeyString recognises only the exact key strings the program sends,
 * letter case included, and that TypeKeys returns false whenever no X display can be reached.
 */
#include "KeyTyping.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

using KeyTyping::TKey;

TEST(KeyTyping, UnderstandsOnlyTheProgramsKeyStrings)
{
    struct TCase {
        const char* keys;
        std::optional<std::vector<TKey>> expected;
    };
    const TCase cases[] = {
        {"(^%{DEL})", std::vector<TKey>{TKey::Control, TKey::Alt, TKey::Delete}},
        {"{START}", std::vector<TKey>{TKey::Super}},
        {"", std::nullopt},
        {"^%{DEL}", std::nullopt},
        {"{start}", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(KeyTyping::ParseKeyString(c.keys), c.expected);
    }
}

TEST(KeyTyping, WithoutAnXDisplayNothingIsTyped)
{
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(":987")}) {
        SCOPED_TRACE(display.value_or("(unset)"));
        TScopedEnvironment variable("DISPLAY", display);
        EXPECT_FALSE(KeyTyping::TypeKeys("(^%{DEL})"));
        EXPECT_FALSE(KeyTyping::TypeKeys("{START}"));
    }
}
