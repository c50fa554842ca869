// Registering data, number and date-time texts, percent encoding,
// address:port texts, registry strings and connection identities.
#include "hvlAppUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include <unistd.h>

using namespace std::chrono;
using namespace std::string_literals;

namespace {

// Fields as the gateway writes them, each followed by 0xFF.
std::string Fields(std::initializer_list<std::string> fields)
{
    // Each field gets the mark, the last one included: Fields({"1", "v"}) gives "1\xFFv\xFF". A
    // test that wants an unterminated last field appends it after the call.
    std::string text;
    for (const std::string& field : fields)
        text += field + '\xFF';
    return text;
}

// Every field except Kind keeps its default. It is the expected record when parsing stops right
// after the kind field has been stored.
TRegisteringData KindOnly(std::int32_t kind)
{
    TRegisteringData record;
    record.Kind = kind;
    return record;
}

// Builds a local time from a calendar date plus an optional hour, minute and second. local_days
// applies no time zone, so the value compares directly with parse results.
TLocalDateTime At(year_month_day date, hours h = hours(0), minutes m = minutes(0),
                  seconds s = seconds(0))
{
    return local_days(date) + h + m + s;
}

} // namespace

// ---- TryStrToInt -----------------------------------------------------------

TEST(TryStrToInt, ReadsOnlyPlainDecimalNumbersInRange)
{
    // Only an optional sign followed by decimal digits is read. Leading zeros are allowed. A value
    // outside int32, a blank, a hex prefix, a trailing byte or an embedded zero gives nullopt. For
    // example, "2147483648" is INT32_MAX + 1 and fails, while "-2147483648" is INT32_MIN and is
    // read.
    const struct {
        std::string text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+80", 80},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
        {"1\0"s, std::nullopt},
        {"\xFF", std::nullopt},
    };
    // The quotes make the empty and blank cases visible in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.expected) << '"' << c.text << '"';
}

// ---- Registering data ------------------------------------------------------

TEST(RegisteringData, RequestTextHasEveryFieldFollowedByFF)
{
    // All eight fields are written in order, and the numbers as decimal text. Empty strings still
    // get their FF mark, so the text always has eight marks.
    const TRegisteringData request{1, "beta4", "EN", "provider-app", "", 0, 0, ""};
    EXPECT_EQ(RegisteringDataToText(request),
              Fields({"1", "beta4", "EN", "provider-app", "", "0", "0", ""}));
}

TEST(RegisteringData, LineBreaksInsideFieldsTravelAsFE)
{
    // Each CR LF pair becomes one FE byte, so "v\r\n2" turns into "v\xFE" "2". The literal is
    // split so that the hex escape cannot swallow the digit 2.
    const TRegisteringData record{1, "v\r\n2", "EN", "app", "", 5, 0, "line1\r\nline2"};
    EXPECT_EQ(RegisteringDataToText(record),
              Fields({"1", "v\xFE" "2", "EN", "app", "", "5", "0", "line1\xFEline2"}));
}

TEST(RegisteringData, TextReadsBackIntoTheSameRecord)
{
    // These cases cover CR LF at a field's start or end, the int32 extremes in both number fields,
    // empty fields, a zero byte and high bytes. All must come back unchanged. Each record uses
    // kind 1, the one kind the rejected cases below do not refuse.
    const TRegisteringData records[] = {
        {1, "beta4", "EN", "app", "", 0, 0, ""},
        {1, "v\r\n2", "FI", "a\r\nb\r\n", "\r\ninfo", 1234567, 103, "10.0.0.1:7000\r\n"},
        {1, "", "", "", "", INT32_MIN, INT32_MAX, ""},
        {1, "zero\0byte"s, "\x80\xC3\xA4", "", "", -1, -2, "\x01\x7F"},
    };
    for (const TRegisteringData& original : records) {
        TRegisteringData parsed;
        // The text is parsed into an out-parameter and the return value reports success, so both
        // the result and the record are checked.
        EXPECT_TRUE(ParseRegisteringData(RegisteringDataToText(original), parsed));
        EXPECT_EQ(parsed, original) << RegisteringDataToText(original);
    }
}

TEST(RegisteringData, ReplyWithNineFieldsIsAcceptedAndTheNinthIgnored)
{
    TRegisteringData record;
    // The session 1000042 and the reply text are taken; the ninth field is dropped and stored
    // nowhere.
    ASSERT_TRUE(ParseRegisteringData(
        Fields({"1", "v", "l", "a", "i", "1000042", "0", "text", "ninth"}), record));
    EXPECT_EQ(record, (TRegisteringData{1, "v", "l", "a", "i", 1000042, 0, "text"}));
}

