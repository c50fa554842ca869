/*
 * Converts records to and from the byte-marked texts the program exchanges. Registering data is
 * written as fields each ended by 0xFF, with CR LF inside a field shown as 0xFE. The
 * customer-detail handler stores values with CR LF as 0xFF and joins them with 0xFE. Parsing turns
 * the markers back into CR LF, splits with SplitLines and reads numbers through TryStrToInt.
 * Date-time texts are read at fixed offsets, and any bad part gives NoDateTime. Two atomic
 * counters let Finalize assert that every handler was destroyed, and a clock-seeded generator
 * behind a mutex hands out connection identities.
 */
#include "hvlAppUtils.h"

#include "hvlAssert.h"
#include "hvlInheritedCommonClasses.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

namespace {

constexpr std::string_view SourceUnit = "commonlib/hvlAppUtils";

constexpr char FieldEnd = '\xFF';      // ends each registering-data field
constexpr char LineBreakMark = '\xFE'; // stands for CR LF inside a field
constexpr std::string_view CrLf = "\r\n";

// Raised by the constructors and lowered by the destructors; a TCustomerDetails raises both, since
// its base constructor runs as well.
std::atomic<std::size_t> LiveCustomDataHandlers{0};
std::atomic<std::size_t> LiveCustomerDetails{0};

// Scans left to right and resumes after each match, so inserted text is never rescanned: replacing
// CR LF by one byte in "a\r\n\r\nb" gives "a", two marks, then "b".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string_view::npos;
         start = found + from.size()) {
        result.append(text, start, found - start);
        result.append(to);
    }
    result.append(text.substr(start));
    return result;
}

// A one-byte view of the character itself, so the char must outlive the view; the callers pass
// namespace-scope constants.
std::string_view ToView(const char& c) { return {&c, 1}; }

// The substring at a position, cut short at the end of the text (and empty
// beyond it) instead of failing.
std::string_view SafeSubstr(std::string_view text, std::size_t position, std::size_t count)
{
    // substr would throw std::out_of_range past the end; here a position at or beyond the size
    // gives an empty view.
    return position < text.size() ? text.substr(position, count) : std::string_view{};
}

// ---- Registering data ------------------------------------------------------

void AppendField(std::string& text, std::string_view field)
{
    // A raw CR LF inside a field would read back as a field boundary, because parsing turns 0xFF
    // into CR LF before splitting.
    text += ReplaceAll(field, CrLf, ToView(LineBreakMark));
    text += FieldEnd;
}

std::string DecodeField(std::string_view field)
{
    return ReplaceAll(field, ToView(LineBreakMark), CrLf);
}

// On a non-number the field is left untouched, so it keeps the value of the cleared record.
bool ReadIntField(const std::string& line, std::int32_t& field)
{
    const auto value = TryStrToInt(line);
    if (value)
        field = *value;
    return value.has_value();
}

// ---- Date and time ---------------------------------------------------------

std::optional<int> ReadTimePart(std::string_view text, int limit)
{
    // The accepted range is [0, limit), so an hour of 24 or a minute of 60 is refused.
    const auto value = TryStrToInt(text);
    if (!value || *value < 0 || *value >= limit)
        return std::nullopt;
    return *value;
}

// Minutes and seconds that are missing or not numbers count as 0; a number
// out of range makes the whole time unreadable.
std::optional<int> ReadOptionalTimePart(std::string_view text, int limit)
{
    // An empty part, as when the text ends right after the hour, counts as 0, but a number such as
    // "-5" still goes through the range check and fails.
    if (!TryStrToInt(text))
        return 0;
    return ReadTimePart(text, limit);
}

