// The connection to the gateway, the channel threads bound to it and the one
// worker thread that services every connection.
//
// Construction and destruction run virtual operations of the concrete
// connection, which C++ cannot do from a base constructor or destructor:
// the concrete class calls Construct() at the end of its constructor and
// Destroy() at the start of its destructor.
#pragma once

#include "MsgActivitySignal.h"
#include "Thread.h"
#include "hvlAppUtils.h"
#include "hvlConnectionTypes.h"
#include "hvlDebugUtils.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EhvlException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TConnectionMode : std::uint8_t { cmClient = 0, cmServer = 1, cmPeerToPeer = 2 };

// Milliseconds since an arbitrary start, wrapping like the system tick count.
using TTickCount = std::uint32_t;
TTickCount GetTickCount();

class THvlBaseConnection;

class ThvlChannelThread : public TThread {
public:
    // Created suspended; see TThread.
    ThvlChannelThread();
    // A derived thread whose Execute uses its own members must end the
    // thread (TerminateAndWait) in its own destructor.
    ~ThvlChannelThread() override;

    // Queues a received text and wakes the thread if it suspended itself.
    void AddMessage(std::string text);
    // The oldest text (removed), or "" when the queue is empty.
    std::string GetMessage();
    int MessageCount();
    void ClearMessages();

    TChannelNumber GetChannel();
    void SetChannel(TChannelNumber channel);
    THvlBaseConnection* GetConnection();
    void SetConnection(THvlBaseConnection* connection);

    bool IsConnectedToServer();
    bool IsTotallyConnected();
    // Sends on this thread's channel while the connection is connected.
    virtual bool Send(const std::string& text);

protected:
    void Execute() override;

    // Guards the channel and the connection; feature threads guard their own
    // small state with it too.
    TDebugMultiReadCriticalSection FDataProtection{"ThvlChannelThread.FDataProtection"};

private:
    TDebugCriticalSection FCriticalSection{"ThvlChannelThread.FCriticalSection"};
    TChannelNumber FChannel = 0;
    THvlBaseConnection* FConnection = nullptr;
    std::deque<std::string> FQueue;
};

class THvlBaseConnection {
public:
    using TSendFailedEvent = std::function<void(TChannelNumber, TConnectionIdentity)>;

    virtual ~THvlBaseConnection();
    THvlBaseConnection(const THvlBaseConnection&) = delete;
    THvlBaseConnection& operator=(const THvlBaseConnection&) = delete;

    virtual bool GetActive() = 0;
    virtual void SetActive(bool value) = 0;
    virtual void SetPort(std::uint16_t value) = 0;
    virtual void SetAddress(const std::string& text);
    virtual std::string getAddress();
    virtual std::uint16_t GetPort() = 0;

protected:
    virtual void initialize() = 0;
    virtual void finalize() = 0;

public:
    virtual TConnectionMode GetConnectionMode() = 0;
    virtual void SetConnectionMode(TConnectionMode mode) = 0;
    virtual void AcceptLink(bool& accept);
    virtual void MarkConnected();
    virtual void MessageReceived(TChannelNumber channel, const std::string& text);
    virtual void MarkDisconnected();
    virtual void SendFailed(TChannelNumber channel, TConnectionIdentity identity);
    virtual void Send(TConnectionIdentity identity, TChannelNumber channel, const std::string& text,
                      std::int8_t priority) = 0;
    virtual void CleanupQueues() = 0;
    virtual void DispatchMessages() = 0;
    virtual std::size_t OutgoingMessageCount() = 0;
    virtual bool IsReallyActive() = 0;
    virtual void ClearChannelQueues();

    TConnectionState GetConnectionState();
    TServerConnectionState getServerConnectionState();
    void SetServerConnectionState(TServerConnectionState state);
    TTickCount getNextPingTick();
    void setNextPingTick(TTickCount tick);
    bool getClosing();
    void setClosing(bool value);

    // The connection owns its channel threads and frees them when it is
    // destroyed; the pointer returned stays valid until then.
    ThvlChannelThread* AddChannelThread(std::unique_ptr<ThvlChannelThread> thread);
    ThvlChannelThread* FindChannelThread(TChannelNumber channel);

