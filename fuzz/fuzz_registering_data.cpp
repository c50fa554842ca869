// Registering data and customer-detail texts as they arrive on channel 1:
// any bytes must parse without fault, and whatever parses must survive a
// write and a second read unchanged.
#include "hvlAppUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TRegisteringData record;
    if (ParseRegisteringData(text, record)) {
        TRegisteringData again;
        if (!ParseRegisteringData(RegisteringDataToText(record), again) || again != record)
            std::abort();
    }

    TCustomDataHandler handler;
    handler.SetText(text);
    const std::string written = handler.GetText();
    TCustomDataHandler copy;
    copy.SetText(written);
    if (copy.GetText() != written || copy.Count() != handler.Count())
        std::abort();
    return 0;
}
