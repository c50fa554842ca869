// Splitting a parameter text into program arguments without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CommandLine {

// Arguments are separated by blanks or tabs. Double quotes group blanks into
// one argument and are removed; \" stands for a literal double quote; any
// other backslash is kept as it is. "" gives an empty argument.
std::vector<std::string> SplitParameters(std::string_view parameters);

} // namespace CommandLine
