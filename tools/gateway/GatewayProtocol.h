// The channel-1 vocabulary between the gateway and its two kinds of peer:
// the customer program's codes (fixed by the customer program) and the
// helpdesk's login, join, leave and close codes (ours; see docs/PROTOCOL.md,
// "Gateway: helpdesk side"). Shared by the gateway and the helpdesk peer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hvlgw {

// Codes the gateway sends or consumes on channel 1.
namespace code {
inline constexpr std::string_view Goodbye = "2";      // either peer: I am closing this link
inline constexpr std::string_view Accepted = "3";     // gateway: new link accepted
inline constexpr std::string_view HelpdeskJoined = "5";
inline constexpr std::string_view HelpdeskLeft = "6";
inline constexpr std::string_view SessionEnded = "7"; // + registering data
inline constexpr std::string_view Register = "8";     // customer: + registering data
inline constexpr std::string_view Registered = "11";  // + registering data
inline constexpr std::string_view Refused = "12";     // + registering data

inline constexpr std::string_view Login = "900";          // helpdesk: name FF password FF
inline constexpr std::string_view LoginAccepted = "901";  // gateway: name
inline constexpr std::string_view LoginRefused = "902";   // gateway: reason FF retry-after-ms FF
inline constexpr std::string_view Join = "910";           // helpdesk: session code
inline constexpr std::string_view Joined = "911";         // gateway: customer's registering data
inline constexpr std::string_view JoinRefused = "912";    // gateway: reason FF retry-after-ms FF
inline constexpr std::string_view Leave = "920";          // helpdesk: leave, the session stays
inline constexpr std::string_view CloseSession = "921";   // helpdesk: end the session
inline constexpr std::string_view Left = "922";           // gateway: leave or close done
} // namespace code

// Reply codes in registering data (the customer program knows 20, 101, 150,
// 301 and 1000 by text).
namespace reply {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t WrongApplicationId = 20;
inline constexpr std::int32_t Overloaded = 101;
inline constexpr std::int32_t Redirect = 103;
inline constexpr std::int32_t RefusedRegistration = 104;
inline constexpr std::int32_t WrongVersion = 150;
inline constexpr std::int32_t CustomerClosed = 300;
inline constexpr std::int32_t HelpdeskClosed = 301;
inline constexpr std::int32_t LinkCut = 1000;
} // namespace reply

// Why a login or a join was refused (first field of 902: and 912:).
enum class TRefusal : std::int32_t {
    BadCredentials = 1,  // login: unknown name or wrong password
    TooManyAttempts = 2, // wait retry-after-ms before the next try
    Malformed = 3,       // the request could not be read
    NotLoggedIn = 4,     // join before a successful login
    NoSuchSession = 5,   // no registered session has this code
    SessionTaken = 6,    // another helpdesk is already in the session
    AlreadyInSession = 7,
    AlreadyLoggedIn = 8,
};

inline constexpr char FieldEnd = '\xFF';
inline constexpr std::int32_t SessionNumberBase = 1'000'000;
inline constexpr std::int32_t SessionNumberLimit = 2'000'000; // exclusive

// Limits of the helpdesk's requests: longer texts are malformed.
inline constexpr std::size_t MaxNameBytes = 64;
inline constexpr std::size_t MaxPasswordBytes = 256;

// A channel-1 text split at its first colon; without a colon the code is
// empty and the whole text is the data.
struct TCommand {
    std::string_view Code;
    std::string_view Data;
};
TCommand SplitCommand(std::string_view text);
std::string MakeCommand(std::string_view commandCode, std::string_view data = {});

struct TLoginRequest {
    std::string Name;
    std::string Password;
};
// "name FF password FF": a name of 1..64 bytes without control bytes, a
// password of 1..256 bytes without FF; nothing after the second FF.
std::optional<TLoginRequest> ParseLoginRequest(std::string_view data);
std::string FormatLoginRequest(const TLoginRequest& request);

// A session code as the customer sees it (0..999999, decimal digits only);
// gives the session number (code + 1,000,000).
std::optional<std::int32_t> ParseJoinRequest(std::string_view data);

struct TRefusalReply {
    TRefusal Reason = TRefusal::Malformed;
    std::int64_t RetryAfterMs = 0;
};
std::string FormatRefusal(const TRefusalReply& refusal);
std::optional<TRefusalReply> ParseRefusal(std::string_view data);

} // namespace hvlgw
