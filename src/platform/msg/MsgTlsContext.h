// Builds the OpenSSL contexts a transport uses from its TLS settings.
#pragma once

#include "MsgTlsSocketFactory.h"

#include <asio/ssl/context.hpp>

#include <memory>

namespace hvlmsg {

// Both throw EMsgError with OpenSSL's reason when a file cannot be used.
std::unique_ptr<asio::ssl::context> MakeClientContext(const TTlsSocketFactory& factory);
std::unique_ptr<asio::ssl::context> MakeServerContext(const TTlsSocketFactory& factory);

} // namespace hvlmsg
