// Test helpers for the messaging platform: a peer (messenger, "SendNote"
// queue, socket transport) that records everything it is told, and a pump
// that dispatches peers in the test thread until a condition holds.
#pragma once

#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"
#include "TestCertificates.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace hvltest {

enum class TCallbackKind { Error, Success, Timeout };

struct TRecordedResult {
    TCallbackKind Kind;
    hvlmsg::TSendResult Result;
};

class TMsgPeer {
public:
    // Listening peers take any free port on 127.0.0.1.
    explicit TMsgPeer(bool listening);
    ~TMsgPeer();

    void UseTls(const hvlmsg::TTlsSocketFactory& factory) { Transport.SetSocketFactory(factory); }
    void Activate() { Transport.SetActive(true); }
    std::string DestinationOf(const char* host = "localhost", const char* queue = "SendNote") const;

    // Sends with callbacks that record into Results; the user reference is
    // the returned number.
    std::uintptr_t Send(const std::string& destination, hvlmsg::TMessage message,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::uintptr_t Reply(hvlmsg::TLinkId link, hvlmsg::TMessage message);
    hvlmsg::TSendCallbacks RecordingCallbacks();

    std::vector<TRecordedResult> ResultsFor(std::uintptr_t reference) const;

    hvlmsg::TMessenger Messenger;
    hvlmsg::TMessageQueue Queue{Messenger, "SendNote"};
    hvlmsg::TSocketTransport Transport{Messenger};

    bool AcceptLinks = true;
    std::vector<hvlmsg::TIncomingMessage> Received;
    std::vector<TRecordedResult> Results;
    std::vector<hvlmsg::TLinkInfo> Reported;
    std::vector<std::pair<hvlmsg::TLinkInfo, std::string>> Closed;

private:
    std::uintptr_t FNextReference = 1;
};

// Dispatches the peers in the calling thread until the condition holds;
// false if the deadline passed first.
bool PumpUntil(std::initializer_list<TMsgPeer*> peers, const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

hvlmsg::TMessage MakeMessage(std::string data, std::int8_t priority = 50, std::int32_t channel = 1);

// Server and client TLS settings with the test CA.
hvlmsg::TTlsSocketFactory ServerTls(const TCertificateFiles& files);
hvlmsg::TTlsSocketFactory ClientTls(const std::string& verifyName = {});

} // namespace hvltest