TEST(RegisteringData, LastFieldMayLackItsEndMark)
{
    TRegisteringData record;
    // The seven marked fields fill the record up to the reply code. The unmarked "end" that
    // follows is taken as the eighth field, ReplyText.
    ASSERT_TRUE(ParseRegisteringData(Fields({"1", "v", "l", "a", "i", "7", "8"}) + "end", record));
    EXPECT_EQ(record.ReplyText, "end");
}

TEST(RegisteringData, RejectedTextsKeepWhatWasReadBeforeTheFault)
{
    // The expected records show that parsing first resets the record and then fills fields in
    // order until one fails. With "s" as the session, the kind and the four texts are set, while
    // the session, the reply code and the reply text keep their defaults. Kind 2 is stored and
    // then refused; kind 0 and an unreadable kind leave a default record.
    const struct {
        const char* name;
        std::string text;
        TRegisteringData expected;
    } cases[] = {
        {"empty", "", {}},
        {"only end marks", "\xFF\xFF\xFF", {}},
        {"kind 2 with eight fields", Fields({"2", "v", "l", "a", "i", "1", "0", "r"}), KindOnly(2)},
        {"kind 0", Fields({"0", "v", "l", "a", "i", "1", "0", "r"}), {}},
        {"kind not a number", Fields({"x", "v", "l", "a", "i", "1", "0", "r"}), {}},
        {"kind overflows", Fields({"99999999999", "v", "l", "a", "i", "1", "0", "r"}), {}},
        {"seven fields", Fields({"1", "v", "l", "a", "i", "1", "0"}), KindOnly(1)},
        {"only the kind", "1", KindOnly(1)},
        {"session not a number",
         Fields({"1", "v", "l", "a", "i", "s", "0", "r"}),
         {1, "v", "l", "a", "i", 0, 0, ""}},
        {"reply code overflows",
         Fields({"1", "v", "l", "a", "i", "12", "2147483648", "r"}),
         {1, "v", "l", "a", "i", 12, 0, ""}},
        // A lone CR ends a line too, so it shifts the fields.
        {"lone CR in a field",
         Fields({"1", "v\rx", "l", "a", "i", "12", "0", "r"}),
         {1, "v", "x", "l", "a", 0, 0, ""}},
    };
    for (const auto& c : cases) {
        // Starting from 7 and "old" proves that a failed parse clears fields it never reached
        // instead of leaving earlier contents.
        TRegisteringData record{7, "old", "old", "old", "old", 7, 7, "old"};
        EXPECT_FALSE(ParseRegisteringData(c.text, record)) << c.name;
        EXPECT_EQ(record, c.expected) << c.name;
    }
}

// ---- Percent encoding ------------------------------------------------------

TEST(PercentEncode, KeepsAsciiLettersAndDigitsAndEncodesEveryOtherByte)
{
    // Only A-Z, a-z and 0-9 stay as they are. Every other byte, including '-', '.', '~', '%', a
    // zero byte and bytes from 0x80 up, becomes '%' plus two uppercase hex digits. Encoding is per
    // byte, so a two-byte UTF-8 character becomes two escapes.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a-b c", "a%2Db%20c"},
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"\xC3\xA4", "%C3%A4"}, // ä in UTF-8
        {"\xE4", "%E4"},
        {"\0x"s, "%00x"},
        {"\xFF\xFE", "%FF%FE"},
        {"~._:/%", "%7E%2E%5F%3A%2F%25"},
        {"\r\n", "%0D%0A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(c.text), c.expected) << c.text;
}

// ---- Date-time text --------------------------------------------------------

TEST(DateTimeText, FormatsAsYearMonthDayHourMinuteSecond)
{
    // The year is padded to four digits and the other fields to two, so minute 2 is written "02".
    EXPECT_EQ(FormatDateTimeText(At(2026y / 12 / 14, hours(12), minutes(2), seconds(35))),
              "2026-12-14 12:02:35");
    EXPECT_EQ(FormatDateTimeText(At(2024y / 2 / 29)), "2024-02-29 00:00:00");
    EXPECT_EQ(FormatDateTimeText(At(9999y / 12 / 31, hours(23), minutes(59), seconds(59))),
              "9999-12-31 23:59:59");
}

