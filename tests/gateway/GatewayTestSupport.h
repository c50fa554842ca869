// Shared pieces of the gateway tests: a configuration with test
// certificates and two operators, registering data as the customer program
// sends it, and an output that records what the gateway's logic does.
#pragma once

#include "GatewayConfig.h"
#include "GatewayCore.h"
#include "GatewayProtocol.h"
#include "PasswordHash.h"
#include "TestCertificates.h"
#include "hvlAppUtils.h"

#include <string>
#include <utility>
#include <vector>

namespace gwtest {

inline constexpr const char* kApplicationId = "testapp";
inline constexpr const char* kVersion = "beta4";
inline constexpr const char* kAlicePassword = "correct horse";
inline constexpr const char* kBobPassword = "battery staple";

// Hashed once per test program, with the least iterations the hash allows.
inline const std::string& AliceHash()
{
    static const std::string hash = hvlgw::HashPassword(kAlicePassword, hvlgw::MinHashIterations);
    return hash;
}
inline const std::string& BobHash()
{
    static const std::string hash = hvlgw::HashPassword(kBobPassword, hvlgw::MinHashIterations);
    return hash;
}

inline hvlgw::TGatewayConfig TestConfig()
{
    const auto& certificates = hvltest::TTestCertificates::Get();
    hvlgw::TGatewayConfig config;
    config.ListenAddress = "127.0.0.1";
    config.ListenPort = 0;
    config.CertificateFile = certificates.Localhost.Certificate;
    config.PrivateKeyFile = certificates.Localhost.PrivateKey;
    config.ApplicationIds = {kApplicationId, "otherapp"};
    config.Versions = {kVersion};
    config.SessionCapacity = 10;
    config.LoginDelayBase = std::chrono::seconds(60);
    config.LoginDelayMax = std::chrono::seconds(600);
    config.Operators = {{"alice", AliceHash()}, {"bob", BobHash()}};
    return config;
}

inline TRegisteringData Request(std::int32_t sessionNumber = 0, std::string applicationId = kApplicationId,
                                std::string version = kVersion)
{
    TRegisteringData data;
    data.Kind = 1;
    data.Version = std::move(version);
    data.Language = "EN";
    data.ApplicationId = std::move(applicationId);
    data.SessionNumber = sessionNumber;
    return data;
}

inline std::string RegisterText(const TRegisteringData& data) { return "8:" + RegisteringDataToText(data); }

inline std::string LoginText(const std::string& name, const std::string& password)
{
    return "900:" + hvlgw::FormatLoginRequest({name, password});
}

inline std::string JoinText(std::int32_t sessionNumber)
{
    return "910:" + std::to_string(sessionNumber - hvlgw::SessionNumberBase);
}

// The registering data of a "11:", "12:" or "7:" text; Kind 0 when it is not one.
inline TRegisteringData DataOf(const std::string& text)
{
    TRegisteringData data;
    const auto command = hvlgw::SplitCommand(text);
    if (!ParseRegisteringData(command.Data, data))
        data.Kind = 0;
    return data;
}

struct TSent {
    hvlmsg::TLinkId Link;
    hvlmsg::TMessage Message;
};

class TRecordingOutput final : public hvlgw::IGatewayOutput {
public:
    void SendToLink(hvlmsg::TLinkId link, hvlmsg::TMessage message) override
    {
        Sent.push_back({link, std::move(message)});
    }
    void CloseLink(hvlmsg::TLinkId link) override { Closed.push_back(link); }

    // Texts sent to a link on a channel, oldest first; taking them clears them.
    std::vector<std::string> Take(hvlmsg::TLinkId link, std::int32_t channel = 1)
    {
        std::vector<std::string> texts;
        std::erase_if(Sent, [&](const TSent& sent) {
            if (sent.Link != link || sent.Message.Param2 != channel)
                return false;
            texts.push_back(sent.Message.Data);
            return true;
        });
        return texts;
    }

    std::vector<TSent> Sent;
    std::vector<hvlmsg::TLinkId> Closed;
};

} // namespace gwtest
