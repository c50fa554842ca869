/*
 * Answers where the running program is by reading the /proc/self/exe link, and finds its load
 * address from the dynamic linker's list of objects.
 */
#include "ExecutableInfo.h"

#include <link.h>
#include <stdexcept>
#include <system_error>

namespace hvlExecutable {

std::filesystem::path Path()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("Cannot read /proc/self/exe: " + error.message());
    return path;
}

std::filesystem::path Folder()
{
    return Path().parent_path();
}

std::uintptr_t LoadAddress()
{
    // If the callback never runs, the address stays 0.
    std::uintptr_t address = 0;
    // The first object the dynamic linker lists is the main program.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            *static_cast<std::uintptr_t*>(data) = static_cast<std::uintptr_t>(info->dlpi_addr);
            // Returning nonzero stops the walk after the first object.
            return 1;
        },
        &address);
    return address;
}

} // namespace hvlExecutable
