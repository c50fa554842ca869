// An in-memory connection: records what is sent and lets a test set the
// link state directly. Deactivating it only clears its active flag, so the
// effects of a command stay visible.
#pragma once

#include "hvlConnections.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TFakeConnection final : public THvlBaseConnection {
public:
    TFakeConnection() { Construct(); }
    ~TFakeConnection() override { Destroy(); }

    // The link works: active and csConnected.
    void Connect()
    {
        FActive = true;
        MarkConnected();
    }

    std::vector<std::pair<TChannelNumber, std::string>> Sent()
    {
        std::lock_guard lock(FLock);
        return FSent;
    }

    bool GetActive() override { return FActive; }
    void SetActive(bool value) override { FActive = value; }
    void SetPort(std::uint16_t value) override { FPort = value; }
    std::uint16_t GetPort() override { return FPort; }
    TConnectionMode GetConnectionMode() override { return cmClient; }
    void SetConnectionMode(TConnectionMode) override {}
    void Send(TConnectionIdentity, TChannelNumber channel, const std::string& text, std::int8_t) override
    {
        std::lock_guard lock(FLock);
        FSent.emplace_back(channel, text);
    }
    void CleanupQueues() override {}
    void DispatchMessages() override {}
    std::size_t OutgoingMessageCount() override { return 0; }
    bool IsReallyActive() override { return FActive; }

protected:
    void initialize() override {}
    void finalize() override {}

private:
    std::atomic<bool> FActive{false};
    std::atomic<std::uint16_t> FPort{0};
    std::mutex FLock;
    std::vector<std::pair<TChannelNumber, std::string>> FSent;
};
