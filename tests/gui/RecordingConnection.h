// A connection for the main window's session tests: no network; what it
// sends goes to a record that outlives it (the window frees its connection
// when a session closes), and the test plays the gateway by putting texts
// into its channel threads. Needs the connection unit started
// (hvlConnections::Initialize).
#pragma once

#include "hvlConnections.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct TSentRecord {
    std::mutex Lock;
    std::vector<std::pair<TChannelNumber, std::string>> Sent;

    std::vector<std::string> OnChannel(TChannelNumber channel)
    {
        std::lock_guard guard(Lock);
        std::vector<std::string> texts;
        for (const auto& [sentChannel, text] : Sent)
            if (sentChannel == channel)
                texts.push_back(text);
        return texts;
    }
};

class TRecordingConnection final : public THvlBaseConnection {
public:
    explicit TRecordingConnection(std::shared_ptr<TSentRecord> record) : FRecord(std::move(record)) { Construct(); }
    ~TRecordingConnection() override { Destroy(); }

    // The link is up: active and csConnected.
    void Connect()
    {
        FActive = true;
        MarkConnected();
    }
    // A text from the gateway on a channel.
    void Receive(TChannelNumber channel, const std::string& text) { MessageReceived(channel, text); }

    bool GetActive() override { return FActive; }
    void SetActive(bool value) override
    {
        FActive = value;
        if (!value)
            MarkDisconnected();
    }
    void SetPort(std::uint16_t value) override { FPort = value; }
    std::uint16_t GetPort() override { return FPort; }
    TConnectionMode GetConnectionMode() override { return cmClient; }
    void SetConnectionMode(TConnectionMode) override {}
    void Send(TConnectionIdentity, TChannelNumber channel, const std::string& text, std::int8_t) override
    {
        if (!FActive)
            return;
        std::lock_guard guard(FRecord->Lock);
        FRecord->Sent.emplace_back(channel, text);
    }
    void CleanupQueues() override {}
    void DispatchMessages() override {}
    std::size_t OutgoingMessageCount() override { return 0; }
    bool IsReallyActive() override { return FActive; }

protected:
    void initialize() override {}
    void finalize() override {}

private:
    std::shared_ptr<TSentRecord> FRecord;
    std::atomic<bool> FActive{false};
    std::atomic<std::uint16_t> FPort{0};
};
