// Records and small utilities shared by the connection layer, the command
// channel and the main window: the registering data and its text form, the
// customer details, percent encoding, the date-time text, address:port
// texts, registry strings and connection identities.
#pragma once

#include "hvlConnectionTypes.h"
#include "hvlRegistry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A text that should be a number is not one (the message names the text).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A gateway address text without a port ("Parsing <text>").
class EGatewayAddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Local date and time, whole seconds. The zero value (the clock's epoch)
// stands for "no date", the result of a text that cannot be read.
using TLocalDateTime = std::chrono::local_seconds;
inline constexpr TLocalDateTime NoDateTime{};

// A decimal signed 32-bit number: an optional sign and digits, nothing else.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// ---------------------------------------------------------------------------
// Registering data: exchanged with the gateway when a connection registers.

struct TRegisteringData {
    std::int32_t Kind = 0;
    std::string Version;
    std::string Language;
    std::string ApplicationId;
    std::string Info;
    std::int32_t SessionNumber = 0;
    std::int32_t ReplyCode = 0;
    std::string ReplyText;

    bool operator==(const TRegisteringData&) const = default;
};

// Each field as text followed by the byte 0xFF; CR LF inside a field becomes 0xFE.
std::string RegisteringDataToText(const TRegisteringData& record);

// Reads the text form back into a cleared record. False when the text is
// empty, the kind is not 1, there are fewer than eight fields or a number
// field is not a number; the fields read up to that point stay set.
bool ParseRegisteringData(std::string_view text, TRegisteringData& record);

// ---------------------------------------------------------------------------
// Indexed text values sent as one text (the customer details).

class TCustomDataHandler {
public:
    TCustomDataHandler();
    virtual ~TCustomDataHandler();
    TCustomDataHandler(const TCustomDataHandler&) = delete;
    TCustomDataHandler& operator=(const TCustomDataHandler&) = delete;

    // Stores the text with every CR LF replaced by 0xFF, first extending the
    // list with empty values up to the index.
    virtual void SetValue(std::size_t index, std::string_view text);
    // The value with every 0xFF turned back into CR LF, or false and "".
    virtual bool GetValue(std::size_t index, std::string& text) const;
    // Replaces all values by the lines of the text, 0xFE counting as a line break.
    virtual void SetText(std::string_view text);
    // Every value followed by the byte 0xFE.
    virtual std::string GetText() const;

    void SetIntValue(std::size_t index, std::int64_t value);
    std::size_t Count() const { return FValues.size(); }

private:
    std::vector<std::string> FValues;
};

// The details of the customer's machine that the helpdesk can ask for.
class TCustomerDetails : public TCustomDataHandler {
public:
    enum TIndex : std::size_t {
        idxKind = 0,
        idxSession = 1,
        idxGatewayAddress = 2,
        idxComputerName = 3,
        idxConnectedTime = 4,
        idxUserName = 5,
        idxDomain = 6,
    };

    // The record kind starts as 0; the sender sets 1.
    TCustomerDetails();
    ~TCustomerDetails() override;

    void SetKind(std::int32_t kind);
    // The session code as the user sees it.
    void SetSession(std::int32_t sessionCode);
    void SetGatewayAddress(std::string_view addressPort);
    void SetComputerName(std::string_view name);
    void SetConnectedTime(TLocalDateTime when);
    void SetUserName(std::string_view name);
    void SetDomain(std::string_view domain);
};

// ---------------------------------------------------------------------------
// Text helpers.

// Every byte other than an ASCII letter or digit as "%" and two upper-case
// hexadecimal digits; on UTF-8 text "ä" becomes "%C3%A4".
std::string PercentEncode(std::string_view text);

// The local date and time of a clock reading, and of now.
TLocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when);
TLocalDateTime LocalDateTimeNow();

// "yyyy-mm-dd hh:nn:ss".
std::string FormatDateTimeText(TLocalDateTime value);

// Reads "yyyy-mm-dd", optionally followed after a blank by "hh:nn:ss";
// separators are not examined and missing minutes or seconds count as 0.
// Anything unreadable, including an impossible date, gives NoDateTime.
TLocalDateTime ParseDateTimeText(std::string_view text);

// "address:port".
std::string JoinAddressPort(std::string_view address, std::uint16_t port);

// Splits at the first ":". False, leaving the outputs alone, when there is
// no ":" or the rest is not a non-negative number; the port is taken modulo
// 65536.
bool SplitAddressPort(std::string_view text, std::string& address, std::uint16_t& port);

// A gateway address: address:port or address:port:transport.
struct TGatewayAddress {
    std::string address;
    std::uint16_t port = 0;         // the number modulo 65536
    TPortType portType = ptUnknown;
    bool valid = false;             // port not negative, transport known

    bool operator==(const TGatewayAddress&) const = default;
};

// Throws EGatewayAddressError ("Parsing <text>") for a text without ":" and
// EConvertError when the port is not a number.
TGatewayAddress ParseGatewayAddress(std::string_view text);

// ---------------------------------------------------------------------------
// Registry and identities.

// The string value, or "" when the key or the value does not exist. Errors
// reading the store propagate.
std::string ReadRegistryString(TRegistryRoot root, std::string_view keyPath,
                               std::string_view valueName);

// 1,000,000,000 plus a uniformly random number below 100,000,000. Thread-safe.
TConnectionIdentity NewConnectionIdentity();

// ---------------------------------------------------------------------------
// Live-object accounting for the unit's shutdown check.

namespace hvlAppUtils {

struct TLiveObjects {
    std::size_t customDataHandlers = 0; // customer details included
    std::size_t customerDetails = 0;
};
TLiveObjects LiveObjects();

// Unit shutdown: fails an assertion when a data object is still alive.
void Finalize();

} // namespace hvlAppUtils
