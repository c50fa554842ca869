// Operator passwords are stored as salted PBKDF2-HMAC-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", with a fresh random
// salt per account. Checking compares in constant time.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hvlgw {

inline constexpr int DefaultHashIterations = 100'000;
inline constexpr int MinHashIterations = 1'000;
inline constexpr int MaxHashIterations = 10'000'000;

class EPasswordHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EPasswordHashError when the random source or the hash fails.
std::string HashPassword(std::string_view password, int iterations = DefaultHashIterations);

// True when the stored text has the form above (the config check uses it).
bool IsPasswordHash(std::string_view stored);

// False for a wrong password and for a stored text that is not a hash.
bool VerifyPassword(std::string_view password, std::string_view stored);

} // namespace hvlgw
