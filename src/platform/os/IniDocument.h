// An in-memory INI document of sections and string values, with the text
// form the registry store writes. Section and value names compare without
// ASCII letter case and keep the spelling they were first stored with.
//
// Text form: "[section]" lines and "name=value" lines. Bytes that would
// change the meaning of a line (control characters, '%', ';', '#', '=', '[',
// ']', and blanks at either end) are written as "%XX", so any byte string
// survives a round trip. Reading is forgiving: comment lines, lines without
// '=', entries outside a section and the entries under a broken section
// header are skipped; a later duplicate of a value replaces the earlier one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIniDocument {
public:
    static TIniDocument Parse(std::string_view text);
    std::string ToText() const;

    std::optional<std::string> Get(std::string_view section, std::string_view name) const;
    void Set(std::string_view section, std::string_view name, std::string_view value);

    static std::string Escape(std::string_view raw);
    static std::string Unescape(std::string_view escaped);

private:
    struct TEntry {
        std::string Name;
        std::string Value;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };

    const TSection* FindSection(std::string_view name) const;
    TSection& SectionFor(std::string_view name);

    std::vector<TSection> FSections;
};
