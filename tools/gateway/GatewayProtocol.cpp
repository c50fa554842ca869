/*
 * Encodes and decodes the channel-1 texts of the gateway protocol: "code:data" commands, and the
 * FF-terminated field lists of login requests and refusals. The parsers return nullopt or false on
 * a missing FF, extra bytes after the last field, a sign, a non-digit or too many digits, so a
 * caller never sees a partial value.
 */
#include "GatewayProtocol.h"

#include <charconv>

namespace hvlgw {

namespace {

// The fields of "a FF b FF ...": each one must end with FF.
bool SplitFields(std::string_view data, std::string_view* fields, std::size_t count)
{
    // For example, "bob FF pw FF" with count 2 gives "bob" and "pw". "bob FF pw" fails at the
    // second field, and "bob FF pw FF x" fails on the leftover.
    for (std::size_t index = 0; index < count; ++index) {
        const auto end = data.find(FieldEnd);
        if (end == std::string_view::npos)
            return false;
        fields[index] = data.substr(0, end);
        data.remove_prefix(end + 1);
    }
    return data.empty();
}

template <typename TNumber>
std::optional<TNumber> ReadDigits(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    TNumber value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading '-' for signed types, so a sign is refused explicitly.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return value;
}

bool HasControlBytes(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F' || c == FieldEnd)
            return true;
    return false;
}

} // namespace

TCommand SplitCommand(std::string_view text)
{
    // Only the first colon splits, so the data may contain colons: "8:a:b" gives code "8" and data
    // "a:b".
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return {{}, text};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

std::string MakeCommand(std::string_view commandCode, std::string_view data)
{
    std::string text;
    text.reserve(commandCode.size() + 1 + data.size());
    text.append(commandCode).append(1, ':').append(data);
    return text;
}

std::optional<TLoginRequest> ParseLoginRequest(std::string_view data)
{
    std::string_view fields[2];
    if (!SplitFields(data, fields, 2))
        return std::nullopt;
    if (fields[0].empty() || fields[0].size() > MaxNameBytes || HasControlBytes(fields[0]))
        return std::nullopt;
    // The password may hold any byte but FF, because SplitFields ends the field at the first FF.
    if (fields[1].empty() || fields[1].size() > MaxPasswordBytes)
        return std::nullopt;
    return TLoginRequest{std::string(fields[0]), std::string(fields[1])};
}

std::string FormatLoginRequest(const TLoginRequest& request)
{
    std::string text = request.Name;
    text += FieldEnd;
    text += request.Password;
    text += FieldEnd;
    return text;
}

std::optional<std::int32_t> ParseJoinRequest(std::string_view data)
{
    const auto sessionCode = ReadDigits<std::int32_t>(data, 6);
    if (!sessionCode)
        return std::nullopt;
    // At most six digits means at most 999999, so the result stays below SessionNumberLimit;
    // "000042" gives 1000042.
    return *sessionCode + SessionNumberBase;
}

std::string FormatRefusal(const TRefusalReply& refusal)
{
    std::string text = std::to_string(static_cast<std::int32_t>(refusal.Reason));
    text += FieldEnd;
    text += std::to_string(refusal.RetryAfterMs);
    text += FieldEnd;
    return text;
}

std::optional<TRefusalReply> ParseRefusal(std::string_view data)
{
    std::string_view fields[2];
    if (!SplitFields(data, fields, 2))
        return std::nullopt;
    // The limits of 4 and 12 digits bound the reason and the retry time.
    const auto reason = ReadDigits<std::int32_t>(fields[0], 4);
    const auto retryAfter = ReadDigits<std::int64_t>(fields[1], 12);
    if (!reason || !retryAfter)
        return std::nullopt;
    return TRefusalReply{static_cast<TRefusal>(*reason), *retryAfter};
}

} // namespace hvlgw
