// Line formats of the debug log and the append step.
#include "hvlLogUtils.h"
#include "hvlLogWriter.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

namespace hvlLogUtils {
namespace {

// The user's regional settings for dates and times (LC_ALL / LC_TIME / LANG),
// or the POSIX defaults when that locale is not installed.
locale_t UserTimeLocale()
{
    // The locale is created once, on first use, and kept for the whole run. The empty name takes
    // the time settings from the environment, and "C" is the fallback when that fails.
    static const locale_t locale = [] {
        locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        return user ? user : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

std::string FormatLocal(const std::tm& local, const std::string& pattern)
{
    if (pattern.empty())
        return {};
    char buffer[256];
    // strftime_l returns 0 when the result would not fit in 256 bytes, so such a pattern yields an
    // empty string rather than a cut-off one.
    const std::size_t length = strftime_l(buffer, sizeof buffer, pattern.c_str(), &local,
                                          UserTimeLocale());
    return std::string(buffer, length);
}

// Width in characters of UTF-8 text: every byte that does not continue a
// multi-byte sequence starts a character.
std::size_t CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    // For example, "ä" is the two bytes 0xC3 0xA4 and only 0xC3 is counted, so "ä1" has a width of
    // 2.
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

// Every CR LF is followed by blanks as wide as the time stamp text, so that
// continuation lines start under the first character after it.
std::string IndentContinuationLines(std::string_view message, std::size_t indent)
{
    std::string result;
    result.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        result += message[i];
        // Only CR LF pairs get indentation; a lone CR or LF is copied without any. With an indent
        // of 4, "a\r\nb" becomes "a\r\n    b".
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            result += '\n';
            ++i;
            result.append(indent, ' ');
        }
    }
    return result;
}

bool WriteAll(int descriptor, std::string_view data)
{
    // write may take fewer bytes than asked, so the loop continues with the rest. EINTR is
    // retried, and any other error returns false.
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool AppendOnce(const std::filesystem::path& fileName, std::string_view line)
{
    // Each line opens and closes the file. O_APPEND puts every write at the current end, and the
    // file is created as 0644 minus the umask. The result is false when the open, the write or the
    // close fails.
    const int descriptor =
        ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    std::string text(line);
    text += "\r\n";
    const bool written = WriteAll(descriptor, text);
    return (::close(descriptor) == 0) && written;
}

} // namespace

std::string FormatRegionalDateTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    const testing::TOptions options = CurrentOptions();
    // An empty date or time format in the test options falls back to the locale's D_FMT or T_FMT
    // pattern.
    const std::string datePattern =
        options.dateFormat.empty() ? nl_langinfo_l(D_FMT, UserTimeLocale()) : options.dateFormat;
    const std::string timePattern =
        options.timeFormat.empty() ? nl_langinfo_l(T_FMT, UserTimeLocale()) : options.timeFormat;
    return FormatLocal(local, datePattern) + " " + FormatLocal(local, timePattern);
}

std::string FormatTimeStampText(std::chrono::system_clock::time_point when)
{
    auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    // In C++ the remainder of a negative count is negative, so for a time before the epoch 1000 is
    // added: -250 ms gives ".750".
    if (milliseconds < 0)
        milliseconds += 1000;
    char fraction[8];
    // ".999: " is six characters plus the terminator, which fits the 8-byte buffer.
    std::snprintf(fraction, sizeof fraction, ".%03d: ", static_cast<int>(milliseconds));
    return FormatRegionalDateTime(when) + fraction;
}

std::string FormatQueuedLine(std::string_view timeStampText, int level, std::string_view message)
{
    std::string line(timeStampText);
    line += '[';
    line += std::to_string(level);
    line += "] ";
    // The indent counts only the time stamp text, not "[level] ", so continuation lines start
    // under the "[".
    line += IndentContinuationLines(message, CharacterCount(timeStampText));
    return line;
}

std::string FormatDirectLine(std::string_view timeStampText, std::string_view message)
{
    return std::string(timeStampText) +
           IndentContinuationLines(message, CharacterCount(timeStampText));
}

bool AppendLine(const std::filesystem::path& fileName, std::string_view line)
{
    constexpr int kAttempts = 10;
    // An empty file name fails at once. Otherwise the wait follows every failed attempt, including
    // the tenth, so with the default 500 ms a file that stays unwritable costs about five seconds
    // per line.
    if (fileName.empty())
        return false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (AppendOnce(fileName, line))
            return true;
        std::this_thread::sleep_for(RetryWait());
    }
    return false;
}

} // namespace hvlLogUtils
