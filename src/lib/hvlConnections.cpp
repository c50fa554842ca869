/*
 * Holds the connection layer's shared machinery: channel threads that queue incoming texts for
 * their channel, the base connection that routes received messages to them and keeps its link and
 * session state under FDataProtection, and one process-wide worker thread that services every
 * registered connection. Each worker pass dispatches each connection's messages and sends a
 * keep-alive on channel 5 when its ping tick is due, then sleeps until activity or the next due
 * tick, never longer than 100 ms. hvlConnections::Initialize must run before any connection is
 * constructed, and Finalize checks with counters that every connection and channel thread is gone.
 */
#include "hvlConnections.h"

#include "hvlAssert.h"
#include "hvlExceptionReport.h"
#include "hvlLogUtils.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::string_view kSourceUnit = "lib/hvlConnections";

// Counted up in constructors and down in destructors; Finalize asserts both are back at zero.
std::atomic<int> gLiveConnections{0};
std::atomic<int> gLiveChannelThreads{0};
// The single worker: created by Initialize, required by the THvlBaseConnection constructor and
// destroyed by Finalize.
std::unique_ptr<ThvlConnectionThread> gConnectionThread;

} // namespace

// ServiceConnection compares ticks through their difference cast to a signed 32-bit value rather
// than by ordering them directly.
TTickCount GetTickCount()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<TTickCount>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

// ---------------------------------------------------------------------------
// ThvlChannelThread

ThvlChannelThread::ThvlChannelThread()
{
    ++gLiveChannelThreads;
}

ThvlChannelThread::~ThvlChannelThread()
{
    const std::string channel = std::to_string(FChannel);
    LogMessage("Destroying channel thread " + channel, 3);
    // The thread is stopped and joined before its queue is cleared, so Execute never reads a queue
    // while it is being cleared here.
    TerminateAndWait();
    {
        TCriticalSectionGuard guard(FCriticalSection, "ThvlChannelThread.Destroy");
        FQueue.clear();
        LogMessage("Messages cleared in channel " + channel + " thread.", 3);
    }
    LogMessage(channel + " Channel thread destroyed.", 3);
    --gLiveChannelThreads;
}

void ThvlChannelThread::Execute()
{
    // The base class has no loop of its own; each channel needs a subclass that overrides Execute.
    AssertionFailed("do not call, use child class execute method instead", kSourceUnit);
}

void ThvlChannelThread::AddMessage(std::string text)
{
    TCriticalSectionGuard guard(FCriticalSection, "FCriticalSection.ThvlChannelThread.AddMessage");
    FQueue.push_back(std::move(text));
    // Resuming wakes a thread that suspended itself on an empty queue, as the chat thread does, so
    // the new text is handled without waiting out its poll.
    Resume();
}

// Gives "" on an empty queue; callers check MessageCount first because an empty text can also be
// queued.
std::string ThvlChannelThread::GetMessage()
{
    TCriticalSectionGuard guard(FCriticalSection, "ThvlChannelThread.GetMessage");
    if (FQueue.empty())
        return {};
    std::string text = std::move(FQueue.front());
    FQueue.pop_front();
    return text;
}

int ThvlChannelThread::MessageCount()
{
    TCriticalSectionGuard guard(FCriticalSection, "ThvlChannelThread.MessageCount");
    return static_cast<int>(FQueue.size());
}

void ThvlChannelThread::ClearMessages()
{
    TCriticalSectionGuard guard(FCriticalSection, "ThvlChannelThread.ClearMessages");
    FQueue.clear();
}

TChannelNumber ThvlChannelThread::GetChannel()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.GetChannel");
    return FChannel;
}

void ThvlChannelThread::SetChannel(TChannelNumber channel)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.SetChannel");
    FChannel = channel;
}

THvlBaseConnection* ThvlChannelThread::GetConnection()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.GetConnection");
    return FConnection;
}

void ThvlChannelThread::SetConnection(THvlBaseConnection* connection)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.SetConnection");
    FConnection = connection;
}

bool ThvlChannelThread::IsConnectedToServer()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.IsConnectedToServer");
    THvlBaseConnection* connection = GetConnection();
    hvlAssert(connection != nullptr, "connection must be assigned", kSourceUnit);
    return connection->GetConnectionState() == csConnected;
}

bool ThvlChannelThread::IsTotallyConnected()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlChannelThread.IsTotallyConnected");
    THvlBaseConnection* connection = GetConnection();
    hvlAssert(connection != nullptr, "connection must be assigned", kSourceUnit);
    return connection->getServerConnectionState() == scsTotallyConnected;
}

