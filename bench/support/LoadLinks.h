// A light load generator for servers that speak the messaging platform's
// wire format: many client links on one I/O thread, each just a TLS stream,
// a frame decoder and a write buffer. A benchmark holds thousands of them
// where full client transports (a thread and a TLS context each) would
// measure mostly themselves.
#pragma once

#include "MsgFrameCodec.h"
#include "MsgLinkStream.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace hvlbench {

class TLoadLinks;

// A channel text in the envelope the programs' connections use.
hvlmsg::TMessage ChannelMessage(std::int32_t channel, std::string data);

// One link. Everything about it runs in its owner's I/O thread.
class TLoadLink : public std::enable_shared_from_this<TLoadLink> {
public:
    struct THandlers {
        // The server's hello came: the link carries messages.
        std::function<void(TLoadLink&)> OnReady;
        // A message arrived (already acknowledged) on a channel.
        std::function<void(TLoadLink&, std::int32_t channel, std::string& data)> OnMessage;
        // The link failed or the server closed it.
        std::function<void(TLoadLink&, const std::string& reason)> OnFailed;
    };

    TLoadLink(TLoadLinks& owner, THandlers handlers);

    void Start();
    // Queues one message for the "SendNote" queue; it may go before the
    // server's hello arrives.
    void Send(std::int32_t channel, std::string_view data);
    // Ends the link without a word (the server sees it closed).
    void Close();

    bool Closed() const { return FClosed; }
    // Free for the scenario's own bookkeeping.
    std::int64_t Tag = 0;

private:
    void OnConnected(asio::ip::tcp::socket socket);
    void WaitReadable();
    void ReadAvailable();
    void HandleFrames();
    void Flush();
    void Fail(const std::string& reason);

    TLoadLinks& FOwner;
    THandlers FHandlers;
    std::unique_ptr<hvlmsg::TLinkStream> FStream;
    hvlmsg::TFrameDecoder FDecoder;
    hvlmsg::TByteBuffer FPending;
    hvlmsg::TByteBuffer FWriting;
    std::uint64_t FLastSequence = 0;
    bool FWriteBusy = false;
    bool FClosed = false;
};

// The I/O thread, the TLS client context and the shared read buffer.
class TLoadLinks {
public:
    // Links go to 127.0.0.1:port and check the certificate for verifyName
    // against the CA file.
    TLoadLinks(std::uint16_t port, const std::filesystem::path& caFile, std::string verifyName);
    ~TLoadLinks();
    TLoadLinks(const TLoadLinks&) = delete;
    TLoadLinks& operator=(const TLoadLinks&) = delete;

    // Makes and starts a link in the I/O thread (call it there).
    std::shared_ptr<TLoadLink> Open(TLoadLink::THandlers handlers);

    // Runs the work in the I/O thread and waits for it.
    template <typename TWork>
    auto Call(TWork work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        asio::post(FIo, [&task] { task(); });
        return result.get();
    }

    asio::io_context& Io() { return FIo; }

    // Runs the I/O thread at the lowest scheduling priority, so that a
    // background load takes what the measured programs leave, as clients on
    // other machines would.
    void LowerPriority();

private:
    friend class TLoadLink;

    asio::io_context FIo;
    asio::executor_work_guard<asio::io_context::executor_type> FWork;
    std::unique_ptr<asio::ssl::context> FTls;
    asio::ip::tcp::endpoint FServer;
    std::string FVerifyName;
    std::array<std::uint8_t, 64 * 1024> FReadBuffer{};
    std::thread FThread;
};

} // namespace hvlbench
