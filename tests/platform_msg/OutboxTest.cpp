/*
 * Tests the outbox order: Pop hands out higher priorities first and, among equal priorities, the
 * order of Push, until the outbox is empty. A second test marks an entry Finished after it was
 * pushed and shows that TakeAll leaves it out and empties the outbox. Outgoing builds bare entries
 * that carry only an id and a priority.
 */
#include "MsgOutgoing.h"

#include <gtest/gtest.h>

using namespace hvlmsg;

namespace {

TOutgoingPtr Outgoing(std::uint64_t id, std::int8_t priority)
{
    auto outgoing = std::make_shared<TOutgoing>();
    outgoing->Id = id;
    outgoing->Message.Priority = priority;
    return outgoing;
}

} // namespace

TEST(Outbox, HigherPriorityFirstAndEqualPrioritiesInSendingOrder)
{
    TOutbox outbox;
    // The priorities span the whole int8 range, from -128 to 127, with three entries sharing 50.
    const std::pair<std::uint64_t, std::int8_t> sent[] = {{1, 50}, {2, 100}, {3, 50}, {4, -128}, {5, 127}, {6, 50}};
    for (const auto& [id, priority] : sent)
        outbox.Push(Outgoing(id, priority));
    std::vector<std::uint64_t> order;
    while (auto next = outbox.Pop())
        order.push_back(next->Id);
    // Traced: 127 gives id 5, 100 gives id 2, the three 50s come in push order 1, 3, 6, and -128
    // gives id 4 last.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 2, 1, 3, 6, 4}));
    EXPECT_TRUE(outbox.Empty());
}

TEST(Outbox, FinishedMessagesAreSkipped)
{
    TOutbox outbox;
    auto first = Outgoing(1, 10);
    auto second = Outgoing(2, 20);
    outbox.Push(first);
    outbox.Push(second);
    // The flag is set after Push, so the outbox has to check it when entries are taken, not when
    // they are pushed.
    second->Finished = true;
    const auto all = outbox.TakeAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(outbox.Pop(), nullptr);
}
