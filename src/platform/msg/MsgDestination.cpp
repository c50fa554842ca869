/*
 * Parses destination texts into transport, host, port and queue name. Each malformed part raises
 * an EMsgError that quotes the whole text. LinkKey rebuilds "host:port" from a parsed destination.
 */
#include "MsgDestination.h"

#include "MsgFrameCodec.h"
#include "MsgMessage.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace hvlmsg {

namespace {

[[noreturn]] void Invalid(std::string_view text, std::string_view why)
{
    throw EMsgError("Invalid destination \"" + std::string(text) + "\": " + std::string(why));
}

} // namespace

std::string TDestination::LinkKey() const
{
    // Any colon marks an IPv6 host, since ParseDestination stores it without brackets; host "::1"
    // with port 7000 gives "[::1]:7000".
    const bool ipv6 = Host.find(':') != std::string::npos;
    return (ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool SameTransportName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The comparison is ASCII case-insensitive byte by byte, so "socket" matches
               // "Socket"; the unsigned char parameters keep tolower defined for bytes above 127.
               return std::tolower(x) == std::tolower(y);
           });
}

TDestination ParseDestination(std::string_view text)
{
    TDestination result;
    const auto bar = text.find('|');
    if (bar == std::string_view::npos)
        Invalid(text, "no '|' before the queue name");
    // Everything after the first bar is the queue name, so any later bars stay part of it.
    result.QueueName = std::string(text.substr(bar + 1));
    if (result.QueueName.empty() || result.QueueName.size() > MaxQueueNameSize)
        Invalid(text, "the queue name must be 1 to 255 bytes long");

    const auto address = text.substr(0, bar);
    const auto firstColon = address.find(':');
    if (firstColon == std::string_view::npos || firstColon == 0)
        Invalid(text, "no transport name");
    result.Transport = std::string(address.substr(0, firstColon));

    const auto hostPort = address.substr(firstColon + 1);
    // The last colon splits off the port, so the colons of a bracketed IPv6 host stay in the host:
    // "Socket:[::1]:7000|q" yields host "::1".
    const auto lastColon = hostPort.rfind(':');
    if (lastColon == std::string_view::npos)
        Invalid(text, "no port");
    auto host = hostPort.substr(0, lastColon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        Invalid(text, "an IPv6 address must be written in brackets");
    if (host.empty())
        Invalid(text, "no host");
    result.Host = std::string(host);

    const auto portText = hostPort.substr(lastColon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars rejects signs and empty text, the end check rejects trailing text such as "70a",
    // and values above 65535 are caught before narrowing.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port == 0 || port > 65535)
        Invalid(text, "the port must be a number from 1 to 65535");
    result.Port = static_cast<std::uint16_t>(port);
    return result;
}

} // namespace hvlmsg
