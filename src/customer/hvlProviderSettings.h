// Provider settings: the texts, links, gateway addresses, custom menu,
// colour and pictures a service provider gives the program.
//
// Storage: a source is a folder providers/<source name>/ beside the
// executable holding provider.ini and the picture files. The default source
// is named "default"; its built-in values need no folder, and a folder
// providers/default/ (when present) overrides them. See README for the keys.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kDefaultProviderSource = "default";

// The provider's pictures, by their names in the settings table.
enum class TProviderPicture { Icon, Top, Step1, Step2, Step5 };

struct TProviderSettings {
    std::string SourceName = kDefaultProviderSource;
    std::filesystem::path Folder; // empty: the built-in values only

    // The settings the provider gave, by name (absent: the default stays).
    std::map<std::string, std::string, std::less<>> Values;
    std::optional<std::vector<std::string>> CustomPopupMenuItems;
    std::optional<std::vector<std::string>> CustomPopupMenuItemLinks;
    std::array<std::string, 6> GatewayAddresses; // slots 1 to 6; "" when not given

    std::optional<std::string> Value(std::string_view name) const;
    // The picture file of the source; nothing when the source has none.
    std::optional<std::filesystem::path> PictureFile(TProviderPicture picture) const;
};

// The file name of a picture inside a source folder ("TOP.gif", ...).
std::string PictureFileName(TProviderPicture picture);

// providers/ beside the executable.
std::filesystem::path DefaultProvidersFolder();

// A usable source name: a non-empty word without blanks or path separators.
bool IsProviderSourceName(std::string_view name);

// Reads providers/<name>/provider.ini under the folder. Nothing when the name
// is unusable or the file cannot be read or parsed.
std::optional<TProviderSettings> ReadProviderSource(const std::filesystem::path& providersFolder,
                                                    const std::string& name);

// The source to use: the named one when it can be read, else the default
// source (its folder when readable, else the built-in values alone).
TProviderSettings LoadProviderSettings(const std::filesystem::path& providersFolder, const std::string& name);
