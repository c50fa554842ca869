/*
 * Hashes and checks passwords with PBKDF2-HMAC-SHA256 through OpenSSL, storing the scheme,
 * iteration count, hex salt and hex hash joined by '$'. HashPassword draws a 16-byte salt from
 * RAND_bytes, derives and formats. ParseStored is the only parser: IsPasswordHash uses it to test
 * the form, and VerifyPassword uses it to recover salt and count before deriving again and
 * comparing with CRYPTO_memcmp.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <vector>

namespace hvlgw {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Lower-case hex, high nibble first: byte 0xA7 becomes "a7".
std::string ToHex(const std::vector<unsigned char>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Empty or odd-length text is rejected. Each byte comes from exactly two characters, so any
// non-hex character fails that byte; from_chars also takes upper-case digits.
std::optional<std::vector<unsigned char>> FromHex(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 2);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const auto [end, error] = std::from_chars(text.data() + 2 * index, text.data() + 2 * index + 2,
                                                  bytes[index], 16);
        if (error != std::errc() || end != text.data() + 2 * index + 2)
            return std::nullopt;
    }
    return bytes;
}

// Throws EPasswordHashError when OpenSSL reports failure; it never returns a partly filled hash.
std::vector<unsigned char> Derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations)
{
    std::vector<unsigned char> hash(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(hash.size()), hash.data()) != 1)
        throw EPasswordHashError("PBKDF2 failed");
    return hash;
}

struct TStoredHash {
    int Iterations = 0;
    std::vector<unsigned char> Salt;
    std::vector<unsigned char> Hash;
};

// The text must split into exactly four '$'-separated parts. The first three must end at a '$' and
// the last must contain none, so "a$b$c" and "a$b$c$d$e" both fail.
std::optional<TStoredHash> ParseStored(std::string_view stored)
{
    std::string_view parts[4];
    for (std::size_t index = 0; index < 4; ++index) {
        const auto end = stored.find('$');
        if ((end == std::string_view::npos) != (index == 3))
            return std::nullopt;
        parts[index] = stored.substr(0, end);
        stored.remove_prefix(end == std::string_view::npos ? stored.size() : end + 1);
    }
    if (parts[0] != kScheme)
        return std::nullopt;
    TStoredHash result;
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), result.Iterations);
    // The whole count must be digits, in [MinHashIterations, MaxHashIterations].
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || result.Iterations < MinHashIterations ||
        result.Iterations > MaxHashIterations)
        return std::nullopt;
    auto salt = FromHex(parts[2]);
    auto hash = FromHex(parts[3]);
    // The salt must be at least 8 bytes (16 hex characters) and the hash exactly kHashBytes (64
    // hex characters).
    if (!salt || !hash || salt->size() < 8 || hash->size() != kHashBytes)
        return std::nullopt;
    result.Salt = std::move(*salt);
    result.Hash = std::move(*hash);
    return result;
}

} // namespace

std::string HashPassword(std::string_view password, int iterations)
{
    // The range is checked here as well, so every string produced here passes ParseStored.
    if (iterations < MinHashIterations || iterations > MaxHashIterations)
        throw EPasswordHashError("iteration count out of range");
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw EPasswordHashError("the random source failed");
    const auto hash = Derive(password, salt, iterations);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt) + "$" + ToHex(hash);
}

bool IsPasswordHash(std::string_view stored) { return ParseStored(stored).has_value(); }

bool VerifyPassword(std::string_view password, std::string_view stored)
{
    const auto parsed = ParseStored(stored);
    if (!parsed)
        return false;
    // A failing derivation throws EPasswordHashError instead of returning false.
    const auto hash = Derive(password, parsed->Salt, parsed->Iterations);
    // ParseStored guarantees parsed->Hash has kHashBytes, so the constant-time comparison covers
    // both hashes fully.
    return CRYPTO_memcmp(hash.data(), parsed->Hash.data(), kHashBytes) == 0;
}

} // namespace hvlgw
