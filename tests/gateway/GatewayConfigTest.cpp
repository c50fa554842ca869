// The configuration file: a complete one, and every bad or missing setting
// named in the failure.
#include "GatewayConfig.h"
#include "GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Builds a configuration text in which every setting is valid. The certificate and key paths come
// from the shared test certificates, so the parser's file checks find real files. Each bad case is
// made from this text by swapping one exact piece of it.
std::string ValidIni()
{
    const auto& certificates = hvltest::TTestCertificates::Get();
    return "[listen]\n"
           "address = 127.0.0.1\n"
           "port = 7443\n"
           "certificate = " + certificates.Localhost.Certificate.string() + "\n"
           "key = " + certificates.Localhost.PrivateKey.string() + "\n"
           "[accept]\n"
           "application_ids = testapp, otherapp\n"
           "versions = beta4\n"
           "[sessions]\n"
           "capacity = 50\n"
           "redirect = gw2.example:7001\n"
           "rejoin_window_ms = 1000\n"
           "[limits]\n"
           "max_frame = 1048576\n"
           "max_queued_bytes = 4194304\n"
           "idle_timeout_ms = 20000\n"
           "max_links = 200\n"
           "login_delay_base_ms = 500\n"
           "login_delay_max_ms = 8000\n"
           "[operators]\n"
           "alice = " + gwtest::AliceHash() + "\n";
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced.
    const auto at = text.find(from);
    // A piece that is not in the text fails the test and names that piece. Without this check, a
    // mistyped case would leave the text valid.
    EXPECT_NE(at, std::string::npos) << from;
    // If the piece is absent, the text comes back unchanged, so the parse succeeds and the
    // "accepted" failure is added as well. An empty replacement deletes the piece, which is how
    // the "missing" cases are made.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(GatewayConfigTest, ReadsEverySetting)
{
    const hvlgw::TGatewayConfig config = hvlgw::ParseGatewayConfig(ValidIni(), "/");
    EXPECT_EQ(config.ListenAddress, "127.0.0.1");
    EXPECT_EQ(config.ListenPort, 7443);
    // The comma-separated list is stored without the space after the comma, in a sorted set. So
    // "testapp, otherapp" compares equal to this set.
    EXPECT_EQ(config.ApplicationIds, (std::set<std::string, std::less<>>{"otherapp", "testapp"}));
    EXPECT_EQ(config.Versions, (std::set<std::string, std::less<>>{"beta4"}));
    EXPECT_EQ(config.SessionCapacity, 50u);
    EXPECT_EQ(config.RedirectTarget, "gw2.example:7001");
    EXPECT_EQ(config.RejoinWindow, std::chrono::milliseconds(1000));
    EXPECT_EQ(config.MaxFrameSize, 1048576u);
    EXPECT_EQ(config.MaxQueuedBytesPerLink, 4194304u);
    EXPECT_EQ(config.IdleTimeout, std::chrono::milliseconds(20000));
    EXPECT_EQ(config.MaxLinks, 200u);
    EXPECT_EQ(config.LoginDelayBase, std::chrono::milliseconds(500));
    EXPECT_EQ(config.LoginDelayMax, std::chrono::milliseconds(8000));
    // ASSERT stops the test here, so at() below is never reached with no entry present.
    ASSERT_EQ(config.Operators.size(), 1u);
    EXPECT_EQ(config.Operators.at("alice"), gwtest::AliceHash());
}

TEST(GatewayConfigTest, BadSettingsAreNamed)
{
    const auto& certificates = hvltest::TTestCertificates::Get();
    // These lines are removed whole, newline included, so the key disappears rather than leaving
    // an empty line behind.
    const std::string certificateLine = "certificate = " + certificates.Localhost.Certificate.string() + "\n";
    const std::string operatorLine = "alice = " + gwtest::AliceHash() + "\n";
    struct TCase {
        std::string from;
        std::string to;
        std::string expected;
    };
    // Each case replaces one piece of the valid text. The expected text is only a prefix of the
    // error, in the form "[section] key: problem". The two "smaller than" cases leave open which
    // setting they are compared with. The last case breaks a section header, and that error starts
    // with "line ".
    const std::vector<TCase> cases = {
        {"port = 7443", "port = 70000", "[listen] port: 70000 is outside 0..65535"},
        {"port = 7443", "port = 7x", "[listen] port: \"7x\" is not a whole number"},
        {certificateLine, "", "[listen] certificate: missing"},
        {certificateLine, "certificate = /nonexistent/cert.pem\n", "[listen] certificate: cannot read"},
        {"versions = beta4", "versions = , ,", "[accept] versions: needs at least one value"},
        {"application_ids = testapp, otherapp\n", "", "[accept] application_ids: missing"},
        {"capacity = 50", "capacity = 0", "[sessions] capacity: 0 is outside"},
        {"redirect = gw2.example:7001", "redirect = gw2.example", "[sessions] redirect: \"gw2.example\" is not host:port"},
        {"idle_timeout_ms = 20000", "idle_timeout_ms = -1", "[limits] idle_timeout_ms: -1 is outside"},
        {"max_queued_bytes = 4194304", "max_queued_bytes = 65536", "[limits] max_queued_bytes: smaller than"},
        {"login_delay_max_ms = 8000", "login_delay_max_ms = 100", "[limits] login_delay_max_ms: smaller than"},
        {"max_links = 200", "max_link = 200", "[limits] max_link: unknown setting"},
        {operatorLine, "alice = plaintext\n", "[operators] alice: not a password hash"},
        {operatorLine, "", "[operators] : needs at least one operator"},
        {"max_links = 200", "max_links = 200\nmax_links = 300", "[limits] max_links: given twice"},
        {"[limits]", "[limits\n", "line "},
    };
    for (const TCase& test : cases) {
        // Tags any failure with the expected prefix, so the failing case can be told apart.
        SCOPED_TRACE(test.expected);
        try {
            hvlgw::ParseGatewayConfig(Replace(ValidIni(), test.from, test.to), "/");
            // Reached only when the parse returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const hvlgw::EGatewayConfigError& error) {
            // rfind(prefix, 0) == 0 is a starts-with test. An exception of any other type is not
            // caught here and ends the test as an error.
            EXPECT_EQ(std::string(error.what()).rfind(test.expected, 0), 0u) << error.what();
        }
    }
}

TEST(GatewayConfigTest, MissingFileAndRelativePaths)
{
    EXPECT_THROW(hvlgw::LoadGatewayConfig("/nonexistent/gateway.ini"), hvlgw::EGatewayConfigError);

    const auto& certificates = hvltest::TTestCertificates::Get();
    const auto folder = certificates.Localhost.Certificate.parent_path();
    // The certificate is named by its bare file name, so it must be resolved as a relative path;
    // the key stays absolute.
    std::string text = Replace(ValidIni(), certificates.Localhost.Certificate.string(),
                               certificates.Localhost.Certificate.filename().string());
    const auto file = folder / "gateway-config-test.ini";
    // The file is written next to the certificate so that the relative name points at a real file.
    // The temporary stream is flushed and closed at the end of this statement, before the load
    // reads the file.
    std::ofstream(file) << text;
    const auto config = hvlgw::LoadGatewayConfig(file);
    // The relative name is resolved against the folder of the configuration file, which here is
    // the certificate's folder.
    EXPECT_EQ(config.CertificateFile, folder / certificates.Localhost.Certificate.filename());
    std::filesystem::remove(file);
}

} // namespace
