/*
 * Builds throwaway certificates for TLS tests on the first call of TTestCertificates::Get. A
 * function-local static TCertificateFolder creates a per-process temporary folder, generates keys,
 * signs certificates from recipes and writes each one as PEM. The folder is removed when statics
 * are destroyed at exit. MakeCertificate is the one place that sets validity, names, extensions
 * and signature, and Make calls it with different recipes and issuers to get the good, expired,
 * wrong-host, self-signed and untrusted variants. Any OpenSSL failure surfaces as
 * std::runtime_error through Check.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace hvltest {

namespace {

// Deleters that free keys and certificates on every path, including when Check throws midway.
struct TKeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct TCertFree { void operator()(X509* cert) const { X509_free(cert); } };
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

// Seconds per day, the unit for the validity offsets passed to X509_gmtime_adj.
constexpr long Day = 24 * 60 * 60;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("Making test certificates failed: ") + what);
}

TKey MakeKey()
{
    // Creates a fresh elliptic-curve key on the P-256 curve on each call.
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EVP_EC_gen");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Subject and issuer must be in the context for extensions that are computed from the
    // certificates, such as the "hash" key identifier.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores its own copy, so the local extension is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

struct TCertificateRecipe {
    const char* CommonName;
    const char* SubjectAltName;  // nullptr for a CA
    // Negative values put the start in the past, so a certificate made now is already valid.
    long ValidFrom;              // seconds from now
    long ValidUntil;
    bool IsCa;
};

// Signs with issuerKey; a null issuer makes it self-signed.
TCert MakeCertificate(const TCertificateRecipe& recipe, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    // Serials count up across every certificate made in the process, so no two from one issuer
    // share a serial.
    static long serial = 1;
    TCert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // Version field value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), recipe.ValidFrom);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), recipe.ValidUntil);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("hvl tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(recipe.CommonName), -1,
                               -1, 0);
    // When self-signed, the certificate is its own issuer for the issuer name and the extension
    // context.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (recipe.IsCa) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, recipe.SubjectAltName);
    }
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signs with the issuer's key or, when none is given, with the certificate's own key, using
    // SHA-256.
    Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

void WritePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key)
{
    FILE* out = std::fopen(file.c_str(), "w");
    Check(out != nullptr, "fopen");
    // Writes the certificate when one is given, otherwise the private key without encryption.
    const bool ok = cert != nullptr ? PEM_write_X509(out, cert) == 1
                                    : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The file is closed before the check, so a failed write does not leave it open.
    std::fclose(out);
    Check(ok, "PEM_write");
}

class TCertificateFolder {
public:
    TCertificateFolder()
    {
        // The process id keeps test programs running at the same time from sharing a folder.
        FFolder = std::filesystem::temp_directory_path() / ("hvl-test-certs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FFolder);
        Make();
    }

    ~TCertificateFolder()
    {
        std::error_code ignored;
        // Errors are swallowed because this destructor runs at exit and must not throw.
        std::filesystem::remove_all(FFolder, ignored);
    }

    const TTestCertificates& Certificates() const { return FCertificates; }

private:
    TCertificateFiles WriteLeaf(const char* name, const TCert& cert, const TKey& key)
    {
        TCertificateFiles files{FFolder / (std::string(name) + ".crt"), FFolder / (std::string(name) + ".key")};
        WritePem(files.Certificate, cert.get(), nullptr);
        WritePem(files.PrivateKey, nullptr, key.get());
        return files;
    }

    void Make()
    {
        const char* localhostNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
        TKey caKey = MakeKey();
        // Valid from one day ago for 3650 days.
        TCert ca = MakeCertificate({"hvl test CA", nullptr, -Day, 3650 * Day, true}, caKey.get(), nullptr, nullptr);
        FCertificates.CaFile = FFolder / "ca.crt";
        WritePem(FCertificates.CaFile, ca.get(), nullptr);

        // A second CA that is never written out, so no test trusts the leaf it signs.
        TKey otherCaKey = MakeKey();
        TCert otherCa = MakeCertificate({"hvl other CA", nullptr, -Day, 3650 * Day, true}, otherCaKey.get(), nullptr,
                                        nullptr);

        // All leaves share this one key; only their certificates differ.
        TKey key = MakeKey();
        FCertificates.Localhost = WriteLeaf(
            "localhost", MakeCertificate({"localhost", localhostNames, -Day, 365 * Day, false}, key.get(), ca.get(), caKey.get()),
            key);
        // Valid from ten days ago until one day ago, so it has already expired when the tests run.
        FCertificates.Expired = WriteLeaf(
            "expired", MakeCertificate({"localhost", localhostNames, -10 * Day, -Day, false}, key.get(), ca.get(), caKey.get()),
            key);
        FCertificates.WrongHost = WriteLeaf(
            "wronghost",
            MakeCertificate({"wrong.example", "DNS:wrong.example", -Day, 365 * Day, false}, key.get(), ca.get(), caKey.get()),
            key);
        // No issuer is given, so the certificate is signed with its own key and names itself as
        // issuer.
        FCertificates.SelfSigned = WriteLeaf(
            "selfsigned", MakeCertificate({"localhost", localhostNames, -Day, 365 * Day, false}, key.get(), nullptr, nullptr),
            key);
        FCertificates.Untrusted = WriteLeaf(
            "untrusted",
            MakeCertificate({"localhost", localhostNames, -Day, 365 * Day, false}, key.get(), otherCa.get(), otherCaKey.get()),
            key);
    }

    std::filesystem::path FFolder;
    TTestCertificates FCertificates;
};

} // namespace

const TTestCertificates& TTestCertificates::Get()
{
    // Made on the first call, and C++ runs the constructor only once even if several threads make
    // that first call together.
    static const TCertificateFolder folder;
    return folder.Certificates();
}

} // namespace hvltest
