/*
 * Backs the connection vocabulary with lookups: a fixed channel table of priority and send
 * timeout, the sender-priority rule for channels outside it, text conversions of the port type and
 * the keep-alive interval by server state.
 */
#include "hvlConnectionTypes.h"

#include "hvlAssert.h"
#include "hvlInheritedCommonClasses.h"

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace {

constexpr std::string_view SourceUnit = "lib/hvlConnectionTypes";

struct TChannelRow {
    TChannelNumber channel;
    TChannelSettings settings;
};

constexpr std::array<TChannelRow, 7> ChannelTable{{
    {hvlChannel::Command, {75, 15000ms}},
    {hvlChannel::DesktopTunnel, {50, 30000ms}},
    {hvlChannel::Chat, {75, 30000ms}},
    {hvlChannel::FileTransfer, {50, 60000ms}},
    {hvlChannel::KeepAlive, {75, 10000ms}},
    {hvlChannel::RemoteExecution, {100, 10000ms}},
    {hvlChannel::Unused, {50, 10000ms}},
}};

constexpr TChannelSettings FallbackSettings{0, 15000ms};

} // namespace

TChannelSettings ChannelSettings(TChannelNumber channel)
{
    // Looked up by channel number; e.g. channel 4 gives priority 50 and 60000 ms, while channel 0
    // or 9 gives the fallback priority 0 and 15000 ms.
    const auto row = std::ranges::find(ChannelTable, channel, &TChannelRow::channel);
    return row == ChannelTable.end() ? FallbackSettings : row->settings;
}

TChannelSettings SendSettings(TChannelNumber channel, std::int8_t senderPriority)
{
    TChannelSettings settings = ChannelSettings(channel);
    // Only the fallback row has priority 0, so the sender's priority is used only for channels
    // outside the table; a table channel ignores senderPriority.
    if (settings.priority == 0) {
        hvlAssert(senderPriority != 0,
                  "A message on channel " + std::to_string(channel) + " needs a nonzero priority",
                  SourceUnit);
        settings.priority = senderPriority;
    }
    return settings;
}

std::string_view PortTypeText(TPortType portType)
{
    switch (portType) {
    case ptTCP:
        return "ptTCP";
    case ptHTTP:
        return "ptHTTP";
    case ptTrivialHTTP:
        return "ptTrivialHTTP";
    case ptUnknown:
        break;
    }
    return "ptUnknown";
}

TPortType PortTypeFromWord(std::string_view word)
{
    // Matching ignores case, so "http" gives ptHTTP and "tcp" gives ptTCP.
    if (word.empty() || CompareTextIgnoringCase(word, "TCP") == 0)
        return ptTCP;
    if (CompareTextIgnoringCase(word, "HTTP") == 0)
        return ptHTTP;
    if (CompareTextIgnoringCase(word, "TrivialHTTP") == 0)
        return ptTrivialHTTP;
    return ptUnknown;
}

std::chrono::milliseconds KeepAliveInterval(TServerConnectionState state)
{
    return state == scsDisconnected ? 1000ms : 5000ms;
}
