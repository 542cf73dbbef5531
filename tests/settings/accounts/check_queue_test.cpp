#include "settings/accounts/check_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelrano {
namespace {

using Standing = CheckQueue::Standing;

// Puts a fresh check of `address` in `queue`: the ticket it pushed out (0 when none), or -1 when
// it was refused.
long addCheck(CheckQueue& queue, CheckQueue::Ticket& ticket, const std::string& network,
              const std::string& address)
{
    CheckQueue::Waiting waiting;
    waiting.ticket = ++ticket;
    waiting.network = network;
    waiting.address = address;
    std::optional<CheckQueue::Ticket> pushedOut;
    if (!queue.add(waiting, pushedOut))
        return -1;
    return pushedOut ? static_cast<long>(*pushedOut) : 0;
}

class CheckQueueTest : public ::testing::Test {
protected:
    // Adds a check; the ticket pushed out for it (0 when none), or -1 when it was refused.
    long add(const std::string& group, Standing standing = Standing::fresh)
    {
        return addFrom(group, group, standing);
    }
    // The same from an address of a network.
    long addFrom(const std::string& network, const std::string& address, Standing standing = Standing::fresh)
    {
        CheckQueue::Waiting waiting;
        waiting.ticket = ++m_ticket;
        waiting.network = network;
        waiting.address = address;
        waiting.standing = standing;
        waiting.since = m_now;
        std::optional<CheckQueue::Ticket> pushedOut;
        if (!m_queue.add(waiting, pushedOut))
            return -1;
        return pushedOut ? static_cast<long>(*pushedOut) : 0;
    }
    // The groups in the order the queue gives them turns, all startable.
    std::vector<std::string> drain(bool addresses = false)
    {
        std::vector<std::string> order;
        while (const auto next = m_queue.next([](const CheckQueue::Waiting&) { return true; }))
            order.push_back(addresses ? next->address : next->network);
        return order;
    }

