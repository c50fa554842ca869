// Facts about the processor, the memory and the loaded modules, read from
// /proc and the ELF headers, for error reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MachineInfo {

struct TProcessor {
    std::string vendor;    // "GenuineIntel"
    std::string modelName; // "Intel(R) Xeon(R) ..."
    int megahertz = 0;     // rounded to the nearest 10 MHz
    bool mmx = false;
    bool fdivBug = false;
};
// From /proc/cpuinfo text (the first processor's entry).
TProcessor ParseCpuInfo(std::string_view cpuInfoText);
std::optional<TProcessor> Processor();

struct TMemory {
    std::uint64_t totalPhysicalBytes = 0;
    std::uint64_t availablePhysicalBytes = 0;
    // Memory and swap in use: what the system has committed beyond what is
    // still available.
    std::uint64_t usedBytes = 0;
};
// From /proc/meminfo text.
std::optional<TMemory> ParseMemInfo(std::string_view memInfoText);
std::optional<TMemory> Memory();

struct TKernelVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};
// "6.1.0-18-amd64" gives 6, 1, 0.
TKernelVersion ParseKernelRelease(std::string_view release);

struct TModule {
    std::uintptr_t loadAddress = 0;      // where its first segment is mapped
    std::uintptr_t preferredAddress = 0; // the first segment's address in the ELF headers
    std::string path;
    bool mainProgram = false;
};
// Every module loaded in the process, in ascending load address.
std::vector<TModule> LoadedModules();

// A version read from a versioned shared-object name ("libssl.so.3",
// "libQt6Core.so.6.4.2" gives 6.4.2), or nothing.
std::optional<std::string> VersionFromFileName(std::string_view fileName);

} // namespace MachineInfo
