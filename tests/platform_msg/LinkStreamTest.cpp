// The byte streams under links, plain and TLS, on a connected loopback
// socket pair driven by one io_context in the test thread.
#include "MsgLinkStream.h"
#include "MsgTestPeer.h"
#include "MsgTlsContext.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace hvlmsg;
using namespace hvltest;

namespace {

enum class TKind { Plain, Tls };

class LinkStream : public ::testing::TestWithParam<TKind> {
private:
    // Declared first: the streams' sockets must go before their io_context.
    asio::io_context FIo;
    std::unique_ptr<asio::ssl::context> FServerContext;
    std::unique_ptr<asio::ssl::context> FClientContext;

protected:
    void SetUp() override
    {
        BlockBrokenPipeSignal();
        asio::ip::tcp::acceptor acceptor(FIo, {asio::ip::address_v4::loopback(), 0});
        asio::ip::tcp::socket client(FIo);
        client.connect(acceptor.local_endpoint());
        asio::ip::tcp::socket server = acceptor.accept();
        client.set_option(asio::ip::tcp::no_delay(true));
        if (GetParam() == TKind::Tls) {
            FServerContext = MakeServerContext(ServerTls(TTestCertificates::Get().Localhost));
            FClientContext = MakeClientContext(ClientTls());
            Client = MakeTlsClientStream(std::move(client), *FClientContext, "localhost");
            Server = MakeTlsServerStream(std::move(server), *FServerContext);
        } else {
            Client = MakePlainStream(std::move(client));
            Server = MakePlainStream(std::move(server));
        }
        std::optional<std::error_code> clientDone, serverDone;
        Client->AsyncHandshake([&](const std::error_code& error) { clientDone = error; });
        Server->AsyncHandshake([&](const std::error_code& error) { serverDone = error; });
        ASSERT_TRUE(RunUntil([&] { return clientDone && serverDone; }));
        ASSERT_FALSE(*clientDone) << clientDone->message();
        ASSERT_FALSE(*serverDone) << serverDone->message();
    }

    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            FIo.restart();
            FIo.run_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Reads on the server side until want bytes came or reading failed.
    std::string ReadOnServer(std::size_t want, std::error_code& failure)
    {
        std::string received;
        bool waiting = false;
        const bool done = RunUntil([&] {
            if (waiting)
                return false;
            for (;;) {
                char buffer[4096];
                std::error_code error;
                const std::size_t bytes = Server->ReadSome(asio::buffer(buffer), error);
                received.append(buffer, bytes);
                if (error == asio::error::would_block)
                    break;
                if (error) {
                    failure = error;
                    return true;
                }
            }
            if (received.size() >= want)
                return true;
            waiting = true;
            Server->AsyncWaitReadable([&](const std::error_code& error) {
                waiting = false;
                if (error)
                    failure = error;
            });
            return false;
        });
        EXPECT_TRUE(done) << "deadline passed after " << received.size() << " bytes";
        return received;
    }

    std::unique_ptr<TLinkStream> Client;
    std::unique_ptr<TLinkStream> Server;
};

std::string Pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        text[index] = static_cast<char>(index * 7 + index / 251);
    return text;
}

} // namespace

