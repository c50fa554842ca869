/*
 * Reads a provider's settings from providers/<name>/provider.ini with INIReader: known single
 * values into a map, six numbered gateway addresses and two numbered list sections.
 * LoadProviderSettings tries the named source, then the default source, then empty settings.
 * Picture lookups check that the file exists in the chosen folder.
 */
#include "hvlProviderSettings.h"

#include "ExecutableInfo.h"
#include "hvlLogUtils.h"

#include <INIReader.h>

#include <algorithm>

namespace {

constexpr const char* kSettingsFileName = "provider.ini";
constexpr const char* kSettingsSection = "provider";

// The single-value settings as provider.ini names them.
constexpr const char* kValueNames[] = {
    "BannerLink", "HelpLink", "UpdateAddress", "Step5Link", "Step5LinkDisplayText", "Step5LinkExtendedText",
    "CustomPopupMenu", "CustomPopupMenuHint", "ApplicationId", "Language", "BugReportAddress",
    "BugReportSubject", "ApplicationTitle", "WelcomeText", "SessionEndedText", "ExitButtonCaption",
    "GatewayUnreachableText", "ChatButtonHint", "ConnectedText", "LogOutQuestion", "RestartQuestion",
    "RemoteControlQuestion", "ShowDesktopQuestion", "HelpdeskClosedText", "HelpdeskLoggedOutText",
    "OpenConnectionText", "TellCodeText", "WaitingText", "SessionStartedText", "ViewingInfoText",
    "SessionCodeFormat", "StepColour"};

// A list section: keys 1, 2, 3, ... up to the first missing number.
std::optional<std::vector<std::string>> ReadList(const INIReader& reader, const std::string& section)
{
    // A missing section gives nothing, while a section without key 1 gives an empty list, so the
    // two cases stay apart.
    if (!reader.HasSection(section))
        return std::nullopt;
    std::vector<std::string> lines;
    // Keys 1, 2 and 4 give two lines: reading stops at the missing 3.
    for (int index = 1; reader.HasValue(section, std::to_string(index)); ++index)
        lines.push_back(reader.Get(section, std::to_string(index), ""));
    return lines;
}

} // namespace

std::optional<std::string> TProviderSettings::Value(std::string_view name) const
{
    // The std::less<> comparator lets the string_view be looked up without building a std::string.
    const auto found = Values.find(name);
    if (found == Values.end())
        return std::nullopt;
    return found->second;
}

std::string PictureFileName(TProviderPicture picture)
{
    switch (picture) {
    case TProviderPicture::Icon:
        return "ICON.png";
    case TProviderPicture::Top:
        return "TOP.gif";
    case TProviderPicture::Step1:
        return "STEP1.gif";
    case TProviderPicture::Step2:
        return "STEP2.gif";
    case TProviderPicture::Step5:
        return "STEP5.gif";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::optional<std::filesystem::path> TProviderSettings::PictureFile(TProviderPicture picture) const
{
    if (Folder.empty())
        return std::nullopt;
    std::error_code error;
    auto file = Folder / PictureFileName(picture);
    // The error_code form does not throw; an error and a file that is missing or not regular both
    // give nothing.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

std::filesystem::path DefaultProvidersFolder()
{
    try {
        return hvlExecutable::Folder() / "providers";
    } catch (const std::exception&) {
        // A relative path, so it resolves against the current working directory.
        return "providers";
    }
}

bool IsProviderSourceName(std::string_view name)
{
    // Rejecting ".", "..", separators and control characters keeps the name one path element
    // directly inside the providers folder.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char character) {
        return character == '/' || character == '\\' || character == ' ' || character == '\t' ||
               static_cast<unsigned char>(character) < 0x20;
    });
}

std::optional<TProviderSettings> ReadProviderSource(const std::filesystem::path& providersFolder,
                                                    const std::string& name)
{
    if (!IsProviderSourceName(name))
        return std::nullopt;
    const auto folder = providersFolder / name;
    const INIReader reader((folder / kSettingsFileName).string());
    // ParseError is nonzero both when the file cannot be opened and when a line fails to parse.
    if (reader.ParseError() != 0)
        return std::nullopt;

    TProviderSettings settings;
    settings.SourceName = name;
    settings.Folder = folder;
    // Only keys present in the file are stored, so absent ones keep their defaults.
    for (const char* valueName : kValueNames)
        if (reader.HasValue(kSettingsSection, valueName))
            settings.Values[valueName] = reader.Get(kSettingsSection, valueName, "");
    // Slot 0 takes GatewayAddress1 and slot 5 takes GatewayAddress6; a missing key gives "".
    for (std::size_t slot = 0; slot < settings.GatewayAddresses.size(); ++slot)
        settings.GatewayAddresses[slot] =
            reader.Get(kSettingsSection, "GatewayAddress" + std::to_string(slot + 1), "");
    settings.CustomPopupMenuItems = ReadList(reader, "CustomPopupMenuItems");
    settings.CustomPopupMenuItemLinks = ReadList(reader, "CustomPopupMenuItemLinks");
    return settings;
}

TProviderSettings LoadProviderSettings(const std::filesystem::path& providersFolder, const std::string& name)
{
    // An empty name or "default" goes straight to the default source, without a log line.
    if (!name.empty() && name != kDefaultProviderSource) {
        if (auto settings = ReadProviderSource(providersFolder, name))
            return std::move(*settings);
        LogMessage("Provider settings \"" + name + "\" cannot be read; using the default source", 3);
    }
    if (auto settings = ReadProviderSource(providersFolder, kDefaultProviderSource))
        return std::move(*settings);
    // With no readable default folder, the built-in values alone: SourceName "default" and an
    // empty Folder.
    return TProviderSettings{};
}
