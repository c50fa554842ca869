// The customer program's side: registration, goodbye, lost links.
#include "GatewayCore.h"

#include "SessionNumbers.h"
#include "hvlLogUtils.h"

namespace hvlgw {

namespace {
constexpr int kLogNormal = 3;
} // namespace

void TGatewayCore::Register(TLink& link, std::string_view data)
{
    // The link becomes a customer before any check, so a refused registration leaves it a customer
    // without a session, which may send Register again. The checks run in order: parse,
    // application id, version, session slot; each failure answers Refused with its own reply code.
    link.Role = TRole::Customer;
    TRegisteringData request;
    if (!ParseRegisteringData(data, request)) {
        // Unreadable data gives no request to echo back, so a blank answer with Kind 1 is sent.
        TRegisteringData answer;
        answer.Kind = 1;
        RefuseRegistration(link, answer, reply::RefusedRegistration, "invalid registering data");
        return;
    }
    if (!FConfig.ApplicationIds.contains(request.ApplicationId)) {
        RefuseRegistration(link, request, reply::WrongApplicationId, "unknown application identifier");
        return;
    }
    if (!FConfig.Versions.contains(request.Version)) {
        RefuseRegistration(link, request, reply::WrongVersion, "unsupported protocol version");
        return;
    }
    TSession* session = SessionForRequest(request.SessionNumber);
    if (!session) {
        if (!FConfig.RedirectTarget.empty()) {
            // The redirect target travels in ReplyText under reply code 103.
            request.ReplyText = FConfig.RedirectTarget;
            RefuseRegistration(link, request, reply::Redirect, "full, redirected to " + FConfig.RedirectTarget);
        } else {
            RefuseRegistration(link, request, reply::Overloaded, "full");
        }
        return;
    }
    // Counted as a rejoin when a reserved session was taken, or when the customer got the very
    // number it asked for.
    const bool rejoined = session->ReservedUntil.has_value() || request.SessionNumber == session->Number;
    // Clearing the deadline keeps Tick from releasing the session now that a customer holds it.
    session->ReservedUntil.reset();
    session->Customer = link.Id;
    request.SessionNumber = session->Number;
    // The stored registration carries no reply; SendSessionEnd sets one on a copy later.
    request.ReplyCode = reply::None;
    request.ReplyText.clear();
    session->Registration = request;
    link.Session = session->Number;
    SendCommand(link.Id, code::Registered, RegisteringDataToText(request));
    LogMessage("Session " + std::to_string(session->Number) + (rejoined ? " rejoined" : " registered") +
                   " by link " + std::to_string(link.Id) + " from " + link.Address + " (application " +
                   request.ApplicationId + ", version " + request.Version + ")",
               kLogNormal);
}

void TGatewayCore::RefuseRegistration(TLink& link, TRegisteringData data, std::int32_t replyCode,
                                      std::string_view why)
{
    data.ReplyCode = replyCode;
    SendCommand(link.Id, code::Refused, RegisteringDataToText(data));
    LogMessage("Registration from " + link.Address + " refused with " + std::to_string(replyCode) + ": " +
                   std::string(why),
               kLogNormal);
}

// The session a registration takes: a rejoin of a session kept for its
// customer, the requested number when it is free, or a new random number.
// Null when the gateway is full.
TGatewayCore::TSession* TGatewayCore::SessionForRequest(std::int32_t requested)
{
    // Only numbers in [1,000,000, 2,000,000) are honoured; any other value, 0 included, gets a
    // free number. A kept session without a customer is returned even at capacity, because it is
    // already counted.
    const bool inRange = requested >= SessionNumberBase && requested < SessionNumberLimit;
    if (inRange) {
        if (TSession* kept = FindSession(requested); kept && kept->Customer == hvlmsg::NoLink)
            return kept;
    }
    // Capacity counts reserved sessions as well as sessions with a customer.
    if (FSessions.size() >= FConfig.SessionCapacity)
        return nullptr;
    // A number whose customer is still connected is not handed to a second one.
    const std::int32_t number = inRange && !FindSession(requested)
                                    ? requested
                                    : FreeSessionNumber([&](std::int32_t candidate) { return FindSession(candidate) != nullptr; });
    // operator[] creates the entry; the number was chosen so that no session has it yet.
    TSession& created = FSessions[number];
    created.Number = number;
    return &created;
}

void TGatewayCore::CustomerGoodbye(TLink& link)
{
    TSession* session = link.Session != 0 ? FindSession(link.Session) : nullptr;
    if (!session)
        return;
    // An explicit goodbye tells the helpdesk CustomerClosed (300) and ends the session without a
    // reservation.
    if (session->Helpdesk != hvlmsg::NoLink)
        SendSessionEnd(session->Helpdesk, *session, reply::CustomerClosed);
    LogMessage("Session " + std::to_string(session->Number) + " closed by the customer", kLogNormal);
    EndSession(*session, false);
}

void TGatewayCore::CustomerGone(TLink& link, std::string_view reason)
{
    TSession* session = link.Session != 0 ? FindSession(link.Session) : nullptr;
    if (!session)
        return;
    // A lost link tells the helpdesk LinkCut (1000) and keeps the session for a rejoin. The notice
    // is sent before EndSession, which may erase the session.
    if (session->Helpdesk != hvlmsg::NoLink)
        SendSessionEnd(session->Helpdesk, *session, reply::LinkCut);
    LogMessage("Session " + std::to_string(session->Number) + ": customer link lost (" + std::string(reason) + ")",
               kLogNormal);
    EndSession(*session, true);
}

} // namespace hvlgw
