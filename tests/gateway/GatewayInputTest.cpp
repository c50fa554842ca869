// The helpdesk-side texts, password hashes and the attempt limiter.
#include "AttemptLimiter.h"
#include "GatewayProtocol.h"
#include "PasswordHash.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

TEST(GatewayProtocolTest, LoginRequestsAreReadStrictly)
{
    struct TCase {
        std::string data;
        bool valid;
    };
    // A valid text is name, end mark, password, end mark, with nothing after. The name allows
    // 1..64 bytes with no control or NUL bytes. The password must not be empty or 257 bytes long,
    // but may hold colons, spaces and byte 0x01.
    const std::vector<TCase> cases = {
        {"alice\xFFsecret\xFF", true},
        {"alice\xFFpass:with:colons \x01\xFF", true},
        {"alice\xFFsecret", false},                // missing end mark
        {"alice\xFFsecret\xFFmore", false},        // trailing bytes
        {"\xFFsecret\xFF", false},                 // empty name
        {"alice\xFF\xFF", false},                  // empty password
        {"al\nice\xFFsecret\xFF", false},          // control byte in the name
        {std::string(65, 'a') + "\xFFx\xFF", false},
        {std::string(64, 'a') + "\xFFx\xFF", true},
        {"alice\xFF" + std::string(257, 'p') + "\xFF", false},
        {"", false},
        {"a\0b\xFFx\xFF"s, false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.data);
        EXPECT_EQ(hvlgw::ParseLoginRequest(test.data).has_value(), test.valid);
    }
    // A password with a NUL inside survives formatting and parsing unchanged; the s suffix keeps
    // the NUL in the literal.
    const auto parsed = hvlgw::ParseLoginRequest(hvlgw::FormatLoginRequest({"bob", "p\0w"s}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Name, "bob");
    EXPECT_EQ(parsed->Password, "p\0w"s);
}

TEST(GatewayProtocolTest, JoinCodesAreSixDigitsAtMost)
{
    // One to six plain digits are mapped to 1,000,000 plus their value: "234567" gives 1,234,567,
    // "0" gives 1,000,000 and "999999" gives 1,999,999. Seven digits, signs, letters, a leading
    // space and empty text are refused.
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
        {"234567", 1'234'567}, {"0", 1'000'000},     {"999999", 1'999'999}, {"1000000", std::nullopt},
        {"", std::nullopt},    {"-5", std::nullopt}, {"+5", std::nullopt},  {"12a", std::nullopt},
        {" 12", std::nullopt},
    };
    for (const auto& [data, expected] : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(hvlgw::ParseJoinRequest(data), expected);
    }
}

TEST(GatewayProtocolTest, CommandsSplitAtTheFirstColon)
{
    EXPECT_EQ(hvlgw::SplitCommand("7:a:b").Code, "7");
    EXPECT_EQ(hvlgw::SplitCommand("7:a:b").Data, "a:b");
    // Without a colon the code is empty and the whole text is data.
    EXPECT_EQ(hvlgw::SplitCommand("abc").Code, "");
    EXPECT_EQ(hvlgw::SplitCommand("abc").Data, "abc");
    const auto refusal = hvlgw::ParseRefusal(hvlgw::FormatRefusal({hvlgw::TRefusal::TooManyAttempts, 120000}));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Reason, hvlgw::TRefusal::TooManyAttempts);
    EXPECT_EQ(refusal->RetryAfterMs, 120000);
    EXPECT_FALSE(hvlgw::ParseRefusal("2\xFFx\xFF"));
}

TEST(PasswordHashTest, VerifiesOnlyTheRightPassword)
{
    const std::string stored = hvlgw::HashPassword("s3cret", hvlgw::MinHashIterations);
    EXPECT_TRUE(hvlgw::IsPasswordHash(stored));
    // Hashing with MinHashIterations produces a text that starts "pbkdf2-sha256$1000$".
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_TRUE(hvlgw::VerifyPassword("s3cret", stored));
    EXPECT_FALSE(hvlgw::VerifyPassword("s3cret ", stored));
    EXPECT_FALSE(hvlgw::VerifyPassword("", stored));
    // A fresh salt every time: equal passwords give different texts.
    EXPECT_NE(stored, hvlgw::HashPassword("s3cret", hvlgw::MinHashIterations));
}

