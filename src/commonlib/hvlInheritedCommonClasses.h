// The program's own names for the platform's string list and INI-file
// reader: a list of texts, optionally sorted and without duplicates, with an
// object attached to each entry; and a read-only INI file.
#pragma once

#include <INIReader.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Splits a text into lines the way the string list reads its text: a CR, an
// LF or a CR LF ends a line, and a line break at the very end adds no empty
// line. An empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// ASCII letters compared without case; other bytes by value.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);

class EStringListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a sorted list does with a text it already holds.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

// A list of texts, each with an attached object (TObject may own it, e.g. a
// std::unique_ptr). A sorted list keeps its texts in order (compared without
// letter case) and looks them up by binary search; an unsorted one keeps the
// order of adding and accepts duplicates.
template <typename TObject = std::nullptr_t>
class THvlStringList {
public:
    struct TEntry {
        std::string text;
        TObject object{};
    };

    explicit THvlStringList(bool sorted = false, TDuplicates duplicates = TDuplicates::dupAccept)
        : FSorted(sorted), FDuplicates(duplicates)
    {
    }

    bool Sorted() const { return FSorted; }
    TDuplicates Duplicates() const { return FDuplicates; }
    std::size_t Count() const { return FEntries.size(); }
    bool Empty() const { return FEntries.empty(); }

    const std::string& Strings(std::size_t index) const { return FEntries.at(index).text; }
    TObject& Objects(std::size_t index) { return FEntries.at(index).object; }
    const TObject& Objects(std::size_t index) const { return FEntries.at(index).object; }

    auto begin() const { return FEntries.begin(); }
    auto end() const { return FEntries.end(); }

    // Adds the text with its object and gives its index. In a sorted list a
    // text already present is ignored (the existing index is given and the
    // object is dropped), accepted, or rejected with EStringListError.
    std::size_t Add(std::string text, TObject object = {})
    {
        if (!FSorted) {
            FEntries.push_back({std::move(text), std::move(object)});
            return FEntries.size() - 1;
        }
        auto position = LowerBound(text);
        if (position != FEntries.end() && CompareTextIgnoringCase(position->text, text) == 0) {
            if (FDuplicates == TDuplicates::dupIgnore)
                return static_cast<std::size_t>(position - FEntries.begin());
            if (FDuplicates == TDuplicates::dupError)
                throw EStringListError("String list does not allow duplicates");
        }
        position = UpperBound(text);
        position = FEntries.insert(position, {std::move(text), std::move(object)});
        return static_cast<std::size_t>(position - FEntries.begin());
    }

    std::optional<std::size_t> IndexOf(std::string_view text) const
    {
        if (FSorted) {
            const auto position = LowerBound(text);
            if (position != FEntries.end() && CompareTextIgnoringCase(position->text, text) == 0)
                return static_cast<std::size_t>(position - FEntries.begin());
            return std::nullopt;
        }
        return FindIf([text](const TEntry& entry) {
            return CompareTextIgnoringCase(entry.text, text) == 0;
        });
    }

    // The first entry for which the predicate holds.
    template <typename TPredicate>
    std::optional<std::size_t> FindIf(TPredicate predicate) const
    {
        const auto position = std::find_if(FEntries.begin(), FEntries.end(), predicate);
        if (position == FEntries.end())
            return std::nullopt;
        return static_cast<std::size_t>(position - FEntries.begin());
    }

    // Removes the entry; its object goes with it (freed if owned).
    void Delete(std::size_t index) { FEntries.erase(FEntries.begin() + CheckedIndex(index)); }

    // Removes the entry and hands its object to the caller.
    TObject Extract(std::size_t index)
    {
        TObject object = std::move(FEntries.at(index).object);
        Delete(index);
        return object;
    }

    void Clear() { FEntries.clear(); }

    // All texts, each followed by CR LF.
    std::string Text() const
    {
        std::string text;
        for (const TEntry& entry : FEntries) {
            text += entry.text;
            text += "\r\n";
        }
        return text;
    }

    // Replaces the list by the lines of the text, with empty objects.
    void SetText(std::string_view text)
    {
        Clear();
        for (std::string& line : SplitLines(text))
            Add(std::move(line));
    }

private:
    using TEntries = std::vector<TEntry>;

    typename TEntries::const_iterator LowerBound(std::string_view text) const
    {
        return std::lower_bound(FEntries.begin(), FEntries.end(), text,
                                [](const TEntry& entry, std::string_view value) {
                                    return CompareTextIgnoringCase(entry.text, value) < 0;
                                });
    }
    typename TEntries::iterator LowerBound(std::string_view text)
    {
        return FEntries.begin() + (std::as_const(*this).LowerBound(text) - FEntries.cbegin());
    }
    typename TEntries::iterator UpperBound(std::string_view text)
    {
        return std::upper_bound(FEntries.begin(), FEntries.end(), text,
                                [](std::string_view value, const TEntry& entry) {
                                    return CompareTextIgnoringCase(value, entry.text) < 0;
                                });
    }
    std::size_t CheckedIndex(std::size_t index) const
    {
        if (index >= FEntries.size())
            throw std::out_of_range("String list index out of bounds (" + std::to_string(index) + ")");
        return index;
    }

    bool FSorted;
    TDuplicates FDuplicates;
    TEntries FEntries;
};

// A read-only INI file. Section and key names are matched without letter
// case; a missing or unreadable file reads as empty, so every value falls
// back to its default.
class THvlInifile {
public:
    explicit THvlInifile(const std::filesystem::path& fileName);

    // An INI file held in memory (the file name stays empty).
    static THvlInifile FromText(std::string_view text);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    const std::filesystem::path& FileName() const { return FFileName; }

private:
    THvlInifile(std::filesystem::path fileName, INIReader reader);

    std::filesystem::path FFileName;
    INIReader FReader;
};
