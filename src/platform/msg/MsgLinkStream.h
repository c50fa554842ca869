// The byte stream under one link: plain TCP or TLS over TCP, behind one
// small interface so that the link logic is the same for both.
//
// Reading is readiness-based: the link waits until the stream is readable
// and then reads into a buffer the I/O thread shares among all its links,
// so an idle link holds no read buffer of its own. The TLS stream drives
// OpenSSL directly on the non-blocking socket; with released record
// buffers an idle TLS link costs little more than OpenSSL's session state.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <functional>
#include <memory>
#include <string>

namespace hvlmsg {

class TLinkStream {
public:
    using TDoneHandler = std::function<void(const std::error_code&)>;

    virtual ~TLinkStream() = default;

    virtual asio::ip::tcp::socket& Socket() = 0;
    // TLS handshake; a plain stream completes at once. The handler always
    // runs from the I/O loop, never inside the call.
    virtual void AsyncHandshake(TDoneHandler handler) = 0;
    // Runs the handler once ReadSome may find bytes (from the I/O loop).
    virtual void AsyncWaitReadable(TDoneHandler handler) = 0;
    // Reads what is there without blocking. Nothing there yet:
    // asio::error::would_block. The peer closed: asio::error::eof (or
    // asio::ssl::error::stream_truncated when TLS ended without notice).
    virtual std::size_t ReadSome(asio::mutable_buffer buffer, std::error_code& error) = 0;
    // True when the last ReadSome took everything the socket had (its read
    // came back short) and nothing waits in the stream: the next read would
    // only block, so the reader waits instead. Waiting is safe even if bytes
    // arrived meanwhile: a new wait reports a socket that is readable now.
    virtual bool Drained() const = 0;
    // Writes the whole buffer, which must stay valid until the handler runs
    // (from the I/O loop).
    virtual void AsyncWrite(asio::const_buffer buffer, TDoneHandler handler) = 0;
    // Readable reason for a failed handshake (adds the certificate check).
    virtual std::string DescribeHandshakeError(const std::error_code& error) const;
    // True when a handshake failure is final: retrying cannot help.
    virtual bool IsFinalHandshakeError(const std::error_code& error) const;

    void Close();
};

std::unique_ptr<TLinkStream> MakePlainStream(asio::ip::tcp::socket socket);
// verifyName: the name sent as SNI and checked against the certificate.
std::unique_ptr<TLinkStream> MakeTlsClientStream(asio::ip::tcp::socket socket,
                                                 asio::ssl::context& context,
                                                 const std::string& verifyName);
std::unique_ptr<TLinkStream> MakeTlsServerStream(asio::ip::tcp::socket socket,
                                                 asio::ssl::context& context);

// Writes on a socket whose peer has gone raise SIGPIPE, which would end
// the process; every thread that runs link streams calls this first.
void BlockBrokenPipeSignal();

} // namespace hvlmsg
