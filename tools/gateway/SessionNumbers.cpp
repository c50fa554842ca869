#include "SessionNumbers.h"

#include "GatewayProtocol.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace hvlgw {

std::int32_t RandomSessionNumber()
{
    constexpr std::uint32_t span = SessionNumberLimit - SessionNumberBase;
    // Largest multiple of the span below 2^32: values above it would bias the result.
    constexpr std::uint32_t fairLimit = UINT32_MAX - (UINT32_MAX % span);
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
            throw std::runtime_error("the random source failed");
        if (value < fairLimit)
            return SessionNumberBase + static_cast<std::int32_t>(value % span);
    }
}

std::int32_t FreeSessionNumber(const std::function<bool(std::int32_t)>& isTaken)
{
    // Capacity is at most half the number space, so 64 misses in a row
    // would mean a broken random source.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::int32_t number = RandomSessionNumber();
        if (!isTaken(number))
            return number;
    }
    throw std::runtime_error("no free session number found");
}

} // namespace hvlgw