TEST(DateTimeText, ReadsTheFixedCharacterPositions)
{
    // Digits are read at fixed places: year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15 and
    // second 17-18. The characters between them are not checked, and a short last field such as
    // day "1" or minute "3" is accepted. The date must be a real calendar day, with year 0
    // refused. Once text follows the date, a readable hour is required. A minute or second that is
    // not a number ends the reading, while one that is a number but out of range, such as -1 or
    // 60, refuses the whole text.
    const struct {
        std::string text;
        TLocalDateTime expected;
    } cases[] = {
        {"2026-12-14", At(2026y / 12 / 14)},
        {"2026-12-14 12:02:35", At(2026y / 12 / 14, hours(12), minutes(2), seconds(35))},
        {"2026.12.14", At(2026y / 12 / 14)},            // separators are not examined
        {"2026-12-14 07", At(2026y / 12 / 14, hours(7))},
        {"2026-12-14 07:3", At(2026y / 12 / 14, hours(7), minutes(3))},
        {"2026-12-14 07:xx:yy", At(2026y / 12 / 14, hours(7))},
        {"2024-02-29 23:59:59", At(2024y / 2 / 29, hours(23), minutes(59), seconds(59))},
        {"2026-12-1", At(2026y / 12 / 1)},
        {"0001-01-01", At(1y / 1 / 1)},
        {"2026\0" "12\0" "14"s, At(2026y / 12 / 14)}, // zero bytes are separators too
        // Not readable.
        {"14.12.2026", NoDateTime},
        {"", NoDateTime},
        {"2026", NoDateTime},
        {"2026-12-", NoDateTime},
        {"2026-02-30", NoDateTime},
        {"2025-02-29", NoDateTime},
        {"2026-13-01", NoDateTime},
        {"2026-00-10", NoDateTime},
        {"0000-01-01", NoDateTime},
        {"-200-01-01", NoDateTime},
        {"2026-12-14 ", NoDateTime},                    // a blank but no hour
        {"2026-12-14 ab:00:00", NoDateTime},
        {"2026-12-14 7:05:00", NoDateTime},             // hour "7:" is not a number
        {"2026-12-14 24:00:00", NoDateTime},
        {"2026-12-14 12:60:00", NoDateTime},
        {"2026-12-14 12:00:60", NoDateTime},
        {"2026-12-14 12:-1:00", NoDateTime},
        {"99999999999999999999", NoDateTime},
        {"\xFF\xFE\xFF\xFE\xFF\xFE\xFF\xFE\xFF\xFE", NoDateTime},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDateTimeText(c.text), c.expected) << '"' << c.text << '"';
}

TEST(DateTimeText, FormattedTextReadsBackToTheSameValue)
{
    // The text keeps only whole seconds, so LocalDateTimeNow() must give a value without fractions
    // for the round trip to compare equal.
    const TLocalDateTime values[] = {
        At(2026y / 12 / 14, hours(12), minutes(2), seconds(35)),
        At(2000y / 1 / 1),
        LocalDateTimeNow(),
    };
    for (const TLocalDateTime value : values)
        EXPECT_EQ(ParseDateTimeText(FormatDateTimeText(value)), value) << FormatDateTimeText(value);
}

