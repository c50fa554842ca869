/*
 * Tests TMessenger's dispatching. Received messages, send results and events can be posted from
 * any thread. They wait inside the messenger until DispatchMessages runs their handlers in the
 * calling thread, in posting order. The tests also cover queue registration by unique name, and
 * wake-ups through WaitForActivity, WakeUp and a TActivitySignal shared by several messengers.
 * They check that sends with no usable transport report failure through the error callback, and
 * that the activity handler hears of every queued item.
 */
#include "MsgMessageQueue.h"
#include "MsgMessenger.h"
#include "MsgSocketTransport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace hvlmsg;

namespace {

// Link 42 is set here so the handler can check that the link travels with the message.
TIncomingMessage Incoming(const std::string& queue, std::string data)
{
    TIncomingMessage message;
    message.QueueName = queue;
    message.Message.Data = std::move(data);
    message.Link = 42;
    return message;
}

} // namespace

TEST(Messenger, ReceivedMessagesReachTheirQueueInTheDispatchingThreadInOrder)
{
    TMessenger messenger;
    TMessageQueue queue(messenger, "SendNote");
    TMessageQueue other(messenger, "Other");
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    queue.SetOnMessage([&](const TIncomingMessage& message) {
        seen.push_back(message.Message.Data);
        threads.push_back(std::this_thread::get_id());
        EXPECT_EQ(message.Link, 42u);
    });

    // PostIncoming returns false for a queue name with no TMessageQueue, and that message is
    // dropped; "lost" never reaches a handler.
    std::thread poster([&] {
        EXPECT_TRUE(messenger.PostIncoming(Incoming("SendNote", "one")));
        EXPECT_TRUE(messenger.PostIncoming(Incoming("SendNote", std::string("t\0o", 3))));
        EXPECT_FALSE(messenger.PostIncoming(Incoming("NoSuchQueue", "lost")));
    });
    poster.join();
    EXPECT_TRUE(messenger.HasQueue("Other"));
    // Two messages are pending, holding 3 + 3 = 6 data bytes, the embedded zero counted. The
    // refused message adds nothing.
    EXPECT_EQ(messenger.PendingDispatchCount(), 2u);
    EXPECT_EQ(messenger.PendingIncomingBytes(), 6u);
    EXPECT_TRUE(seen.empty()) << "nothing runs before DispatchMessages";

    messenger.DispatchMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"one", std::string("t\0o", 3)}));
    // Both handler calls ran on the thread that called DispatchMessages, not on the poster thread.
    EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    EXPECT_EQ(messenger.PendingIncomingBytes(), 0u);
}

TEST(Messenger, QueueNamesAreUniqueAndFreedWithTheQueue)
{
    TMessenger messenger;
    {
        TMessageQueue queue(messenger, "SendNote");
        // The name stays taken while the first queue lives. Once that queue leaves the scope, the
        // name can be used again; the empty name is never accepted.
        EXPECT_THROW(TMessageQueue(messenger, "SendNote"), EMsgError);
    }
    EXPECT_FALSE(messenger.HasQueue("SendNote"));
    EXPECT_NO_THROW(TMessageQueue(messenger, "SendNote"));
    EXPECT_THROW(TMessageQueue(messenger, ""), EMsgError);
}

TEST(Messenger, WaitForActivityWakesForWorkAndForWakeUp)
{
    TMessenger messenger;
    // With no work queued, the wait runs out and returns false.
    EXPECT_FALSE(messenger.WaitForActivity(std::chrono::milliseconds(1)));

    std::thread poster([&] { messenger.PostEvent([] {}); });
    EXPECT_TRUE(messenger.WaitForActivity(std::chrono::seconds(30)));
    poster.join();
    // Dispatching first empties the messenger, so the next wait tests WakeUp and not the event
    // left over.
    messenger.DispatchMessages();

    std::thread waker([&] { messenger.WakeUp(); });
    EXPECT_TRUE(messenger.WaitForActivity(std::chrono::seconds(30)));
    waker.join();
}

