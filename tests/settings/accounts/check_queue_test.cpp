#include "settings/accounts/check_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelrano {
namespace {

using Standing = CheckQueue::Standing;

class CheckQueueTest : public ::testing::Test {
protected:
    // Adds a check; the ticket pushed out for it (0 when none), or -1 when it was refused.
    long add(const std::string& group, Standing standing = Standing::fresh)
    {
        CheckQueue::Waiting waiting;
        waiting.ticket = ++m_ticket;
        waiting.group = group;
        waiting.standing = standing;
        waiting.since = m_now;
        std::optional<CheckQueue::Ticket> pushedOut;
        if (!m_queue.add(waiting, pushedOut))
            return -1;
        return pushedOut ? static_cast<long>(*pushedOut) : 0;
    }
    // The groups in the order the queue gives them turns, all startable.
    std::vector<std::string> drain()
    {
        std::vector<std::string> order;
        while (const auto next = m_queue.next([](const CheckQueue::Waiting&) { return true; }))
            order.push_back(next->group);
        return order;
    }

    std::chrono::steady_clock::time_point m_now{};
    CheckQueue m_queue;
    CheckQueue::Ticket m_ticket = 0;
};

// Turns go by standing, then round the groups, then in arrival order within a group; a check
// that may not start yet is passed over, not lost.
TEST_F(CheckQueueTest, TurnsGoByStandingThenRoundTheGroups)
{
    for (int i = 0; i < 3; ++i)
        add("flood");
    add("failed", Standing::failed);
    add("office");
    add("owner", Standing::known);
    add("office");
    EXPECT_EQ(drain(),
              (std::vector<std::string>{"owner", "flood", "office", "flood", "office", "flood", "failed"}));

    add("a");
    add("b");
    const auto first = m_queue.next([](const CheckQueue::Waiting& w) { return w.group == "b"; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->group, "b");
    EXPECT_EQ(drain(), std::vector<std::string>{"a"});
}

// A full queue: a newcomer takes the newest place of the group that holds the most of the worst
// standing, when that is worse than its own or holds two more than the newcomer's group;
// otherwise it is refused. Checks that waited too long leave.
TEST_F(CheckQueueTest, AFullQueueMakesRoomFairly)
{
    for (std::size_t i = 0; i < CheckQueue::kMostWaiting; ++i)
        ASSERT_EQ(add("flood"), 0);
    EXPECT_EQ(add("office"), static_cast<long>(CheckQueue::kMostWaiting)) << "the flood's newest gives way";
    EXPECT_EQ(add("flood"), -1) << "the flood may not push itself";
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(add("office"), 0) << i;
    EXPECT_GT(add("owner", Standing::known), 0);

    for (std::size_t i = 0; i < CheckQueue::kMostWaiting; ++i)
        add("owner", Standing::known);
    EXPECT_EQ(add("late"), -1) << "nobody of a better standing gives way";
    EXPECT_EQ(m_queue.size(), CheckQueue::kMostWaiting);

    m_now += CheckQueue::kLongestWait;
    EXPECT_EQ(m_queue.expire(m_now).size(), CheckQueue::kMostWaiting);
    EXPECT_TRUE(m_queue.empty());
    EXPECT_FALSE(m_queue.nextExpiry());
}

} // namespace
} // namespace pelrano
