/*
 * Checks and fills the session code format, a small printf-like language of plain characters, "%%"
 * and integer placeholders with an optional '-' and at most three width digits. WalkFormat is the
 * one parser: it passes each literal character and each placeholder to two callbacks. Because of
 * that, the check in IsSessionCodeFormat and the text built by FormatSessionCode cannot disagree
 * about what a format means. FormatSessionCode checks first, then walks the format again to build
 * the text.
 */
#include "hvlSessionCodeFormat.h"

#include <cctype>
#include <optional>
#include <stdexcept>

namespace {

// One parsed placeholder; length lets the walk step over it in one move.
struct TPlaceholder {
    bool leftAligned = false;
    std::size_t width = 0;
    std::size_t length = 0; // characters from '%' to 'd'
};

// The integer placeholder starting at the '%' at position, if it is one.
std::optional<TPlaceholder> ReadPlaceholder(std::string_view format, std::size_t position)
{
    TPlaceholder placeholder;
    std::size_t index = position + 1;
    if (index < format.size() && format[index] == '-') {
        placeholder.leftAligned = true;
        ++index;
    }
    const std::size_t digitsStart = index;
    while (index < format.size() && std::isdigit(static_cast<unsigned char>(format[index])) != 0)
        ++index;
    // The three-digit cap keeps stoul in range and the padding at most 999 spaces, so "%1234d" is
    // refused.
    if (index - digitsStart > 3) // a width no text needs
        return std::nullopt;
    if (index > digitsStart)
        placeholder.width = std::stoul(std::string(format.substr(digitsStart, index - digitsStart)));
    // A lone '%' at the end, or one followed by anything other than an optional '-', digits and
    // 'd' (such as "%s" or "%5x"), is not a placeholder.
    if (index >= format.size() || format[index] != 'd')
        return std::nullopt;
    // For "%-6d" at position 0, the '-' moves index to 2, the digit moves it to 3 on the 'd', so
    // length is 4.
    placeholder.length = index + 1 - position;
    return placeholder;
}

// Walks the format; gives false at the first '%' that is neither "%%" nor an
// integer placeholder, and counts the placeholders.
template <typename TOnText, typename TOnPlaceholder>
bool WalkFormat(std::string_view format, TOnText onText, TOnPlaceholder onPlaceholder)
{
    std::size_t index = 0;
    while (index < format.size()) {
        if (format[index] != '%') {
            onText(format[index]);
            ++index;
            continue;
        }
        // This is checked before ReadPlaceholder, so "%%" never counts as a placeholder and its
        // second '%' never starts one.
        if (index + 1 < format.size() && format[index + 1] == '%') {
            onText('%');
            index += 2;
            continue;
        }
        const auto placeholder = ReadPlaceholder(format, index);
        if (!placeholder)
            return false;
        onPlaceholder(*placeholder);
        index += placeholder->length;
    }
    return true;
}

} // namespace

bool IsSessionCodeFormat(std::string_view format)
{
    int placeholders = 0;
    const bool readable = WalkFormat(format, [](char) {}, [&placeholders](const TPlaceholder&) { ++placeholders; });
    // Zero placeholders are refused as well, since such a format would show no code.
    return readable && placeholders == 1;
}

std::string FormatSessionCode(std::string_view format, std::int32_t code)
{
    if (!IsSessionCodeFormat(format))
        throw std::invalid_argument("Not a session code format: " + std::string(format));
    std::string text;
    const std::string number = std::to_string(code);
    // The walk's result can be ignored because the check above has already accepted this format.
    WalkFormat(
        format, [&text](char character) { text += character; },
        [&](const TPlaceholder& placeholder) {
            // The width is a minimum and is never used to cut. "%6d" with code 42 gives four
            // spaces then "42"; a '-' sign of a negative code counts toward the width.
            const std::string padding(placeholder.width > number.size() ? placeholder.width - number.size() : 0, ' ');
            text += placeholder.leftAligned ? number + padding : padding + number;
        });
    return text;
}
