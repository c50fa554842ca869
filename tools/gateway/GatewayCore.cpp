/*
 * Holds the gateway's shared state: the link and session tables, the relay between paired links,
 * and housekeeping on each tick. It also holds the helpers both sides use to send commands and end
 * sessions. Each network event (link opened, message, closed, delivery failure) enters through a
 * public method and updates FLinks and FSessions; all but DeliveryFailed's early return end by
 * refreshing the link and session counters. Channel-1 commands are routed by the link's role to
 * the customer-side or helpdesk-side handlers, and what they do not consume is relayed to the
 * session partner. A link is erased only in Forget, after the cleanup for its role has ended or
 * reserved its session.
 */
#include "GatewayCore.h"

#include "PasswordHash.h"
#include "hvlConnectionTypes.h"
#include "hvlLogUtils.h"

namespace hvlgw {

namespace {

// Log levels passed to LogMessage: refusals and session events go at level 3, the accept and close
// of each link at level 4.
constexpr int kLogNormal = 3;
constexpr int kLogDetail = 4;

// The login and join limiters get the same base and maximum delay from the configuration; the
// other fields of TAttemptLimits keep their defaults.
TAttemptLimits LimitsOf(const TGatewayConfig& config)
{
    TAttemptLimits limits;
    limits.BaseDelay = config.LoginDelayBase;
    limits.MaxDelay = config.LoginDelayMax;
    return limits;
}

// The decoy costs what a real check costs: same iteration count.
std::string DecoyHashFor(const TGatewayConfig& config)
{
    // The iteration count is read from the first entry of Operators, as the text between its first
    // and second '$'. For example, a stored hash "x$120000$..." gives 120000. With no operators,
    // or without two '$', the default count is used.
    int iterations = DefaultHashIterations;
    if (!config.Operators.empty()) {
        const std::string& stored = config.Operators.begin()->second;
        const auto first = stored.find('$');
        const auto second = stored.find('$', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            iterations = std::stoi(stored.substr(first + 1, second - first - 1));
    }
    // The decoy's password text does not matter: the hash is only verified against, so that an
    // unknown name spends the same hashing work as a known one.
    return HashPassword("decoy", iterations);
}

} // namespace

// An empty clock falls back to the steady clock, so a caller may pass its own time source. The
// configuration is held by reference and must outlive the core. The decoy hash is computed once
// here, which costs one full hash at construction.
TGatewayCore::TGatewayCore(const TGatewayConfig& config, IGatewayOutput& output, TClock clock)
    : FConfig(config),
      FOutput(output),
      FClock(clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); })),
      FLoginLimiter(LimitsOf(config)),
      FJoinLimiter(LimitsOf(config)),
      FDecoyHash(DecoyHashFor(config))
{
}

// The limit counts unassigned links too; with MaxLinks 0 every link is refused. An accepted link
// starts unassigned with no session and is told so at once with the Accepted code, which goes out
// as "3:".
bool TGatewayCore::LinkOpened(const hvlmsg::TLinkInfo& info)
{
    if (FLinks.size() >= FConfig.MaxLinks) {
        LogMessage("Link from " + info.RemoteAddress + " refused: the limit of " +
                       std::to_string(FConfig.MaxLinks) + " links is reached", kLogNormal);
        return false;
    }
    FLinks.emplace(info.Id, TLink{info.Id, info.RemoteAddress, TRole::Unassigned, 0, {}});
    SendCommand(info.Id, code::Accepted);
    LogMessage("Link " + std::to_string(info.Id) + " from " + info.RemoteAddress + " accepted", kLogDetail);
    UpdateCounters();
    return true;
}

// Messages on unknown links (for example after Forget) and keep-alives are ignored, and neither
// counts as dropped. Everything else is either consumed as a gateway command or handed to Relay.
void TGatewayCore::MessageReceived(hvlmsg::TLinkId linkId, const hvlmsg::TMessage& message)
{
    TLink* link = FindLink(linkId);
    if (!link || message.Param2 == hvlChannel::KeepAlive)
        return;
    if (!HandleGatewayCommand(*link, message))
        Relay(*link, message);
    UpdateCounters();
}

