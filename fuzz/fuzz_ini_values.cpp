// The settings file beside the executable: any bytes read as an INI file
// give values or defaults, never a fault.
#include "hvlInheritedCommonClasses.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const THvlInifile ini =
        THvlInifile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int i = 1; i <= 4; ++i) {
        if (ini.ReadString("gateway", "gateway" + std::to_string(i), "").empty())
            break;
    }
    return 0;
}
