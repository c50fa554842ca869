// Destination texts of the form "<Transport>:<host>:<port>|<QueueName>",
// for example "Socket:gateway.example.com:443|SendNote". An IPv6 address
// is written in brackets: "Socket:[::1]:7000|SendNote".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hvlmsg {

struct TDestination {
    std::string Transport;  // "Socket"
    std::string Host;       // without brackets
    std::uint16_t Port = 0;
    std::string QueueName;

    // "host:port" (IPv6 in brackets): the key under which a link is shared.
    std::string LinkKey() const;
};

// Throws EMsgError naming what is wrong with the text.
TDestination ParseDestination(std::string_view text);

bool SameTransportName(std::string_view a, std::string_view b);

} // namespace hvlmsg