// Channel-1 codes addressed to the gateway; true when consumed.
bool TGatewayCore::HandleGatewayCommand(TLink& link, const hvlmsg::TMessage& message)
{
    // Only channel-1 texts are inspected. The channel-1 codes a customer or helpdesk sends that
    // the gateway does not know return false and are relayed unchanged.
    if (message.Param2 != hvlChannel::Command)
        return false;
    const TCommand command = SplitCommand(message.Data);
    switch (link.Role) {
    // An unassigned link has every command consumed, so none of its commands is relayed. A Goodbye
    // from it is ignored silently, and any other unknown code is only logged.
    case TRole::Unassigned:
        if (command.Code == code::Register)
            Register(link, command.Data);
        else if (command.Code == code::Login)
            Login(link, command.Data);
        else if (command.Code == code::Join)
            SendRefusal(link, code::JoinRefused, TRefusal::NotLoggedIn, std::chrono::milliseconds::zero());
        else if (command.Code != code::Goodbye)
            LogMessage("Link " + std::to_string(link.Id) + " from " + link.Address +
                           " sent a command before registering or logging in", kLogNormal);
        return true;
    case TRole::Customer:
        if (command.Code == code::Goodbye) {
            CustomerGoodbye(link);
            return true;
        }
        // A customer may register again only while it has no session. That is the case after a
        // refused registration, or after EndSession cleared its session number.
        if (command.Code == code::Register) {
            if (link.Session == 0)
                Register(link, command.Data);
            else
                LogMessage("Session " + std::to_string(link.Session) + ": second registration ignored", kLogNormal);
            return true;
        }
        return false;
    case TRole::Helpdesk:
        // A second login is refused without delay. Goodbye from a helpdesk is treated as leaving
        // without closing the session.
        if (command.Code == code::Login) {
            SendRefusal(link, code::LoginRefused, TRefusal::AlreadyLoggedIn, std::chrono::milliseconds::zero());
            return true;
        }
        if (command.Code == code::Join) {
            Join(link, command.Data);
            return true;
        }
        if (command.Code == code::Leave || command.Code == code::Goodbye) {
            Leave(link, false);
            return true;
        }
        if (command.Code == code::CloseSession) {
            Leave(link, true);
            return true;
        }
        return false;
    }
    return false;
}

void TGatewayCore::Relay(const TLink& from, const hvlmsg::TMessage& message)
{
    const TSession* session = from.Session != 0 ? FindSession(from.Session) : nullptr;
    // The target is the other side of the sender's session, and only if the session still names
    // the sender on its own side. With no session, no partner yet or a stale number, the message
    // is counted as dropped. For example, a customer in session 1000042 whose Helpdesk is NoLink
    // gets NoLink here.
    const hvlmsg::TLinkId to = !session ? hvlmsg::NoLink
                               : from.Role == TRole::Customer && session->Customer == from.Id ? session->Helpdesk
                               : from.Role == TRole::Helpdesk && session->Helpdesk == from.Id ? session->Customer
                                                                                              : hvlmsg::NoLink;
    if (to == hvlmsg::NoLink) {
        ++FCounters.Dropped;
        return;
    }
    ++FCounters.Relayed;
    FOutput.SendToLink(to, message);
}

// A closed link needs no CloseLink call, only its state dropped.
void TGatewayCore::LinkClosed(hvlmsg::TLinkId link, std::string_view reason) { Forget(link, reason); }

void TGatewayCore::DeliveryFailed(hvlmsg::TLinkId link, std::string_view reason)
{
    // Links that are already forgotten are ignored, so a repeated failure report for the same link
    // does nothing. The link is closed through the output before its state is dropped.
    if (!FindLink(link))
        return;
    FOutput.CloseLink(link);
    Forget(link, reason);
}

void TGatewayCore::Forget(hvlmsg::TLinkId linkId, std::string_view reason)
{
    TLink* link = FindLink(linkId);
    if (!link)
        return;
    // The cleanup for the role runs while the link is still in FLinks, because EndSession looks up
    // both sides to clear their session numbers. A lost side keeps the session for a rejoin and
    // the partner gets a session-ended notice with LinkCut.
    if (link->Role == TRole::Customer)
        CustomerGone(*link, reason);
    else if (link->Role == TRole::Helpdesk)
        HelpdeskGone(*link, reason);
    LogMessage("Link " + std::to_string(linkId) + " from " + link->Address + " closed: " + std::string(reason),
               kLogDetail);
    FLinks.erase(linkId);
    UpdateCounters();
}

