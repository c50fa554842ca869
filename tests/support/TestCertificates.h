// A test CA and leaf certificates, made once per test program with the
// OpenSSL API and written as PEM files to a temporary folder (removed at
// exit). All keys are P-256.
#pragma once

#include <filesystem>

namespace hvltest {

struct TCertificateFiles {
    std::filesystem::path Certificate;
    std::filesystem::path PrivateKey;
};

struct TTestCertificates {
    std::filesystem::path CaFile;   // the test CA: trust this one
    TCertificateFiles Localhost;    // from the CA, for localhost, 127.0.0.1 and ::1
    TCertificateFiles Expired;      // from the CA, for localhost, expired yesterday
    TCertificateFiles WrongHost;    // from the CA, for wrong.example only
    TCertificateFiles SelfSigned;   // for localhost, signed by its own key
    TCertificateFiles Untrusted;    // for localhost, from a CA nobody trusts

    // Made on first use.
    static const TTestCertificates& Get();
};

} // namespace hvltest
