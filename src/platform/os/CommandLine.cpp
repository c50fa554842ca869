/*
 * Splits the text in one pass, keeping a quote state and an in-argument flag. The flag lets ""
 * produce an empty argument, while runs of blanks produce none.
 */
#include "CommandLine.h"

namespace CommandLine {

std::vector<std::string> SplitParameters(std::string_view parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        // \" only escapes a quote; for example, a\"b gives a"b, while a\b stays a\b.
        if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            current += '"';
            inArgument = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // For example, a "b c" gives two arguments: a, then b c.
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

} // namespace CommandLine