std::optional<std::chrono::seconds> ReadTimeOfDay(std::string_view text, std::size_t blank)
{
    // Offsets assume "hh:nn:ss" starting one past the blank: hour at +1, minutes at +4, seconds at
    // +7.
    const auto hour = ReadTimePart(SafeSubstr(text, blank + 1, 2), 24);
    const auto minute = ReadOptionalTimePart(SafeSubstr(text, blank + 4, 2), 60);
    const auto second = ReadOptionalTimePart(SafeSubstr(text, blank + 7, 2), 60);
    if (!hour || !minute || !second)
        return std::nullopt;
    return std::chrono::hours(*hour) + std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

std::optional<std::chrono::local_days> ReadDate(std::string_view text)
{
    // Fixed offsets for "yyyy-mm-dd": year at 0 to 3, month at 5 to 6, day at 8 to 9.
    const auto year = TryStrToInt(SafeSubstr(text, 0, 4));
    const auto month = TryStrToInt(SafeSubstr(text, 5, 2));
    const auto day = TryStrToInt(SafeSubstr(text, 8, 2));
    // Month and day are only checked to be at least 1 here, so the unsigned casts cannot wrap;
    // ok() then rejects month 13, day 31 of a 30-day month, or February 29 of a common year.
    if (!year || !month || !day || *year < 1 || *year > 9999 || *month < 1 || *day < 1)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    return std::chrono::local_days(date);
}

// ---- Connection identity ---------------------------------------------------

class TIdentityGenerator {
public:
    // The tick count is truncated to the engine's seed type.
    TIdentityGenerator()
        : FEngine(static_cast<std::mt19937::result_type>(
              std::chrono::high_resolution_clock::now().time_since_epoch().count()))
    {
    }

    TConnectionIdentity Next()
    {
        // The distribution is built on each call; only the engine draw needs the lock, since
        // concurrent calls on one mt19937 would race.
        std::uniform_int_distribution<TConnectionIdentity> offset(0, hvlCustomerIdentitySpan - 1);
        const std::lock_guard lock(FLock);
        return hvlCustomerIdentityBase + offset(FEngine);
    }

private:
    std::mutex FLock;
    std::mt19937 FEngine;
};

// Seeded from the clock on first use.
TIdentityGenerator& IdentityGenerator()
{
    // A function-local static, so it is constructed on the first call and its initialization is
    // thread-safe.
    static TIdentityGenerator generator;
    return generator;
}

} // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    // from_chars takes a leading "-" but not "+"; a sign must be followed by a digit.
    const bool explicitPlus = !text.empty() && text.front() == '+';
    if (explicitPlus)
        text.remove_prefix(1);
    // After one '+' is stripped, a further '+' or '-' would be a second sign; from_chars itself
    // would accept the "-7" left from "+-7".
    if (text.empty() || text.front() == '+' || (explicitPlus && text.front() == '-'))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports result_out_of_range beyond 32 bits, and stopping short of the end means
    // trailing bytes such as "12a" or "12 ".
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// ---- Registering data ------------------------------------------------------

std::string RegisteringDataToText(const TRegisteringData& record)
{
    std::string text;
    AppendField(text, std::to_string(record.Kind));
    AppendField(text, record.Version);
    AppendField(text, record.Language);
    AppendField(text, record.ApplicationId);
    AppendField(text, record.Info);
    AppendField(text, std::to_string(record.SessionNumber));
    AppendField(text, std::to_string(record.ReplyCode));
    AppendField(text, record.ReplyText);
    return text;
}

bool ParseRegisteringData(std::string_view text, TRegisteringData& record)
{
    // Cleared first, so after a failure the fields not yet reached hold defaults rather than
    // values from an earlier record.
    record = TRegisteringData{};
    // Each 0xFF becomes CR LF so that SplitLines yields one line per field; 0xFE is left in place
    // and decoded per field below.
    const std::vector<std::string> lines = SplitLines(ReplaceAll(text, ToView(FieldEnd), CrLf));
    if (lines.empty())
        return false;
    // Only kind 1 is accepted, so a record still holding the default kind 0 is refused.
    if (!ReadIntField(lines[0], record.Kind) || record.Kind != 1)
        return false;
    // Lines beyond the eighth are ignored.
    if (lines.size() < 8)
        return false;
    record.Version = DecodeField(lines[1]);
    record.Language = DecodeField(lines[2]);
    record.ApplicationId = DecodeField(lines[3]);
    record.Info = DecodeField(lines[4]);
    if (!ReadIntField(lines[5], record.SessionNumber) || !ReadIntField(lines[6], record.ReplyCode))
        return false;
    record.ReplyText = DecodeField(lines[7]);
    return true;
}

