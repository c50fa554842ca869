/*
 * Builds candidate gateway connections, either from the provider's gateway list or from the
 * settings file beside the executable, then polls them until one registers, a refusal or a
 * redirect decides the attempt, or a deadline passes. Init resets the per-attempt state and
 * creates one connection per distinct resolved address, each with a command channel thread. The
 * caller calls Poll repeatedly and takes the winning connection with Remove. CloseAll and the
 * destructor say goodbye to and deactivate whatever candidates remain. A process-wide count of
 * live THvlServers objects is checked by Finalize.
 */
#include "hvlConnectionsUtils.h"

#include "ExecutableInfo.h"
#include "hvlAppUtils.h"
#include "hvlAssert.h"
#include "hvlCommandThread.h"
#include "hvlLogUtils.h"
#include "hvlMsgConnection.h"
#include "hvlOSUtils.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace {

constexpr std::string_view kSourceUnit = "lib/hvlConnectionsUtils";
constexpr const char* kSettingsSection = "gateway";
// A command-line argument equal to this switch forces the settings-file addresses even when a
// gateway list is set.
constexpr const char* kIniSwitch = "/USEGATEWAYADDRESSFROMINIFILE";

// Raised in the THvlServers constructor and lowered in its destructor, so Finalize's assertion
// holds only once every THvlServers object has been destroyed.
std::atomic<int> gLiveServers{0};

// The factory used when the constructor gets an empty one: a TCP messaging connection that carries
// the target's TLS host name and CA file.
std::unique_ptr<THvlBaseConnection> MakeMessagingConnection(const TConnectionTarget& target)
{
    auto connection = std::make_unique<ThvlMSGConnection>(target.tls, ptTCP);
    connection->SetTlsHostName(target.tlsHostName);
    connection->SetTlsCaFile(target.caFile);
    return connection;
}

// Gives nullptr when there is no thread on the command channel or when that thread is not a
// ThvlCommandThread, because dynamic_cast of a pointer yields nullptr in both cases.
ThvlCommandThread* CommandThreadOf(THvlBaseConnection& connection)
{
    return dynamic_cast<ThvlCommandThread*>(connection.FindChannelThread(hvlChannel::Command));
}

} // namespace

namespace hvlConnectionsUtils {

int LiveServersCount()
{
    return gLiveServers;
}

void Finalize()
{
    hvlAssert(gLiveServers == 0, "Not all THvlServers destroyed", kSourceUnit);
}

// Splits the NUL-separated argument block of the running process. For example, "prog\0/X\0" gives
// {"prog", "/X"}, and the trailing NUL adds no empty entry because start then reaches the end. An
// unreadable file gives an empty vector.
std::vector<std::string> ProcessCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < contents.size()) {
        const std::size_t end = contents.find('\0', start);
        arguments.push_back(contents.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

} // namespace hvlConnectionsUtils

// The settings file name and the command line are captured once here and are not reread by later
// Init calls.
THvlServers::THvlServers(TConnectionFactory factory)
    : FFactory(factory ? std::move(factory) : TConnectionFactory(MakeMessagingConnection)),
      FSettingsFileName(DefaultSettingsFileName()),
      FCommandLine(hvlConnectionsUtils::ProcessCommandLine())
{
    ++gLiveServers;
}

THvlServers::~THvlServers()
{
    LogMessage("Destroying HvlServers", 3);
    // Every remaining candidate is closed before the live count drops.
    CloseAll();
    --gLiveServers;
    LogMessage("HvlServers Destroyed", 3);
}

std::filesystem::path THvlServers::DefaultSettingsFileName()
{
    // The file name is the executable path with its extension replaced, for example
    // "/opt/app/prog" becomes "/opt/app/prog.ini".
    std::filesystem::path fileName = hvlExecutable::Path();
    fileName.replace_extension(".ini");
    return fileName;
}

std::chrono::steady_clock::time_point THvlServers::Now() const
{
    // When FClock is set, it replaces the steady clock for every deadline check in Init and Poll.
    return FClock ? FClock() : std::chrono::steady_clock::now();
}

std::vector<std::string> THvlServers::CandidateKeys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : FCandidates)
        keys.push_back(entry.text);
    return keys;
}

// Each call sets a fresh deadline kEstablishmentTime from now and clears the redirect and last
// reply. Candidates already held stay, and AddCandidate skips their keys.
void THvlServers::Init(std::int32_t requestedSession, bool tls, const std::string& version,
                       const std::string& language, const std::string& applicationId,
                       std::int32_t registeringKind)
{
    FDeadline = Now() + kEstablishmentTime;
    FFinished = false;
    FRedirectAddress.clear();
    FRedirectPort = 0;
    FLastKey.clear();
    FLastReplyCode = 0;
    FLastReplyText.clear();
    FRequestedSession = requestedSession;
    FTLS = tls;
    FVersion = version;
    FLanguage = language;
    FApplicationId = applicationId;
    FRegisteringKind = registeringKind;
    BuildConnections();
}

