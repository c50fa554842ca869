// Gateway selection: one registering connection to every distinct gateway
// address at once, polled by the main window until one is registered, the
// gateway redirects, every candidate has been answered, or 30 seconds pass
// without progress. CreateConnection is the program's only connection factory.
#pragma once

#include "hvlConnections.h"
#include "hvlInheritedCommonClasses.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a new connection is made for: the address it connects to, and the
// name the gateway's certificate must carry (the configured host name, even
// when the address was resolved from it).
struct TConnectionTarget {
    std::string address;
    std::uint16_t port = 0;
    bool tls = true;
    std::string tlsHostName;
    std::filesystem::path caFile; // empty: the system's trusted roots
};

// Makes a bare, inactive connection for a target; the default makes a
// ThvlMSGConnection. Tests give their own.
using TConnectionFactory = std::function<std::unique_ptr<THvlBaseConnection>(const TConnectionTarget&)>;

class THvlServers {
public:
    static constexpr std::chrono::seconds kEstablishmentTime{30};

    explicit THvlServers(TConnectionFactory factory = {});
    ~THvlServers();
    THvlServers(const THvlServers&) = delete;
    THvlServers& operator=(const THvlServers&) = delete;

    // The gateway addresses from the provider settings (not owned; may be
    // null or empty, and then the settings file is used).
    void SetGatewayList(const std::vector<std::string>* gatewayList) { FGatewayList = gatewayList; }

    void Init(std::int32_t requestedSession, bool tls, const std::string& version, const std::string& language,
              const std::string& applicationId, std::int32_t registeringKind);
    // The registered connection (still a candidate until Remove), or null.
    THvlBaseConnection* Poll();
    // Hands a candidate over to the caller.
    std::unique_ptr<THvlBaseConnection> Remove(THvlBaseConnection* connection);
    void CloseAll();
    std::unique_ptr<THvlBaseConnection> CreateConnection(const std::string& address, std::uint16_t port, bool tls,
                                                         TPortType portType, std::int32_t requestedSession,
                                                         const std::string& tlsHostName);

    bool Finished() const { return FFinished; }
    std::int32_t LastReplyCode() const { return FLastReplyCode; }
    const std::string& LastReplyText() const { return FLastReplyText; }
    const std::string& LastReplyKey() const { return FLastKey; }
    std::size_t CandidateCount() const { return FCandidates.Count(); }
    std::vector<std::string> CandidateKeys() const;

    // The settings file: the executable's path with the extension ".ini",
    // section "gateway", keys gateway1, gateway2, … and, for a private
    // gateway, "cafile" (a PEM file of trusted CA certificates).
    static std::filesystem::path DefaultSettingsFileName();

    // Test hooks: another settings file, command line and clock.
    void SetSettingsFileName(std::filesystem::path fileName) { FSettingsFileName = std::move(fileName); }
    void SetCommandLine(std::vector<std::string> arguments) { FCommandLine = std::move(arguments); }
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) { FClock = std::move(clock); }

private:
    using TCandidates = THvlStringList<std::unique_ptr<THvlBaseConnection>>;

    void BuildConnections();
    void AddCandidate(const std::string& entry, bool skipUnresolved);
    void SayGoodbyeAndClose(std::unique_ptr<THvlBaseConnection> connection);
    bool UseSettingsFile() const;
    std::chrono::steady_clock::time_point Now() const;

    TConnectionFactory FFactory;
    bool FTLS = true;
    std::chrono::steady_clock::time_point FDeadline{};
    std::string FRedirectAddress;
    std::uint16_t FRedirectPort = 0;
    bool FRedirectSeen = false;
    std::int32_t FRequestedSession = 0;
    TCandidates FCandidates{true, TDuplicates::dupIgnore};
    THvlStringList<> FAnswered{true, TDuplicates::dupIgnore};
    std::string FLastKey;
    std::int32_t FLastReplyCode = 0;
    std::string FLastReplyText;
    bool FFinished = false;
    std::int32_t FRegisteringKind = 1;
    std::string FVersion;
    std::string FLanguage;
    std::string FApplicationId;
    const std::vector<std::string>* FGatewayList = nullptr;
    std::filesystem::path FCaFile;

    std::filesystem::path FSettingsFileName;
    std::vector<std::string> FCommandLine;
    std::function<std::chrono::steady_clock::time_point()> FClock;
};

namespace hvlConnectionsUtils {
int LiveServersCount();
// Unit shutdown: fails "Not all THvlServers destroyed" while one is alive.
void Finalize();
// The process's own command line, from /proc/self/cmdline.
std::vector<std::string> ProcessCommandLine();
} // namespace hvlConnectionsUtils
