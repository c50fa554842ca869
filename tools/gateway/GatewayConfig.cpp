/*
 * Turns INI text into a TGatewayConfig in two passes. First inih feeds every entry to
 * CollectEntry, which keeps them in order and notes the first duplicate. Then TSettings answers
 * lookups for each known setting and marks each entry it reads as used. Each value is checked as
 * it is read, and a failure is thrown as EGatewayConfigError naming the section and setting. After
 * all known settings and the whole operators section are read, RejectUnused turns any entry still
 * unmarked into an error, and LoadGatewayConfig only reads the file and supplies its folder for
 * relative paths.
 */
#include "GatewayConfig.h"

#include "GatewayProtocol.h"
#include "PasswordHash.h"
#include "hvlAppUtils.h"

#include <ini.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace hvlgw {

namespace {

// One raw INI entry; Used records that some lookup has read it.
struct TEntry {
    std::string Section;
    std::string Name;
    std::string Value;
    bool Used = false;
};

struct TParsed {
    std::vector<TEntry> Entries;
    std::string Duplicate;
};

int CollectEntry(void* user, const char* section, const char* name, const char* value)
{
    auto& parsed = *static_cast<TParsed*>(user);
    // Both entries are kept and only the first duplicate is noted; the error comes after parsing,
    // and an inih line error is reported in its place.
    for (const TEntry& entry : parsed.Entries)
        if (entry.Section == section && entry.Name == name && parsed.Duplicate.empty())
            parsed.Duplicate = "[" + std::string(section) + "] " + name;
    parsed.Entries.push_back({section, name, value, false});
    // Returning nonzero tells inih to keep parsing.
    return 1;
}

[[noreturn]] void Fail(std::string_view section, std::string_view name, std::string_view problem)
{
    throw EGatewayConfigError("[" + std::string(section) + "] " + std::string(name) + ": " + std::string(problem));
}

class TSettings {
public:
    explicit TSettings(TParsed parsed) : FEntries(std::move(parsed.Entries)) {}

    const std::string* Find(std::string_view section, std::string_view name)
    {
        for (TEntry& entry : FEntries)
            if (entry.Section == section && entry.Name == name) {
                entry.Used = true;
                return &entry.Value;
            }
        return nullptr;
    }

    std::string Text(std::string_view section, std::string_view name, std::string fallback)
    {
        const std::string* value = Find(section, name);
        // A value that is present but empty is returned as empty, not replaced by the fallback.
        return value ? *value : std::move(fallback);
    }

    std::string Required(std::string_view section, std::string_view name)
    {
        const std::string* value = Find(section, name);
        // An empty value counts as missing.
        if (!value || value->empty())
            Fail(section, name, "missing");
        return *value;
    }

    std::int64_t Number(std::string_view section, std::string_view name, std::int64_t fallback, std::int64_t low,
                        std::int64_t high)
    {
        const std::string* value = Find(section, name);
        if (!value)
            return fallback;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        // from_chars takes no leading blanks or '+', so " 42" fails, and for "42ms" end stops
        // before the string's end.
        if (value->empty() || error != std::errc() || end != value->data() + value->size())
            Fail(section, name, "\"" + *value + "\" is not a whole number");
        if (number < low || number > high)
            Fail(section, name, std::to_string(number) + " is outside " + std::to_string(low) + ".." +
                                    std::to_string(high));
        return number;
    }

    std::vector<TEntry*> SectionEntries(std::string_view section)
    {
        std::vector<TEntry*> found;
        for (TEntry& entry : FEntries)
            if (entry.Section == section) {
                // Every entry of the section is marked used here, so RejectUnused never reports
                // one of them.
                entry.Used = true;
                found.push_back(&entry);
            }
        return found;
    }

