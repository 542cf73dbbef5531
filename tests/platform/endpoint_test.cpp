#include "platform/endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/errors/c_exception.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

TEST(Endpoint, TaskForADestroyedEndpointIsDroppedAndReleased)
{
    EventLoop loop;
    auto endpoint = std::make_unique<Endpoint>(loop);
    auto captured = std::make_shared<int>(0);
    bool ran = false;
    endpoint->post([&ran, captured] { ran = true; });
    EXPECT_EQ(captured.use_count(), 2);
    endpoint.reset();
    EXPECT_EQ(captured.use_count(), 1); // dropped at once, not when the loop gets to it
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_FALSE(ran);
}

// Slots are reused; the generation keeps a stale id from reaching the slot's new endpoint.
TEST(Endpoint, StaleIdNeverReachesTheEndpointThatTookItsSlot)
{
    EventLoop loop;
    auto first = std::make_unique<Endpoint>(loop);
    const EndpointId staleId = first->id();
    first.reset();
    Endpoint second(loop);
    ASSERT_EQ(second.id().index, staleId.index);
    EXPECT_NE(second.id(), staleId);
    EXPECT_FALSE(loop.isAlive(staleId));
    EXPECT_TRUE(loop.isAlive(second.id()));

    int staleRuns = 0;
    int liveRuns = 0;
    std::thread([&] {
        loop.post(staleId, [&] { ++staleRuns; });
        loop.post(second.id(), [&] { ++liveRuns; });
    }).join();
    ASSERT_TRUE(test::stepUntil(loop, [&] { return liveRuns == 1; }));
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(staleRuns, 0);
}

TEST(Endpoint, TimerTicksUntilStoppedFromItsOwnTick)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    int ticks = 0;
    endpoint.startTimer(1, 10ms, [&] {
        if (++ticks == 3)
            endpoint.stopTimer(1);
    });
    EXPECT_TRUE(endpoint.isTimerRunning(1));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return ticks == 3; }));
    EXPECT_FALSE(endpoint.isTimerRunning(1));
    ASSERT_TRUE(test::stepPastTimers(loop, 20ms)); // a fourth tick would have come by now
    EXPECT_EQ(ticks, 3);
}

TEST(Endpoint, RestartingATimerReplacesItsCallback)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    int oldTicks = 0;
    int newTicks = 0;
    endpoint.startTimer(7, 10ms, [&] { ++oldTicks; });
    endpoint.startTimer(7, 10ms, [&] { ++newTicks; });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return newTicks >= 2; }));
    EXPECT_EQ(oldTicks, 0);
}

TEST(Endpoint, TimerOfADestroyedEndpointNeverFires)
{
    EventLoop loop;
    auto endpoint = std::make_unique<Endpoint>(loop);
    int ticks = 0;
    endpoint->startTimer(1, 5ms, [&] { ++ticks; });
    endpoint.reset();
    ASSERT_TRUE(test::stepPastTimers(loop, 10ms)); // the 5 ms timer would have ticked by now
    EXPECT_EQ(ticks, 0);
}

TEST(Endpoint, PeriodBelowOneMillisecondIsRefused)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    EXPECT_THROW(endpoint.startTimer(1, 0ms, [] {}), CException);
    EXPECT_FALSE(endpoint.isTimerRunning(1));
}

// After a stall the timer fires once, not once per period missed: a 20 ms timer held up for
// 400 ms would owe 20 ticks. The tick that comes late sets the pace again, so the one after it
// comes a full period after the pass that made up for the stall, however slow that pass was;
// ticks still owed would come in the passes right after it.
TEST(Endpoint, TimerMissedDuringAStallFiresOnce)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    constexpr auto kPeriod = 20ms;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    endpoint.startTimer(1, kPeriod, [&] { ticks.push_back(std::chrono::steady_clock::now()); });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !ticks.empty(); }));

    std::this_thread::sleep_for(20 * kPeriod);
    const std::size_t before = ticks.size();
    const auto stallEnded = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::stepUntil(
        loop, [&] { return ticks.size() >= before + 2; }, test::kPatience, 0ms));
    EXPECT_GE(ticks[before + 1] - stallEnded, kPeriod) << "a tick owed from the stall came";
}