TEST(PasswordHashTest, MalformedStoredTextsNeverVerify)
{
    const std::string good = hvlgw::HashPassword("pw", hvlgw::MinHashIterations);
    // The prefix "pbkdf2-sha256$1000$" is 19 characters long. It is followed by a 32-character
    // salt, a "$" at index 51, and the hash from index 52 on.
    const std::string salt = good.substr(19, 32);
    const std::string hash = good.substr(52);
    // Each entry breaks one thing in a good text. The changes are: another algorithm name, 999 or
    // non-numeric iterations, a trailing "$", a hash two characters short, a salt whose first two
    // characters become "zz", and an empty salt.
    const std::vector<std::string> bad = {
        "",
        "pw",
        "pbkdf2-sha1$1000$" + salt + "$" + hash,
        "pbkdf2-sha256$999$" + salt + "$" + hash,        // too few iterations
        "pbkdf2-sha256$x$" + salt + "$" + hash,
        "pbkdf2-sha256$1000$" + salt + "$" + hash + "$",
        "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(2),
        "pbkdf2-sha256$1000$zz" + salt.substr(2) + "$" + hash,
        "pbkdf2-sha256$1000$$" + hash,
    };
    for (const std::string& stored : bad) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(hvlgw::IsPasswordHash(stored));
        EXPECT_FALSE(hvlgw::VerifyPassword("pw", stored));
    }
    EXPECT_TRUE(hvlgw::VerifyPassword("pw", good));
}

TEST(AttemptLimiterTest, DelayDoublesUpToTheMaximum)
{
    // The arguments are used here as base delay 1,000 ms, maximum 5,000 ms, then 60,000 ms and 100
    // keys, in the order the next test relies on.
    hvlgw::TAttemptLimiter limiter({1000ms, 5000ms, 60'000ms, 100});
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(limiter.WaitFor("k", start), 0ms);
    // The delay doubles from 1,000 ms to 2,000 ms to 4,000 ms. 8,000 ms is then capped at 5,000
    // ms, and so is every delay after it.
    const std::vector<std::chrono::milliseconds> expected = {1000ms, 2000ms, 4000ms, 5000ms, 5000ms};
    auto now = start;
    for (const auto delay : expected) {
        EXPECT_EQ(limiter.RecordFailure("k", now), delay);
        EXPECT_EQ(limiter.WaitFor("k", now), delay);
        // WaitFor returns the time still left; 1 ms before the end, that is 1 ms.
        EXPECT_EQ(limiter.WaitFor("k", now + delay - 1ms), 1ms);
        now += delay;
        EXPECT_EQ(limiter.WaitFor("k", now), 0ms);
    }
    EXPECT_EQ(limiter.WaitFor("other", start), 0ms);
    limiter.RecordSuccess("k");
    // After a success the key starts over at the base delay.
    EXPECT_EQ(limiter.RecordFailure("k", now), 1000ms);
}

TEST(AttemptLimiterTest, ForgetsOldKeysAndStaysBounded)
{
    hvlgw::TAttemptLimiter limiter({1000ms, 5000ms, 60'000ms, 3});
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    limiter.RecordFailure("a", start);
    limiter.RecordFailure("b", start + 1ms);
    limiter.RecordFailure("c", start + 2ms);
    limiter.RecordFailure("d", start + 3ms);
    // With room for 3 keys, adding "d" evicts "a", whose 1,000 ms delay ends first of the four.
    EXPECT_EQ(limiter.KeyCount(), 3u);
    EXPECT_EQ(limiter.WaitFor("a", start + 3ms), 0ms) << "the entry closest to its end made room";
    EXPECT_GT(limiter.WaitFor("d", start + 3ms), 0ms);
    // Each key's last failure lies within 3 ms of start. At 59 s all are still under 60,000 ms
    // old, and at 61 s all are older and forgotten.
    limiter.Expire(start + 59'000ms);
    EXPECT_EQ(limiter.KeyCount(), 3u);
    limiter.Expire(start + 61'000ms);
    EXPECT_EQ(limiter.KeyCount(), 0u);
}

} // namespace