    // A typing mistake in a name must not pass silently as a default.
    void RejectUnused() const
    {
        for (const TEntry& entry : FEntries)
            if (!entry.Used)
                Fail(entry.Section, entry.Name, "unknown setting");
    }

private:
    std::vector<TEntry> FEntries;
};

std::set<std::string, std::less<>> CommaList(std::string_view section, std::string_view name, const std::string& text)
{
    std::set<std::string, std::less<>> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        // Blank items, as in "a,,b" or after a trailing comma, are skipped.
        const auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        // Trims blanks and tabs at both ends, e.g. " 1.0 " becomes "1.0"; repeated items collapse
        // in the set.
        items.insert(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    if (items.empty())
        Fail(section, name, "needs at least one value");
    return items;
}

std::filesystem::path ReadableFile(std::string_view section, std::string_view name, const std::string& value,
                                   const std::filesystem::path& baseFolder)
{
    std::filesystem::path file = value;
    if (file.is_relative())
        file = baseFolder / file;
    // Opening the file is the readability check; the stream closes on return.
    std::ifstream probe(file);
    if (!probe)
        Fail(section, name, "cannot read " + file.string());
    return file;
}

} // namespace

TGatewayConfig ParseGatewayConfig(std::string_view iniText, const std::filesystem::path& baseFolder)
{
    TParsed parsed;
    const std::string text(iniText);
    // inih returns 0 on success, otherwise the number of the first bad line or a negative code.
    const int errorLine = ini_parse_string(text.c_str(), CollectEntry, &parsed);
    if (errorLine != 0)
        throw EGatewayConfigError("line " + std::to_string(errorLine) + ": cannot be read");
    if (!parsed.Duplicate.empty())
        throw EGatewayConfigError(parsed.Duplicate + ": given twice");

    TSettings settings(std::move(parsed));
    TGatewayConfig config;
    // Each fallback is the TGatewayConfig default, so a missing setting keeps the value already in
    // the struct.
    config.ListenAddress = settings.Text("listen", "address", config.ListenAddress);
    if (config.ListenAddress.empty())
        Fail("listen", "address", "empty");
    // The range check runs before the cast, so the value always fits 16 bits; 0 is accepted.
    config.ListenPort = static_cast<std::uint16_t>(settings.Number("listen", "port", config.ListenPort, 0, 65535));
    // Required throws before ReadableFile runs, so a missing setting is reported as missing, not
    // as unreadable.
    config.CertificateFile = ReadableFile("listen", "certificate", settings.Required("listen", "certificate"), baseFolder);
    config.PrivateKeyFile = ReadableFile("listen", "key", settings.Required("listen", "key"), baseFolder);

    config.ApplicationIds = CommaList("accept", "application_ids", settings.Required("accept", "application_ids"));
    config.Versions = CommaList("accept", "versions", settings.Required("accept", "versions"));

    config.SessionCapacity = static_cast<std::size_t>(
        settings.Number("sessions", "capacity", static_cast<std::int64_t>(config.SessionCapacity), 1, 500'000));
    config.RedirectTarget = settings.Text("sessions", "redirect", "");
    if (!config.RedirectTarget.empty()) {
        std::string host;
        std::uint16_t port = 0;
        // Needs SplitAddressPort to succeed with a non-empty host and a nonzero port, e.g.
        // "gw2:7000".
        if (!SplitAddressPort(config.RedirectTarget, host, port) || host.empty() || port == 0)
            Fail("sessions", "redirect", "\"" + config.RedirectTarget + "\" is not host:port");
    }
    config.RejoinWindow = std::chrono::milliseconds(
        settings.Number("sessions", "rejoin_window_ms", config.RejoinWindow.count(), 0, 3'600'000));

    config.MaxFrameSize = static_cast<std::uint32_t>(
        settings.Number("limits", "max_frame", config.MaxFrameSize, 4096, 64LL * 1024 * 1024));
    config.MaxQueuedBytesPerLink = static_cast<std::size_t>(settings.Number(
        "limits", "max_queued_bytes", static_cast<std::int64_t>(config.MaxQueuedBytesPerLink), 65536,
        1024LL * 1024 * 1024));
    // A link's queue must be able to hold at least one whole frame.
    if (config.MaxQueuedBytesPerLink < config.MaxFrameSize)
        Fail("limits", "max_queued_bytes", "smaller than [limits] max_frame");
    config.IdleTimeout = std::chrono::milliseconds(
        settings.Number("limits", "idle_timeout_ms", config.IdleTimeout.count(), 100, 86'400'000));
    config.MaxLinks = static_cast<std::size_t>(
        settings.Number("limits", "max_links", static_cast<std::int64_t>(config.MaxLinks), 2, 1'000'000));
    config.LoginDelayBase = std::chrono::milliseconds(
        settings.Number("limits", "login_delay_base_ms", config.LoginDelayBase.count(), 1, 3'600'000));
    config.LoginDelayMax = std::chrono::milliseconds(
        settings.Number("limits", "login_delay_max_ms", config.LoginDelayMax.count(), 1, 86'400'000));
    if (config.LoginDelayMax < config.LoginDelayBase)
        Fail("limits", "login_delay_max_ms", "smaller than [limits] login_delay_base_ms");

    for (TEntry* entry : settings.SectionEntries("operators")) {
        // Checks the name by framing it with a placeholder second field and handing it to
        // ParseLoginRequest.
        if (!ParseLoginRequest(entry->Name + FieldEnd + "x" + FieldEnd))
            Fail("operators", entry->Name, "not a valid operator name");
        if (!IsPasswordHash(entry->Value))
            Fail("operators", entry->Name, "not a password hash (make one with gateway --hash-password)");
        config.Operators.emplace(entry->Name, entry->Value);
    }
    if (config.Operators.empty())
        Fail("operators", "", "needs at least one operator");
    // Runs last, after every lookup above, so only names no lookup read are still unmarked.
    settings.RejectUnused();
    return config;
}

TGatewayConfig LoadGatewayConfig(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw EGatewayConfigError("configuration file " + file.string() + ": cannot be read");
    std::ostringstream text;
    text << stream.rdbuf();
    // A bare file name has an empty parent, so relative paths then resolve against the current
    // folder.
    return ParseGatewayConfig(text.str(), file.parent_path().empty() ? "." : file.parent_path());
}

} // namespace hvlgw
