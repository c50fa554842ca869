// The byte stream under one link: plain TCP or TLS over TCP, behind one
// small interface so that the link logic is the same for both.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <functional>
#include <memory>
#include <string>

namespace hvlmsg {

class TLinkStream {
public:
    using TIoHandler = std::function<void(const std::error_code&, std::size_t)>;
    using THandshakeHandler = std::function<void(const std::error_code&)>;

    virtual ~TLinkStream() = default;

    virtual asio::ip::tcp::socket& Socket() = 0;
    // TLS handshake; a plain stream completes at once.
    virtual void AsyncHandshake(THandshakeHandler handler) = 0;
    virtual void AsyncReadSome(asio::mutable_buffer buffer, TIoHandler handler) = 0;
    virtual void AsyncWrite(asio::const_buffer buffer, TIoHandler handler) = 0;
    // Readable reason for a failed handshake (adds the certificate check).
    virtual std::string DescribeHandshakeError(const std::error_code& error) const;
    // True when a handshake failure is final: retrying cannot help.
    virtual bool IsFinalHandshakeError(const std::error_code& error) const;

    void Close();
};

std::unique_ptr<TLinkStream> MakePlainStream(asio::ip::tcp::socket socket);
// verifyName: the name sent as SNI and checked against the certificate.
std::unique_ptr<TLinkStream> MakeTlsClientStream(asio::ip::tcp::socket socket,
                                                 asio::ssl::context& context,
                                                 const std::string& verifyName);
std::unique_ptr<TLinkStream> MakeTlsServerStream(asio::ip::tcp::socket socket,
                                                 asio::ssl::context& context);

} // namespace hvlmsg
