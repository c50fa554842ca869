/*
 * Holds the stream behaviour shared by every link type and the plain TCP stream itself. Close
 * shuts the socket down both ways and then closes it, for any stream type. The default handshake
 * hooks give the error's own message and treat no failure as final. TPlainStream puts its socket
 * in non-blocking mode so ReadSome returns would_block instead of waiting. It records whether the
 * last read came back short, which Drained reports.
 */
#include "MsgLinkStream.h"

#include <pthread.h>
#include <signal.h>

namespace hvlmsg {

void TLinkStream::Close()
{
    std::error_code ignored;
    Socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
}

std::string TLinkStream::DescribeHandshakeError(const std::error_code& error) const
{
    return error.message();
}

bool TLinkStream::IsFinalHandshakeError(const std::error_code&) const
{
    // By default every handshake failure counts as retryable, so outgoing plain links go through
    // RetryOrFail.
    return false;
}

void BlockBrokenPipeSignal()
{
    // A SIGPIPE raised by this thread's own write stays pending on it; the
    // write fails with EPIPE, which the link reports as a closed peer.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

namespace {

class TPlainStream final : public TLinkStream {
public:
    explicit TPlainStream(asio::ip::tcp::socket socket) : FSocket(std::move(socket))
    {
        std::error_code ignored;
        FSocket.non_blocking(true, ignored);
    }

    asio::ip::tcp::socket& Socket() override { return FSocket; }

    void AsyncHandshake(TDoneHandler handler) override
    {
        // Posting keeps the handler from running inside the call, as the interface promises.
        asio::post(FSocket.get_executor(), [handler = std::move(handler)] { handler({}); });
    }

    void AsyncWaitReadable(TDoneHandler handler) override
    {
        FSocket.async_wait(asio::socket_base::wait_read, std::move(handler));
    }

    std::size_t ReadSome(asio::mutable_buffer buffer, std::error_code& error) override
    {
        const std::size_t bytes = FSocket.read_some(buffer, error);
        // A short read emptied the socket: asking for 16384 bytes and getting 10 sets FDrained,
        // while a full 16384 leaves it false because more may wait.
        FDrained = !error && bytes < buffer.size();
        return bytes;
    }

    bool Drained() const override { return FDrained; }

    void AsyncWrite(asio::const_buffer buffer, TDoneHandler handler) override
    {
        asio::async_write(FSocket, buffer,
                          [handler = std::move(handler)](const std::error_code& error, std::size_t) {
                              handler(error);
                          });
    }

private:
    asio::ip::tcp::socket FSocket;
    bool FDrained = false;
};

} // namespace

std::unique_ptr<TLinkStream> MakePlainStream(asio::ip::tcp::socket socket)
{
    return std::make_unique<TPlainStream>(std::move(socket));
}

} // namespace hvlmsg
