// The gateway's logic driven directly: links, messages and time are fed in,
// and what it sends and closes is recorded.
#include "GatewayTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace std::chrono_literals;
using namespace std::string_literals;
using hvlgw::TRefusal;
using hvlmsg::TLinkId;

namespace {

// Drives a TGatewayCore directly. Its clock is a lambda that returns the fixture's now, so time
// moves only when a test moves now. Time-based work such as releasing kept sessions happens only
// when a test calls Tick.
class GatewayCoreTest : public ::testing::Test {
protected:
    void SetUp() override { Rebuild(); }

    // Replaces the core with a fresh one built from the current config, so tests change config
    // fields first and then call Rebuild. nextLink is not reset, so link ids stay unique across
    // rebuilds.
    void Rebuild() { core = std::make_unique<hvlgw::TGatewayCore>(config, output, [this] { return now; }); }

    // Opens a link under the next unused id. It expects the core to accept the link and to greet
    // it with exactly "3:". Take removes that greeting, so later Answer calls see only replies.
    TLinkId Open(const std::string& address = "10.0.0.1")
    {
        const TLinkId link = nextLink++;
        EXPECT_TRUE(core->LinkOpened({link, true, address, 40000, ""}));
        EXPECT_EQ(output.Take(link), std::vector<std::string>{"3:"});
        return link;
    }

    // Builds a message the way a client sends it. The channel goes in Param2, and code, result and
    // priority are fixed. The relay test checks that code and priority arrive at the partner
    // unchanged.
    void Say(TLinkId link, const std::string& text, std::int32_t channel = 1)
    {
        hvlmsg::TMessage message;
        message.MsgCode = 1'000'000'777;
        message.Param2 = channel;
        message.Result = 1;
        message.Priority = 75;
        message.Data = text;
        core->MessageReceived(link, message);
    }

    // One answer on channel 1, and nothing else.
    std::string Answer(TLinkId link)
    {
        // Take returns and removes everything sent to the link. An empty result gives an empty
        // string, so later parsing fails an expectation instead of crashing.
        const auto texts = output.Take(link);
        EXPECT_EQ(texts.size(), 1u) << "answers to link " << link;
        return texts.empty() ? std::string() : texts.front();
    }

    // Registers and expects an "11" answer, returning the session number found in it. A requested
    // value of 0 is the default; RequestedSessionValues shows how other values are handled.
    std::int32_t Register(TLinkId link, std::int32_t requested = 0)
    {
        Say(link, gwtest::RegisterText(gwtest::Request(requested)));
        const std::string answer = Answer(link);
        EXPECT_EQ(hvlgw::SplitCommand(answer).Code, "11") << answer;
        return gwtest::DataOf(answer).SessionNumber;
    }

    // Logs an operator in on a new link and expects "901:" followed by the name. The default
    // address differs from the addresses used in the failed-login tests, so per-address delays
    // from those tests do not apply to it.
    TLinkId Helpdesk(const std::string& name = "alice", const std::string& password = gwtest::kAlicePassword,
                     const std::string& address = "10.9.9.9")
    {
        const TLinkId link = Open(address);
        Say(link, gwtest::LoginText(name, password));
        EXPECT_EQ(Answer(link), "901:" + name);
        return link;
    }

    struct TPair {
        TLinkId Customer;
        TLinkId Helpdesk;
        std::int32_t Session;
    };

    TPair Pair()
    {
        // Braced initialisers are evaluated left to right, so the customer link is opened before
        // the helpdesk link and gets the lower id.
        TPair pair{Open(), Helpdesk(), 0};
        // The helpdesk logs in before the customer registers. The join must then answer the
        // helpdesk with "911" carrying the session number, and tell the customer "5:".
        pair.Session = Register(pair.Customer);
        Say(pair.Helpdesk, gwtest::JoinText(pair.Session));
        const std::string joined = Answer(pair.Helpdesk);
        EXPECT_EQ(hvlgw::SplitCommand(joined).Code, "911");
        EXPECT_EQ(gwtest::DataOf(joined).SessionNumber, pair.Session);
        EXPECT_EQ(Answer(pair.Customer), "5:");
        return pair;
    }