// ---- TCustomDataHandler ----------------------------------------------------

TCustomDataHandler::TCustomDataHandler() { ++LiveCustomDataHandlers; }

TCustomDataHandler::~TCustomDataHandler() { --LiveCustomDataHandlers; }

void TCustomDataHandler::SetValue(std::size_t index, std::string_view text)
{
    // Growing fills the new slots with empty strings: SetValue(4, x) on an empty handler gives
    // five values, the first four empty.
    if (index >= FValues.size())
        FValues.resize(index + 1);
    // CR LF becomes 0xFF, so a stored value never holds the CR LF that GetText turns into the 0xFE
    // separator.
    FValues[index] = ReplaceAll(text, CrLf, ToView(FieldEnd));
}

bool TCustomDataHandler::GetValue(std::size_t index, std::string& text) const
{
    if (index >= FValues.size()) {
        text.clear();
        return false;
    }
    text = ReplaceAll(FValues[index], ToView(FieldEnd), CrLf);
    return true;
}

void TCustomDataHandler::SetText(std::string_view text)
{
    // Each 0xFE becomes CR LF, so the text splits into one value per line; any 0xFF inside a value
    // is kept as stored.
    FValues = SplitLines(ReplaceAll(text, ToView(LineBreakMark), CrLf));
}

std::string TCustomDataHandler::GetText() const
{
    // Each value is followed by CR LF, and every CR LF then becomes 0xFE, so the text ends with
    // one 0xFE per value and an empty handler gives "".
    std::string lines;
    for (const std::string& value : FValues) {
        lines += value;
        lines += CrLf;
    }
    return ReplaceAll(lines, CrLf, ToView(LineBreakMark));
}

void TCustomDataHandler::SetIntValue(std::size_t index, std::int64_t value)
{
    SetValue(index, std::to_string(value));
}

// ---- TCustomerDetails ------------------------------------------------------

TCustomerDetails::TCustomerDetails()
{
    ++LiveCustomerDetails;
    // Fills index 0, so every details record starts with at least one value.
    SetKind(0);
}

TCustomerDetails::~TCustomerDetails() { --LiveCustomerDetails; }

void TCustomerDetails::SetKind(std::int32_t kind) { SetIntValue(idxKind, kind); }

void TCustomerDetails::SetSession(std::int32_t sessionCode) { SetIntValue(idxSession, sessionCode); }

void TCustomerDetails::SetGatewayAddress(std::string_view addressPort)
{
    // Percent encoding leaves only letters, digits and '%', so no CR LF, 0xFE or 0xFF reaches the
    // stored value.
    SetValue(idxGatewayAddress, PercentEncode(addressPort));
}

void TCustomerDetails::SetComputerName(std::string_view name)
{
    SetValue(idxComputerName, PercentEncode(name));
}

void TCustomerDetails::SetConnectedTime(TLocalDateTime when)
{
    SetValue(idxConnectedTime, FormatDateTimeText(when));
}

void TCustomerDetails::SetUserName(std::string_view name)
{
    SetValue(idxUserName, PercentEncode(name));
}

void TCustomerDetails::SetDomain(std::string_view domain)
{
    SetValue(idxDomain, PercentEncode(domain));
}

// ---- Text helpers ----------------------------------------------------------

