/*
 * Builds the asio SSL contexts for client and server links. A shared base sets the lowest protocol
 * version, disables compression and renegotiation, releases idle buffers and applies the cipher
 * list. The client then adds trusted roots and peer verification; the server adds its certificate
 * chain and a matching private key. Each failed OpenSSL step throws EMsgError carrying the first
 * queued OpenSSL error.
 */
#include "MsgTlsContext.h"

#include "MsgMessage.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace hvlmsg {

namespace {

[[noreturn]] void ThrowTlsError(const std::string& what)
{
    // Stays empty when the error queue is empty, so the message is just the given text.
    char reason[256] = "";
    const unsigned long code = ERR_get_error();
    if (code != 0)
        ERR_error_string_n(code, reason, sizeof reason);
    // Clears the rest of this thread's error queue, so later calls do not report stale errors.
    ERR_clear_error();
    throw EMsgError(what + (code != 0 ? std::string(": ") + reason : std::string()));
}

std::unique_ptr<asio::ssl::context> MakeBaseContext(const TTlsSocketFactory& factory, bool server)
{
    auto context = std::make_unique<asio::ssl::context>(server ? asio::ssl::context::tls_server
                                                               : asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    // Any version other than Tls13 sets TLS 1.2 as the lowest.
    const int minimum = factory.MinimumVersion() == TTlsVersion::Tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    if (SSL_CTX_set_min_proto_version(native, minimum) != 1)
        ThrowTlsError("Cannot set the lowest TLS version");
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Idle links give their record buffers back; a gateway holds thousands.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    // Fails when no suite in the list is usable.
    if (SSL_CTX_set_cipher_list(native, factory.CipherList().c_str()) != 1)
        ThrowTlsError("No usable cipher in \"" + factory.CipherList() + "\"");
    return context;
}

} // namespace

std::unique_ptr<asio::ssl::context> MakeClientContext(const TTlsSocketFactory& factory)
{
    auto context = MakeBaseContext(factory, false);
    std::error_code error;
    // With no CA file the system defaults are trusted; with a file, only that file is trusted.
    if (factory.CaFile().empty())
        context->set_default_verify_paths(error);
    else
        context->load_verify_file(factory.CaFile().string(), error);
    if (error)
        ThrowTlsError("Cannot load the trusted certificates " + factory.CaFile().string());
    // The host name to check is set on each stream, not here.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

std::unique_ptr<asio::ssl::context> MakeServerContext(const TTlsSocketFactory& factory)
{
    // Checked before any OpenSSL work, so this error carries no OpenSSL reason.
    if (factory.CertificateFile().empty() || factory.PrivateKeyFile().empty())
        throw EMsgError("A listening TLS transport needs a certificate and a private key file");
    auto context = MakeBaseContext(factory, true);
    std::error_code error;
    context->use_certificate_chain_file(factory.CertificateFile().string(), error);
    if (error)
        ThrowTlsError("Cannot load the certificate " + factory.CertificateFile().string());
    context->use_private_key_file(factory.PrivateKeyFile().string(), asio::ssl::context::pem, error);
    if (error)
        ThrowTlsError("Cannot load the private key " + factory.PrivateKeyFile().string());
    // Catches a key that belongs to a different certificate.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        ThrowTlsError("The private key does not match the certificate");
    // The server does not ask clients for certificates.
    context->set_verify_mode(asio::ssl::verify_none);
    return context;
}

} // namespace hvlmsg
