/*
 * Checks how a pool shared by networks and their addresses is counted, and who gives up a place
 * when a newcomer asks for one. FairShares keeps the amounts, and its yielding call names the
 * networks that may lose a place and the amount an address must exceed to be considered. The tests
 * offer the matching holders or places to LeastMoving, which picks one. Asking changes nothing in
 * the pool: the caller removes the old place and adds the new one. Each test fills its own pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/lists/fair_shares.h"

namespace pelrano {
namespace {

// One address's amount in a pool. The address counts within its network, so the same address under
// two networks would be two holders.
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

// The comparison of both strings is what std::find and EXPECT_EQ use below.
struct Holder {
    std::string network;
    std::string address;
    bool operator==(const Holder&) const = default;
};

// Of `candidates`, the holder that gives a place to the newcomer in a full pool whose places do
// not move and whose networks may hold all of it (as the stored invitations): the heaviest of
// the yielding networks' addresses.
// A `networkShare` of 0 lets a network hold the whole pool.
std::optional<Holder> yielderAmong(const FairShares& shares, const std::vector<Holder>& candidates,
                                   const std::string& network, const std::string& address,
                                   std::int64_t amount, std::int64_t networkShare = 0)
{
    // With no limit given, the share is the total plus the amount asked for, which no network can
    // exceed: in a pool of 3 with 1 asked for, a network ends at 4 at most.
    const std::int64_t share = networkShare > 0 ? networkShare : shares.total() + amount;
    // `true` says that the pool is full, `false` that its places do not move. The second matters
    // at a network's share: here an address holding no more than the newcomer would keeps its
    // place, while in the tests with moving places it can lose it.
    const FairShares::Yielding yielding = shares.yielding(network, address, amount, share, true, false);
    // Progress and tie are 0 for every candidate, so the amount held decides alone. If nobody is
    // offered, nothing is chosen.
    LeastMoving<Holder, int> least;
    for (const Holder& candidate : candidates) {
        if (std::find(yielding.networks.begin(), yielding.networks.end(), candidate.network) ==
            yielding.networks.end())
            continue;
        const std::int64_t held = shares.heldByAddress(candidate.network, candidate.address);
        // Strictly more: an address that holds exactly the limit keeps what it has.
        if (held > yielding.addressAbove)
            least.offer(candidate, 0, held, 0);
    }
    return least.chosen();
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
        std::vector<Holder> expected;
        // What one network may hold (0: the whole pool).
        std::int64_t networkShare = 0;
    };
    // Networks are compared first, with the newcomer's amount already added to its own. If n1
    // holds 3 and n2 holds 1, a newcomer of n2 asking for 1 brings it to 2, and n1 yields because
    // 3 > 2; with 2 in n1 nobody does. Between networks an address may be light: n1 yields with
    // three addresses of 1 each. Addresses are weighed against the newcomer's within its own
    // network: a2 going from 1 to 2 takes nothing from an a1 with 2, but does from one with 3.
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
        // The same between two devices of one network, each asking in turn.
        {"a device of the heaviest network does not push out one that would hold as much",
         {{"n1", "a1", 1}},
         "n1",
         "a2",
         1,
         {}},
        {"a device of the heaviest network does not take back what makes it equal",
         {{"n1", "a1", 2}, {"n1", "a2", 1}, {"n2", "b1", 1}},
         "n1",
         "a2",
         1,
         {}},
        {"at its network's share a device does not push out one that would hold as much",
         {{"n1", "a1", 2}, {"n1", "a2", 1}, {"n2", "b1", 1}},
         "n1",
         "a2",
         1,
         {},
         3},
        {"at its network's share a device takes from one that holds more",
         {{"n1", "a1", 3}, {"n1", "a2", 1}, {"n2", "b1", 1}},
         "n1",
         "a2",
         1,
         {{"n1", "a1"}},
         4},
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
        std::vector<Holder> candidates;
        // The newcomer's own address can be among the candidates. When a1 holds 5 and asks for 1,
        // it would hold 6, and neither its own 5 nor the 4 of a2 is above that.
        for (const Holding& holding : c.held)
            candidates.push_back({holding.network, holding.address});
        const std::optional<Holder> yielder =
            yielderAmong(shares, candidates, c.network, c.address, c.amount, c.networkShare);
        // An empty list means that nobody may yield. The case has to end here, because the checks
        // below read the yielder.
        if (c.expected.empty()) {
            // The streamed text is evaluated only when the check fails, that is, when there is a
            // yielder to print.
            EXPECT_FALSE(yielder.has_value())
                << c.name << ": " << yielder->network << " " << yielder->address;
            continue;
        }
        ASSERT_TRUE(yielder.has_value()) << c.name;
        // Equally heavy holders may be picked in any order, so the answer only has to be one of
        // the expected ones.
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
    // Amounts of 0 and below are ignored: the total stays at 5 + 3 + 2 = 10.
    shares.add("n2", "b1", 0);
    shares.add("n2", "b1", -4);
    EXPECT_EQ(shares.total(), 10);
    EXPECT_EQ(shares.heldByNetwork("n1"), 8);
    EXPECT_EQ(shares.heldByAddress("n1", "a2"), 3);
    EXPECT_EQ(shares.addresses("n1"), 2U);

    // Giving back more than held, or from a stranger, takes only what is there.
    shares.remove("n1", "a1", 9);
    shares.remove("n3", "c1", 1);
    // b1 exists under n2 only, so removing it from n1 must leave the 2 of n2 alone.
    shares.remove("n1", "b1", 1);
    // Of the 9 given back, only the 5 that a1 held come off: 10 - 5 = 5.
    EXPECT_EQ(shares.total(), 5);
    EXPECT_EQ(shares.heldByAddress("n1", "a1"), 0);
    // An address that falls to 0 is no longer counted, which leaves a2 alone in n1.
    EXPECT_EQ(shares.addresses("n1"), 1U);

    // The order moves with the counts: n1 (3) is now the heaviest, then n2 after it gains.
    const std::vector<Holder> all = {{"n1", "a1"}, {"n1", "a2"}, {"n2", "b1"}, {"n2", "b2"}};
    EXPECT_EQ(yielderAmong(shares, all, "n3", "c1", 1), (Holder{"n1", "a2"}));
    // This lifts n2 from 2 to 5, past the 3 of n1, and within n2 the 3 of b2 outweighs the 2 of
    // b1.
    shares.add("n2", "b2", 3);
    EXPECT_EQ(yielderAmong(shares, all, "n3", "c1", 1), (Holder{"n2", "b2"}));

    shares.remove("n1", "a2", 3);
    shares.remove("n2", "b1", 2);
    shares.remove("n2", "b2", 3);
    EXPECT_EQ(shares.total(), 0);
    // A network goes away with its last amount; if it stayed with 0, the count of networks would
    // grow with every one that ever came.
    EXPECT_EQ(shares.networks(), 0U);
    EXPECT_FALSE(yielderAmong(shares, all, "n3", "c1", 1).has_value());
}

TEST(FairSharesTest, ManyAddressesOfOneNetworkYieldOneByOneToOthers)
{
    // 256 addresses of one network holding 16 each; newcomers of other networks take one place
    // each from it until the networks hold alike.
    FairShares shares;
    std::vector<Holder> lan;
    for (int i = 0; i < 256; ++i) {
        lan.push_back({"lan", "a" + std::to_string(i)});
        shares.add("lan", lan.back().address, 16);
    }
    // The pool starts with 256 * 16 = 4096 places and keeps that size, since each round removes
    // one and adds one. Shared by "lan" and 100 other networks, that is about 40 each, so some
    // 4050 rounds succeed before nobody yields. The bound of 5000 lies above that, and the checks
    // for 3000 and 100 leave room on both sides.
    int taken = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string network = "v4-" + std::to_string(i % 100);
        // Each newcomer uses its network's name as its address too, so these networks have one
        // address each. Only "lan" addresses are candidates, and the loop ends once none of them
        // may yield.
        const std::optional<Holder> yielder = yielderAmong(shares, lan, network, network, 1);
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

// The pool whose places can be given back: which networks may lose a place to a newcomer, and
// which of their places goes (a place is "network/address progress tie").
TEST(FairSharesTest, APlaceGoesFromTheShareHolderWhereItMovedLeast)
{
    // One row is one place and counts as 1 in the pool, so an address with two places has two
    // rows.
    struct Place {
        const char* network;
        const char* address;
        std::int64_t progress;
        int tie;
    };
    struct Case {
        const char* name;
        std::vector<Place> places;
        const char* network;
        const char* address;
        std::int64_t share;
        bool full;
        // The place that goes (its index); -1: none.
        int yields;
    };
    // The least progress goes first, then the heavier address, then the larger tie. Of z (7, tie
    // 1), a (7, tie 0), a (7, tie 3) and m (9, tie 9), m drops out on progress, a outweighs z by 2
    // places to 1, and tie 3 picks index 2. A network at its share gives from its own places even
    // if the pool has room, and there an address with as many places as the newcomer would have
    // can lose one. Below the share, such an address keeps its place.
    const Case cases[] = {
        {"a pool with room and a network under its share: nobody",
         {{"n1", "a1", 0, 0}},
         "n1",
         "a2",
         2,
         false,
         -1},
        {"two devices of one network: at its share the newcomer takes its own network's least mover",
         {{"lan", "a1", 500, 0}, {"lan", "a2", 10, 0}, {"v4", "b1", 0, 9}},
         "lan",
         "a3",
         2,
         false,
         1},
        {"one address per place of a network at its share yields to the network's newcomer",
         {{"lan", "a1", 0, 0}, {"lan", "a2", 0, 1}},
         "lan",
         "a3",
         2,
         true,
         1},
        {"equal holders never push each other out",
         {{"n1", "a1", 0, 0}, {"n2", "b1", 0, 0}},
         "n3",
         "c1",
         4,
         true,
         -1},
        {"a network under its share takes from the heaviest, where it moved least",
         {{"lan", "a9", 2000, 0}, {"lan", "a1", 300000, 0}, {"lan", "a2", 1100, 5}, {"v4", "b1", 0, 0}},
         "v4b",
         "c1",
         4,
         true,
         2},
        {"ties go by least progress, never by address: the heavier address, then the larger tie",
         {{"lan", "z", 7, 1}, {"lan", "a", 7, 0}, {"lan", "a", 7, 3}, {"lan", "m", 9, 9}},
         "other",
         "c1",
         8,
         true,
         2},
        {"equally heavy networks: the least mover of all of them",
         {{"n1", "a1", 50, 0}, {"n1", "a2", 40, 0}, {"n2", "b1", 60, 0}, {"n2", "b2", 30, 0}},
         "n3",
         "c1",
         4,
         true,
         3},
        {"the heaviest network under its share: equal addresses keep their places from its newcomer",
         {{"n1", "a1", 50, 0}, {"n1", "a2", 40, 0}, {"n2", "b1", 0, 0}},
         "n1",
         "a3",
         4,
         true,
         -1},
        {"the heaviest network under its share: its heavier address yields where it moved least",
         {{"n1", "a1", 50, 0}, {"n1", "a1", 10, 0}, {"n1", "a2", 0, 0}, {"n2", "b1", 0, 0}},
         "n1",
         "a3",
         8,
         true,
         1},
        {"at its share a network's newcomer takes from its own, never from a lighter network",
         {{"n1", "a1", 5, 0}, {"n1", "a2", 5, 1}, {"n2", "b1", 0, 0}},
         "n1",
         "a3",
         2,
         false,
         1},
    };
    for (const Case& c : cases) {
        FairShares shares;
        for (const Place& place : c.places)
            shares.add(place.network, place.address, 1);
        LeastMoving<int, int> least;
        const FairShares::Yielding yielding = shares.yielding(c.network, c.address, 1, c.share, c.full);
        // Equally heavy networks come back together and one `least` spans them all: with progress
        // 50 and 40 in n1 and 60 and 30 in n2, the place with 30 goes.
        for (const std::string& network : yielding.networks) {
            for (std::size_t i = 0; i < c.places.size(); ++i) {
                const Place& place = c.places[i];
                // `network` is a std::string, so this compares the text and not the pointers.
                if (place.network == network &&
                    shares.heldByAddress(network, place.address) > yielding.addressAbove)
                    least.offer(static_cast<int>(i), place.progress,
                                shares.heldByAddress(network, place.address), place.tie);
            }
        }
        // Indexes start at 0, so -1 can stand for "no place" without meeting a real one.
        EXPECT_EQ(least.chosen().value_or(-1), c.yields) << c.name;
    }
}

// A live upload among trickles of its own network: however many newcomers of that network
// come, each takes a trickle's place, never the upload's.
TEST(FairSharesTest, AMovingPlaceOutlastsAnyNumberOfTrickles)
{
    FairShares shares;
    struct Place {
        std::string address;
        std::int64_t progress;
    };
    std::vector<Place> places;
    for (int i = 0; i < 8; ++i)
        places.push_back({"t" + std::to_string(i), 1100});
    places.push_back({"upload", 300000});
    for (const Place& place : places)
        shares.add("lan", place.address, 1);
    for (int n = 0; n < 100; ++n) {
        // "lan" holds 9 places and its share is 9, so a tenth has to come from "lan" itself
        // although the pool is not full.
        ASSERT_EQ(shares.yielding("lan", "n", 1, 9, false).networks, std::vector<std::string>{"lan"});
        LeastMoving<std::size_t, int> least;
        // Every address holds one place and every tie is 0, so progress alone decides.
        for (std::size_t i = 0; i < places.size(); ++i)
            least.offer(i, places[i].progress, 1, 0);
        ASSERT_TRUE(least.chosen().has_value());
        // A reference, so that the row can be replaced where it stands. The vector keeps its 9
        // rows, and nothing moves while the reference is in use.
        Place& gone = places[*least.chosen()];
        ASSERT_NE(gone.address, "upload") << n;
        // Has to come before the row is overwritten, because it needs the old address.
        shares.remove("lan", gone.address, 1);
        // Newcomers start between 1000 and 1099, below the 1100 of the first trickles. So n0 takes
        // the place of one of those, n1 (1001) then takes that of n0 (1000), and so on, while the
        // upload at 300000 is never the least.
        gone = {"n" + std::to_string(n), 1000 + n};
        shares.add("lan", gone.address, 1);
    }
}

} // namespace
} // namespace pelrano
