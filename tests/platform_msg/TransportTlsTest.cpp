// Certificate checks and protocol versions of the TLS links.
#include "MsgTestPeer.h"
#include "RawTlsClient.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

using namespace hvlmsg;
using namespace hvltest;

// Each certificate case gets fresh peers; the expected reasons are OpenSSL's verification
// messages.
TEST(TransportTls, ClientRefusesServersWhoseCertificateFailsTheCheck)
{
    const auto& certificates = TTestCertificates::Get();
    struct TCase {
        const char* Name;
        TCertificateFiles Server;
        const char* ReasonPart;
    };
    const TCase cases[] = {
        {"untrusted issuer", certificates.Untrusted, "unable to get local issuer certificate"},
        {"expired", certificates.Expired, "certificate has expired"},
        {"wrong host name", certificates.WrongHost, "hostname mismatch"},
        {"self-signed", certificates.SelfSigned, "self-signed certificate"},
    };
    for (const auto& testCase : cases) {
        TMsgPeer server(true);
        TMsgPeer client(false);
        server.UseTls(ServerTls(testCase.Server));
        server.Activate();
        client.UseTls(ClientTls());
        // Retrying cannot help a certificate; the first refusal is final.
        client.Transport.SetAttemptCount(60);
        client.Activate();
        const auto sent = client.Send(server.DestinationOf(), MakeMessage("secret"));
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Results.size() == 1; })) << testCase.Name;
        const auto result = client.ResultsFor(sent).at(0);
        EXPECT_EQ(result.Kind, TCallbackKind::Error) << testCase.Name;
        EXPECT_NE(result.Result.Reason.find(testCase.ReasonPart), std::string::npos)
            << testCase.Name << ": " << result.Result.Reason;
        // A link whose certificate fails is never reported to the client.
        EXPECT_TRUE(client.Reported.empty()) << testCase.Name;
        EXPECT_TRUE(server.Received.empty()) << testCase.Name;
    }
}

TEST(TransportTls, NameCheckedIsTheConfiguredOneEvenWhenConnectingToAnAddress)
{
    const auto& certificates = TTestCertificates::Get();
    struct TCase {
        const char* Host;
        const char* VerifyName;
        TCertificateFiles Server;
        bool Delivered;
    };
    // The third case connects to an address with a WrongHost certificate and succeeds because the
    // name wrong.example is checked instead; the last fails because the host is localhost but
    // wrong.example is the name checked.
    const TCase cases[] = {
        {"127.0.0.1", "", certificates.Localhost, true},  // the address itself is in the certificate
        {"127.0.0.1", "localhost", certificates.Localhost, true},
        {"127.0.0.1", "wrong.example", certificates.WrongHost, true},
        {"127.0.0.1", "localhost", certificates.WrongHost, false},
        {"localhost", "wrong.example", certificates.Localhost, false},
    };
    for (const auto& testCase : cases) {
        TMsgPeer server(true);
        TMsgPeer client(false);
        server.UseTls(ServerTls(testCase.Server));
        server.Activate();
        client.UseTls(ClientTls(testCase.VerifyName));
        client.Activate();
        const auto sent = client.Send(server.DestinationOf(testCase.Host), MakeMessage("hello"));
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Results.size() == 1; }));
        EXPECT_EQ(client.ResultsFor(sent).at(0).Kind,
                  testCase.Delivered ? TCallbackKind::Success : TCallbackKind::Error)
            << testCase.Host << " verified as \"" << testCase.VerifyName << "\": "
            << client.ResultsFor(sent).at(0).Result.Reason;
    }
}

// A name TLS cannot carry (SNI allows 255 bytes) fails the send at once
// and leaves the transport working, rather than stalling the link.
TEST(TransportTls, ANameTlsCannotCarryFailsTheSendAndNothingElse)
{
    TMsgPeer server(true);
    server.UseTls(ServerTls(TTestCertificates::Get().Localhost));
    server.Activate();
    TMsgPeer client(false);
    // 300 bytes plus ".example" make 308, over the 255 SNI allows.
    client.UseTls(ClientTls(std::string(300, 'a') + ".example"));
    client.Activate();
    // A 30 s timeout cannot expire within the 10 s pump deadline, so any result in time must come
    // from the error itself.
    const auto sent = client.Send(server.DestinationOf("127.0.0.1"), MakeMessage("hello"), std::chrono::seconds(30));
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Results.size() == 1; }));
    const auto result = client.ResultsFor(sent).at(0);
    EXPECT_EQ(result.Kind, TCallbackKind::Error) << result.Result.Reason;
    EXPECT_NE(result.Result.Reason.find("host name to verify"), std::string::npos) << result.Result.Reason;

    // A second client proves the server still serves new links after the failed one.
    TMsgPeer other(false);
    other.UseTls(ClientTls());
    other.Activate();
    const auto delivered = other.Send(server.DestinationOf(), MakeMessage("still served"));
    ASSERT_TRUE(PumpUntil({&server, &other}, [&] { return other.Results.size() == 1; }));
    EXPECT_EQ(other.ResultsFor(delivered).at(0).Kind, TCallbackKind::Success);
}

TEST(TransportTls, ServerTakesTls12AndNewerOnly)
{
    TMsgPeer server(true);
    server.UseTls(ServerTls(TTestCertificates::Get().Localhost));
    server.Activate();
    struct TCase {
        const char* Name;
        int MaxVersion;
        bool HandshakeSucceeds;
    };
    const TCase cases[] = {
        {"TLS 1.0 only", TLS1_VERSION, false},
        {"TLS 1.1 only", TLS1_1_VERSION, false},
        {"TLS 1.2 only", TLS1_2_VERSION, true},
        {"TLS 1.3", 0, true},
    };
    for (const auto& testCase : cases) {
        // A fresh raw client per case; MaxVersion 0 sets no upper limit, so the newest version
        // both sides support is used.
        TRawTlsClient client(server.Transport.ListeningPort(), testCase.MaxVersion);
        EXPECT_EQ(client.Handshake(), testCase.HandshakeSucceeds) << testCase.Name;
    }
}

TEST(TransportTls, ActivationFailsWhenTheServerCannotUseItsFiles)
{
    TMsgPeer server(true);
    server.UseTls(ServerTls({"/nonexistent/server.crt", "/nonexistent/server.key"}));
    // Activation throws and leaves the transport inactive when the files cannot be read.
    EXPECT_THROW(server.Activate(), EMsgError);
    EXPECT_FALSE(server.Transport.Active());

    TTlsSocketFactory mismatched;
    const auto& certificates = TTestCertificates::Get();
    // The CA file stands where the key belongs, so certificate and key are no matching pair.
    mismatched.SetCertificateFiles(certificates.Localhost.Certificate, certificates.CaFile);
    server.UseTls(mismatched);
    EXPECT_THROW(server.Activate(), EMsgError);
}