// An owner may delete itself, endpoint and all, from inside its own tick; nothing of it is
// touched afterwards (AddressSanitizer reports any use after the delete).
// Among ten thousand endpoints, each with timers of its own, starting, restarting and stopping
// one leaves every other as it was, and destroying endpoints ends exactly their timers; the
// running ones keep ticking with their latest callbacks.
TEST(Endpoint, TimersAmongTenThousandStartAndStopEachOnItsOwn)
{
    EventLoop loop;
    constexpr int kEndpoints = 10000;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    std::vector<int> ticks(kEndpoints, 0);
    for (int i = 0; i < kEndpoints; ++i) {
        endpoints.push_back(std::make_unique<Endpoint>(loop));
        endpoints.back()->startTimer(1, 1h, [] {});
        endpoints.back()->startTimer(2, 1h, [] {});
    }
    for (int i = 0; i < kEndpoints; i += 3)
        endpoints[i]->stopTimer(1);
    for (int i = 1; i < kEndpoints; i += 3)
        endpoints[i].reset();
    for (int i = 0; i < kEndpoints; ++i) {
        if (!endpoints[i])
            continue;
        EXPECT_EQ(endpoints[i]->isTimerRunning(1), i % 3 != 0) << i;
        ASSERT_TRUE(endpoints[i]->isTimerRunning(2)) << i;
        EXPECT_FALSE(endpoints[i]->isTimerRunning(3)) << i;
    }
    // New endpoints take the freed places; their timers are theirs alone.
    for (int i = 1; i < kEndpoints; i += 3) {
        endpoints[i] = std::make_unique<Endpoint>(loop);
        EXPECT_FALSE(endpoints[i]->isTimerRunning(2)) << i;
    }
    // Timer 2 of a few, restarted short, ticks with its new callback; the others stay quiet.
    for (int i = 0; i < kEndpoints; i += 1000)
        endpoints[i]->startTimer(2, 1ms, [&ticks, i] { ++ticks[i]; });
    ASSERT_TRUE(test::stepPastTimers(loop, 20ms));
    for (int i = 0; i < kEndpoints; ++i)
        EXPECT_EQ(ticks[i] > 0, i % 1000 == 0) << i;
    endpoints.clear();
    ASSERT_TRUE(test::stepUntilIdle(loop));
}

TEST(Endpoint, OwnerDeletesItselfInsideItsOwnTick)
{
    struct Owner {
        explicit Owner(EventLoop& loop) : endpoint(loop) {}
        Endpoint endpoint;
        int ticks = 0;
    };
    EventLoop loop;
    auto owner = std::make_unique<Owner>(loop);
    bool deleted = false;
    owner->endpoint.post([] {});
    owner->endpoint.startTimer(1, 5ms, [&] {
        owner.reset();
        deleted = true;
    });
    owner->endpoint.startTimer(2, 5ms, [&] { ++owner->ticks; });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return deleted; }));
    ASSERT_TRUE(test::stepPastTimers(loop, 10ms)); // the second 5 ms timer would have ticked by now
}

// An endpoint is its loop thread's: a call from another thread stops the program at the call,
// before it can race the loop over the endpoint's timers and tasks.
TEST(EndpointDeathTest, ACallFromAnotherThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EventLoop loop;
    Endpoint endpoint(loop);
    endpoint.startTimer(1, 1h, [] {});
    EXPECT_DEATH(std::thread([&] { endpoint.stopTimer(1); }).join(),
                 "endpoint\\.cpp:[0-9]+: contract broken: m_loop\\.isLoopThread\\(\\)");
    EXPECT_TRUE(endpoint.isTimerRunning(1));
}

} // namespace
} // namespace pelrano
