// The customer's details that the window sends to the helpdesk as "18:"
// whenever the session becomes registered: where the session runs and the
// machine's names from the registry stand-in.
#pragma once

#include "hvlAppUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TSessionFacts {
    std::string Address;            // of the gateway
    std::uint16_t Port = 0;
    std::int32_t SessionNumber = 0; // as the gateway gave it
    TLocalDateTime ConnectedTime = NoDateTime;
};

// The text form of the details (TCustomerDetails::GetText), kind 1.
std::string CustomerDetailsText(const TSessionFacts& session);

// The domain inside a stored "Last Domain" value: without its first four
// and its last character; empty when the value is shorter than six.
std::string DomainOfLastDomain(std::string_view value);