    std::chrono::steady_clock::time_point m_now{};
    // One network may hold the whole line here: the full line's rule is what these cases show.
    CheckQueue m_queue{CheckQueue::kMostWaiting};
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
    const auto first = m_queue.next([](const CheckQueue::Waiting& w) { return w.network == "b"; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->network, "b");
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

// Within one network the addresses are shares of their own: a new address of a network that
// fills the queue takes the newest place of the network's heaviest address, while that holds at
// least two more than the newcomer would; the turns go round the network's addresses.
TEST_F(CheckQueueTest, ANetworksAddressesEachHaveTheirShare)
{
    // 64 places: 30 addresses with 2 each, one with 4.
    for (int i = 0; i < 30; ++i) {
        addFrom("lan", "a" + std::to_string(i));
        addFrom("lan", "a" + std::to_string(i));
    }
    for (int i = 0; i < 4; ++i)
        addFrom("lan", "heavy");
    ASSERT_EQ(m_queue.size(), CheckQueue::kMostWaiting);
    EXPECT_EQ(addFrom("lan", "new"), static_cast<long>(CheckQueue::kMostWaiting))
        << "the heaviest address's newest gives way";
    EXPECT_GT(addFrom("lan", "new"), 0) << "the heavy address still holds two more";
    EXPECT_EQ(addFrom("lan", "new"), -1) << "not from an address that would hold less";
    EXPECT_EQ(addFrom("lan", "a3"), -1) << "the network's equals do not push each other";
    EXPECT_GT(addFrom("other", "b1"), 0) << "a network of its own takes from the heaviest network";
    EXPECT_EQ(addFrom("lan", "a4", Standing::failed), -1) << "a worse standing takes nothing";

    const std::vector<std::string> order = drain(true);
    ASSERT_EQ(order.size(), CheckQueue::kMostWaiting);
    // The networks alternate while both wait; then the network's addresses take turns.
    EXPECT_EQ(order[0], "a0");
    EXPECT_EQ(order[1], "b1");
    EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.begin() + 5),
              (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_NE(std::find(order.begin(), order.begin() + 34, "new"), order.begin() + 34)
        << "the newcomer's first check within the first round";
}

// With a share of half the places, one network holds at most that: past it a newcomer of the
// network takes the newest place of its own address holding most, never by the text of an
// address, while that holds two more; a holder of the network is refused, a new device of it
// comes in; other networks find room.
TEST(CheckQueueShareTest, ANetworkHoldsAtMostHalfThePlaces)
{
    CheckQueue queue(CheckQueue::kMostWaiting / 2);
    CheckQueue::Ticket ticket = 0;
    const auto add = [&](const std::string& network, const std::string& address) {
        return addCheck(queue, ticket, network, address);
    };
    const long each = static_cast<long>(CheckQueue::kMostWaiting / 4);
    for (const char* address : {"z", "a"}) {
        for (long i = 0; i < each; ++i)
            EXPECT_EQ(add("lan", address), 0) << address << i;
    }
    EXPECT_EQ(add("lan", "new"), 2 * each) << "the newest of the equally heavy, not address z's";
    EXPECT_EQ(add("lan", "z"), -1) << "a holder of the network at its share";
    EXPECT_EQ(add("lan", "a"), -1) << "not from an address that would then hold less";
    EXPECT_EQ(add("lan", "new2"), each) << "now z holds most";
    for (long i = 0; i < 2 * each; ++i)
        EXPECT_EQ(add("v4-" + std::to_string(i), "v4-" + std::to_string(i)), 0) << i;
    EXPECT_EQ(queue.size(), CheckQueue::kMostWaiting);
}

// One network floods the line at the default share, each of its addresses asking again as soon
// as a check of it is served, one check a turn. While it has no more addresses than its share,
// it holds at most half the line, so a device of another network comes in without taking a
// place, and that device and a new device of the flooding network itself have the next two turns:
// the flood's addresses look served when they ask again, however little each of them holds. With
// more addresses than that it fills the line, and another network's device takes one of its
// places and has the next turn.
TEST(CheckQueueFloodTest, ADeviceOfAnotherNetworkAndANewOneOfTheFloodGetTheirTurns)
{
    for (const int addresses : {1, 8, 32, 64}) {
        SCOPED_TRACE(addresses);
        const bool withinShare = addresses <= static_cast<int>(CheckQueue::kNetworkShare);
        CheckQueue queue;
        CheckQueue::Ticket ticket = 0;
        const auto add = [&](const std::string& network, const std::string& address) {
            return addCheck(queue, ticket, network, address);
        };
        const std::string network = "2001:db8:bad::/64";
        const auto ask = [&] {
            for (int i = 0; i < addresses; ++i)
                add(network, "2001:db8:bad::" + std::to_string(i));
        };
        const auto turn = [&] {
            const auto next = queue.next([](const CheckQueue::Waiting&) { return true; });
            return next ? next->address : std::string();
        };
        const std::size_t held = withinShare ? CheckQueue::kNetworkShare : CheckQueue::kMostWaiting;
        for (int i = 0; i < 200; ++i) {
            ask();
            ASSERT_LE(queue.size(), held) << i;
            turn();
            ask();
        }
        ASSERT_EQ(queue.size(), held);
        if (!withinShare) {
            EXPECT_GT(add("192.0.2.7", "192.0.2.7"), 0) << "a place of the flood";
            EXPECT_EQ(turn(), "192.0.2.7");
            continue;
        }
        EXPECT_EQ(add("192.0.2.7", "192.0.2.7"), 0) << "room without taking a place";
        EXPECT_NE(add(network, "2001:db8:bad::600d"), -1);
        std::set<std::string> served;
        for (int i = 0; i < 2; ++i) {
            served.insert(turn());
            ask();
        }
        EXPECT_EQ(served, (std::set<std::string>{"192.0.2.7", "2001:db8:bad::600d"}));
    }
}

// A flood that takes a new address for each check leaves at most kMostRemembered turns in
// memory, and a device of another network still has the next turn.
TEST(CheckQueueFloodTest, TheRememberedTurnsHaveABudget)
{
    CheckQueue queue;
    CheckQueue::Ticket ticket = 0;
    const auto add = [&](const std::string& network, const std::string& address) {
        return addCheck(queue, ticket, network, address) != -1;
    };
    const auto next = [&] {
        const auto taken = queue.next([](const CheckQueue::Waiting&) { return true; });
        return taken ? taken->address : std::string();
    };
    int address = 0;
    for (std::size_t i = 0; i < 20 * CheckQueue::kMostRemembered; ++i) {
        while (add("2001:db8:bad::/64", "2001:db8:bad::" + std::to_string(++address))) {
        }
        next();
        ASSERT_LE(queue.rememberedTurns(), CheckQueue::kMostRemembered) << i;
    }
    EXPECT_TRUE(add("192.0.2.7", "192.0.2.7"));
    EXPECT_EQ(next(), "192.0.2.7");
}

// 32 addresses of one /64 each have had a turn; their next checks all wait too long together,
// which leaves the network with nothing waiting for a moment; then they ask again, and a new
// device of that /64 asks after them: the flood's addresses still count as served, so the new
// device has the next turn, and so does the network of a device that never asked before over
// the flood's, in whatever order they came.
TEST_F(CheckQueueTest, TurnsOutlastAFloodWhoseChecksExpireTogether)
{
    const std::string network = "2001:db8:bad::/64";
    const auto ask = [&] {
        for (int i = 0; i < 32; ++i)
            addFrom(network, "2001:db8:bad::" + std::to_string(i));
    };
    ask();
    EXPECT_EQ(drain(true).size(), 32u);
    ask();
    m_now += CheckQueue::kLongestWait;
    EXPECT_EQ(m_queue.expire(m_now).size(), 32u);
    ASSERT_TRUE(m_queue.empty());
    ask();
    addFrom(network, "2001:db8:bad::600d");
    add("192.0.2.7");
    const std::vector<std::string> order = drain(true);
    ASSERT_EQ(order.size(), 34u);
    EXPECT_EQ(order[0], "192.0.2.7") << "the network never served";
    EXPECT_EQ(order[1], "2001:db8:bad::600d") << "the address never served";
}

} // namespace
} // namespace pelrano