// The settings file is used when the switch is given, or when there is no gateway list or it is
// empty.
bool THvlServers::UseSettingsFile() const
{
    for (const std::string& argument : FCommandLine) {
        if (argument == kIniSwitch) {
            LogMessage("Using gateway address from ini file.", 3);
            return true;
        }
    }
    return FGatewayList == nullptr || FGatewayList->empty();
}

void THvlServers::BuildConnections()
{
    const bool useSettingsFile = UseSettingsFile();
    if (!useSettingsFile) {
        for (const std::string& entry : *FGatewayList)
            AddCandidate(entry, true);
    } else {
        const THvlInifile settings(FSettingsFileName);
        // The CA file is read before any connection is built, because CreateConnection passes it
        // to the factory. The list branch leaves the previous value in place.
        FCaFile = settings.ReadString(kSettingsSection, "cafile", "");
        // Reads gateway1, gateway2 and so on, and stops at the first missing or empty key. So if
        // gateway1 and gateway3 are set, only gateway1 is read.
        for (int index = 1;; ++index) {
            const std::string entry = settings.ReadString(kSettingsSection, "gateway" + std::to_string(index), "");
            if (entry.empty())
                break;
            LogMessage("Found gateway address " + entry + " from ini file", 4);
            AddCandidate(entry, false);
        }
    }
    // With no candidates, the first Poll sees 0 answered out of 0 and finishes the attempt.
    if (FCandidates.Empty()) {
        LogMessage("No gateway address found", 3);
        return;
    }
    for (const auto& candidate : FCandidates)
        LogMessage("Connecting to " + candidate.text, 3);
}

// A gateway from the provider's list that does not resolve is skipped; one
// from the settings file gets a connection with an empty address, which
// never gets through (and so holds the attempt until its deadline).
void THvlServers::AddCandidate(const std::string& entry, bool skipUnresolved)
{
    // An unparsable entry is only logged. Its parsed address still goes on to resolution.
    const TGatewayAddress parsed = ParseGatewayAddress(entry); // "Parsing %s" leaves Init
    if (!parsed.valid)
        LogMessage("Unable to parse " + entry, 3);
    const std::string resolved = ThvlOSUtils::ResolveHostAddress(parsed.address);
    if (resolved.empty() && skipUnresolved)
        return;
    const std::string key = JoinAddressPort(resolved, parsed.port);
    if (FCandidates.IndexOf(key))
        return;
    auto connection = CreateConnection(resolved, parsed.port, FTLS, parsed.portType, FRequestedSession,
                                       hvlOSUtils::WithoutHttpPrefix(parsed.address));
    // A null result (non-TCP port, legacy OS, or a caught exception) adds nothing for this key.
    if (connection)
        FCandidates.Add(key, std::move(connection));
}

// A connection is set up in this order: factory, address and port, refusal reset, fresh identity,
// registering request, activation, then a resumed command thread. An exception thrown after the
// factory call is logged, and the partly set up connection is still returned.
std::unique_ptr<THvlBaseConnection> THvlServers::CreateConnection(const std::string& address, std::uint16_t port,
                                                                  bool tls, TPortType portType,
                                                                  std::int32_t requestedSession,
                                                                  const std::string& tlsHostName)
{
    std::unique_ptr<THvlBaseConnection> connection;
    try {
        const std::string osVersion = ThvlOSUtils::GetOSVersionText();
        LogMessage("Windows version " + osVersion, 3);
        if (portType == ptTCP) {
            for (const char* legacy : {"98", "95", "ME"}) {
                if (hvlOSUtils::IsLegacyWindowsVersion(osVersion, legacy)) {
                    LogMessage(std::string("Only trivial HTTP connections allowed in win") + legacy, 3);
                    return nullptr;
                }
            }
        }
        hvlAssert(portType != ptUnknown, "port type must not be unknown at this point", kSourceUnit);
        LogMessage(std::string(tls ? "HvlServers is creating SSL connection " : "HvlServers is creating connection ") +
                       address + ":" + std::to_string(port) + ":" + std::string(PortTypeText(portType)),
                   3);
        // Non-TCP port types are logged but never get a connection.
        if (portType != ptTCP)
            return nullptr;

        connection = FFactory(TConnectionTarget{address, port, tls, tlsHostName, FCaFile});
        connection->SetAddress(address);
        connection->SetPort(port);
        connection->SetRefused(false);
        connection->SetIdentity(NewConnectionIdentity());
        TRegisteringData request;
        request.Kind = FRegisteringKind;
        request.Version = FVersion;
        request.Language = FLanguage;
        request.ApplicationId = FApplicationId;
        request.SessionNumber = requestedSession;
        connection->SetRegisteringData(request);
        connection->SetActive(true);

        auto command = std::make_unique<ThvlCommandThread>();
        command->SetChannel(hvlChannel::Command);
        // The command thread is created suspended and starts only after the connection owns it.
        connection->AddChannelThread(std::move(command))->Resume();
        LogMessage("HvlServers created " + connection->GetConnectionName(), 3);
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in THvlServers.CreateConnection. Error message: ") + error.what(), 3);
    }
    return connection;
}

