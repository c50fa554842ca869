// The gateway as a running server: the messaging platform in server mode
// with TLS, listening on the configured address. Everything the transport
// reports is dispatched into the gateway's logic in the transport's own
// I/O thread, so a relayed message never changes threads; a second thread
// only asks for housekeeping every 250 ms.
#pragma once

#include "GatewayConfig.h"
#include "GatewayCore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace hvlmsg {
class TMessenger;
class TMessageQueue;
class TSocketTransport;
} // namespace hvlmsg

namespace hvlgw {

class TGatewayServer final : private IGatewayOutput {
public:
    // The clock is a test hook for the login delays; empty: the steady clock.
    explicit TGatewayServer(TGatewayConfig config, TGatewayCore::TClock clock = {});
    ~TGatewayServer() override;
    TGatewayServer(const TGatewayServer&) = delete;
    TGatewayServer& operator=(const TGatewayServer&) = delete;

    // Binds and starts serving; throws hvlmsg::EMsgError when the port or
    // the certificate cannot be used.
    void Start();
    // Stops housekeeping, then the transport: every link closes and the
    // I/O thread ends.
    void Stop();
    // The port listened on (the configured one, or the one chosen for port 0).
    std::uint16_t Port() const { return FPort; }
    // A snapshot, refreshed after every dispatch round.
    TGatewayCounters Counters() const;

private:
    void RequestHousekeeping(std::stop_token stop);
    void ScheduleDispatch();
    void DispatchRound();
    void Housekeeping();
    void SendToLink(hvlmsg::TLinkId link, hvlmsg::TMessage message) override;
    void CloseLink(hvlmsg::TLinkId link) override;

    TGatewayConfig FConfig;
    std::unique_ptr<hvlmsg::TMessenger> FMessenger;
    std::unique_ptr<hvlmsg::TMessageQueue> FQueue;
    std::unique_ptr<hvlmsg::TSocketTransport> FTransport;
    std::unique_ptr<TGatewayCore> FCore;
    std::uint16_t FPort = 0;
    mutable std::mutex FCountersLock;
    TGatewayCounters FCounters;
    std::atomic<bool> FDispatchScheduled{false};
    std::jthread FThread;
};

} // namespace hvlgw
