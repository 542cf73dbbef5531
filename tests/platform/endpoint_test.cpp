#include "platform/endpoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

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

// After a stall the timer fires once, not once per period missed: a 10 ms timer held up for
// 400 ms would owe 40 ticks.
TEST(Endpoint, TimerMissedDuringAStallFiresOnce)
{
    EventLoop loop;
    Endpoint endpoint(loop);
    int ticks = 0;
    endpoint.startTimer(1, 10ms, [&] { ++ticks; });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return ticks >= 1; }));

    std::this_thread::sleep_for(400ms);
    // Each pass fires every overdue timer once, so without coalescing each of these passes
    // would tick; with it, only the first and those a full period apart do.
    const int before = ticks;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i)
        loop.processStep(0ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(ticks - before, 1);
    EXPECT_LE(ticks - before, 2 + elapsed / 10ms) << "passes took " << elapsed / 1ms << " ms";
}

// An owner may delete itself, endpoint and all, from inside its own tick; nothing of it is
// touched afterwards (AddressSanitizer reports any use after the delete).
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

} // namespace
} // namespace pelrano
