// The gateway's settings, read from an INI file given on the command line.
//
//   [listen]    address, port, certificate, key
//   [accept]    application_ids, versions  (comma-separated lists)
//   [sessions]  capacity, redirect (host:port, optional), rejoin_window_ms
//   [limits]    max_frame, max_queued_bytes, idle_timeout_ms, max_links,
//               login_delay_base_ms, login_delay_max_ms
//   [operators] <name> = <password hash from "gateway --hash-password">
//
// The log is the debug log beside the executable, like every program of
// the project. Every failure names the setting: "[limits] idle_timeout_ms: ...".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvlgw {

class EGatewayConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TGatewayConfig {
    std::string ListenAddress = "127.0.0.1";
    std::uint16_t ListenPort = 7000;
    std::filesystem::path CertificateFile;
    std::filesystem::path PrivateKeyFile;

    std::set<std::string, std::less<>> ApplicationIds;
    std::set<std::string, std::less<>> Versions;

    std::size_t SessionCapacity = 1000;
    std::string RedirectTarget;  // "host:port"; empty: refuse with 101 when full
    std::chrono::milliseconds RejoinWindow{60'000};

    std::uint32_t MaxFrameSize = 16u * 1024u * 1024u;
    std::size_t MaxQueuedBytesPerLink = 32u * 1024u * 1024u;
    std::chrono::milliseconds IdleTimeout{30'000};
    std::size_t MaxLinks = 4000;
    std::chrono::milliseconds LoginDelayBase{1000};
    std::chrono::milliseconds LoginDelayMax{300'000};

    std::map<std::string, std::string, std::less<>> Operators;  // name -> password hash
};

// Reads and checks the whole file; throws EGatewayConfigError.
TGatewayConfig LoadGatewayConfig(const std::filesystem::path& file);
// The same from INI text (relative paths resolve against baseFolder).
TGatewayConfig ParseGatewayConfig(std::string_view iniText, const std::filesystem::path& baseFolder);

} // namespace hvlgw
