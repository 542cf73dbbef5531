#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/lists/fair_shares.h"

namespace pelrano {
namespace {

struct Holding {
    const char* network;
    const char* address;
    std::int64_t amount;
};

FairShares sharesOf(const std::vector<Holding>& holdings)
{
    FairShares shares;
    for (const Holding& holding : holdings)
        shares.add(holding.network, holding.address, holding.amount);
    return shares;
}

TEST(FairSharesTest, YielderFollowsTheHeaviestNetworkThenAddress)
{
    struct Case {
        const char* name;
        std::vector<Holding> held;
        const char* network;
        const char* address;
        std::int64_t amount;
        // Any of these may yield (equally heavy); none: nobody yields.
        std::vector<FairShares::Holder> expected;
    };
    const Case cases[] = {
        {"empty pool", {}, "n1", "a1", 1, {}},
        {"one /64 of many addresses against a new network",
         {{"n1", "a1", 3}, {"n1", "a2", 2}, {"n2", "b1", 4}},
         "n3",
         "c1",
         1,
         {{"n1", "a1"}}},
        {"the heaviest network yields even where one of its addresses is light",
         {{"n1", "a1", 1}, {"n1", "a2", 1}, {"n1", "a3", 1}, {"n2", "b1", 2}},
         "n3",
         "c1",
         1,
         {{"n1", "a1"}, {"n1", "a2"}, {"n1", "a3"}}},
        {"a newcomer of the heaviest network takes from its heaviest address",
         {{"n1", "a1", 5}, {"n1", "a2", 1}, {"n2", "b1", 2}},
         "n1",
         "a3",
         1,
         {{"n1", "a1"}}},
        {"a newcomer that is itself the heaviest address takes from nobody",
         {{"n1", "a1", 5}, {"n1", "a2", 4}, {"n2", "b1", 2}},
         "n1",
         "a1",
         1,
         {}},
        {"equal holders never push each other out", {{"n1", "a1", 1}, {"n2", "b1", 1}}, "n3", "c1", 1, {}},
        {"the heaviest must hold strictly more than the newcomer would",
         {{"n1", "a1", 2}, {"n2", "b1", 1}},
         "n2",
         "b2",
         1,
         {}},
        {"one more than the newcomer would hold is enough",
         {{"n1", "a1", 3}, {"n2", "b1", 1}},
         "n2",
         "b2",
         1,
         {{"n1", "a1"}}},
        {"a large amount is measured after taking", {{"n1", "a1", 10}}, "n2", "b1", 10, {}},
        {"a large amount within the holder's share", {{"n1", "a1", 11}}, "n2", "b1", 10, {{"n1", "a1"}}},
        {"a tie of networks keeps the newcomer in its own",
         {{"n1", "a1", 4}, {"n2", "b1", 2}, {"n2", "b2", 2}},
         "n2",
         "b3",
         1,
         {{"n2", "b1"}, {"n2", "b2"}}},
    };
    for (const Case& c : cases) {
        const FairShares shares = sharesOf(c.held);
        const std::optional<FairShares::Holder> yielder = shares.yielder(c.network, c.address, c.amount);
        if (c.expected.empty()) {
            EXPECT_FALSE(yielder.has_value())
                << c.name << ": " << yielder->network << " " << yielder->address;
            continue;
        }
        ASSERT_TRUE(yielder.has_value()) << c.name;
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), *yielder), c.expected.end())
            << c.name << ": " << yielder->network << " " << yielder->address;
    }
}

TEST(FairSharesTest, CountsFollowAddsAndRemoves)
{
    FairShares shares;
    shares.add("n1", "a1", 5);
    shares.add("n1", "a2", 3);
    shares.add("n2", "b1", 2);
    shares.add("n2", "b1", 0);
    shares.add("n2", "b1", -4);
    EXPECT_EQ(shares.total(), 10);
    EXPECT_EQ(shares.heldByNetwork("n1"), 8);
    EXPECT_EQ(shares.heldByAddress("n1", "a2"), 3);
    EXPECT_EQ(shares.addresses("n1"), 2U);

    // Giving back more than held, or from a stranger, takes only what is there.
    shares.remove("n1", "a1", 9);
    shares.remove("n3", "c1", 1);
    shares.remove("n1", "b1", 1);
    EXPECT_EQ(shares.total(), 5);
    EXPECT_EQ(shares.heldByAddress("n1", "a1"), 0);
    EXPECT_EQ(shares.addresses("n1"), 1U);

    // The order moves with the counts: n1 (3) is now the heaviest, then n2 after it gains.
    EXPECT_EQ(shares.yielder("n3", "c1", 1), (FairShares::Holder{"n1", "a2"}));
    shares.add("n2", "b2", 3);
    EXPECT_EQ(shares.yielder("n3", "c1", 1), (FairShares::Holder{"n2", "b2"}));

    shares.remove("n1", "a2", 3);
    shares.remove("n2", "b1", 2);
    shares.remove("n2", "b2", 3);
    EXPECT_EQ(shares.total(), 0);
    EXPECT_EQ(shares.networks(), 0U);
    EXPECT_FALSE(shares.yielder("n3", "c1", 1).has_value());
}

TEST(FairSharesTest, ManyAddressesOfOneNetworkYieldOneByOneToOthers)
{
    // 256 addresses of one network holding 16 each; newcomers of other networks take one place
    // each from it until the networks hold alike.
    FairShares shares;
    for (int i = 0; i < 256; ++i)
        shares.add("lan", "a" + std::to_string(i), 16);
    int taken = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string network = "v4-" + std::to_string(i % 100);
        const std::optional<FairShares::Holder> yielder = shares.yielder(network, network, 1);
        if (!yielder)
            break;
        ASSERT_EQ(yielder->network, "lan");
        shares.remove(yielder->network, yielder->address, 1);
        shares.add(network, network, 1);
        ++taken;
    }
    EXPECT_GT(taken, 3000);
    // Within the network, the addresses were worn down evenly.
    EXPECT_LE(shares.heldByNetwork("lan"), 100);
    for (int i = 0; i < 256; ++i)
        EXPECT_LE(shares.heldByAddress("lan", "a" + std::to_string(i)), 2) << i;
}

} // namespace
} // namespace pelrano
