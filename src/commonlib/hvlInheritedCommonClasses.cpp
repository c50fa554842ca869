/*
 * Implements the helpers and the INI reader behind the header's string list. SplitLines and
 * CompareTextIgnoringCase give the list its line splitting and its ordering without letter case.
 * THvlInifile wraps an INIReader built either from a file or from text held in memory.
 */
#include "hvlInheritedCommonClasses.h"

namespace {

unsigned char FoldCase(unsigned char c)
{
    // Only ASCII 'A' to 'Z' are folded; bytes above 127 compare by their raw value.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // For "a\r\nb\n", the first pass takes "a" and skips both CR and LF to reach index 3. The
        // second takes "b" and ends at the end of the text, so no empty line is added.
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // When one text is a prefix of the other, the shorter one sorts first: "ab" against "ABC"
    // gives -1.
    return a.size() < b.size() ? -1 : 1;
}

THvlInifile::THvlInifile(const std::filesystem::path& fileName)
    : THvlInifile(fileName, INIReader(fileName.string()))
{
}

THvlInifile::THvlInifile(std::filesystem::path fileName, INIReader reader)
    : FFileName(std::move(fileName)), FReader(std::move(reader))
{
}

THvlInifile THvlInifile::FromText(std::string_view text)
{
    // inih parses this buffer in its constructor, so the view only has to stay valid for this
    // call.
    return THvlInifile({}, INIReader(text.data(), text.size()));
}

std::string THvlInifile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const
{
    return FReader.Get(std::string(section), std::string(key), std::string(defaultValue));
}