TEST_P(LinkStream, NothingToReadIsWouldBlockAndWrittenBytesArriveWhole)
{
    char buffer[16];
    std::error_code error;
    EXPECT_EQ(Server->ReadSome(asio::buffer(buffer), error), 0u);
    EXPECT_EQ(error, asio::error::would_block);

    // Larger than the socket buffers and many TLS records, so both sides wait.
    const std::string sent = Pattern(3 * 1024 * 1024 + 17);
    std::optional<std::error_code> written;
    Client->AsyncWrite(asio::buffer(sent), [&](const std::error_code& writeError) { written = writeError; });
    EXPECT_FALSE(written) << "the handler runs from the loop, not inside the call";
    std::error_code failure;
    const std::string received = ReadOnServer(sent.size(), failure);
    EXPECT_FALSE(failure) << failure.message();
    ASSERT_TRUE(RunUntil([&] { return written.has_value(); }));
    EXPECT_FALSE(*written) << written->message();
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

// A reader that stops after one record (a paused link) and waits again
// must be woken although the rest already left the socket for the stream.
TEST_P(LinkStream, WaitingAfterAPartialReadSeesWhatTheStreamAlreadyHolds)
{
    const std::string records[] = {"first", "other", "third"};
    int written = 0;
    for (const std::string& record : records)
        Client->AsyncWrite(asio::buffer(record), [&](const std::error_code& error) { written += error ? 0 : 1; });
    // All of it in the server's socket first: 5 bytes a record, plus a
    // TLS 1.3 record's header, content type and tag.
    const std::size_t wireBytes = GetParam() == TKind::Tls ? 3 * (5 + 5 + 1 + 16) : 15;
    ASSERT_TRUE(RunUntil([&] { return written == 3 && Server->Socket().available() >= wireBytes; }));

    std::string got;
    for (const std::string& record : records) {
        bool readable = false;
        Server->AsyncWaitReadable([&](const std::error_code& error) { readable = !error; });
        ASSERT_TRUE(RunUntil([&] { return readable; })) << "no wake-up after \"" << got << "\"";
        char buffer[5];
        std::error_code error;
        const std::size_t bytes = Server->ReadSome(asio::buffer(buffer), error);
        ASSERT_FALSE(error) << error.message();
        got.append(buffer, bytes);
        EXPECT_EQ(std::string(buffer, bytes), record);
    }
}

// A reader that saw the socket drained waits instead of reading again; what
// arrives before that wait must still wake it.
TEST_P(LinkStream, BytesArrivingBetweenADrainingReadAndTheWaitWakeIt)
{
    const std::string first = "first", second = "second";
    bool written = false;
    Client->AsyncWrite(asio::buffer(first), [&](const std::error_code& error) { written = !error; });
    ASSERT_TRUE(RunUntil([&] { return written; }));
    std::error_code failure;
    EXPECT_EQ(ReadOnServer(first.size(), failure), first);
    char buffer[64];
    std::error_code error;
    EXPECT_EQ(Server->ReadSome(asio::buffer(buffer), error), 0u);
    EXPECT_EQ(error, asio::error::would_block);

    // The socket gets readable again while nobody waits.
    const std::size_t before = Server->Socket().available();
    written = false;
    Client->AsyncWrite(asio::buffer(second), [&](const std::error_code& writeError) { written = !writeError; });
    ASSERT_TRUE(RunUntil([&] { return written && Server->Socket().available() > before; }));

    bool readable = false;
    Server->AsyncWaitReadable([&](const std::error_code& waitError) { readable = !waitError; });
    ASSERT_TRUE(RunUntil([&] { return readable; }));
    const std::size_t bytes = Server->ReadSome(asio::buffer(buffer), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(std::string(buffer, bytes), second);
    EXPECT_TRUE(Server->Drained()) << "a short read empties the socket";
}

TEST_P(LinkStream, ThePeerClosingEndsReadingAsClosed)
{
    Client->Close();
    std::error_code failure;
    ReadOnServer(1, failure);
    EXPECT_TRUE(failure == asio::error::eof || failure == asio::ssl::error::stream_truncated) << failure.message();
}

// Sending on a socket that can no longer send raises SIGPIPE, which ends
// the process unless the thread blocks it; the write must just fail.
TEST_P(LinkStream, WriteOnASocketThatCannotSendFailsWithoutEndingTheProcess)
{
    Client->Socket().shutdown(asio::socket_base::shutdown_send);
    const std::string sent = Pattern(64 * 1024);
    std::optional<std::error_code> written;
    Client->AsyncWrite(asio::buffer(sent), [&](const std::error_code& error) { written = error; });
    ASSERT_TRUE(RunUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, LinkStream, ::testing::Values(TKind::Plain, TKind::Tls),
                         [](const ::testing::TestParamInfo<TKind>& param) {
                             return param.param == TKind::Tls ? "Tls" : "Plain";
                         });
