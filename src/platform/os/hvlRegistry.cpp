#include "hvlRegistry.h"

#include "IniDocument.h"
#include "SystemInfo.h"
#include "TextFiles.h"
#include "XdgFolders.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Far above anything the program stores; a bigger file is not ours.
constexpr std::size_t MaxStoreSize = 4 * 1024 * 1024;

// Reads and read-modify-write cycles of this process go one at a time.
std::mutex StoreLock;
std::filesystem::path StoreFileOverride;

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view RootName(TRegistryRoot root)
{
    return root == TRegistryRoot::HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// "<root>\<key path>" with the key path's outer backslashes dropped.
std::string SectionName(TRegistryRoot root, std::string_view keyPath)
{
    while (keyPath.starts_with('\\'))
        keyPath.remove_prefix(1);
    while (keyPath.ends_with('\\'))
        keyPath.remove_suffix(1);
    return std::string(RootName(root)) + '\\' + std::string(keyPath);
}

// The Last Domain value as the reader expects it stored: "dom:" before the
// domain name and ";" after it.
std::string StoredDomainValue()
{
    return "dom:" + SystemInfo::DomainName() + ";";
}

// The three values the program reads about the machine and its user come
// from the operating system, never from the file.
std::optional<std::string> MachineValue(TRegistryRoot root, std::string_view keyPath, std::string_view valueName)
{
    const std::string section = LowerCase(SectionName(root, keyPath));
    const std::string value = LowerCase(valueName);
    if (section == "hkey_local_machine\\system\\currentcontrolset\\control\\computername\\activecomputername"
        && value == "computername")
        return SystemInfo::ShortHostName();
    if (section == "hkey_current_user\\software\\microsoft\\windows\\currentversion\\explorer") {
        if (value == "logon user name")
            return SystemInfo::UserName();
        if (value == "last domain")
            return StoredDomainValue();
    }
    return std::nullopt;
}

// Callers hold StoreLock.
std::filesystem::path CurrentStoreFileName()
{
    if (!StoreFileOverride.empty())
        return StoreFileOverride;
    return XdgFolders::ConfigFolder() / "hvl" / "registry.ini";
}

TIniDocument LoadStore(const std::filesystem::path& fileName)
{
    const auto text = TextFiles::ReadIfExists(fileName, MaxStoreSize);
    return text ? TIniDocument::Parse(*text) : TIniDocument();
}

} // namespace

namespace hvlRegistry {

std::optional<std::string> ReadString(TRegistryRoot root, std::string_view keyPath, std::string_view valueName)
{
    if (auto machineValue = MachineValue(root, keyPath, valueName))
        return machineValue;
    std::lock_guard lock(StoreLock);
    return LoadStore(CurrentStoreFileName()).Get(SectionName(root, keyPath), valueName);
}

void WriteString(TRegistryRoot root, std::string_view keyPath, std::string_view valueName, std::string_view value)
{
    std::lock_guard lock(StoreLock);
    const std::filesystem::path fileName = CurrentStoreFileName();
    TIniDocument store = LoadStore(fileName);
    store.Set(SectionName(root, keyPath), valueName, value);
    TextFiles::WriteAtomically(fileName, store.ToText());
}

std::filesystem::path StoreFileName()
{
    std::lock_guard lock(StoreLock);
    return CurrentStoreFileName();
}

namespace testing {

void SetStoreFileName(const std::filesystem::path& fileName)
{
    std::lock_guard lock(StoreLock);
    StoreFileOverride = fileName;
}

} // namespace testing

} // namespace hvlRegistry
