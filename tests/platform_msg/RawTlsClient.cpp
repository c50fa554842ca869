/*
 * Implements the raw test TLS client on OpenSSL and a POSIX socket. The constructor builds a
 * client context that trusts the test CA, connects a blocking TCP socket to the loopback port,
 * then makes it non-blocking before attaching the SSL object and the name localhost. Handshake,
 * Write, Read and WaitForClose each loop over one OpenSSL call; on WANT_READ or WANT_WRITE they
 * hand the error to WaitReady, which polls the socket until it is ready or the caller's deadline
 * passes, so no call waits without bound.
 */
#include "RawTlsClient.h"

#include "TestCertificates.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvltest {

TRawTlsClient::TRawTlsClient(std::uint16_t port, int maxVersion)
{
    FContext = SSL_CTX_new(TLS_client_method());
    if (FContext == nullptr)
        throw std::runtime_error("SSL_CTX_new failed");
    if (maxVersion != 0) {
        // Allow the old version here so that only the server can refuse it.
        SSL_CTX_set_security_level(FContext, 0);
        SSL_CTX_set_cipher_list(FContext, "DEFAULT:@SECLEVEL=0");
        // The offered range runs from TLS 1.0 up to maxVersion; with TLS1_1_VERSION, for example,
        // only 1.0 and 1.1 are offered.
        SSL_CTX_set_min_proto_version(FContext, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(FContext, maxVersion);
    }
    SSL_CTX_load_verify_locations(FContext, TTestCertificates::Get().CaFile.c_str(), nullptr);
    // With SSL_VERIFY_PEER the handshake fails when the server's chain does not lead to the test
    // CA, or when SSL_set1_host below finds the certificate is not for localhost.
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);

    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect runs while the socket still blocks, so the TCP link is complete before the
    // socket is made non-blocking.
    if (FSocket < 0 || ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("Cannot connect the raw TLS client");
    ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL) | O_NONBLOCK);
    FSsl = SSL_new(FContext);
    SSL_set_fd(FSsl, FSocket);
    // SNI tells the server which name is wanted; SSL_set1_host sets the name checked against the
    // server's certificate.
    SSL_set_tlsext_host_name(FSsl, "localhost");
    SSL_set1_host(FSsl, "localhost");
}

// SSL_free does not close a descriptor given by SSL_set_fd, so the socket is closed on its own
// after the SSL object and context are freed.
TRawTlsClient::~TRawTlsClient()
{
    if (FSsl != nullptr)
        SSL_free(FSsl);
    if (FContext != nullptr)
        SSL_CTX_free(FContext);
    if (FSocket >= 0)
        ::close(FSocket);
}

bool TRawTlsClient::WaitReady(int sslError, std::chrono::steady_clock::time_point end)
{
    // Only WANT_READ and WANT_WRITE can be retried; any other error makes the caller give up at
    // once.
    if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // duration_cast truncates, so less than one millisecond left counts as expired and no poll is
    // made.
    if (left.count() <= 0)
        return false;
    pollfd poller{FSocket, static_cast<short>(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    // poll returns 0 on timeout and -1 on failure, both of which come back as false.
    return ::poll(&poller, 1, static_cast<int>(left.count())) > 0;
}

bool TRawTlsClient::Handshake()
{
    // One 10 s deadline covers every retry of the handshake together.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const int done = SSL_connect(FSsl);
        if (done == 1)
            return true;
        if (!WaitReady(SSL_get_error(FSsl, done), end))
            return false;
    }
}

bool TRawTlsClient::Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // After WANT_WRITE, sent is unchanged, so the retry repeats the same buffer and length as
        // OpenSSL expects; each positive count moves the start past the bytes already taken.
        const int written = SSL_write(FSsl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (written > 0)
            sent += static_cast<std::size_t>(written);
        else if (!WaitReady(SSL_get_error(FSsl, written), end))
            return false;
    }
    return true;
}

std::vector<std::uint8_t> TRawTlsClient::Read(std::size_t count, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // With count 0 the loop never runs and an empty vector comes back, the same as a failure.
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const int read = SSL_read(FSsl, bytes.data() + got, static_cast<int>(count - got));
        if (read > 0)
            got += static_cast<std::size_t>(read);
        else if (!WaitReady(SSL_get_error(FSsl, read), end))
            return {};
    }
    return bytes;
}

bool TRawTlsClient::WaitForClose(std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::uint8_t scratch[4096];
    for (;;) {
        const int read = SSL_read(FSsl, scratch, sizeof scratch);
        if (read > 0)
            continue;
        const int error = SSL_get_error(FSsl, read);
        // A close notify, a socket closed or reset without one, and a protocol error all count as
        // the server having closed the link.
        if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL)
            return true;
        if (!WaitReady(error, end))
            return false;
    }
}

void TRawTlsClient::Shutdown()
{
    // The close notify is sent without waiting for the server's, and shutting the socket both ways
    // then ends the TCP stream so the server sees end of input.
    SSL_shutdown(FSsl);
    ::shutdown(FSocket, SHUT_RDWR);
}

} // namespace hvltest
