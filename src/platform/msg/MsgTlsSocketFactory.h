// TLS settings for a socket transport. A transport with a factory attached
// makes every link inside TLS 1.2 or newer; without one, links are plain TCP.
//
// Client side: the peer's certificate chain must lead to a trusted root
// (the system store, or only the CA file when one is set) and must name the
// host. The host name checked, and sent as SNI, is the verify name when one
// is set, otherwise the destination's host; so a link can go to a resolved
// address and still check the gateway's name.
// Server side: a certificate chain file and a private key file (PEM).
#pragma once

#include <filesystem>
#include <string>

namespace hvlmsg {

enum class TTlsVersion { Tls12, Tls13 };

class TTlsSocketFactory {
public:
    void SetMinimumVersion(TTlsVersion version) { FMinimumVersion = version; }
    TTlsVersion MinimumVersion() const { return FMinimumVersion; }

    // OpenSSL cipher list for TLS 1.2 (TLS 1.3 suites are always the
    // library's authenticated ones).
    void SetCipherList(std::string ciphers) { FCipherList = std::move(ciphers); }
    const std::string& CipherList() const { return FCipherList; }

    // Empty: the system's trusted roots.
    void SetCaFile(std::filesystem::path caFile) { FCaFile = std::move(caFile); }
    const std::filesystem::path& CaFile() const { return FCaFile; }

    // Empty: the destination's host.
    void SetVerifyHostName(std::string name) { FVerifyHostName = std::move(name); }
    const std::string& VerifyHostName() const { return FVerifyHostName; }

    void SetCertificateFiles(std::filesystem::path certificateChain, std::filesystem::path privateKey)
    {
        FCertificateFile = std::move(certificateChain);
        FPrivateKeyFile = std::move(privateKey);
    }
    const std::filesystem::path& CertificateFile() const { return FCertificateFile; }
    const std::filesystem::path& PrivateKeyFile() const { return FPrivateKeyFile; }

private:
    TTlsVersion FMinimumVersion = TTlsVersion::Tls12;
    // Forward-secret, authenticated suites only.
    std::string FCipherList = "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:!aNULL:!eNULL";
    std::filesystem::path FCaFile;
    std::string FVerifyHostName;
    std::filesystem::path FCertificateFile;
    std::filesystem::path FPrivateKeyFile;
};

} // namespace hvlmsg