// Returns false and drops the text unless the connection's link is csConnected; the text goes out
// on this thread's channel with priority 0.
bool ThvlChannelThread::Send(const std::string& text)
{
    if (!IsConnectedToServer())
        return false;
    GetConnection()->SendMessage(GetChannel(), text, 0);
    return true;
}

// ---------------------------------------------------------------------------
// THvlBaseConnection

THvlBaseConnection::THvlBaseConnection()
{
    // Initialize must have run, because every connection registers with the worker in Construct.
    hvlAssert(gConnectionThread != nullptr, "connection owner not created", kSourceUnit);
    ++gLiveConnections;
}

void THvlBaseConnection::Construct()
{
    initialize();
    SetAddress("127.0.0.1");
    SetPort(7000);
    SetServerConnectionState(scsDisconnected);
    gConnectionThread->AddConnection(this);
    LogMessage("Connection has been created", 3);
}

void THvlBaseConnection::Destroy()
{
    // FDestroyed makes a second call do nothing and tells the destructor whether the worker's list
    // was already left.
    if (FDestroyed)
        return;
    FDestroyed = true;
    LogMessage("Destroying " + GetConnectionName(), 3);
    SetActive(false);
    {
        // RemoveConnection takes the worker's write guard, so it waits for a running pass to end;
        // after it, the worker no longer services this connection while the queues are cleaned.
        TCriticalSectionGuard guard(FTrafficCS, "FTrafficCS.THvlBaseConnection.Destroy");
        LogMessage("Cleaning queues", 4);
        if (gConnectionThread)
            gConnectionThread->RemoveConnection(this);
        CleanupQueues();
        LogMessage("Queues Cleaned", 4);
    }
    ClearChannelThreads();
    finalize();
}

THvlBaseConnection::~THvlBaseConnection()
{
    // The concrete class has run Destroy(); should it not have, the
    // connection must at least leave the worker's list before it goes.
    if (!FDestroyed && gConnectionThread)
        gConnectionThread->RemoveConnection(this);
    const std::string name = FConnectionName;
    --gLiveConnections;
    LogMessage(name + " Destroyed", 3);
}

void THvlBaseConnection::SetAddress(const std::string& text)
{
    SetActive(false);
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetAddress");
    FAddress = text;
}

std::string THvlBaseConnection::getAddress()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.getAddress");
    return FAddress;
}

// Only narrows the answer: a link already refused stays refused, and an offered one is accepted
// only while the connection is active and not closing.
void THvlBaseConnection::AcceptLink(bool& accept)
{
    if (accept)
        accept = GetActive() && !getClosing();
}

void THvlBaseConnection::MarkConnected()
{
    // Only the change into csConnected clears the channel queues, so texts from before the link
    // came up are dropped once; later calls do nothing.
    if (GetActive() && GetConnectionState() != csConnected) {
        setConnectionState(csConnected);
        ClearChannelQueues();
    }
}

void THvlBaseConnection::MessageReceived(TChannelNumber channel, const std::string& text)
{
    if (!GetActive())
        return;
    // Texts for a channel without its own thread go to the thread on channel 0, if there is one;
    // with neither, the text is dropped.
    ThvlChannelThread* thread = FindChannelThread(channel);
    if (!thread)
        thread = FindChannelThread(hvlChannel::Fallback);
    if (thread)
        thread->AddMessage(text);
}

void THvlBaseConnection::MarkDisconnected()
{
    // Acts once per change: repeated reports of a lost link neither deactivate again nor clear the
    // queues again.
    if (GetConnectionState() == csDisconnected)
        return;
    setConnectionState(csDisconnected);
    if (GetActive())
        SetActive(false);
    ClearChannelQueues();
}

void THvlBaseConnection::SendFailed(TChannelNumber channel, TConnectionIdentity identity)
{
    // The handler is copied under the guard and called outside it, so it runs without
    // FDataProtection held and may itself set a new handler.
    TSendFailedEvent handler;
    {
        TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SendFailed");
        handler = FOnSendFailed;
    }
    if (handler)
        handler(channel, identity);
}

void THvlBaseConnection::SetOnSendFailed(TSendFailedEvent handler)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetOnSendFailed");
    FOnSendFailed = std::move(handler);
}

