/*
 * Checks that CommandLine::SplitParameters splits a parameter string into arguments at runs of
 * blanks and tabs, joins quoted pieces with the text next to them, keeps a backslash unless it
 * escapes a quote, and ends an unclosed quote at the end of the text.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, SplitsParametersLikeTheProgramWritesThem)
{
    struct TCase {
        const char* parameters;
        std::vector<std::string> arguments;
    };
    const TCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"-password=secret -port=5", {"-password=secret", "-port=5"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"C:\\Program Files\\x.txt\" next", {"C:\\Program Files\\x.txt", "next"}},
        {"pre\"fix with\"post", {"prefix withpost"}},
        {"\"\" empty", {"", "empty"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"back\\slash", {"back\\slash"}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.parameters);
        EXPECT_EQ(CommandLine::SplitParameters(c.parameters), c.arguments);
    }
}