    void SetIdentity(TConnectionIdentity value) { FIdentity = value; }
    TConnectionIdentity GetIdentity() const { return FIdentity; }
    void SetSessionNumber(std::int32_t value) { FSessionNumber = value; }
    std::int32_t GetSessionNumber() const { return FSessionNumber; }
    // Priority 0: the channel's own priority.
    void SendMessage(TChannelNumber channel, const std::string& text, std::int8_t priority);

    TRegisteringData GetRegisteringData();
    void SetRegisteringData(const TRegisteringData& data);
    std::string GetRedirectAddress();
    std::uint16_t GetRedirectPort();
    void SetRedirect(const std::string& address, std::uint16_t port);
    bool GetRefused();
    void SetRefused(bool value);
    std::string GetConnectionName();

    // Raised by SendFailed; nothing in the program subscribes by default.
    void SetOnSendFailed(TSendFailedEvent handler);

protected:
    THvlBaseConnection();
    // The construction steps that call virtual operations.
    void Construct();
    // The destruction steps that call virtual operations.
    void Destroy();

    void setConnectionState(TConnectionState state);
    void SetConnectionName(const std::string& name);
    std::chrono::steady_clock::time_point GetActivationTime();
    void SetActivationTime(std::chrono::steady_clock::time_point time);

    TDebugCriticalSection FTrafficCS{"THvlBaseConnection.FTrafficCS"};
    TDebugMultiReadCriticalSection FDataProtection{"THvlBaseConnection.FDataProtection"};

private:
    void ClearChannelThreads();

    std::string FRedirectAddress;
    std::uint16_t FRedirectPort = 0;
    bool FRefused = false;
    std::vector<std::unique_ptr<ThvlChannelThread>> FChannelThreads;
    std::atomic<std::int32_t> FSessionNumber{0};
    TServerConnectionState FServerConnectionState = scsDisconnected;
    std::atomic<TConnectionIdentity> FIdentity{0};
    TRegisteringData FRegisteringData;
    TConnectionState FConnectionState = csNotConnected;
    TTickCount FNextPingTick = 0;
    std::string FAddress = "127.0.0.1";
    std::string FConnectionName;
    // A connection that was never activated counts as closing: it sends
    // nothing, and deactivating it needs no grace period for senders.
    bool FClosing = true;
    std::chrono::steady_clock::time_point FActivationTime{};
    TSendFailedEvent FOnSendFailed;
    bool FDestroyed = false;
};

// The one worker of the process that services all connections: it lets each
// deliver its received messages and results, and sends the keep-alives.
class ThvlConnectionThread final : public TThread {
public:
    ThvlConnectionThread();
    ~ThvlConnectionThread() override;

    bool AddConnection(THvlBaseConnection* connection);
    bool RemoveConnection(THvlBaseConnection* connection);
    std::size_t ConnectionCount();

    // Signalled by the connections' messengers when something waits to be
    // dispatched; the worker sleeps on it between passes.
    const std::shared_ptr<hvlmsg::TActivitySignal>& ActivitySignal() const { return FActivity; }
    void WakeUp() { FActivity->Notify(); }

protected:
    void Execute() override;

private:
    // One pass over every connection; gives the time until the earliest
    // keep-alive is due.
    std::chrono::milliseconds ServiceConnections();
    void ServiceConnection(std::size_t index, THvlBaseConnection& connection,
                           std::chrono::milliseconds& nextDue);

    TDebugMultiReadCriticalSection FDataProtection{"ThvlConnectionThread.FDataProtection"};
    std::vector<THvlBaseConnection*> FConnections;
    std::shared_ptr<hvlmsg::TActivitySignal> FActivity = std::make_shared<hvlmsg::TActivitySignal>();
};

namespace hvlConnections {

// Unit start and shutdown. Shutdown stops the connection thread and fails an
// assertion when a connection or channel thread is still alive.
void Initialize();
void Finalize();

// The connection thread, or nullptr outside Initialize..Finalize.
ThvlConnectionThread* ConnectionThread();
void StopConnectionThread();

int LiveConnectionCount();
int LiveChannelThreadCount();

// The keep-alive interval last computed by the connection thread (5000 at start).
std::chrono::milliseconds KeepAliveIntervalNow();

} // namespace hvlConnections