TEST(Messenger, HandlerExceptionLeavesTheRestForTheNextDispatch)
{
    TMessenger messenger;
    std::vector<int> ran;
    messenger.PostEvent([&] { ran.push_back(1); });
    messenger.PostEvent([&] { throw std::runtime_error("handler failed"); });
    messenger.PostEvent([&] { ran.push_back(3); });
    // The exception leaves DispatchMessages right after the first event. Event 3 stays queued and
    // runs in the next dispatch, ahead of event 4, which was posted later.
    EXPECT_THROW(messenger.DispatchMessages(), std::runtime_error);
    EXPECT_EQ(ran, std::vector<int>{1});
    messenger.PostEvent([&] { ran.push_back(4); });
    messenger.DispatchMessages();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(Messenger, SendsThatCannotLeaveFailThroughTheErrorCallback)
{
    TMessenger messenger;
    std::vector<std::string> errors;
    int others = 0;
    // Callbacks come in the order error, success, timeout. Only the error callback may run, and
    // each failure carries the unsent message with its embedded zero.
    TSendCallbacks callbacks{[&](const TSendResult& result) {
                                 EXPECT_EQ(result.Outcome, TSendOutcome::Failed);
                                 EXPECT_EQ(result.Message.Data, std::string("x\0y", 3));
                                 errors.push_back(result.Reason);
                             },
                             [&](const TSendResult&) { ++others; }, [&](const TSendResult&) { ++others; }};
    TMessage message;
    message.Data = std::string("x\0y", 3);

    // Four sends fail through the callback. There is no Socket transport at all, then there is an
    // inactive one, which still gives "No active Socket transport" through the messenger.
    // SendToLink on that inactive transport gives its own reason, and there is no HTTP transport.
    // The malformed destination instead throws at once and queues no result.
    messenger.SendMessageCallback("Socket:127.0.0.1:7000|SendNote", message, nullptr, callbacks,
                                  std::chrono::seconds(1));
    {
        TSocketTransport inactive(messenger);
        messenger.SendMessageCallback("Socket:127.0.0.1:7000|SendNote", message, nullptr, callbacks,
                                      std::chrono::seconds(1));
        inactive.SendToLink(7, "SendNote", message, nullptr, callbacks, std::chrono::seconds(1));
    }
    messenger.SendMessageCallback("HTTP:127.0.0.1:80|SendNote", message, nullptr, callbacks, std::chrono::seconds(1));
    EXPECT_THROW(messenger.SendMessageCallback("Socket:no-port|SendNote", message, nullptr, callbacks,
                                               std::chrono::seconds(1)),
                 EMsgError);

    EXPECT_TRUE(errors.empty()) << "results wait for DispatchMessages";
    messenger.DispatchMessages();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "No active Socket transport");
    EXPECT_EQ(errors[1], "No active Socket transport");
    EXPECT_EQ(errors[2], "Transport is not active");
    EXPECT_EQ(errors[3], "No active HTTP transport");
    EXPECT_EQ(others, 0);
}

TEST(Messenger, OneSignalWakesAWorkerServingSeveralMessengers)
{
    // The signal starts out attached to the first messenger only.
    auto signal = std::make_shared<TActivitySignal>();
    TMessenger first;
    TMessenger second;
    first.SetActivitySignal(signal);
    EXPECT_FALSE(signal->Wait(std::chrono::milliseconds(1)));

    std::thread poster([&] { second.PostEvent([] {}); });
    poster.join();
    // An event posted before its messenger joins the signal does not set it. Attaching a messenger
    // that already holds work sets the signal at once.
    EXPECT_FALSE(signal->Wait(std::chrono::milliseconds(1))) << "second is not attached yet";
    second.SetActivitySignal(signal);
    EXPECT_TRUE(signal->Wait(std::chrono::milliseconds(1))) << "work waiting at attachment counts";

    std::thread later([&] { first.PostEvent([] {}); });
    EXPECT_TRUE(signal->Wait(std::chrono::seconds(30)));
    later.join();
    // Waiting on the signal consumes no work: both events stay pending until a dispatch.
    EXPECT_EQ(first.PendingDispatchCount() + second.PendingDispatchCount(), 2u);
}

// A program may dispatch from the activity handler's thread of choice; it
// must hear of received messages, results and events alike.
TEST(Messenger, ActivityHandlerHearsOfEveryKindOfWork)
{
    TMessenger messenger;
    TMessageQueue queue(messenger, "SendNote");
    std::vector<std::string> received;
    queue.SetOnMessage([&](const TIncomingMessage& incoming) { received.push_back(incoming.Message.Data); });
    int announced = 0;
    // The handler runs inside each posting call, which is why the count can be checked right after
    // each post.
    messenger.SetOnActivity([&] { ++announced; });

    EXPECT_TRUE(messenger.PostIncoming(Incoming("SendNote", "hello")));
    EXPECT_EQ(announced, 1) << "a received message";
    EXPECT_FALSE(messenger.PostIncoming(Incoming("NoSuchQueue", "lost")));
    EXPECT_EQ(announced, 1) << "a refused message queues nothing";
    int results = 0;
    messenger.PostResult([&](const TSendResult&) { ++results; }, TSendResult{});
    EXPECT_EQ(announced, 2) << "a send result";
    messenger.PostEvent([] {});
    EXPECT_EQ(announced, 3) << "an event";

    messenger.DispatchMessages();
    EXPECT_EQ(received, std::vector<std::string>{"hello"});
    EXPECT_EQ(results, 1);

    // An empty function removes the handler, so later posts announce nothing.
    messenger.SetOnActivity({});
    messenger.PostEvent([] {});
    EXPECT_EQ(announced, 3) << "the handler is gone";
}
