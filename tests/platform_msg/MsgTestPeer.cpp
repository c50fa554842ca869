/*
 * TMsgPeer wires a messenger, a socket transport and a queue so that everything happening to them
 * lands in vectors a test inspects. These hold received messages, link reports, closed links with
 * their reasons, and send results. The vectors fill only while PumpUntil dispatches the peer's
 * messenger. Send and Reply tag each send with a new number as its user reference, so ResultsFor
 * can pick out that send's results. Free helpers build test messages and TLS socket factories for
 * server and client.
 */
#include "MsgTestPeer.h"

#include "TestCertificates.h"

namespace hvltest {

TMsgPeer::TMsgPeer(bool listening)
{
    // A listening peer serves on loopback with port 0, so the system picks a free port;
    // DestinationOf reads the chosen port back from ListeningPort.
    if (listening) {
        Transport.SetMode(hvlmsg::TTransportMode::Server);
        Transport.SetMessengerAddress("127.0.0.1");
        Transport.SetMessengerPort(0);
    }
    Queue.SetOnMessage([this](const hvlmsg::TIncomingMessage& message) { Received.push_back(message); });
    Transport.SetOnLinkReport([this](const hvlmsg::TLinkInfo& info) {
        Reported.push_back(info);
        // Each reported link is accepted or refused according to AcceptLinks at that moment, so a
        // test can switch it between links.
        return AcceptLinks;
    });
    Transport.SetOnLinkClosed([this](const hvlmsg::TLinkInfo& info, const std::string& reason) {
        Closed.emplace_back(info, reason);
    });
}

TMsgPeer::~TMsgPeer()
{
    // Stops the transport before the peer's members go.
    Transport.SetActive(false);
}

std::string TMsgPeer::DestinationOf(const char* host, const char* queue) const
{
    return std::string("Socket:") + host + ":" + std::to_string(Transport.ListeningPort()) + "|" + queue;
}

hvlmsg::TSendCallbacks TMsgPeer::RecordingCallbacks()
{
    // Builds three recorders that differ only in the kind they store, in the order error, success,
    // timeout that TSendCallbacks expects.
    auto record = [this](TCallbackKind kind) {
        return [this, kind](const hvlmsg::TSendResult& result) { Results.push_back({kind, result}); };
    };
    return {record(TCallbackKind::Error), record(TCallbackKind::Success), record(TCallbackKind::Timeout)};
}

std::uintptr_t TMsgPeer::Send(const std::string& destination, hvlmsg::TMessage message,
                              std::chrono::milliseconds timeout)
{
    // Post-increment gives each send its own number, which travels as the user reference and is
    // cast back in ResultsFor.
    const std::uintptr_t reference = FNextReference++;
    Messenger.SendMessageCallback(destination, std::move(message), reinterpret_cast<hvlmsg::TUserRef>(reference),
                                  RecordingCallbacks(), timeout);
    return reference;
}

std::uintptr_t TMsgPeer::Reply(hvlmsg::TLinkId link, hvlmsg::TMessage message)
{
    const std::uintptr_t reference = FNextReference++;
    // Sends straight on a known link to queue "SendNote" with a 10-second timeout, with no
    // destination text to parse.
    Transport.SendToLink(link, "SendNote", std::move(message), reinterpret_cast<hvlmsg::TUserRef>(reference),
                         RecordingCallbacks(), std::chrono::seconds(10));
    return reference;
}

std::vector<TRecordedResult> TMsgPeer::ResultsFor(std::uintptr_t reference) const
{
    std::vector<TRecordedResult> found;
    for (const auto& result : Results) {
        if (reinterpret_cast<std::uintptr_t>(result.Result.UserRef) == reference)
            found.push_back(result);
    }
    return found;
}

// Each round dispatches every peer and then tests the condition, so handlers have recorded their
// work before the check. Only after a failed check past the deadline does it return false.
// Otherwise it waits up to 2 ms on each peer in turn and tries again.
bool PumpUntil(std::initializer_list<TMsgPeer*> peers, const std::function<bool()>& condition,
               std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        for (auto* peer : peers)
            peer->Messenger.DispatchMessages();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        for (auto* peer : peers)
            peer->Messenger.WaitForActivity(std::chrono::milliseconds(2));
    }
}

// The channel travels in Param2, next to a fixed code and Result 1.
hvlmsg::TMessage MakeMessage(std::string data, std::int8_t priority, std::int32_t channel)
{
    hvlmsg::TMessage message;
    message.MsgCode = 1012345678;
    message.Param2 = channel;
    message.Result = 1;
    message.Priority = priority;
    message.Data = std::move(data);
    return message;
}

hvlmsg::TTlsSocketFactory ServerTls(const TCertificateFiles& files)
{
    hvlmsg::TTlsSocketFactory factory;
    factory.SetCertificateFiles(files.Certificate, files.PrivateKey);
    return factory;
}

// The client trusts only the test CA and checks the server's certificate against verifyName.
hvlmsg::TTlsSocketFactory ClientTls(const std::string& verifyName)
{
    hvlmsg::TTlsSocketFactory factory;
    factory.SetCaFile(TTestCertificates::Get().CaFile);
    factory.SetVerifyHostName(verifyName);
    return factory;
}

} // namespace hvltest