void THvlBaseConnection::ClearChannelQueues()
{
    // Lock order here and in AddChannelThread is FTrafficCS first, then FDataProtection.
    TCriticalSectionGuard traffic(FTrafficCS, "FTrafficCS.THvlBaseConnection.ClearChannelQueues");
    TWriteGuard data(FDataProtection, "FDataProtection.THvlBaseConnection.ClearChannelQueues");
    for (const auto& thread : FChannelThreads) {
        hvlAssert(thread != nullptr, "channel thread must not be nil", kSourceUnit);
        thread->ClearMessages();
    }
}

// Each round takes the last thread, asks it to stop and waits for it with no guard held, then
// removes and frees it under the write guard; the loop ends when the list is empty.
void THvlBaseConnection::ClearChannelThreads()
{
    ClearChannelQueues();
    for (;;) {
        ThvlChannelThread* thread = nullptr;
        {
            TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.ClearChannelThreads");
            if (FChannelThreads.empty())
                break;
            thread = FChannelThreads.back().get();
            thread->Terminate();
            thread->Resume(); // a suspended thread must run to see the request
        }
        const std::string channel = std::to_string(thread->GetChannel());
        LogMessage("Waiting for channel thread " + channel, 3);
        // The wait happens with no guard held, so the thread can finish any call it makes into
        // this connection meanwhile.
        thread->WaitFor();
        LogMessage("channel thread " + channel + " has ended", 3);

        std::unique_ptr<ThvlChannelThread> owned;
        {
            TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.ClearChannelThreads");
            const auto found = std::find_if(FChannelThreads.begin(), FChannelThreads.end(),
                                            [&](const auto& entry) { return entry.get() == thread; });
            hvlAssert(found != FChannelThreads.end(),
                      "Removing of the channel thread from the list failed", kSourceUnit);
            owned = std::move(*found);
            FChannelThreads.erase(found);
        }
        // Freed after the guard is released: the channel thread's destructor logs and clears its
        // queue outside the connection's lock.
        owned.reset();
    }
    LogMessage(GetConnectionName() + ". All channels have been terminated.", 3);
}

TConnectionState THvlBaseConnection::GetConnectionState()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetConnectionState");
    return FConnectionState;
}

void THvlBaseConnection::setConnectionState(TConnectionState state)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.setConnectionState");
    FConnectionState = state;
}

TServerConnectionState THvlBaseConnection::getServerConnectionState()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.getServerConnectionState");
    return FServerConnectionState;
}

void THvlBaseConnection::SetServerConnectionState(TServerConnectionState state)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetServerConnectionState");
    FServerConnectionState = state;
}

TTickCount THvlBaseConnection::getNextPingTick()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.getNextPingTick");
    return FNextPingTick;
}

void THvlBaseConnection::setNextPingTick(TTickCount tick)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.setNextPingTick");
    FNextPingTick = tick;
}

bool THvlBaseConnection::getClosing()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.getClosing");
    return FClosing;
}

void THvlBaseConnection::setClosing(bool value)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.setClosing");
    FClosing = value;
}

// The connection takes ownership and becomes the thread's connection; the returned pointer stays
// valid until ClearChannelThreads frees the thread.
ThvlChannelThread* THvlBaseConnection::AddChannelThread(std::unique_ptr<ThvlChannelThread> thread)
{
    hvlAssert(thread != nullptr, "channel thread must not be nil", kSourceUnit);
    TCriticalSectionGuard traffic(FTrafficCS, "FTrafficCS.THvlBaseConnection.AddChannelThread");
    TWriteGuard data(FDataProtection, "FDataProtection.THvlBaseConnection.AddChannelThread");
    ThvlChannelThread* added = thread.get();
    FChannelThreads.push_back(std::move(thread));
    added->SetConnection(this);
    return added;
}

ThvlChannelThread* THvlBaseConnection::FindChannelThread(TChannelNumber channel)
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.FindChannelThread");
    for (const auto& thread : FChannelThreads) {
        hvlAssert(thread != nullptr, "channel thread must not be nil", kSourceUnit);
        // When two threads share a channel number, the first in the list wins.
        if (thread->GetChannel() == channel)
            return thread.get();
    }
    return nullptr;
}

void THvlBaseConnection::SendMessage(TChannelNumber channel, const std::string& text, std::int8_t priority)
{
    Send(GetIdentity(), channel, text, priority);
}

TRegisteringData THvlBaseConnection::GetRegisteringData()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetRegisteringData");
    return FRegisteringData;
}