std::string PercentEncode(std::string_view text)
{
    constexpr char HexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only ASCII letters and digits are kept; '-', '.', '_' and '~' are encoded too, so "a.b"
        // becomes "a%2Eb".
        const bool letterOrDigit = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                                   (byte >= 'a' && byte <= 'z');
        if (letterOrDigit) {
            encoded += c;
        } else {
            encoded += '%';
            // High nibble first: the byte 0xC3 gives 'C' then '3'.
            encoded += HexDigits[byte >> 4];
            encoded += HexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

TLocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // A failed conversion gives NoDateTime rather than a partly filled value.
    if (localtime_r(&seconds, &local) == nullptr)
        return NoDateTime;
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and the +1.
    const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                           std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                           std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return std::chrono::local_days(date) + std::chrono::hours(local.tm_hour) +
           std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
}

TLocalDateTime LocalDateTimeNow() { return ToLocalDateTime(std::chrono::system_clock::now()); }

std::string FormatDateTimeText(TLocalDateTime value)
{
    // floor rather than a cast, so the day is also right before the epoch; the remainder is the
    // time of day in [0, 24h).
    const auto day = std::chrono::floor<std::chrono::days>(value);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{value - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

TLocalDateTime ParseDateTimeText(std::string_view text)
{
    const auto date = ReadDate(text);
    if (!date)
        return NoDateTime;
    // Without a blank the date alone is returned at midnight.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return TLocalDateTime(*date);
    const auto timeOfDay = ReadTimeOfDay(text, blank);
    if (!timeOfDay)
        return NoDateTime;
    return *date + *timeOfDay;
}

std::string JoinAddressPort(std::string_view address, std::uint16_t port)
{
    std::string text(address);
    text += ':';
    text += std::to_string(port);
    return text;
}

bool SplitAddressPort(std::string_view text, std::string& address, std::uint16_t& port)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // A missing or non-numeric port becomes -1 and is refused like a negative one.
    const std::int32_t number = TryStrToInt(text.substr(colon + 1)).value_or(-1);
    if (number < 0)
        return false;
    address = text.substr(0, colon);
    // Ports wrap: "host:70000" gives 70000 minus 65536, that is 4464.
    port = static_cast<std::uint16_t>(number);
    return true;
}

TGatewayAddress ParseGatewayAddress(std::string_view text)
{
    std::vector<std::string_view> parts;
    // Collects at most three parts, so "a:1:tcp:x" gives "a", "1" and "tcp" and ignores ":x"; when
    // no colon remains, the huge count npos - start is clamped by substr and the part runs to the
    // end.
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos || parts.size() == 3)
            break;
        start = colon + 1;
    }
    if (parts.size() < 2)
        throw EGatewayAddressError("Parsing " + std::string(text));

    const auto number = TryStrToInt(parts[1]);
    if (!number)
        throw EConvertError("'" + std::string(parts[1]) + "' is not a valid integer value");

    TGatewayAddress result;
    result.address = parts[0];
    result.port = static_cast<std::uint16_t>(*number);
    // Without a transport part TCP is assumed; an unknown word does not throw but marks the result
    // invalid below.
    result.portType = parts.size() > 2 ? PortTypeFromWord(parts[2]) : ptTCP;
    // A negative port still gives a result, stored wrapped (-1 becomes 65535), but marked invalid.
    result.valid = *number >= 0 && result.portType != ptUnknown;
    return result;
}

// ---- Registry and identities -----------------------------------------------

std::string ReadRegistryString(TRegistryRoot root, std::string_view keyPath,
                               std::string_view valueName)
{
    // A missing key or value comes back as an empty optional and becomes "".
    return hvlRegistry::ReadString(root, keyPath, valueName).value_or(std::string());
}

TConnectionIdentity NewConnectionIdentity() { return IdentityGenerator().Next(); }

// ---- Live-object accounting ------------------------------------------------

namespace hvlAppUtils {

TLiveObjects LiveObjects()
{
    // Two separate loads, so the pair is not one atomic snapshot.
    return {LiveCustomDataHandlers.load(), LiveCustomerDetails.load()};
}

void Finalize()
{
    // The details count is checked first, so when both counts are nonzero only the details message
    // is raised.
    hvlAssert(LiveCustomerDetails.load() == 0, "Not all TCustomerDetails destroyed", SourceUnit);
    hvlAssert(LiveCustomDataHandlers.load() == 0, "Not all TCustomDataHandler destroyed", SourceUnit);
}

} // namespace hvlAppUtils
