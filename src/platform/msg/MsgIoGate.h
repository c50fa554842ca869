// Lets other threads post work to a transport's I/O thread only while that
// thread is alive: once closed, posts are dropped instead of touching a
// destroyed io_context.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <mutex>

namespace hvlmsg {

class TIoGate {
public:
    explicit TIoGate(asio::io_context& io) : FIo(&io) {}

    template <typename Work>
    bool Post(Work&& work)
    {
        std::lock_guard lock(FLock);
        if (FIo == nullptr)
            return false;
        asio::post(*FIo, std::forward<Work>(work));
        return true;
    }

    void Close()
    {
        std::lock_guard lock(FLock);
        FIo = nullptr;
    }

private:
    std::mutex FLock;
    asio::io_context* FIo;
};

} // namespace hvlmsg
