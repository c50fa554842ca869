#include "MsgLinkStream.h"

#include "MsgMessage.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace hvlmsg {

void TLinkStream::Close()
{
    std::error_code ignored;
    Socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
}

std::string TLinkStream::DescribeHandshakeError(const std::error_code& error) const
{
    return error.message();
}

bool TLinkStream::IsFinalHandshakeError(const std::error_code&) const
{
    return false;
}

namespace {

class TPlainStream final : public TLinkStream {
public:
    explicit TPlainStream(asio::ip::tcp::socket socket) : FSocket(std::move(socket)) {}

    asio::ip::tcp::socket& Socket() override { return FSocket; }

    void AsyncHandshake(THandshakeHandler handler) override
    {
        asio::post(FSocket.get_executor(), [handler = std::move(handler)] { handler({}); });
    }

    void AsyncReadSome(asio::mutable_buffer buffer, TIoHandler handler) override
    {
        FSocket.async_read_some(buffer, std::move(handler));
    }

    void AsyncWrite(asio::const_buffer buffer, TIoHandler handler) override
    {
        asio::async_write(FSocket, buffer, std::move(handler));
    }

private:
    asio::ip::tcp::socket FSocket;
};

class TTlsStream final : public TLinkStream {
public:
    TTlsStream(asio::ip::tcp::socket socket, asio::ssl::context& context, bool server)
        : FStream(std::move(socket), context), FServer(server)
    {
    }

    void SetVerifyName(const std::string& name)
    {
        SSL* ssl = FStream.native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        std::error_code parseError;
        asio::ip::make_address(name, parseError);
        if (!parseError) {
            // An address literal is checked against the IP entries and
            // never sent as SNI.
            if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1)
                throw EMsgError("Cannot set the address to verify: " + name);
            return;
        }
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1 ||
            SSL_set_tlsext_host_name(ssl, name.c_str()) != 1)
            throw EMsgError("Cannot set the host name to verify: " + name);
    }

    asio::ip::tcp::socket& Socket() override { return FStream.next_layer(); }

    void AsyncHandshake(THandshakeHandler handler) override
    {
        FStream.async_handshake(FServer ? asio::ssl::stream_base::server : asio::ssl::stream_base::client,
                                std::move(handler));
    }

    void AsyncReadSome(asio::mutable_buffer buffer, TIoHandler handler) override
    {
        FStream.async_read_some(buffer, std::move(handler));
    }

    void AsyncWrite(asio::const_buffer buffer, TIoHandler handler) override
    {
        asio::async_write(FStream, buffer, std::move(handler));
    }

    std::string DescribeHandshakeError(const std::error_code& error) const override
    {
        std::string text = error.message();
        const long verifyResult = SSL_get_verify_result(const_cast<TTlsStream*>(this)->FStream.native_handle());
        if (verifyResult != X509_V_OK)
            text += std::string(" (") + X509_verify_cert_error_string(verifyResult) + ")";
        return text;
    }

    bool IsFinalHandshakeError(const std::error_code& error) const override
    {
        // TLS-level refusals (certificate, version, alerts) repeat on every
        // attempt; broken or reset connections may not.
        return error.category() == asio::error::get_ssl_category();
    }

private:
    asio::ssl::stream<asio::ip::tcp::socket> FStream;
    bool FServer;
};

} // namespace

std::unique_ptr<TLinkStream> MakePlainStream(asio::ip::tcp::socket socket)
{
    return std::make_unique<TPlainStream>(std::move(socket));
}

std::unique_ptr<TLinkStream> MakeTlsClientStream(asio::ip::tcp::socket socket, asio::ssl::context& context,
                                                 const std::string& verifyName)
{
    auto stream = std::make_unique<TTlsStream>(std::move(socket), context, false);
    stream->SetVerifyName(verifyName);
    return stream;
}

std::unique_ptr<TLinkStream> MakeTlsServerStream(asio::ip::tcp::socket socket, asio::ssl::context& context)
{
    return std::make_unique<TTlsStream>(std::move(socket), context, true);
}

} // namespace hvlmsg
