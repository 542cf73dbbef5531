#include "platform/host_lookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/endpoint.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

TEST(HostLookup, LocalhostResolvesToTheLoopbackAddressOnTheLoopThread)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    std::optional<HostLookupResult> result;
    int deliveries = 0;
    HostLookup lookup(endpoint, "localhost", AF_INET, [&](const HostLookupResult& r) {
        result = r;
        ++deliveries;
    });
    EXPECT_TRUE(lookup.isPending());
    ASSERT_TRUE(test::stepUntil(loop, [&] { return result.has_value(); }));
    EXPECT_FALSE(lookup.isPending());
    ASSERT_EQ(result->error, 0) << gai_strerror(result->error);
    ASSERT_FALSE(result->addresses.empty());
    const SocketAddress& first = result->addresses.front();
    ASSERT_EQ(first.family(), AF_INET);
    EXPECT_EQ(first.length, sizeof(sockaddr_in));
    EXPECT_EQ(ntohl(reinterpret_cast<const sockaddr_in*>(first.get())->sin_addr.s_addr), INADDR_LOOPBACK);
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(deliveries, 1);
}

TEST(HostLookup, UnknownNameReportsTheLookUpError)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    std::optional<HostLookupResult> result;
    // The reserved .invalid domain never resolves (RFC 6761 section 6.4); most resolvers answer
    // at once without asking the network.
    HostLookup lookup(endpoint, "no-such-host.invalid", AF_INET,
                      [&](const HostLookupResult& r) { result = r; });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return result.has_value(); }));
    EXPECT_NE(result->error, 0);
    EXPECT_TRUE(result->addresses.empty());
}

// Cancelling means no delivery, also when the result is already queued for the loop.
TEST(HostLookup, CancelledLookUpIsNeverDelivered)
{
    enum class Cancel { ByCancel, ByDestroyingTheLookUp, ByDestroyingTheEndpoint };
    for (Cancel how : {Cancel::ByCancel, Cancel::ByDestroyingTheLookUp, Cancel::ByDestroyingTheEndpoint}) {
        SCOPED_TRACE(static_cast<int>(how));
        EventLoop loop;
        auto endpoint = std::make_unique<Endpoint>(loop);
        bool delivered = false;
        const std::vector<int> before = test::threadIds();
        auto lookup = std::make_unique<HostLookup>(*endpoint, "localhost", AF_UNSPEC,
                                                   [&](const HostLookupResult&) { delivered = true; });
        // The look-up's thread queues the result before it ends.
        ASSERT_TRUE(test::waitForThreadsToEnd(test::threadsStartedSince(before)));
        switch (how) {
        case Cancel::ByCancel:
            lookup->cancel();
            EXPECT_FALSE(lookup->isPending());
            break;
        case Cancel::ByDestroyingTheLookUp:
            lookup.reset();
            break;
        case Cancel::ByDestroyingTheEndpoint:
            endpoint.reset();
            EXPECT_FALSE(lookup->isPending());
            break;
        }
        ASSERT_TRUE(test::stepUntilIdle(loop)); // the queued result is taken and dropped
        EXPECT_FALSE(delivered);
        lookup.reset();
    }
}

// The loop may end while a look-up thread is still busy; its late result goes nowhere.
TEST(HostLookup, LoopMayEndBeforeTheLookUpThread)
{
    auto loop = std::make_unique<EventLoop>();
    std::vector<int> lookupThread;
    {
        Endpoint endpoint(*loop);
        const std::vector<int> before = test::threadIds();
        HostLookup lookup(endpoint, "localhost", AF_UNSPEC, [](const HostLookupResult&) { FAIL(); });
        lookupThread = test::threadsStartedSince(before);
    }
    loop.reset();
    EXPECT_TRUE(test::waitForThreadsToEnd(lookupThread)) << "its result went to the closed queue";
}

} // namespace
} // namespace pelrano