namespace {
// Switches the process's time zone for one test and back.
class TTimeZoneOverride {
public:
    // The current TZ value, if any, is saved before the new zone is set. tzset() is called so that
    // the C library rereads the variable.
    explicit TTimeZoneOverride(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // The old zone is restored, or TZ is removed if it was unset, so later tests see the zone they
    // started with.
    ~TTimeZoneOverride()
    {
        if (FOld)
            ::setenv("TZ", FOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set before the override, so the destructor unsets it rather than
    // setting it to an empty text.
    std::optional<std::string> FOld;
};
} // namespace

TEST(DateTimeText, SystemTimeIsTakenInTheLocalTimeZone)
{
    // 23:30 UTC on 14 December. In the POSIX zone "EET-2", local time is UTC plus two hours,
    // giving 01:30 on the 15th, so this case checks that the date rolls over.
    const auto utc = sys_days(2026y / 12 / 14) + hours(23) + minutes(30);
    {
        const TTimeZoneOverride zone("UTC0");
        EXPECT_EQ(ToLocalDateTime(utc), At(2026y / 12 / 14, hours(23), minutes(30)));
    }
    {
        const TTimeZoneOverride zone("EET-2"); // two hours ahead, no summer time
        EXPECT_EQ(ToLocalDateTime(utc), At(2026y / 12 / 15, hours(1), minutes(30)));
    }
}

// ---- Address and port ------------------------------------------------------

TEST(AddressPort, JoinWritesAddressColonPort)
{
    // The port is written in decimal without padding, and an empty address still gives the colon.
    EXPECT_EQ(JoinAddressPort("10.0.0.1", 7000), "10.0.0.1:7000");
    EXPECT_EQ(JoinAddressPort("", 0), ":0");
    EXPECT_EQ(JoinAddressPort("gw", 65535), "gw:65535");
}

TEST(AddressPort, SplitAtTheFirstColon)
{
    // Everything before the first colon is the address, and the rest must read as a decimal number
    // that is not negative. The sign and blank rules are those of TryStrToInt. An oversized port
    // wraps: 70000 - 65536 = 4464.
    const struct {
        std::string text;
        bool ok;
        std::string address;
        std::uint16_t port;
    } cases[] = {
        {"host:80", true, "host", 80},
        {":80", true, "", 80},
        {"host:0", true, "host", 0},
        {"host:+80", true, "host", 80},
        {"host:65536", true, "host", 0},     // taken modulo 65536
        {"host:70000", true, "host", 4464},
        {"host:x", false, "", 0},
        {"host:", false, "", 0},
        {"host", false, "", 0},
        {"", false, "", 0},
        {"host:-1", false, "", 0},
        {"a:b:80", false, "", 0},            // the rest after the first colon is "b:80"
        {"host: 80", false, "", 0},
        {"host:99999999999", false, "", 0},
        {"\xFF:\xFE", false, "", 0},
        {"\xFF\xFE:1", true, "\xFF\xFE", 1},
    };
    for (const auto& c : cases) {
        // These sentinel values show that the outputs are written only when the split succeeds.
        std::string address = "untouched";
        std::uint16_t port = 4321;
        EXPECT_EQ(SplitAddressPort(c.text, address, port), c.ok) << c.text;
        EXPECT_EQ(address, c.ok ? c.address : "untouched") << c.text;
        EXPECT_EQ(port, c.ok ? c.port : 4321) << c.text;
    }
}

// ---- Registry strings ------------------------------------------------------

namespace {
class ReadRegistryStringTest : public ::testing::Test {
protected:
    // The registry store is moved to a file in the temp directory named by the process id, so test
    // processes running side by side do not share one file.
    void SetUp() override
    {
        FStore = std::filesystem::temp_directory_path() /
                 ("hvl-registry-" + std::to_string(::getpid()) + ".ini");
        hvlRegistry::testing::SetStoreFileName(FStore);
    }
    // The store name is reset and the file removed. The error_code overload keeps a file that was
    // never created from throwing.
    void TearDown() override
    {
        hvlRegistry::testing::SetStoreFileName({});
        std::error_code ignored;
        std::filesystem::remove(FStore, ignored);
    }

    std::filesystem::path FStore;
};
} // namespace

TEST_F(ReadRegistryStringTest, GivesTheValueOrEmptyWhenKeyOrValueIsMissing)
{
    // A value is found only under the root, key and name it was written with. Changing any one of
    // them gives empty text.
    hvlRegistry::WriteString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\Test", "Name", "value");
    EXPECT_EQ(ReadRegistryString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\Test", "Name"), "value");
    EXPECT_EQ(ReadRegistryString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\Test", "Other"), "");
    EXPECT_EQ(ReadRegistryString(TRegistryRoot::HKEY_CURRENT_USER, "Software\\None", "Name"), "");
    EXPECT_EQ(ReadRegistryString(TRegistryRoot::HKEY_LOCAL_MACHINE, "Software\\Test", "Name"), "");
}

// ---- Connection identity ---------------------------------------------------

TEST(NewConnectionIdentity, DrawsFromTheCustomerRangeOnEveryThread)
{
    // Each thread fills its own vector, so the test needs no locking. The jthreads join when the
    // block ends, before the vectors are read.
    constexpr int Threads = 4;
    constexpr int Draws = 2000;
    std::vector<std::vector<TConnectionIdentity>> drawn(Threads);
    {
        std::vector<std::jthread> workers;
        for (auto& identities : drawn)
            workers.emplace_back([&identities] {
                for (int i = 0; i < Draws; ++i)
                    identities.push_back(NewConnectionIdentity());
            });
    }
    // The threshold is 4 * 2000 * 9 / 10 = 7200 distinct values out of 8000 draws.
    std::set<TConnectionIdentity> distinct;
    for (const auto& identities : drawn)
        for (const TConnectionIdentity identity : identities) {
            // Each identity must lie in [1,000,000,000, 1,100,000,000). The ASSERT stops at the
            // first value outside that range instead of reporting thousands.
            ASSERT_GE(identity, 1'000'000'000u);
            ASSERT_LT(identity, 1'100'000'000u);
            distinct.insert(identity);
        }
    // 8000 draws from 100 million values: collisions are rare, a stuck generator is not.
    EXPECT_GT(distinct.size(), std::size_t{Threads * Draws * 9 / 10});
}
