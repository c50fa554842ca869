/*
 * Tests how ParseDestination splits destination texts of the form transport, host, port, bar,
 * queue into their parts, how it refuses malformed texts with EMsgError, and how SameTransportName
 * compares transport names without letter case.
 */
#include "MsgDestination.h"
#include "MsgMessage.h"

#include <gtest/gtest.h>

using namespace hvlmsg;

TEST(Destination, ValidTextsAreSplitIntoTheirParts)
{
    struct TCase {
        const char* Text;
        const char* Transport;
        const char* Host;
        std::uint16_t Port;
        const char* Queue;
        const char* LinkKey;
    };
    // The transport keeps the letter case it was written in. A bracketed IPv6 host is stored
    // without its brackets, but LinkKey puts them back. Only the first bar splits the text, so in
    // "HTTP:host:1|a|b" the queue is "a|b".
    const TCase cases[] = {
        {"Socket:127.0.0.1:7000|SendNote", "Socket", "127.0.0.1", 7000, "SendNote", "127.0.0.1:7000"},
        {"socket:gateway.example.com:443|SendNote", "socket", "gateway.example.com", 443, "SendNote",
         "gateway.example.com:443"},
        {"Socket:[::1]:65535|Q", "Socket", "::1", 65535, "Q", "[::1]:65535"},
        {"HTTP:host:1|a|b", "HTTP", "host", 1, "a|b", "host:1"},
    };
    for (const auto& testCase : cases) {
        const auto parsed = ParseDestination(testCase.Text);
        EXPECT_EQ(parsed.Transport, testCase.Transport) << testCase.Text;
        EXPECT_EQ(parsed.Host, testCase.Host) << testCase.Text;
        EXPECT_EQ(parsed.Port, testCase.Port) << testCase.Text;
        EXPECT_EQ(parsed.QueueName, testCase.Queue) << testCase.Text;
        EXPECT_EQ(parsed.LinkKey(), testCase.LinkKey) << testCase.Text;
    }
}

TEST(Destination, MalformedTextsAreRefused)
{
    const char* cases[] = {
        "Socket:127.0.0.1:7000",        // no queue
        "Socket:127.0.0.1:7000|",       // empty queue
        ":127.0.0.1:7000|Q",            // no transport
        "Socket:127.0.0.1|Q",           // no port
        "Socket::7000|Q",               // no host
        "Socket:host:0|Q",              // port 0
        "Socket:host:65536|Q",          // port too large
        "Socket:host:70a|Q",            // port not a number
        "Socket:host:|Q",               // empty port
        "Socket:::1:7000|Q",            // IPv6 without brackets
        "",
    };
    // Each case must throw EMsgError, the empty text included, and none may yield a partly filled
    // destination.
    for (const char* text : cases)
        EXPECT_THROW(ParseDestination(text), EMsgError) << text;
    // The text is well formed apart from its 256-character queue name, so the queue length limit
    // alone refuses it.
    EXPECT_THROW(ParseDestination("Socket:h:1|" + std::string(256, 'q')), EMsgError);
}

TEST(Destination, TransportNamesCompareWithoutLetterCase)
{
    EXPECT_TRUE(SameTransportName("Socket", "sOCKET"));
    EXPECT_FALSE(SameTransportName("Socket", "Socket2"));
    EXPECT_FALSE(SameTransportName("Socket", "HTTP"));
}
