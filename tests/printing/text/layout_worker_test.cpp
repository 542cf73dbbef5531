// The job's layout worker: every piece of work runs on one thread that is not the caller's, a
// failure of the work reaches the caller, and a caller that gives the work up waits until the
// work has seen it and returned.
#include "printing/text/layout_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "printing/support/stepping_wait.h"

namespace pelrano {
namespace {

TEST(LayoutWorkerTest, EveryPieceRunsOnTheOneWorker)
{
    test::SteppingWait wait;
    LayoutWorker worker;
    std::set<std::thread::id> threads;
    int served = 0;
    for (int piece = 0; piece < 50; ++piece)
        worker.run([&] { threads.insert(std::this_thread::get_id()); }, wait, [&] { ++served; });
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());

    EXPECT_THROW(worker.run([] { throw std::runtime_error("bad text"); }, wait, [] {}), std::runtime_error);
    bool ran = false;
    worker.run([&] { ran = true; }, wait, [] {});
    EXPECT_TRUE(ran) << "the worker goes on after a failure";
}

TEST(LayoutWorkerTest, AGivenUpPieceHasEndedWhenTheFailureGoesOn)
{
    test::SteppingWait wait;
    LayoutWorker worker;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    auto work = [&] {
        started = true;
        while (!worker.stopRequested())
            std::this_thread::yield();
        ended = true;
    };
    auto served = [&] {
        if (started)
            throw std::runtime_error("quit");
    };
    EXPECT_THROW(worker.run(work, wait, served), std::runtime_error);
    EXPECT_TRUE(ended) << "the work saw the stop and returned first";
    int after = 0;
    worker.run([&] { ++after; }, wait, [] {});
    EXPECT_EQ(after, 1) << "the next piece is not stopped";
}

} // namespace
} // namespace pelrano
