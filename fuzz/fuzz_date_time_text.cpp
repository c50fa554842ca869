// The date-time text, e.g. the publication date in the update description:
// any bytes must parse without fault, and a readable date must read back
// the same after formatting.
#include "hvlAppUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TLocalDateTime value = ParseDateTimeText(text);
    if (value != NoDateTime && ParseDateTimeText(FormatDateTimeText(value)) != value)
        std::abort();
    return 0;
}
