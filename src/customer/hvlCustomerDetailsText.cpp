/*
 * Builds the kind 1 customer details text from the session facts and values read by
 * ReadRegistryString, and trims the stored "Last Domain" value down to its domain.
 */
#include "hvlCustomerDetailsText.h"

namespace {

constexpr std::int32_t kSessionNumberBase = 1'000'000;
constexpr const char* kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
constexpr const char* kExplorerKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";

} // namespace

std::string DomainOfLastDomain(std::string_view value)
{
    constexpr std::size_t kLead = 4;
    constexpr std::size_t kShortest = 6;
    if (value.size() < kShortest)
        return {};
    // substr(4, size - 5) drops four leading characters and one trailing one: "abcdefg" gives
    // "ef", and a six-character value gives one character.
    return std::string(value.substr(kLead, value.size() - kLead - 1));
}

std::string CustomerDetailsText(const TSessionFacts& session)
{
    TCustomerDetails details;
    details.SetKind(1);
    // The gateway address and port joined by a colon.
    details.SetGatewayAddress(session.Address + ":" + std::to_string(session.Port));
    // The base is subtracted: session number 1,123,456 is sent as 123,456.
    details.SetSession(session.SessionNumber - kSessionNumberBase);
    details.SetComputerName(ReadRegistryString(TRegistryRoot::HKEY_LOCAL_MACHINE, kComputerNameKey, "ComputerName"));
    details.SetConnectedTime(session.ConnectedTime);
    details.SetUserName(ReadRegistryString(TRegistryRoot::HKEY_CURRENT_USER, kExplorerKey, "Logon User Name"));
    details.SetDomain(DomainOfLastDomain(ReadRegistryString(TRegistryRoot::HKEY_CURRENT_USER, kExplorerKey,
                                                            "Last Domain")));
    return details.GetText();
}