// After the deadline, Poll only marks the attempt finished. Otherwise it scans candidates in
// order: it records the latest non-zero reply, stops on a refusal, returns the first registered or
// totally connected candidate, and remembers any redirect address reported.
THvlBaseConnection* THvlServers::Poll()
{
    if (Now() > FDeadline) {
        FFinished = true;
        LogMessage("Connection establishment timeout", 3);
        return nullptr;
    }

    THvlBaseConnection* result = nullptr;
    THvlStringList<> seen;
    std::string lastName;
    for (std::size_t index = 0; index < FCandidates.Count(); ++index) {
        THvlBaseConnection& connection = *FCandidates.Objects(index);
        const std::string key = JoinAddressPort(connection.getAddress(), connection.GetPort());
        lastName = connection.GetConnectionName();
        const TRegisteringData data = connection.GetRegisteringData();
        if (data.ReplyCode != 0) {
            FLastReplyCode = data.ReplyCode;
            FLastReplyText = data.ReplyText;
            FLastKey = key;
            FAnswered.Add(key);
        }
        if (connection.GetRefused()) {
            FFinished = true;
            break;
        }
        const TServerConnectionState state = connection.getServerConnectionState();
        if (state == scsRegisteredToServer || state == scsTotallyConnected) {
            LogMessage(connection.GetConnectionName() + " is connected to gateway", 3);
            result = &connection;
            break;
        }
        if (const std::string redirect = connection.GetRedirectAddress(); !redirect.empty()) {
            FRedirectAddress = redirect;
            FRedirectPort = connection.GetRedirectPort();
        }
        // Only candidates that were neither refused nor connected reach this point, because the
        // break skips it.
        seen.Add(key);
    }

    // A reported redirect extends the deadline. If the redirect target is already a candidate,
    // every other candidate is closed. Otherwise all candidates are closed and a single new
    // connection is made to the redirect address, which also serves as its TLS host name.
    if (!FRedirectAddress.empty()) {
        FDeadline = Now() + kEstablishmentTime;
        const std::string redirectKey = JoinAddressPort(FRedirectAddress, FRedirectPort);
        // A plain substring search over all keys, so a key that is a prefix
        // of a candidate's (port 70 against 7000) counts as found.
        if (seen.Text().find(redirectKey) != std::string::npos)
            FRedirectSeen = true;
        if (FRedirectSeen) {
            // Walks backwards so that each Extract leaves the indexes still to visit unchanged.
            for (std::size_t index = FCandidates.Count(); index-- > 0;) {
                if (FCandidates.Strings(index) != redirectKey)
                    SayGoodbyeAndClose(FCandidates.Extract(index));
            }
        } else {
            LogMessage(lastName + " Connection to correct server was not yet created.", 3);
            CloseAll();
            auto connection = CreateConnection(FRedirectAddress, FRedirectPort, FTLS, ptTCP, FRequestedSession,
                                               FRedirectAddress);
            if (connection)
                FCandidates.Add(redirectKey, std::move(connection));
        }
        // Cleared so that a redirect is acted on again only when a candidate reports it in a later
        // pass.
        FRedirectAddress.clear();
    }

    // For example, two candidates that both returned reply codes end the attempt even though
    // neither registered.
    if (FAnswered.Count() == FCandidates.Count())
        FFinished = true;
    return result;
}

// Hands the caller ownership of the candidate, so CloseAll and the destructor no longer close it.
// Passing a connection that is not a candidate fails the assertion.
std::unique_ptr<THvlBaseConnection> THvlServers::Remove(THvlBaseConnection* connection)
{
    const auto index = FCandidates.FindIf([connection](const auto& entry) { return entry.object.get() == connection; });
    hvlAssert(index.has_value(), "connection must be a candidate", kSourceUnit);
    return FCandidates.Extract(*index);
}

// A goodbye goes out only when the connection is not disconnected and has a command thread. The
// connection is then deactivated and freed when the pointer goes out of scope.
void THvlServers::SayGoodbyeAndClose(std::unique_ptr<THvlBaseConnection> connection)
{
    if (!connection)
        return;
    if (connection->getServerConnectionState() != scsDisconnected) {
        if (ThvlCommandThread* command = CommandThreadOf(*connection))
            command->SayGoodbye();
    }
    connection->SetActive(false);
}

void THvlServers::CloseAll()
{
    for (std::size_t index = FCandidates.Count(); index-- > 0;)
        SayGoodbyeAndClose(FCandidates.Extract(index));
    // The answered set is emptied together with the candidates, so Poll's count comparison starts
    // again from zero.
    FAnswered.Clear();
}
