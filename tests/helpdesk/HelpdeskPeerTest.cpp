// The helpdesk peer library against the real gateway and a customer
// connection.
#include "HelpdeskSessionFixture.h"

using namespace std::string_literals;

namespace {

// A join before login is refused with NotLoggedIn. A wrong password is refused with a 300 ms
// delay. During that delay even a correct login for another account is refused with
// TooManyAttempts, so the WaitUntil retries until the gateway lets it through. A join then moves
// the peer to Joined, and the customer's command channel sees "5:".
TEST_F(HelpdeskSessionTest, LogsInJoinsAndTalksToTheCustomer)
{
    hvlhd::THelpdeskPeer peer(PeerSettings());
    peer.Connect();
    EXPECT_EQ(peer.State(), hvlhd::THelpdeskState::Connected);

    const auto early = peer.Join(SessionCode());
    EXPECT_FALSE(early.Accepted);
    EXPECT_EQ(early.Refusal.Reason, hvlgw::TRefusal::NotLoggedIn);

    const auto wrong = peer.Login("bob", "not bob's");
    EXPECT_FALSE(wrong.Accepted);
    EXPECT_EQ(wrong.Refusal.Reason, hvlgw::TRefusal::BadCredentials);
    EXPECT_EQ(wrong.Refusal.RetryAfterMs, 300);
    // The same address is held back for every account until the delay is over.
    const auto held = peer.Login("alice", gwtest::kAlicePassword);
    EXPECT_EQ(held.Refusal.Reason, hvlgw::TRefusal::TooManyAttempts);
    ASSERT_TRUE(WaitUntil([&] { return peer.Login("alice", gwtest::kAlicePassword).Accepted; }));
    EXPECT_EQ(peer.State(), hvlhd::THelpdeskState::LoggedIn);
    ASSERT_TRUE(peer.Join(SessionCode()).Accepted);
    EXPECT_EQ(peer.State(), hvlhd::THelpdeskState::Joined);
    EXPECT_EQ(peer.Customer().SessionNumber, session);
    EXPECT_EQ(peer.Customer().ApplicationId, gwtest::kApplicationId);
    ASSERT_TRUE(commands->WaitForPrefix("5:"));

    // Commands and chat to the customer, bytes intact.
    peer.SendCommand("17:");
    // The "s" literal keeps the embedded NUL and the 0xFF byte; a plain C string would end at the
    // NUL.
    peer.SendChat("hei\0\xFF"s);
    EXPECT_TRUE(commands->WaitForPrefix("17:"));
    EXPECT_TRUE(chat->WaitForPrefix("hei\0\xFF"s));

    // Replies and chat from the customer.
    TCustomerDetails details;
    details.SetKind(1);
    // The session in the details is counted from SessionNumberBase, so the full number is turned
    // back into the relative one.
    details.SetSession(session - hvlgw::SessionNumberBase);
    details.SetComputerName("desk 7");
    customer->SendMessage(hvlChannel::Command, "18:" + details.GetText(), 0);
    customer->SendMessage(hvlChannel::Chat, "moi", 0);
    // The chat event is picked out by its text, since the command reply may reach the event queue
    // first. The wait gives up after ten seconds.
    const auto reply = peer.Events().WaitFor([](const auto& event) { return event.Text == "moi"; },
                                             std::chrono::seconds(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Channel, hvlChannel::Chat);
    ASSERT_TRUE(WaitUntil([&] { return peer.CustomerDetails().size() == 4; }));
    // The details reach the peer as a list in which the fourth entry is the computer name, with
    // its space percent-encoded.
    EXPECT_EQ(peer.CustomerDetails()[3], "desk%207");

    // Closing sends the customer "7:", whose registering data carries reply code 301. The peer
    // drops back to LoggedIn rather than disconnecting.
    peer.CloseSession();
    const auto ended = commands->WaitForPrefix("7:");
    ASSERT_TRUE(ended);
    EXPECT_EQ(gwtest::DataOf(*ended).ReplyCode, 301);
    EXPECT_TRUE(WaitUntil([&] { return peer.State() == hvlhd::THelpdeskState::LoggedIn; }));
}

// Leave sends "6:" and keeps the peer logged in, so it can join again. Destroying a joined peer
// sends a second "6:", not a close, and the gateway still counts one session.
TEST_F(HelpdeskSessionTest, LeavingAndGoodbyeKeepTheSessionForTheCustomer)
{
    {
        hvlhd::THelpdeskPeer peer(PeerSettings());
        peer.Connect();
        ASSERT_TRUE(peer.Login("alice", gwtest::kAlicePassword).Accepted);
        ASSERT_TRUE(peer.Join(SessionCode()).Accepted);
        peer.Leave();
        EXPECT_TRUE(commands->WaitForPrefix("6:"));
        ASSERT_TRUE(peer.Join(SessionCode()).Accepted);
    }
    // The peer said goodbye as it went: a leave, so the session stays.
    EXPECT_TRUE(WaitUntil([&] {
        const auto texts = commands->Texts();
        return std::count(texts.begin(), texts.end(), "6:") == 2;
    }));
    EXPECT_EQ(server->Counters().Sessions, 1u);
}

} // namespace
