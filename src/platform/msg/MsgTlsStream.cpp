// TLS over a non-blocking socket, OpenSSL driven directly: every call that
// cannot go on says whether it waits for the socket to become readable or
// writable, and the stream waits for exactly that.
#include "MsgLinkStream.h"

#include "MsgMessage.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace hvlmsg {

namespace {

struct TSslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class TTlsStream final : public TLinkStream {
public:
    TTlsStream(asio::ip::tcp::socket socket, asio::ssl::context& context, bool server)
        : FSocket(std::move(socket)), FSsl(SSL_new(context.native_handle()))
    {
        if (!FSsl)
            throw EMsgError("Cannot make a TLS session");
        std::error_code error;
        FSocket.non_blocking(true, error);
        if (error || SSL_set_fd(FSsl.get(), FSocket.native_handle()) != 1)
            throw EMsgError("Cannot put TLS on the socket");
        BIO* socketBio = SSL_get_rbio(FSsl.get());
        BIO_set_callback_arg(socketBio, reinterpret_cast<char*>(this));
        BIO_set_callback_ex(socketBio, &TTlsStream::WatchSocketReads);
        // Read what the socket has in one call rather than a header and a
        // body per record: a third of the system calls when records queue.
        SSL_set_read_ahead(FSsl.get(), 1);
        if (server)
            SSL_set_accept_state(FSsl.get());
        else
            SSL_set_connect_state(FSsl.get());
    }

    void SetVerifyName(const std::string& name)
    {
        X509_VERIFY_PARAM* param = SSL_get0_param(FSsl.get());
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
            SSL_set_tlsext_host_name(FSsl.get(), name.c_str()) != 1)
            throw EMsgError("Cannot set the host name to verify: " + name);
    }

    asio::ip::tcp::socket& Socket() override { return FSocket; }

    void AsyncHandshake(TDoneHandler handler) override { ContinueHandshake(std::move(handler)); }

    void AsyncWaitReadable(TDoneHandler handler) override
    {
        // Records read ahead wait in OpenSSL, not in the socket. After a
        // read that would block, what waits there is an incomplete record.
        if (!FReadWouldBlock && SSL_has_pending(FSsl.get()) == 1) {
            Complete(std::move(handler), {});
            return;
        }
        // A read may have to write first (TLS 1.3 key updates).
        FSocket.async_wait(FReadWaitsForWrite ? asio::socket_base::wait_write : asio::socket_base::wait_read,
                           std::move(handler));
    }

    std::size_t ReadSome(asio::mutable_buffer buffer, std::error_code& error) override
    {
        FReadWaitsForWrite = false;
        FReadWouldBlock = false;
        ERR_clear_error();
        std::size_t bytes = 0;
        const int result = SSL_read_ex(FSsl.get(), buffer.data(), buffer.size(), &bytes);
        if (result == 1) {
            error = {};
            return bytes;
        }
        asio::socket_base::wait_type wait{};
        error = Failure(result, wait);
        FReadWouldBlock = error == asio::error::would_block;
        FReadWaitsForWrite = FReadWouldBlock && wait == asio::socket_base::wait_write;
        return 0;
    }

    bool Drained() const override { return FSocketReadShort && SSL_has_pending(FSsl.get()) == 0; }

    void AsyncWrite(asio::const_buffer buffer, TDoneHandler handler) override
    {
        ContinueWrite(buffer, std::move(handler));
    }

    std::string DescribeHandshakeError(const std::error_code& error) const override
    {
        std::string text = error.message();
        const long verifyResult = SSL_get_verify_result(FSsl.get());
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
    // Notes whether OpenSSL's last read from the socket got less than it
    // asked for, i.e. emptied the socket.
    static long WatchSocketReads(BIO* bio, int operation, const char*, std::size_t asked, int, long,
                                 int result, std::size_t* got)
    {
        if (operation == (BIO_CB_READ | BIO_CB_RETURN)) {
            auto* self = reinterpret_cast<TTlsStream*>(BIO_get_callback_arg(bio));
            self->FSocketReadShort = result > 0 && got != nullptr && *got < asked;
        }
        return result;
    }

    void ContinueHandshake(TDoneHandler handler)
    {
        ERR_clear_error();
        const int result = SSL_do_handshake(FSsl.get());
        if (result == 1) {
            Complete(std::move(handler), {});
            return;
        }
        asio::socket_base::wait_type wait{};
        const std::error_code error = Failure(result, wait);
        if (error != asio::error::would_block) {
            Complete(std::move(handler), error);
            return;
        }
        WaitThen(wait, std::move(handler), [this](TDoneHandler next) { ContinueHandshake(std::move(next)); });
    }

    // Without partial writes SSL_write_ex takes all of the buffer or, when
    // it must wait, is called again with the same buffer.
    void ContinueWrite(asio::const_buffer rest, TDoneHandler handler)
    {
        while (rest.size() > 0) {
            ERR_clear_error();
            std::size_t written = 0;
            const int result = SSL_write_ex(FSsl.get(), rest.data(), rest.size(), &written);
            if (result == 1) {
                rest += written;
                continue;
            }
            asio::socket_base::wait_type wait{};
            const std::error_code error = Failure(result, wait);
            if (error != asio::error::would_block) {
                Complete(std::move(handler), error);
                return;
            }
            WaitThen(wait, std::move(handler),
                     [this, rest](TDoneHandler next) { ContinueWrite(rest, std::move(next)); });
            return;
        }
        Complete(std::move(handler), {});
    }

    // Waits for the readiness OpenSSL asked for, then takes the next step;
    // a failed wait (the link closing) ends the operation with its error.
    template <typename TNextStep>
    void WaitThen(asio::socket_base::wait_type wait, TDoneHandler handler, TNextStep next)
    {
        FSocket.async_wait(wait, [handler = std::move(handler), next = std::move(next)](
                                     const std::error_code& waitError) mutable {
            if (waitError)
                handler(waitError);
            else
                next(std::move(handler));
        });
    }

    // What a failed OpenSSL call means: would_block with the readiness to
    // wait for, or the error that ends the stream.
    std::error_code Failure(int result, asio::socket_base::wait_type& wait) const
    {
        const int systemError = errno;
        switch (SSL_get_error(FSsl.get(), result)) {
        case SSL_ERROR_WANT_READ:
            wait = asio::socket_base::wait_read;
            return asio::error::would_block;
        case SSL_ERROR_WANT_WRITE:
            wait = asio::socket_base::wait_write;
            return asio::error::would_block;
        case SSL_ERROR_ZERO_RETURN:
            return asio::error::eof;
        case SSL_ERROR_SYSCALL:
            if (const unsigned long code = ERR_get_error(); code != 0)
                return {static_cast<int>(code), asio::error::get_ssl_category()};
            return systemError != 0 ? std::error_code(systemError, asio::error::get_system_category())
                                    : std::error_code(asio::error::eof);
        default: {
            const unsigned long code = ERR_get_error();
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                return asio::ssl::error::stream_truncated;
            return {static_cast<int>(code), asio::error::get_ssl_category()};
        }
        }
    }

    void Complete(TDoneHandler handler, std::error_code error)
    {
        asio::post(FSocket.get_executor(), [handler = std::move(handler), error] { handler(error); });
    }

    asio::ip::tcp::socket FSocket;
    std::unique_ptr<SSL, TSslFree> FSsl;
    bool FReadWaitsForWrite = false;
    bool FReadWouldBlock = false;
    bool FSocketReadShort = false;
};

} // namespace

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