    // Reads exactly one answer, checks its code and parses the refusal data. If parsing fails, a
    // default TRefusalReply is returned, so the caller's checks on it fail instead of throwing.
    hvlgw::TRefusalReply Refusal(TLinkId link, std::string_view expectedCode)
    {
        const std::string answer = Answer(link);
        const auto command = hvlgw::SplitCommand(answer);
        EXPECT_EQ(command.Code, expectedCode) << answer;
        const auto refusal = hvlgw::ParseRefusal(command.Data);
        EXPECT_TRUE(refusal.has_value()) << answer;
        return refusal.value_or(hvlgw::TRefusalReply{});
    }

    hvlgw::TGatewayConfig config = gwtest::TestConfig();
    gwtest::TRecordingOutput output;
    // Starts one hour past the clock's zero; the tests only ever move it forward.
    hvlgw::TGatewayCore::TTime now = hvlgw::TGatewayCore::TTime{} + 1h;
    std::unique_ptr<hvlgw::TGatewayCore> core;
    TLinkId nextLink = 1;
};

// --- Customer side ---------------------------------------------------------

TEST_F(GatewayCoreTest, RegistrationIsAnsweredByTheTable)
{
    // Each case gives the request text, whether a first session already fills the single slot, the
    // redirect target, and the expected code, reply code and reply text.
    struct TCase {
        const char* name;
        std::string text;
        bool full;
        std::string redirect;
        std::string expectedCode;
        std::int32_t expectedReply;
        std::string expectedReplyText;
    };
    const std::vector<TCase> cases = {
        {"accepted", gwtest::RegisterText(gwtest::Request()), false, "", "11", 0, ""},
        {"second accepted id", gwtest::RegisterText(gwtest::Request(0, "otherapp")), false, "", "11", 0, ""},
        {"wrong application", gwtest::RegisterText(gwtest::Request(0, "nope")), false, "", "12", 20, ""},
        {"wrong version", gwtest::RegisterText(gwtest::Request(0, gwtest::kApplicationId, "beta3")), false, "", "12",
         150, ""},
        {"unreadable data", "8:garbage", false, "", "12", 104, ""},
        {"kind 2", "8:2\xFF" "beta4\xFF" "EN\xFF" "testapp\xFF\xFF" "0\xFF" "0\xFF\xFF", false, "", "12", 104, ""},
        {"full", gwtest::RegisterText(gwtest::Request()), true, "", "12", 101, ""},
        {"full, redirect", gwtest::RegisterText(gwtest::Request()), true, "gw2.example:7001", "12", 103,
         "gw2.example:7001"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Capacity 1 for every case means one earlier registration is enough to make a "full"
        // case.
        config.SessionCapacity = 1;
        config.RedirectTarget = test.redirect;
        Rebuild();
        if (test.full)
            Register(Open());
        const TLinkId link = Open();
        Say(link, test.text);
        const std::string answer = Answer(link);
        EXPECT_EQ(hvlgw::SplitCommand(answer).Code, test.expectedCode) << answer;
        const TRegisteringData data = gwtest::DataOf(answer);
        // Accepted and refused answers alike carry kind 1.
        EXPECT_EQ(data.Kind, 1);
        EXPECT_EQ(data.ReplyCode, test.expectedReply);
        EXPECT_EQ(data.ReplyText, test.expectedReplyText);
        // Only accepted answers get a session number, checked to lie in [1,000,000, 2,000,000).
        // The language and version are echoed from the request.
        if (test.expectedCode == "11") {
            EXPECT_GE(data.SessionNumber, 1'000'000);
            EXPECT_LT(data.SessionNumber, 2'000'000);
            EXPECT_EQ(data.Language, "EN");
            EXPECT_EQ(data.Version, "beta4");
        }
    }
}

TEST_F(GatewayCoreTest, SessionNumbersAreUniqueUntilCapacity)
{
    // A set keeps only distinct values, so a size equal to the capacity proves that no number was
    // handed out twice.
    std::set<std::int32_t> numbers;
    for (std::size_t index = 0; index < config.SessionCapacity; ++index)
        numbers.insert(Register(Open()));
    EXPECT_EQ(numbers.size(), config.SessionCapacity);
    EXPECT_EQ(core->Counters().Sessions, config.SessionCapacity);
    const TLinkId late = Open();
    Say(late, gwtest::RegisterText(gwtest::Request()));
    // One registration past the capacity gets reply 101, the same as the "full" case in the table.
    EXPECT_EQ(gwtest::DataOf(Answer(late)).ReplyCode, 101);
}

TEST_F(GatewayCoreTest, RequestedSessionValues)
{
    // A free number in range is given as asked (a rejoin after a gateway restart).
    EXPECT_EQ(Register(Open(), 1'234'567), 1'234'567);
    // The number of a customer still connected is never handed to another one.
    const std::int32_t other = Register(Open(), 1'234'567);
    // The second request for 1,234,567 finds it in use by a live customer and gets a different
    // number.
    EXPECT_NE(other, 1'234'567);
    // Out of range: a new number.
    const std::int32_t fresh = Register(Open(), 42);
    EXPECT_GE(fresh, 1'000'000);
    EXPECT_NE(fresh, 42);
}

// A cut customer link tells the helpdesk "7" with reply 1000 but keeps the session counted. A new
// link asking for the old number gets it back, and the helpdesk must join again before the
// customer hears "5:".
TEST_F(GatewayCoreTest, CustomerRejoinsItsSessionAfterALostLink)
{
    const TPair pair = Pair();
    core->LinkClosed(pair.Customer, "reset by peer");
    const std::string ended = Answer(pair.Helpdesk);
    EXPECT_EQ(hvlgw::SplitCommand(ended).Code, "7");
    EXPECT_EQ(gwtest::DataOf(ended).ReplyCode, 1000);
    EXPECT_EQ(core->Counters().Sessions, 1u) << "kept for the rejoin";

    const TLinkId again = Open();
    EXPECT_EQ(Register(again, pair.Session), pair.Session);
    Say(pair.Helpdesk, gwtest::JoinText(pair.Session));
    EXPECT_EQ(hvlgw::SplitCommand(Answer(pair.Helpdesk)).Code, "911");
    EXPECT_EQ(Answer(again), "5:");
}

TEST_F(GatewayCoreTest, KeptSessionIsReleasedAfterTheRejoinWindow)
{
    const TLinkId customer = Open();
    Register(customer);
    core->LinkClosed(customer, "gone");
    // One millisecond short of RejoinWindow: the kept session must still be counted after Tick.
    now += config.RejoinWindow - 1ms;
    core->Tick();
    EXPECT_EQ(core->Counters().Sessions, 1u);
    now += 1ms;
    // At exactly RejoinWindow after the close, Tick releases the session. Nothing is released
    // between ticks.
    core->Tick();
    EXPECT_EQ(core->Counters().Sessions, 0u);
}

TEST_F(GatewayCoreTest, SecondRegistrationOnALinkIsIgnored)
{
    const TLinkId customer = Open();
    const std::int32_t session = Register(customer);
    Say(customer, gwtest::RegisterText(gwtest::Request()));
    // The second request gets no answer at all, and no second session is counted.
    EXPECT_TRUE(output.Take(customer).empty());
    EXPECT_EQ(core->Counters().Sessions, 1u);
    EXPECT_NE(session, 0);
}

// --- Pairing and relaying ----------------------------------------------------

TEST_F(GatewayCoreTest, RelaysEveryChannelBothWaysUnchanged)
{
    const TPair pair = Pair();
    // Channels 0 to 9 except 5 are covered, with texts that look like commands and bytes including
    // NUL; the s suffix keeps the NUL in the string. Once paired, each one is passed on as it is,
    // not read as a command.
    const std::vector<std::pair<std::int32_t, std::string>> traffic = {
        {1, "17:"}, {1, "18:\x31\xFE"}, {1, "no colon"}, {1, "106:300"}, {2, "RFB\0\x01\xFF"s},
        {3, "hello"}, {4, "1:task"},   {6, ""},          {7, "x"},        {0, "zero"},
        {9, "nine"},
    };
    for (const auto& [channel, text] : traffic) {
        SCOPED_TRACE(channel);
        // Every text is sent in both directions, so Relayed must count two per entry.
        for (const auto& [from, to] : {std::pair{pair.Customer, pair.Helpdesk}, std::pair{pair.Helpdesk, pair.Customer}}) {
            Say(from, text, channel);
            // ASSERT keeps front() from running on an empty list.
            ASSERT_EQ(output.Sent.size(), 1u);
            const gwtest::TSent sent = output.Sent.front();
            output.Sent.clear();
            EXPECT_EQ(sent.Link, to);
            EXPECT_EQ(sent.Message.Param2, channel);
            EXPECT_EQ(sent.Message.Data, text);
            EXPECT_EQ(sent.Message.MsgCode, 1'000'000'777u);
            EXPECT_EQ(sent.Message.Priority, 75);
        }
    }
    EXPECT_EQ(core->Counters().Relayed, 2 * traffic.size());
}

TEST_F(GatewayCoreTest, KeepAlivesAndUnpairedTrafficGoNowhere)
{
    const TLinkId customer = Open();
    Register(customer);
    const TLinkId stranger = Open();
    const TLinkId helpdesk = Helpdesk();
    // Channel 5 from either side, chat before any helpdesk has joined, anything from a link that
    // never registered, and a helpdesk with no session all produce no output.
    Say(customer, "ping", 5);
    Say(customer, "hello before anyone joined", 3);
    Say(stranger, "who am I", 3);
    Say(stranger, "17:", 1);
    Say(helpdesk, "chat without a session", 3);
    Say(helpdesk, "ping", 5);
    EXPECT_TRUE(output.Sent.empty());
}

TEST_F(GatewayCoreTest, HelpdeskLeavesAndAnotherJoins)
{
    const TPair pair = Pair();
    // "920:" makes the helpdesk leave: the customer hears "6:", the helpdesk "922:", and customer
    // traffic goes nowhere afterwards. The session stays open, so another operator can join it.
    Say(pair.Helpdesk, "920:");
    EXPECT_EQ(Answer(pair.Customer), "6:");
    EXPECT_EQ(Answer(pair.Helpdesk), "922:");
    Say(pair.Customer, "after leave", 3);
    EXPECT_TRUE(output.Sent.empty());

    const TLinkId bob = Helpdesk("bob", gwtest::kBobPassword);
    Say(bob, gwtest::JoinText(pair.Session));
    EXPECT_EQ(hvlgw::SplitCommand(Answer(bob)).Code, "911");
    EXPECT_EQ(Answer(pair.Customer), "5:");
    // A helpdesk's goodbye is a leave.
    Say(bob, "2:");
    EXPECT_EQ(Answer(pair.Customer), "6:");
    EXPECT_EQ(Answer(bob), "922:");
}

TEST_F(GatewayCoreTest, SessionEndsAreToldToThePartner)
{
    struct TCase {
        const char* name;
        bool fromHelpdesk;
        std::function<void(const TPair&)> end;
        std::int32_t expectedReply;
    };
    // Each way a pair can end, with the reply code the partner must receive in "7": 301 for
    // "921:", 300 for the customer's "2:", and 1000 for a cut or undeliverable link.
    const std::vector<TCase> cases = {
        {"helpdesk closes", true, [this](const TPair& p) { Say(p.Helpdesk, "921:"); }, 301},
        {"helpdesk link cut", true, [this](const TPair& p) { core->LinkClosed(p.Helpdesk, "cut"); },
         1000},
        {"helpdesk undeliverable", true,
         [this](const TPair& p) { core->DeliveryFailed(p.Helpdesk, "timed out"); }, 1000},
        {"customer goodbye", false, [this](const TPair& p) { Say(p.Customer, "2:"); }, 300},
        {"customer link cut", false, [this](const TPair& p) { core->LinkClosed(p.Customer, "cut"); },
         1000},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case pairs afresh on the same core, and PairedSessions must be back to 0 after
        // each ending.
        const TPair pair = Pair();
        test.end(pair);
        const TLinkId partner = test.fromHelpdesk ? pair.Customer : pair.Helpdesk;
        // at(0) throws if the partner was sent nothing, which fails the case; only the first
        // message is checked.
        const std::string ended = output.Take(partner).at(0);
        EXPECT_EQ(hvlgw::SplitCommand(ended).Code, "7");
        const TRegisteringData data = gwtest::DataOf(ended);
        EXPECT_EQ(data.ReplyCode, test.expectedReply);
        EXPECT_EQ(data.SessionNumber, pair.Session);
        EXPECT_EQ(data.ApplicationId, gwtest::kApplicationId);
        EXPECT_EQ(core->Counters().PairedSessions, 0u);
        // Drops anything else that was sent, so the next case's Answer calls start from an empty
        // record.
        output.Sent.clear();
    }
}

TEST_F(GatewayCoreTest, ClosedSessionCannotBeJoinedAgain)
{
    const TPair pair = Pair();
    Say(pair.Helpdesk, "921:");
    output.Sent.clear();
    Say(pair.Helpdesk, gwtest::JoinText(pair.Session));
    // Unlike a lost link, which keeps the session for a rejoin, a session closed with "921:" is
    // gone.
    EXPECT_EQ(Refusal(pair.Helpdesk, "912").Reason, TRefusal::NoSuchSession);
}

// --- Helpdesk login and join -------------------------------------------------

TEST_F(GatewayCoreTest, FailedLoginsAreRefusedAndSlowedDown)
{
    struct TCase {
        const char* name;
        std::string text;
        TRefusal reason;
    };
    // Wrong credentials and malformed login texts alike start the same 60,000 ms delay with this
    // test config.
    const std::vector<TCase> cases = {
        {"wrong password", gwtest::LoginText("alice", "wrong"), TRefusal::BadCredentials},
        {"unknown name", gwtest::LoginText("mallory", gwtest::kAlicePassword), TRefusal::BadCredentials},
        {"no fields", "900:alice", TRefusal::Malformed},
        {"empty password", "900:alice\xFF\xFF", TRefusal::Malformed},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh core per case, so no failure recorded by an earlier case holds this one back.
        Rebuild();
        const TLinkId link = Open("10.1.1.1");
        Say(link, test.text);
        const auto first = Refusal(link, "902");
        EXPECT_EQ(first.Reason, test.reason);
        EXPECT_EQ(first.RetryAfterMs, 60'000);
        // Even the right password is not checked while the delay runs.
        Say(link, gwtest::LoginText("alice", gwtest::kAlicePassword));
        const auto blocked = Refusal(link, "902");
        EXPECT_EQ(blocked.Reason, TRefusal::TooManyAttempts);
        // While the delay runs, a refusal reports the remaining wait, somewhere in (0, 60,000] ms.
        EXPECT_GT(blocked.RetryAfterMs, 0);
        EXPECT_LE(blocked.RetryAfterMs, 60'000);
    }
}

TEST_F(GatewayCoreTest, LoginDelayDoublesAndASuccessClearsTheAccount)
{
    const TLinkId link = Open("10.1.1.1");
    Say(link, gwtest::LoginText("alice", "wrong"));
    EXPECT_EQ(Refusal(link, "902").RetryAfterMs, 60'000);
    now += 60s;
    // The first delay has just run out. A second failure doubles the wait to 120,000 ms.
    Say(link, gwtest::LoginText("alice", "wrong again"));
    EXPECT_EQ(Refusal(link, "902").RetryAfterMs, 120'000);
    // With 119 s of the 120 s passed, 1 s remains, so even the right password is refused.
    now += 119s;
    Say(link, gwtest::LoginText("alice", gwtest::kAlicePassword));
    EXPECT_EQ(Refusal(link, "902").Reason, TRefusal::TooManyAttempts);
    now += 1s;
    Say(link, gwtest::LoginText("alice", gwtest::kAlicePassword));
    EXPECT_EQ(Answer(link), "901:alice");
    Say(link, gwtest::LoginText("alice", gwtest::kAlicePassword));
    // The same link logging in again after a success is refused as already logged in.
    EXPECT_EQ(Refusal(link, "902").Reason, TRefusal::AlreadyLoggedIn);
}

TEST_F(GatewayCoreTest, LoginDelayHoldsPerAccountAndPerAddress)
{
    // One failure is recorded against both the address and the account name. Either of them then
    // blocks further tries, as the three steps below trace.
    const TLinkId attacker = Open("10.6.6.6");
    Say(attacker, gwtest::LoginText("alice", "guess"));
    EXPECT_EQ(Refusal(attacker, "902").Reason, TRefusal::BadCredentials);
    // Same address, other account: held back by the address.
    Say(attacker, gwtest::LoginText("bob", "guess"));
    EXPECT_EQ(Refusal(attacker, "902").Reason, TRefusal::TooManyAttempts);
    // Other address, same account: held back by the account.
    const TLinkId elsewhere = Open("10.7.7.7");
    Say(elsewhere, gwtest::LoginText("alice", gwtest::kAlicePassword));
    EXPECT_EQ(Refusal(elsewhere, "902").Reason, TRefusal::TooManyAttempts);
    // Other address, other account: free.
    Say(elsewhere, gwtest::LoginText("bob", gwtest::kBobPassword));
    EXPECT_EQ(Answer(elsewhere), "901:bob");
}

TEST_F(GatewayCoreTest, JoinNeedsALoginAndWrongCodesAreSlowedDown)
{
    const TLinkId customer = Open();
    const std::int32_t session = Register(customer);

    const TLinkId anonymous = Open();
    Say(anonymous, gwtest::JoinText(session));
    EXPECT_EQ(Refusal(anonymous, "912").Reason, TRefusal::NotLoggedIn);
    EXPECT_TRUE(output.Take(customer).empty());

    const TLinkId helpdesk = Helpdesk();
    // Picks a number that is not the session's while staying inside 1,000,000..1,999,999. The top
    // value wraps to the bottom, and this session is the only one registered.
    const std::int32_t wrong = session == 1'999'999 ? 1'000'000 : session + 1;
    Say(helpdesk, gwtest::JoinText(wrong));
    const auto refused = Refusal(helpdesk, "912");
    EXPECT_EQ(refused.Reason, TRefusal::NoSuchSession);
    // A wrong session number starts the same 60,000 ms delay as a failed login.
    EXPECT_EQ(refused.RetryAfterMs, 60'000);
    Say(helpdesk, gwtest::JoinText(session));
    EXPECT_EQ(Refusal(helpdesk, "912").Reason, TRefusal::TooManyAttempts);
    Say(helpdesk, "910:12x");
    // Even a join code that is not all digits gets the delay's refusal while the delay runs.
    EXPECT_EQ(Refusal(helpdesk, "912").Reason, TRefusal::TooManyAttempts);
    now += 60s;
    Say(helpdesk, gwtest::JoinText(session));
    EXPECT_EQ(hvlgw::SplitCommand(Answer(helpdesk)).Code, "911");
    Say(helpdesk, gwtest::JoinText(session));
    // A helpdesk already in a session cannot join the same one again.
    EXPECT_EQ(Refusal(helpdesk, "912").Reason, TRefusal::AlreadyInSession);
}

TEST_F(GatewayCoreTest, SessionWithAHelpdeskIsNotTakenBySecondOne)
{
    const TPair pair = Pair();
    const TLinkId bob = Helpdesk("bob", gwtest::kBobPassword, "10.8.8.8");
    Say(bob, gwtest::JoinText(pair.Session));
    // The second operator comes from another address, so no login delay is involved. The session
    // is refused as taken, and the customer hears nothing.
    EXPECT_EQ(Refusal(bob, "912").Reason, TRefusal::SessionTaken);
    EXPECT_TRUE(output.Take(pair.Customer).empty());
}

TEST_F(GatewayCoreTest, LinksBeyondTheLimitAreRefused)
{
    config.MaxLinks = 2;
    Rebuild();
    Open();
    Open();
    // Ids 99 and 100 are chosen clear of the ids Open hands out. A refused link gets no greeting.
    EXPECT_FALSE(core->LinkOpened({99, true, "10.0.0.1", 1, ""}));
    EXPECT_TRUE(output.Take(99).empty());
    core->LinkClosed(1, "gone");
    // Closing link 1 frees a slot under the same limit of 2.
    EXPECT_TRUE(core->LinkOpened({100, true, "10.0.0.1", 1, ""}));
}

TEST_F(GatewayCoreTest, UndeliverableLinkIsClosed)
{
    const TLinkId link = Open();
    core->DeliveryFailed(link, "no such queue");
    // A failed delivery makes the core close the link itself and stop counting it.
    EXPECT_EQ(output.Closed, std::vector<TLinkId>{link});
    EXPECT_EQ(core->Counters().Links, 0u);
    // The transport's own report of the close comes later and changes nothing.
    core->LinkClosed(link, "closed");
    core->DeliveryFailed(link, "again");
    EXPECT_EQ(output.Closed.size(), 1u);
}

TEST_F(GatewayCoreTest, LogNamesEventsButNeverPasswordsOrContent)
{
    TLogCapture log;
    Rebuild();
    const TLinkId link = Open("10.1.1.1");
    Say(link, gwtest::LoginText("alice", "Hunter2-secret"));
    // The failed login also holds the account back. Pair logs in as the same account from another
    // address, so the clock first moves an hour, well past the delay.
    now += 1h;
    const TPair pair = Pair();
    Say(pair.Customer, "my private chat line", 3);
    Say(pair.Helpdesk, "921:");
    // Finish comes before Contents is read.
    log.Finish();
    const std::string contents = log.Contents();
    EXPECT_NE(contents.find("Login of alice from 10.1.1.1 refused"), std::string::npos);
    EXPECT_NE(contents.find("registered"), std::string::npos);
    EXPECT_NE(contents.find("joined session"), std::string::npos);
    EXPECT_NE(contents.find("closed by operator alice"), std::string::npos);
    EXPECT_EQ(contents.find("Hunter2"), std::string::npos);
    EXPECT_EQ(contents.find(gwtest::kAlicePassword), std::string::npos);
    EXPECT_EQ(contents.find("private chat"), std::string::npos);
}

} // namespace
