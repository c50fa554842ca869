#include "MachineInfo.h"

#include "ExecutableInfo.h"

#include <link.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace MachineInfo {
namespace {

std::string ReadWholeFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Calls back with each "key : value" line until the first empty line.
template <typename Visit>
void ForEachField(std::string_view text, Visit&& visit, bool stopAtBlankLine)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (Trim(line).empty()) {
            if (stopAtBlankLine)
                return;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

std::optional<std::uint64_t> LeadingNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

TProcessor ParseCpuInfo(std::string_view cpuInfoText)
{
    TProcessor processor;
    ForEachField(
        cpuInfoText,
        [&](std::string_view key, std::string_view value) {
            if (key == "vendor_id")
                processor.vendor = value;
            else if (key == "model name")
                processor.modelName = value;
            else if (key == "cpu MHz") {
                double megahertz = 0;
                std::istringstream(std::string(value)) >> megahertz;
                processor.megahertz = static_cast<int>((megahertz + 5) / 10) * 10;
            } else if (key == "flags") {
                std::istringstream flags{std::string(value)};
                for (std::string flag; flags >> flag;)
                    processor.mmx = processor.mmx || flag == "mmx";
            } else if (key == "fdiv_bug")
                processor.fdivBug = value == "yes";
        },
        true);
    return processor;
}

std::optional<TProcessor> Processor()
{
    const std::string text = ReadWholeFile("/proc/cpuinfo");
    if (text.empty())
        return std::nullopt;
    return ParseCpuInfo(text);
}

std::optional<TMemory> ParseMemInfo(std::string_view memInfoText)
{
    std::optional<std::uint64_t> total, available, swapTotal, swapFree;
    ForEachField(
        memInfoText,
        [&](std::string_view key, std::string_view value) {
            const auto kilobytes = LeadingNumber(value);
            if (key == "MemTotal")
                total = kilobytes;
            else if (key == "MemAvailable")
                available = kilobytes;
            else if (key == "SwapTotal")
                swapTotal = kilobytes;
            else if (key == "SwapFree")
                swapFree = kilobytes;
        },
        false);
    if (!total || !available)
        return std::nullopt;
    constexpr std::uint64_t kKilobyte = 1024;
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / kKilobyte / 4;
    if (*total > kLimit || *available > kLimit || swapTotal.value_or(0) > kLimit)
        return std::nullopt;
    TMemory memory;
    memory.totalPhysicalBytes = *total * kKilobyte;
    memory.availablePhysicalBytes = *available * kKilobyte;
    const std::uint64_t committable = *total + swapTotal.value_or(0);
    const std::uint64_t free = *available + std::min(swapFree.value_or(0), swapTotal.value_or(0));
    memory.usedBytes = committable > free ? (committable - free) * kKilobyte : 0;
    return memory;
}

std::optional<TMemory> Memory()
{
    return ParseMemInfo(ReadWholeFile("/proc/meminfo"));
}

TKernelVersion ParseKernelRelease(std::string_view release)
{
    TKernelVersion version;
    int* parts[] = {&version.major, &version.minor, &version.patch};
    const char* position = release.data();
    const char* end = release.data() + release.size();
    for (int* part : parts) {
        const auto result = std::from_chars(position, end, *part);
        if (result.ec != std::errc())
            break;
        position = result.ptr;
        if (position == end || *position != '.')
            break;
        ++position;
    }
    return version;
}

std::vector<TModule> LoadedModules()
{
    std::vector<TModule> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& found = *static_cast<std::vector<TModule>*>(data);
            std::uintptr_t lowest = std::numeric_limits<std::uintptr_t>::max();
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    lowest = std::min<std::uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
            if (lowest == std::numeric_limits<std::uintptr_t>::max())
                return 0;
            TModule module;
            module.preferredAddress = lowest;
            module.loadAddress = info->dlpi_addr + lowest;
            module.mainProgram = found.empty() && (!info->dlpi_name || !*info->dlpi_name);
            module.path = info->dlpi_name ? info->dlpi_name : "";
            if (module.path.empty() && !module.mainProgram)
                return 0; // the kernel's vDSO has no file
            found.push_back(std::move(module));
            return 0;
        },
        &modules);
    for (TModule& module : modules) {
        if (module.mainProgram) {
            std::error_code ignored;
            module.path = hvlExecutable::Path().string();
        }
    }
    std::sort(modules.begin(), modules.end(),
              [](const TModule& a, const TModule& b) { return a.loadAddress < b.loadAddress; });
    return modules;
}

std::optional<std::string> VersionFromFileName(std::string_view fileName)
{
    const auto marker = fileName.find(".so.");
    if (marker == std::string_view::npos)
        return std::nullopt;
    const std::string_view version = fileName.substr(marker + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string_view::npos ||
        version.front() == '.' || version.back() == '.' || version.find("..") != std::string_view::npos)
        return std::nullopt;
    return std::string(version);
}

} // namespace MachineInfo
