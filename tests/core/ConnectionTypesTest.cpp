// The connection vocabulary: channel table, transport words and texts, the
// keep-alive interval.
#include "hvlAssert.h"
#include "hvlConnectionTypes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace std::string_literals;

// The states are polled as numbers (session state 0 to 3) and kept in one byte.
static_assert(sizeof(TConnectionState) == 1 && sizeof(TServerConnectionState) == 1);
// Reordering or inserting enumerators changes these values and stops the build here.
static_assert(csNotConnected == 0 && csConnected == 1 && csDisconnected == 2);
static_assert(scsDisconnected == 0 && scsConnectedToServer == 1 && scsRegisteredToServer == 2 &&
              scsTotallyConnected == 3);
static_assert(ptUnknown == 0 && ptTCP == 1 && ptHTTP == 2 && ptTrivialHTTP == 3);

TEST(ChannelTable, GivesEachChannelItsPriorityAndSendTimeout)
{
    // Any channel number outside the listed ones, negatives and the int32 extremes included, gets
    // the fallback row: priority 0 with a 15 s timeout.
    const struct {
        TChannelNumber channel;
        TChannelSettings expected;
    } cases[] = {
        {hvlChannel::Command, {75, 15000ms}},
        {hvlChannel::DesktopTunnel, {50, 30000ms}},
        {hvlChannel::Chat, {75, 30000ms}},
        {hvlChannel::FileTransfer, {50, 60000ms}},
        {hvlChannel::KeepAlive, {75, 10000ms}},
        {hvlChannel::RemoteExecution, {100, 10000ms}},
        {hvlChannel::Unused, {50, 10000ms}},
        // The fallback row: the sender gives the priority.
        {hvlChannel::Fallback, {0, 15000ms}},
        {8, {0, 15000ms}},
        {-1, {0, 15000ms}},
        {INT32_MAX, {0, 15000ms}},
        {INT32_MIN, {0, 15000ms}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelSettings(c.channel), c.expected) << "channel " << c.channel;
}

TEST(ChannelTable, SendsUseTheTablePriorityAndOutsideItTheSendersPriority)
{
    // Inside the table, the table's priority overrides whatever the sender passes.
    EXPECT_EQ(SendSettings(hvlChannel::Chat, 0), (TChannelSettings{75, 30000ms}));
    EXPECT_EQ(SendSettings(hvlChannel::Chat, 10), (TChannelSettings{75, 30000ms}));
    // Outside the table, the sender's priority is used together with the fallback timeout.
    EXPECT_EQ(SendSettings(9, 20), (TChannelSettings{20, 15000ms}));
    EXPECT_EQ(SendSettings(0, -128), (TChannelSettings{-128, 15000ms}));
    // Of the priorities tried for an unlisted channel, only 0 is refused; -128 is accepted.
    EXPECT_THROW(SendSettings(9, 0), EAssertionFailed);
}

TEST(PortType, TransportWordsAreRecognisedInAnyLetterCase)
{
    // An empty word means TCP. Matching covers the whole word and ignores only letter case, so
    // blanks, a trailing zero byte or the enumerator name itself give ptUnknown.
    const struct {
        std::string word;
        TPortType expected;
    } cases[] = {
        {"", ptTCP},
        {"TCP", ptTCP},
        {"tcp", ptTCP},
        {"Tcp", ptTCP},
        {"HTTP", ptHTTP},
        {"Http", ptHTTP},
        {"TrivialHTTP", ptTrivialHTTP},
        {"trivialhttp", ptTrivialHTTP},
        {"TRIVIALHTTP", ptTrivialHTTP},
        {"FTP", ptUnknown},
        {" TCP", ptUnknown},
        {"TCP ", ptUnknown},
        {"HTTPS", ptUnknown},
        {"ptTCP", ptUnknown},
        {"TCP\0"s, ptUnknown},
        {"\xFF\xFE", ptUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortTypeFromWord(c.word), c.expected) << '"' << c.word << '"';
}

TEST(PortType, LogTextsNameTheKind)
{
    EXPECT_EQ(PortTypeText(ptTCP), "ptTCP");
    EXPECT_EQ(PortTypeText(ptHTTP), "ptHTTP");
    EXPECT_EQ(PortTypeText(ptTrivialHTTP), "ptTrivialHTTP");
    EXPECT_EQ(PortTypeText(ptUnknown), "ptUnknown");
    // A value that is no enumerator also gives "ptUnknown".
    EXPECT_EQ(PortTypeText(static_cast<TPortType>(200)), "ptUnknown");
}

TEST(KeepAlive, PingsEverySecondUntilTheGatewayHasAnswered)
{
    // The interval is 1 s while disconnected and 5 s in each of the three connected states.
    EXPECT_EQ(KeepAliveInterval(scsDisconnected), 1000ms);
    EXPECT_EQ(KeepAliveInterval(scsConnectedToServer), 5000ms);
    EXPECT_EQ(KeepAliveInterval(scsRegisteredToServer), 5000ms);
    EXPECT_EQ(KeepAliveInterval(scsTotallyConnected), 5000ms);
}
