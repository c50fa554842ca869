// Session numbers come from the cryptographic random source, uniformly in
// 1,000,000..1,999,999, so that a code seen once says nothing about the next.
#pragma once

#include <cstdint>
#include <functional>

namespace hvlgw {

// A uniformly random number in [SessionNumberBase, SessionNumberLimit)
// (RAND_bytes with rejection; throws std::runtime_error when the source fails).
std::int32_t RandomSessionNumber();

// A random number for which isTaken is false; throws std::runtime_error
// after many tries (the table is far fuller than its capacity allows).
std::int32_t FreeSessionNumber(const std::function<bool(std::int32_t)>& isTaken);

} // namespace hvlgw
