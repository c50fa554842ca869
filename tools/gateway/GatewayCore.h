// The gateway's logic without any networking: it is told about links,
// received messages and the passing of time, and answers through an output
// (send a message on a link, close a link). One thread drives it.
//
// A link starts unassigned and gets "3:". It becomes a customer with "8:"
// (registration) or a helpdesk with "900:" (login). A helpdesk joins a
// registered session with "910:"; from then on everything either side
// sends, except keep-alives and the codes the gateway consumes, goes
// unchanged to the other side on the same channel.
#pragma once

#include "AttemptLimiter.h"
#include "GatewayConfig.h"
#include "GatewayProtocol.h"
#include "MsgMessage.h"
#include "hvlAppUtils.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hvlgw {

// The message code of the gateway's own messages.
inline constexpr std::uint32_t GatewayIdentity = 1;

class IGatewayOutput {
public:
    virtual ~IGatewayOutput() = default;
    virtual void SendToLink(hvlmsg::TLinkId link, hvlmsg::TMessage message) = 0;
    virtual void CloseLink(hvlmsg::TLinkId link) = 0;
};

struct TGatewayCounters {
    std::size_t Links = 0;
    std::size_t Sessions = 0;        // registered or kept for a rejoin
    std::size_t PairedSessions = 0;  // a helpdesk has joined
    std::uint64_t Relayed = 0;
    std::uint64_t Dropped = 0;       // for nobody: no partner yet, unassigned link
};

class TGatewayCore {
public:
    using TTime = std::chrono::steady_clock::time_point;
    using TClock = std::function<TTime()>;

    TGatewayCore(const TGatewayConfig& config, IGatewayOutput& output, TClock clock = {});

    // False refuses the link (too many links).
    bool LinkOpened(const hvlmsg::TLinkInfo& link);
    void MessageReceived(hvlmsg::TLinkId link, const hvlmsg::TMessage& message);
    // The link is gone (closed by the peer, cut by a limit, or by us).
    void LinkClosed(hvlmsg::TLinkId link, std::string_view reason);
    // A message to this link could not be delivered: the link is cut.
    void DeliveryFailed(hvlmsg::TLinkId link, std::string_view reason);
    // Housekeeping: ends rejoin reservations, forgets old failures.
    void Tick();

    const TGatewayCounters& Counters() const { return FCounters; }

private:
    enum class TRole { Unassigned, Customer, Helpdesk };

    struct TLink {
        hvlmsg::TLinkId Id = hvlmsg::NoLink;
        std::string Address;
        TRole Role = TRole::Unassigned;
        std::int32_t Session = 0;  // customer: its session; helpdesk: the joined one
        std::string Operator;      // helpdesk: the logged-in name
    };

    struct TSession {
        std::int32_t Number = 0;
        hvlmsg::TLinkId Customer = hvlmsg::NoLink;
        hvlmsg::TLinkId Helpdesk = hvlmsg::NoLink;
        TRegisteringData Registration;      // as answered in "11:"
        std::optional<TTime> ReservedUntil; // customer gone; kept for a rejoin
    };

    // Customer side (GatewayCustomerSide.cpp).
    void Register(TLink& link, std::string_view data);
    void RefuseRegistration(TLink& link, TRegisteringData data, std::int32_t replyCode, std::string_view why);
    TSession* SessionForRequest(std::int32_t requested);
    void CustomerGoodbye(TLink& link);
    void CustomerGone(TLink& link, std::string_view reason);

    // Helpdesk side (GatewayHelpdeskSide.cpp).
    void Login(TLink& link, std::string_view data);
    void Join(TLink& link, std::string_view data);
    void Leave(TLink& link, bool closeSession);
    void HelpdeskGone(TLink& link, std::string_view reason);
    std::chrono::milliseconds LimiterWait(const std::string& nameKey, const std::string& addressKey);
    void SendRefusal(TLink& link, std::string_view replyCode, TRefusal reason, std::chrono::milliseconds wait);

    // Shared (GatewayCore.cpp).
    bool HandleGatewayCommand(TLink& link, const hvlmsg::TMessage& message);
    void Relay(const TLink& from, const hvlmsg::TMessage& message);
    void SendCommand(hvlmsg::TLinkId link, std::string_view commandCode, std::string_view data = {});
    void SendSessionEnd(hvlmsg::TLinkId link, const TSession& session, std::int32_t replyCode);
    void EndSession(TSession& session, bool keepForRejoin);
    void Forget(hvlmsg::TLinkId link, std::string_view reason);
    TSession* FindSession(std::int32_t number);
    TLink* FindLink(hvlmsg::TLinkId link);
    void UpdateCounters();
    TTime Now() const { return FClock(); }

    const TGatewayConfig& FConfig;
    IGatewayOutput& FOutput;
    TClock FClock;
    std::unordered_map<hvlmsg::TLinkId, TLink> FLinks;
    std::unordered_map<std::int32_t, TSession> FSessions;
    TAttemptLimiter FLoginLimiter;
    TAttemptLimiter FJoinLimiter;
    // Checked when the name is unknown, so a wrong name costs as much time as a wrong password.
    std::string FDecoyHash;
    TGatewayCounters FCounters;
};

} // namespace hvlgw
