// Address:port texts from the gateway (redirects) and gateway address texts
// from the settings: any bytes give a result or one of the documented
// errors, never a fault.
#include "hvlAppUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string address;
    std::uint16_t port = 0;
    if (SplitAddressPort(text, address, port)) {
        std::string addressAgain;
        std::uint16_t portAgain = 0;
        if (!SplitAddressPort(JoinAddressPort(address, port), addressAgain, portAgain) ||
            addressAgain != address || portAgain != port)
            std::abort();
    }

    try {
        const TGatewayAddress gateway = ParseGatewayAddress(text);
        if (gateway.valid && gateway.portType == ptUnknown)
            std::abort();
    } catch (const EGatewayAddressError&) {
    } catch (const EConvertError&) {
    }
    return 0;
}
