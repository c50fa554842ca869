// Finding an executable the way a shell does.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ProgramSearch {

// A name containing '/' is taken as a path; any other name is looked up in
// the folders of searchPath (colon-separated; an empty entry is the current
// folder). Gives the first regular file the user may execute.
std::optional<std::filesystem::path> FindProgram(std::string_view name, std::string_view searchPath);

// The same with $PATH (the usual system folders when PATH is not set).
std::optional<std::filesystem::path> FindProgram(std::string_view name);

} // namespace ProgramSearch
