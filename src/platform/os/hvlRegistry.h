// Stand-in for the registry: an INI-backed store in the user's config folder
// ($XDG_CONFIG_HOME or ~/.config, file "hvl/registry.ini"). A key is a section
// named "<root>\<key path>" (the path compared without letter case); values
// are strings. Three machine values the program reads are served from the
// operating system instead of the file:
//   HKEY_LOCAL_MACHINE SYSTEM\CurrentControlSet\Control\ComputerName\ActiveComputerName
//       "ComputerName"     the host name
//   HKEY_CURRENT_USER Software\Microsoft\Windows\CurrentVersion\Explorer
//       "Logon User Name"  the login name of the user running the program
//       "Last Domain"      the user's domain in the stored form the reader
//                          expects: four leading characters and one trailing
//                          character around the domain name
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

enum class TRegistryRoot { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

namespace hvlRegistry {

// The value, or nothing when the key or the value does not exist.
// Throws std::runtime_error when the store exists but cannot be read.
std::optional<std::string> ReadString(TRegistryRoot root, std::string_view keyPath,
                                      std::string_view valueName);

// Creates the key when needed. Throws std::runtime_error on a write failure.
void WriteString(TRegistryRoot root, std::string_view keyPath, std::string_view valueName,
                 std::string_view value);

std::filesystem::path StoreFileName();

namespace testing {
// Redirects the store to another file (empty path: back to the default).
void SetStoreFileName(const std::filesystem::path& fileName);
} // namespace testing

} // namespace hvlRegistry