void THvlBaseConnection::SetRegisteringData(const TRegisteringData& data)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetRegisteringData");
    FRegisteringData = data;
}

std::string THvlBaseConnection::GetRedirectAddress()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetRedirectAddress");
    return FRedirectAddress;
}

std::uint16_t THvlBaseConnection::GetRedirectPort()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetRedirectPort");
    return FRedirectPort;
}

void THvlBaseConnection::SetRedirect(const std::string& address, std::uint16_t port)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetRedirect");
    FRedirectAddress = address;
    FRedirectPort = port;
}

bool THvlBaseConnection::GetRefused()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetRefused");
    return FRefused;
}

void THvlBaseConnection::SetRefused(bool value)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetRefused");
    FRefused = value;
}

std::string THvlBaseConnection::GetConnectionName()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetConnectionName");
    return FConnectionName;
}

void THvlBaseConnection::SetConnectionName(const std::string& name)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetConnectionName");
    FConnectionName = name;
}

std::chrono::steady_clock::time_point THvlBaseConnection::GetActivationTime()
{
    TReadGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.GetActivationTime");
    return FActivationTime;
}

void THvlBaseConnection::SetActivationTime(std::chrono::steady_clock::time_point time)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.THvlBaseConnection.SetActivationTime");
    FActivationTime = time;
}

// ---------------------------------------------------------------------------
// ThvlConnectionThread

namespace {
// Holds the interval last chosen by the worker, for KeepAliveIntervalNow; the worker writes it but
// never reads it.
std::atomic<int> gKeepAliveIntervalMs{5000};

// The worker wakes at the latest this often even when nothing is due, so a
// stop request is never missed for long.
constexpr std::chrono::milliseconds kLongestIdleWait{100};
constexpr std::chrono::milliseconds kShortestWait{1};
} // namespace

ThvlConnectionThread::ThvlConnectionThread() = default;

ThvlConnectionThread::~ThvlConnectionThread()
{
    // Terminate, then WakeUp so a worker waiting on FActivity sees the request at once, then join.
    Terminate();
    WakeUp();
    WaitFor();
}

bool ThvlConnectionThread::AddConnection(THvlBaseConnection* connection)
{
    {
        TWriteGuard guard(FDataProtection, "FDataProtection.ThvlConnectionThread.AddConnection");
        FConnections.push_back(connection);
    }
    // Woken so the new connection is serviced on the next pass rather than after the current wait.
    WakeUp();
    return true;
}

bool ThvlConnectionThread::RemoveConnection(THvlBaseConnection* connection)
{
    TWriteGuard guard(FDataProtection, "FDataProtection.ThvlConnectionThread.RemoveConnection");
    const auto found = std::find(FConnections.begin(), FConnections.end(), connection);
    if (found == FConnections.end())
        return false;
    FConnections.erase(found);
    return true;
}

std::size_t ThvlConnectionThread::ConnectionCount()
{
    TReadGuard guard(FDataProtection, "FDataProtection.ThvlConnectionThread.ConnectionCount");
    return FConnections.size();
}

// Instead of polling every millisecond, the worker sleeps until a messenger
// signals activity or the next keep-alive is due; what it does in a pass is
// unchanged.
void ThvlConnectionThread::Execute()
{
    // The first wait is 1 ms; afterwards it is what the last pass computed, clamped to 1 to 100
    // ms. Example: a ping due in 40 ms gives a 41 ms wait.
    std::chrono::milliseconds wait = kShortestWait;
    while (!Terminated()) {
        FActivity->Wait(std::clamp(wait, kShortestWait, kLongestIdleWait));
        if (Terminated())
            break;
        wait = ServiceConnections();
    }
    LogMessage("End of ThvlConnectionThread.Execute", 3);
}

std::chrono::milliseconds ThvlConnectionThread::ServiceConnections()
{
    std::chrono::milliseconds nextDue = kLongestIdleWait;
    try {
        // The read guard is held for the whole pass, so AddConnection and RemoveConnection wait
        // until the pass ends.
        TReadGuard guard(FDataProtection, "FDataProtection.ThvlConnectionThread.Execute");
        for (std::size_t index = 0; index < FConnections.size(); ++index) {
            LogMessage("ThvlConnectionThread.Handling connection #" + std::to_string(index), 5);
            hvlAssert(FConnections[index] != nullptr, "connection must not be nil", kSourceUnit);
            ServiceConnection(index, *FConnections[index], nextDue);
        }
    } catch (const std::exception& error) {
        LogMessage(std::string("Error in ThvlConnectionThread.Execute, ") + error.what(), 5);
        // After an error the next pass follows after 1 ms.
        nextDue = kShortestWait;
    }
    return nextDue;
}

