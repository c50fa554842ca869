// Where the debug log lives.
#include "ExecutableInfo.h"
#include "hvlLogUtils.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace hvlLogUtils {
namespace {

std::filesystem::path UserStateFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state";
    return std::filesystem::temp_directory_path();
}

} // namespace

std::filesystem::path DefaultDebugLogFileName()
{
    std::filesystem::path fileName = hvlExecutable::Path();
    fileName.replace_extension();
    fileName += "_debug.log";
    // A read-only install must not stall the writer on ten failed attempts
    // per line: log to the user's state folder instead.
    if (::access(fileName.parent_path().c_str(), W_OK) == 0)
        return fileName;
    const std::filesystem::path folder = UserStateFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / fileName.filename();
}

} // namespace hvlLogUtils
