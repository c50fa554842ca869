/*
 * Keeps INI text as sections and entries in order of first appearance, matching names without
 * letter case; the first match wins. Parse trims lines, skips comments and unescapes names and
 * values, and Set replaces an existing entry or appends a new one. ToText writes %XX escapes for
 * the characters the reader would treat specially, so names and values read back the same.
 */
#include "IniDocument.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    // Texts of different lengths compare unequal; tolower is given unsigned char values, as it
    // requires.
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string_view Trim(std::string_view text)
{
    // '\r' is trimmed so files with CRLF line ends read like LF files.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool NeedsEscape(unsigned char c, bool atEdge)
{
    switch (c) {
    case '%': case ';': case '#': case '=': case '[': case ']':
        return true;
    case ' ':
        // Only a leading or trailing blank is escaped, so " a b" becomes "%20a b".
        return atEdge; // the reader trims blanks around names and values
    default:
        return c < 0x20 || c == 0x7F;
    }
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::string TIniDocument::Escape(std::string_view raw)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // A one-character text is at both edges at once.
        const bool atEdge = i == 0 || i + 1 == raw.size();
        if (NeedsEscape(c, atEdge)) {
            escaped += '%';
            // Each byte becomes '%' and two uppercase hex digits; '=' (0x3D) gives "%3D".
            escaped += Digits[c >> 4];
            escaped += Digits[c & 0x0F];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

std::string TIniDocument::Unescape(std::string_view escaped)
{
    std::string raw;
    raw.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // Two characters must follow the '%'. For example, "a%3D" gives "a=", but a trailing "%3"
        // is kept as it is.
        if (escaped[i] == '%' && i + 2 < escaped.size()) {
            const int high = HexDigitValue(escaped[i + 1]);
            const int low = HexDigitValue(escaped[i + 2]);
            if (high >= 0 && low >= 0) {
                raw += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        raw += escaped[i]; // a '%' without two hex digits stays as it is
    }
    return raw;
}

TIniDocument TIniDocument::Parse(std::string_view text)
{
    // The byte order mark is dropped so that the first line can still be recognized as a header.
    if (text.starts_with(Utf8ByteOrderMark))
        text.remove_prefix(Utf8ByteOrderMark.size());

    TIniDocument document;
    std::optional<std::string> currentSection;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // A last line without '\n' is taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Entries under a header that cannot be read belong nowhere.
            currentSection.reset();
            if (close != std::string_view::npos) {
                currentSection = Unescape(Trim(line.substr(1, close - 1)));
                // SectionFor creates the section even when it has no entries, so ToText writes it
                // back.
                document.SectionFor(*currentSection);
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines before any readable header, and lines without '=', are dropped; a repeated name
        // replaces the earlier value through Set.
        if (!currentSection || equals == std::string_view::npos)
            continue;
        document.Set(*currentSection, Unescape(Trim(line.substr(0, equals))),
                     Unescape(Trim(line.substr(equals + 1))));
    }
    return document;
}

std::string TIniDocument::ToText() const
{
    std::string text;
    for (const TSection& section : FSections) {
        // Sections after the first are separated by a blank line.
        if (!text.empty())
            text += '\n';
        text += '[' + Escape(section.Name) + "]\n";
        for (const TEntry& entry : section.Entries)
            text += Escape(entry.Name) + '=' + Escape(entry.Value) + '\n';
    }
    return text;
}

std::optional<std::string> TIniDocument::Get(std::string_view section, std::string_view name) const
{
    const TSection* found = FindSection(section);
    if (found == nullptr)
        return std::nullopt;
    for (const TEntry& entry : found->Entries) {
        // The first entry whose name matches without letter case is returned.
        if (SameTextIgnoringCase(entry.Name, name))
            return entry.Value;
    }
    return std::nullopt;
}

void TIniDocument::Set(std::string_view section, std::string_view name, std::string_view value)
{
    TSection& target = SectionFor(section);
    for (TEntry& entry : target.Entries) {
        if (SameTextIgnoringCase(entry.Name, name)) {
            entry.Value = value;
            return;
        }
    }
    // A new entry keeps its name's letter case as given.
    target.Entries.push_back({std::string(name), std::string(value)});
}

const TIniDocument::TSection* TIniDocument::FindSection(std::string_view name) const
{
    const auto found = std::ranges::find_if(
        FSections, [name](const TSection& section) { return SameTextIgnoringCase(section.Name, name); });
    return found == FSections.end() ? nullptr : &*found;
}

TIniDocument::TSection& TIniDocument::SectionFor(std::string_view name)
{
    const auto found = std::ranges::find_if(
        FSections, [name](const TSection& section) { return SameTextIgnoringCase(section.Name, name); });
    if (found != FSections.end())
        return *found;
    // A new section goes at the end and keeps the name's case as given; this keeps the order in
    // which sections first appear.
    FSections.push_back({std::string(name), {}});
    return FSections.back();
}