void ThvlConnectionThread::ServiceConnection(std::size_t, THvlBaseConnection& connection,
                                             std::chrono::milliseconds& nextDue)
{
    try {
        // A dispatch error is reported and logged for this connection alone, so the keep-alive
        // handling below and the other connections still run.
        connection.DispatchMessages();
    } catch (const std::exception& error) {
        ReportException(std::current_exception());
        LogMessage(std::string("Error while dispathing messages. Error message ") + error.what(), 3);
    }

    const TTickCount now = GetTickCount();
    // Signed difference: e.g. next tick 10500 and now 10000 give 500, so nothing is due and
    // nextDue becomes at most 501 ms; a negative value means the ping is overdue.
    const auto untilPing = static_cast<std::int32_t>(connection.getNextPingTick() - now);
    if (untilPing >= 0) {
        nextDue = std::min(nextDue, std::chrono::milliseconds(untilPing + 1));
        return;
    }
    const TServerConnectionState serverState = connection.getServerConnectionState();
    // Same values as KeepAliveInterval: 1000 ms while the gateway has not answered, 5000 ms
    // otherwise.
    const int interval = serverState != scsDisconnected ? 5000 : 1000;
    gKeepAliveIntervalMs = interval;
    // The next tick is set even when the connection is not really active, so an inactive
    // connection is rechecked once per interval, not on every pass.
    connection.setNextPingTick(now + static_cast<TTickCount>(interval));
    nextDue = std::min(nextDue, std::chrono::milliseconds(interval + 1));
    if (!connection.IsReallyActive())
        return;
    const std::string name = connection.GetConnectionName();
    if (serverState == scsDisconnected)
        LogMessage(name + " Sending ping message. ServerConnectionState is disconnected", 3);
    // The keep-alive text is the current local date and time in regional format.
    connection.SendMessage(hvlChannel::KeepAlive,
                           hvlLogUtils::FormatRegionalDateTime(std::chrono::system_clock::now()), 0);
    if (serverState == scsDisconnected)
        LogMessage(name + ". Ping message sent. ServerConnectionState is disconnected", 3);
}

// ---------------------------------------------------------------------------
// Unit start and shutdown

namespace hvlConnections {

void Initialize()
{
    // Starting twice fails the assertion; the counters and the interval are reset for the new run.
    hvlAssert(gConnectionThread == nullptr, "connection unit already started", kSourceUnit);
    gLiveConnections = 0;
    gLiveChannelThreads = 0;
    gKeepAliveIntervalMs = 5000;
    gConnectionThread = std::make_unique<ThvlConnectionThread>();
    gConnectionThread->Resume();
}

void StopConnectionThread()
{
    // A second call, or one before Initialize, does nothing.
    if (!gConnectionThread || gConnectionThread->Terminated())
        return;
    gConnectionThread->Terminate();
    gConnectionThread->WakeUp();
    LogMessage("Waiting for Connection thread", 3);
    gConnectionThread->WaitFor();
    LogMessage("Connection thread has ended", 3);
}

void Finalize()
{
    StopConnectionThread();
    if (gConnectionThread) {
        LogMessage("Destroying connection thread.", 3);
        // Counted before the worker is freed; the assertion comes after, so the worker is gone
        // even when connections are left in its list.
        const bool empty = gConnectionThread->ConnectionCount() == 0;
        gConnectionThread.reset();
        hvlAssert(empty, "List should be empty", kSourceUnit);
        LogMessage("Destroyed connection thread.", 3);
    }
    // Every connection and channel thread must already be destroyed by now.
    hvlAssert(gLiveChannelThreads == 0, "not all THvlChannelThread Destroyed", kSourceUnit);
    hvlAssert(gLiveConnections == 0, "not all THvlBaseConnection Destroyed", kSourceUnit);
}

ThvlConnectionThread* ConnectionThread()
{
    return gConnectionThread.get();
}

int LiveConnectionCount()
{
    return gLiveConnections;
}

int LiveChannelThreadCount()
{
    return gLiveChannelThreads;
}

std::chrono::milliseconds KeepAliveIntervalNow()
{
    // The interval the worker chose for its latest due connection, 5000 ms before any.
    return std::chrono::milliseconds(gKeepAliveIntervalMs.load());
}

} // namespace hvlConnections