void TGatewayCore::Tick()
{
    const TTime now = Now();
    // A session is released only when it is reserved and its deadline is not after now. Sessions
    // with a connected customer have no deadline and stay.
    std::erase_if(FSessions, [&](const auto& item) {
        const TSession& session = item.second;
        if (!session.ReservedUntil || *session.ReservedUntil > now)
            return false;
        LogMessage("Session " + std::to_string(session.Number) + " released: no rejoin in time", kLogNormal);
        return true;
    });
    // The limiters are given the same instant as the sessions so all expiry in one tick is judged
    // consistently.
    FLoginLimiter.Expire(now);
    FJoinLimiter.Expire(now);
    UpdateCounters();
}

void TGatewayCore::SendCommand(hvlmsg::TLinkId link, std::string_view commandCode, std::string_view data)
{
    hvlmsg::TMessage message;
    message.MsgCode = GatewayIdentity;
    message.Param2 = hvlChannel::Command;
    // Every gateway command goes out on channel 1 with the gateway's message code, Result 1 and
    // that channel's priority. With empty data the text is just the code and a colon, for example
    // "3:".
    message.Result = 1;
    message.Priority = ChannelSettings(hvlChannel::Command).priority;
    message.Data = MakeCommand(commandCode, data);
    FOutput.SendToLink(link, std::move(message));
}

void TGatewayCore::SendSessionEnd(hvlmsg::TLinkId link, const TSession& session, std::int32_t replyCode)
{
    // The copy keeps the reply code in the notice only, leaving the stored registration without
    // it.
    TRegisteringData data = session.Registration;
    data.ReplyCode = replyCode;
    SendCommand(link, code::SessionEnded, RegisteringDataToText(data));
}

// Detaches both sides; the session is dropped or kept for the customer's rejoin.
void TGatewayCore::EndSession(TSession& session, bool keepForRejoin)
{
    // The paired counter is lowered only when a helpdesk was in, matching the increase in Join. It
    // must run before Helpdesk is cleared below.
    if (session.Helpdesk != hvlmsg::NoLink)
        --FCounters.PairedSessions;
    // Both links forget the session, so their later messages are dropped in Relay and the customer
    // may register again. A side that is NoLink or already erased is skipped.
    for (const hvlmsg::TLinkId side : {session.Customer, session.Helpdesk})
        if (TLink* link = FindLink(side))
            link->Session = 0;
    session.Customer = hvlmsg::NoLink;
    session.Helpdesk = hvlmsg::NoLink;
    // A RejoinWindow of zero or less erases the session even when a rejoin was asked for. After
    // the erase the reference is dangling, so callers must not touch the session after this call.
    if (keepForRejoin && FConfig.RejoinWindow.count() > 0) {
        // For example, now T and a 30 s window reserve the session until T+30 s; from then on Tick
        // releases it.
        session.ReservedUntil = Now() + FConfig.RejoinWindow;
        return;
    }
    FSessions.erase(session.Number);
}

TGatewayCore::TSession* TGatewayCore::FindSession(std::int32_t number)
{
    // The pointer stays valid while other keys are inserted, including across a rehash, but not
    // after this number is erased.
    const auto found = FSessions.find(number);
    return found == FSessions.end() ? nullptr : &found->second;
}

TGatewayCore::TLink* TGatewayCore::FindLink(hvlmsg::TLinkId link)
{
    const auto found = FLinks.find(link);
    return found == FLinks.end() ? nullptr : &found->second;
}

void TGatewayCore::UpdateCounters()
{
    // Links and Sessions are recomputed from the tables. PairedSessions, Relayed and Dropped are
    // adjusted by hand where they change.
    FCounters.Links = FLinks.size();
    FCounters.Sessions = FSessions.size();
}

} // namespace hvlgw
