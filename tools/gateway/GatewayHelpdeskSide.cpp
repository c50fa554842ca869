// The helpdesk's side: login, join, leave, close, lost links. Failed logins
// and joins are slowed per account and per source address.
#include "GatewayCore.h"

#include "PasswordHash.h"
#include "hvlLogUtils.h"

#include <algorithm>

namespace hvlgw {

namespace {
constexpr int kLogNormal = 3;
using std::chrono::milliseconds;
} // namespace

milliseconds TGatewayCore::LimiterWait(const std::string& nameKey, const std::string& addressKey)
{
    const TTime now = Now();
    // The longer wait decides. A name with recent failures is slowed from any address, and an
    // address with failures is slowed for any name. Both keys use the login limiter.
    return std::max(FLoginLimiter.WaitFor(nameKey, now), FLoginLimiter.WaitFor(addressKey, now));
}

void TGatewayCore::SendRefusal(TLink& link, std::string_view replyCode, TRefusal reason, milliseconds wait)
{
    // A wait of zero is sent as 0, so the peer may retry at once.
    SendCommand(link.Id, replyCode, FormatRefusal({reason, wait.count()}));
}

void TGatewayCore::Login(TLink& link, std::string_view data)
{
    // The "address:" and "name:" prefixes keep an address and a name with the same text from
    // sharing a limiter entry.
    const std::string addressKey = "address:" + link.Address;
    const auto request = ParseLoginRequest(data);
    if (!request) {
        // A malformed request has no name, so only the address is charged.
        const milliseconds wait = FLoginLimiter.RecordFailure(addressKey, Now());
        SendRefusal(link, code::LoginRefused, TRefusal::Malformed, wait);
        LogMessage("Login from " + link.Address + " refused: malformed request", kLogNormal);
        return;
    }
    const std::string nameKey = "name:" + request->Name;
    // The wait is checked before any password work, so a blocked request costs no hash.
    if (const milliseconds wait = LimiterWait(nameKey, addressKey); wait.count() > 0) {
        SendRefusal(link, code::LoginRefused, TRefusal::TooManyAttempts, wait);
        LogMessage("Login of " + request->Name + " from " + link.Address + " refused: too many failures, " +
                       std::to_string(wait.count()) + " ms to wait",
                   kLogNormal);
        return;
    }
    const auto account = FConfig.Operators.find(request->Name);
    // An unknown name still runs one verification against the decoy hash; the comma expression
    // discards that result and yields false.
    const bool valid = account != FConfig.Operators.end()
                           ? VerifyPassword(request->Password, account->second)
                           : (VerifyPassword(request->Password, FDecoyHash), false);
    if (!valid) {
        const TTime now = Now();
        // Both keys are charged, and the longer of the two resulting waits is sent.
        const milliseconds wait = std::max(FLoginLimiter.RecordFailure(nameKey, now),
                                           FLoginLimiter.RecordFailure(addressKey, now));
        SendRefusal(link, code::LoginRefused, TRefusal::BadCredentials, wait);
        LogMessage("Login of " + request->Name + " from " + link.Address + " refused: wrong name or password",
                   kLogNormal);
        return;
    }
    // A success is recorded for the name key only; nothing is recorded for the address key.
    FLoginLimiter.RecordSuccess(nameKey);
    // Only here does a link become a helpdesk, which is the only role whose Join requests reach
    // Join.
    link.Role = TRole::Helpdesk;
    link.Operator = request->Name;
    SendCommand(link.Id, code::LoginAccepted, request->Name);
    LogMessage("Operator " + request->Name + " logged in from " + link.Address, kLogNormal);
}

void TGatewayCore::Join(TLink& link, std::string_view data)
{
    // A helpdesk is in at most one session and must leave before joining another.
    if (link.Session != 0) {
        SendRefusal(link, code::JoinRefused, TRefusal::AlreadyInSession, milliseconds::zero());
        return;
    }
    const std::string nameKey = "name:" + link.Operator;
    const std::string addressKey = "address:" + link.Address;
    const TTime now = Now();
    if (const milliseconds wait = std::max(FJoinLimiter.WaitFor(nameKey, now), FJoinLimiter.WaitFor(addressKey, now));
        wait.count() > 0) {
        SendRefusal(link, code::JoinRefused, TRefusal::TooManyAttempts, wait);
        LogMessage("Join by " + link.Operator + " refused: too many failures, " + std::to_string(wait.count()) +
                       " ms to wait",
                   kLogNormal);
        return;
    }
    // At most six digits are accepted, and the code is offset to the session number: "42" becomes
    // 1000042.
    const auto number = ParseJoinRequest(data);
    TSession* session = number ? FindSession(*number) : nullptr;
    // A reserved session without its customer counts as missing. Unknown and malformed codes both
    // charge the join limiter, which slows the guessing of session codes.
    if (!session || session->Customer == hvlmsg::NoLink) {
        const milliseconds wait =
            std::max(FJoinLimiter.RecordFailure(nameKey, now), FJoinLimiter.RecordFailure(addressKey, now));
        SendRefusal(link, code::JoinRefused, number ? TRefusal::NoSuchSession : TRefusal::Malformed, wait);
        LogMessage("Join by " + link.Operator + " refused: " + (number ? "no such session" : "malformed code"),
                   kLogNormal);
        return;
    }
    // A session taken by another helpdesk is refused without charging the limiter.
    if (session->Helpdesk != hvlmsg::NoLink) {
        SendRefusal(link, code::JoinRefused, TRefusal::SessionTaken, milliseconds::zero());
        LogMessage("Join of session " + std::to_string(session->Number) + " by " + link.Operator +
                       " refused: another helpdesk is in it",
                   kLogNormal);
        return;
    }
    FJoinLimiter.RecordSuccess(nameKey);
    session->Helpdesk = link.Id;
    link.Session = session->Number;
    // Lowered again in Leave or EndSession.
    ++FCounters.PairedSessions;
    // The helpdesk receives the customer's registering data, while the customer gets only the
    // HelpdeskJoined code.
    SendCommand(link.Id, code::Joined, RegisteringDataToText(session->Registration));
    SendCommand(session->Customer, code::HelpdeskJoined);
    LogMessage("Operator " + link.Operator + " joined session " + std::to_string(session->Number), kLogNormal);
}

void TGatewayCore::Leave(TLink& link, bool closeSession)
{
    // Without a session nothing is sent, not even Left.
    TSession* session = link.Session != 0 ? FindSession(link.Session) : nullptr;
    if (!session)
        return;
    // Closing tells the customer HelpdeskClosed (301) and erases the session. Leaving keeps it
    // registered for another helpdesk and tells the customer HelpdeskLeft.
    if (closeSession) {
        SendSessionEnd(session->Customer, *session, reply::HelpdeskClosed);
        LogMessage("Session " + std::to_string(session->Number) + " closed by operator " + link.Operator, kLogNormal);
        EndSession(*session, false);
    } else {
        SendCommand(session->Customer, code::HelpdeskLeft);
        LogMessage("Operator " + link.Operator + " left session " + std::to_string(session->Number), kLogNormal);
        session->Helpdesk = hvlmsg::NoLink;
        link.Session = 0;
        --FCounters.PairedSessions;
    }
    // Left is sent in both cases, after the customer has been notified.
    SendCommand(link.Id, code::Left);
}

void TGatewayCore::HelpdeskGone(TLink& link, std::string_view reason)
{
    TSession* session = link.Session != 0 ? FindSession(link.Session) : nullptr;
    if (!session)
        return;
    // The customer is told LinkCut, and the session is detached and kept for a rejoin. The
    // customer link loses its session number, so it may register again with that number.
    SendSessionEnd(session->Customer, *session, reply::LinkCut);
    LogMessage("Session " + std::to_string(session->Number) + ": link of operator " + link.Operator + " lost (" +
                   std::string(reason) + ")",
               kLogNormal);
    EndSession(*session, true);
}

} // namespace hvlgw
