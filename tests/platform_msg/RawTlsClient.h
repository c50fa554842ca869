// A TLS client written straight on OpenSSL and a POSIX socket, for tests
// that must speak to a transport in ways the platform itself never would:
// old protocol versions, broken frames, a peer that stops reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <openssl/ssl.h>

namespace hvltest {

class TRawTlsClient {
public:
    // maxVersion 0: no upper limit; otherwise a TLS1_x_VERSION constant.
    // The client trusts the test CA.
    TRawTlsClient(std::uint16_t port, int maxVersion = 0);
    ~TRawTlsClient();
    TRawTlsClient(const TRawTlsClient&) = delete;
    TRawTlsClient& operator=(const TRawTlsClient&) = delete;

    // True when the TLS handshake succeeded.
    bool Handshake();
    // False when the link broke or the deadline passed first.
    bool Write(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads exactly count bytes; empty on close or deadline.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Reads and discards until the server closes; false if the deadline passed.
    bool WaitForClose(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Closes our side after a TLS close notify.
    void Shutdown();

private:
    // Waits until the socket is readable or writable, as OpenSSL asked.
    bool WaitReady(int sslError, std::chrono::steady_clock::time_point end);

    int FSocket = -1;
    SSL_CTX* FContext = nullptr;
    SSL* FSsl = nullptr;
};

} // namespace hvltest
