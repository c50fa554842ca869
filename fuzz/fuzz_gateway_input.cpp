// The gateway's parsers of outside input, alone and through the gateway's
// logic: registering data, helpdesk login and join texts, refusals and the
// configuration file. The first byte chooses; for the logic, the rest is a
// stream of records [link][channel][length][bytes] fed to four open links.
#include "GatewayConfig.h"
#include "GatewayCore.h"
#include "GatewayProtocol.h"
#include "PasswordHash.h"
#include "hvlLogUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

class TDiscardingOutput final : public hvlgw::IGatewayOutput {
public:
    void SendToLink(hvlmsg::TLinkId, hvlmsg::TMessage message) override { Bytes += message.Data.size(); }
    void CloseLink(hvlmsg::TLinkId) override {}
    std::size_t Bytes = 0;
};

const hvlgw::TGatewayConfig& Config()
{
    static const hvlgw::TGatewayConfig config = [] {
        hvlgw::TGatewayConfig made;
        made.ApplicationIds = {"app"};
        made.Versions = {"beta4"};
        made.SessionCapacity = 4;
        made.RedirectTarget = "other:7000";
        made.Operators = {{"op", hvlgw::HashPassword("pw", hvlgw::MinHashIterations)}};
        return made;
    }();
    return config;
}

void FeedLogic(std::string_view input)
{
    TDiscardingOutput output;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    hvlgw::TGatewayCore core(Config(), output, [&] { return now; });
    for (hvlmsg::TLinkId link = 1; link <= 4; ++link)
        core.LinkOpened({link, true, "10.0.0." + std::to_string(link % 2), 1, ""});
    while (input.size() >= 3) {
        const auto link = static_cast<hvlmsg::TLinkId>(static_cast<unsigned char>(input[0]) % 6);
        const auto channel = static_cast<std::int32_t>(static_cast<unsigned char>(input[1]) % 9);
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(input[2]), input.size() - 3);
        hvlmsg::TMessage message;
        message.Param2 = channel;
        message.Data = std::string(input.substr(3, length));
        input.remove_prefix(3 + length);
        if (link == 5) {
            core.LinkClosed(static_cast<hvlmsg::TLinkId>(channel % 5), "fuzz");
            now += std::chrono::seconds(channel * 10);
            core.Tick();
        } else {
            core.MessageReceived(link, message);
        }
    }
}

} // namespace

// The gateway logs what it refuses, as in the program: the log runs for the whole fuzzing run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    hvlLogUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        hvlgw::ParseLoginRequest(input);
        hvlgw::ParseJoinRequest(input);
        hvlgw::ParseRefusal(input);
        hvlgw::IsPasswordHash(input);
        TRegisteringData record;
        ParseRegisteringData(input, record);
        break;
    }
    case 1:
        try {
            hvlgw::ParseGatewayConfig(input, "/nonexistent");
        } catch (const hvlgw::EGatewayConfigError&) {
            // The expected answer to a bad file.
        }
        break;
    default:
        FeedLogic(input);
        break;
    }
    return 0;
}
