// Facts about this machine and the user running the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace SystemInfo {

// PRETTY_NAME of an os-release text (NAME when it has none; "" when it has
// neither), with the shell quoting undone and control characters removed.
std::string ParseOsReleaseName(std::string_view osReleaseText);

// The distribution's name from /etc/os-release (or /usr/lib/os-release);
// "" when neither file names it.
std::string OsPrettyName();
// The name read from the given os-release file; "" when it cannot be read.
std::string OsPrettyNameFrom(const std::filesystem::path& osReleaseFile);

// uname's kernel release, for example "6.1.0-18-amd64".
std::string KernelRelease();

// The host name as the system reports it (may contain dots).
std::string HostName();
// The host name up to its first dot.
std::string ShortHostName();

// The login name of the effective user (account entry, else $USER or
// $LOGNAME); "" when none is known.
std::string UserName();

// The domain the machine belongs to: the part of the host name after its
// first dot, else the NIS domain name, else the short host name (a machine
// outside any domain is its own domain, as a stand-alone workstation is).
// No name service is asked, so this never blocks.
std::string DomainName();

} // namespace SystemInfo
