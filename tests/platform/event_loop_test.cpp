/*
 * Checks what the event loop promises its callers: tasks posted from any thread run on the loop's
 * thread in posting order, a waiting step or run wakes for a post or a quit, and a failure thrown
 * in a callback comes out of the step or run. The tests step the loop on their own thread,
 * directly or through the helpers, so plain variables changed by tasks need no lock there. Where a
 * wake-up is the point, a helper thread first waits until the loop's thread is blocked in poll.
 * Tasks and threads capture locals by reference, so each thread is joined before those locals go.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/errors/c_exception.h"
#include "platform/endpoint.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

TEST(EventLoop, BrokenPipeSignalIsIgnored)
{
    EventLoop loop;
    struct sigaction current {};
    // A null new action only queries. The loop is built first, so this sees the disposition in
    // force while it exists; with the default one, writing to a closed socket would end the
    // process.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(EventLoop, ThreadWithoutQtDispatcherIsRefused)
{
    int code = 0;
    // A plain std::thread has no Qt event dispatcher. The exception is caught inside it because
    // one leaving a thread's function ends the program, and the code is read after the join. It
    // stays 0 if nothing is thrown.
    std::thread([&] {
        try {
            EventLoop loop;
        } catch (const CException& failure) {
            code = failure.code;
        }
    }).join();
    EXPECT_EQ(code, ENOSYS);
}

TEST(EventLoop, TasksPostedFromManyThreadsArriveOnceEachInEachThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10000;
    EventLoop loop;
    Endpoint endpoint(loop);
    std::vector<std::vector<int>> received(kThreads);
    int total = 0;
    const std::thread::id loopThread = std::this_thread::get_id();
    bool allOnLoopThread = true;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The id is copied on the loop's thread, so the workers never touch the endpoint itself; t
        // is copied because the loop variable moves on.
        threads.emplace_back([&, t, id = endpoint.id()] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.post(id, [&, t, i] {
                    received[static_cast<std::size_t>(t)].push_back(i);
                    allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                    ++total;
                });
            }
        });
    }
    // Stepping starts while the workers may still be posting, so delivery and posting overlap.
    ASSERT_TRUE(test::stepUntil(loop, [&] { return total == kThreads * kPerThread; }));
    for (auto& thread : threads)
        thread.join();
    // One more pass until idle lets a task delivered twice show up in the total.
    ASSERT_TRUE(test::stepUntilIdle(loop));

    EXPECT_EQ(total, kThreads * kPerThread);
    EXPECT_TRUE(allOnLoopThread);
    for (int t = 0; t < kThreads; ++t) {
        const auto& values = received[static_cast<std::size_t>(t)];
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kPerThread)) << "thread " << t;
        // The value i at position i shows that nothing was lost, repeated or reordered within one
        // thread; no order between threads is expected.
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(values[static_cast<std::size_t>(i)], i) << "thread " << t;
    }
}

TEST(EventLoop, NestedStepInsideATaskKeepsThePostingOrder)
{
    EventLoop loop;
    std::vector<int> order;
    // The first task adds 1 and posts the one that adds 3 when the one that adds 2 is already
    // queued. The nested step must therefore run 2 before 3, even though the first task has not
    // returned.
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
        loop.processStep(0ms); // a modal loop inside the task
    });
    loop.post([&] { order.push_back(2); });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A modal loop opened by a task keeps receiving tasks posted meanwhile, from its own thread
// and from others, and a quit asked from inside it wakes it.
TEST(EventLoop, AModalLoopInsideATaskReceivesTasksPostedMeanwhile)
{
    EventLoop loop;
    bool fromInside = false;
    std::atomic<bool> fromWorker = false;
    bool sawInside = false;
    bool sawWorker = false;
    bool modalDone = false;
    loop.post([&] {
        loop.post([&] { fromInside = true; });
        // The outer task is still on the stack, so this succeeds only if the loop delivers tasks
        // from within a task.
        sawInside = test::stepUntil(loop, [&] { return fromInside; });
        std::thread worker([&] { loop.post([&] { fromWorker = true; }); });
        sawWorker = test::stepUntil(loop, [&] { return fromWorker.load(); });
        worker.join();
        modalDone = true;
    });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return modalDone; }));
    EXPECT_TRUE(sawInside);
    EXPECT_TRUE(sawWorker);

    bool quitWoke = false;
    bool nestedDone = false;
    loop.post([&] {
        // Only a timer could end the nested run if the quit did not wake it.
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        guard.callOnTimeout([&] {
            guardFired = true;
            loop.quit();
        });
        guard.start(3s);
        // The init-capture is evaluated where the thread is created, so loopThread names the
        // loop's thread and not the new one. Waiting for it to block makes the quit arrive at a
        // sleeping loop.
        std::thread quitter([&, loopThread = test::currentThreadId()] {
            EXPECT_TRUE(test::waitUntilBlockedInPoll(loopThread));
            loop.quit();
        });
        loop.run();
        quitter.join();
        // The run ends either way; the guard's flag tells whether the other thread's quit did it
        // or the 3 s timer had to.
        quitWoke = !guardFired;
        nestedDone = true;
    });
    ASSERT_TRUE(test::stepUntil(loop, [&] { return nestedDone; }));
    EXPECT_TRUE(quitWoke);
}

TEST(EventLoop, StepAnswersWhetherAnythingCame)
{
    EventLoop loop;
    ASSERT_TRUE(test::stepUntilIdle(loop)); // whatever the application had queued before the case
    EXPECT_FALSE(loop.processStep(1ms)) << "the time-out passed with nothing to do";

    bool ran = false;
    loop.post([&] { ran = true; });
    // The five seconds are only an upper limit; the step returns once the task has run.
    EXPECT_TRUE(loop.processStep(5s));
    EXPECT_TRUE(ran);
}

// Only the post can end the wait: without the wake-up each step runs into its time-out.
TEST(EventLoop, StepWakesForATaskPostedFromAnotherThread)
{
    EventLoop loop;
    ASSERT_TRUE(test::stepUntilIdle(loop));
    std::atomic<bool> ran = false;
    std::thread poster([&, loopThread = test::currentThreadId()] {
        EXPECT_TRUE(test::waitUntilBlockedInPoll(loopThread));
        loop.post([&] { ran = true; });
    });
    // A step may return for something other than the post, so stepping goes on until the task has
    // run or a whole 10 s step passes with nothing.
    while (!ran.load() && loop.processStep(10s)) {
    }
    poster.join();
    EXPECT_TRUE(ran.load()) << "the step timed out";
}

// The poster wakes a long wait from another thread, and outlives its loop harmlessly.
TEST(EventLoop, PosterWakesTheLoopAndDropsTasksOnceTheLoopIsGone)
{
    // Declared outside the block so that it outlives the loop it came from.
    EventLoop::Poster post;
    bool dropped = false;
    {
        EventLoop loop;
        post = loop.poster();
        bool ran = false;
        // Joined before the step, so the task is already posted when the wait without a limit
        // begins.
        std::thread([&] { post([&] { ran = true; }); }).join();
        EXPECT_TRUE(loop.processStep(EventLoop::kWaitForever));
        EXPECT_TRUE(ran);
    }
    // Reports through its destructor that the task holding it was released.
    struct Flag {
        bool& set;
        ~Flag() { set = true; }
    };
    // Moving the pointer into the task leaves the task as sole owner, so dropped becomes true only
    // when the task itself is destroyed. Sharing also keeps the lambda copyable without a copied
    // Flag setting the mark early.
    auto flag = std::make_shared<Flag>(dropped);
    std::thread([&] { post([flag = std::move(flag)] { ADD_FAILURE() << "no loop to run on"; }); }).join();
    EXPECT_TRUE(dropped);
}

TEST(EventLoop, RunEndsOnQuitFromAnotherThread)
{
    EventLoop loop;
    std::thread quitter([&, loopThread = test::currentThreadId()] {
        EXPECT_TRUE(test::waitUntilBlockedInPoll(loopThread));
        loop.quit();
    });
    // A timer of the loop's own thread ends a run the other thread's quit failed to wake.
    bool timedOut = false;
    Endpoint watchdog(loop);
    watchdog.startTimer(1, 10s, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.run();
    quitter.join();
    EXPECT_FALSE(timedOut) << "the quit from another thread did not end the run";
}

TEST(EventLoop, QuitAskedBeforeRunEndsItAtOnceAndOnlyOnce)
{
    EventLoop loop;
    // With no run in progress the request is remembered. The first run uses it up and returns; if
    // it lingered, the second run could end before the task and ranAfter would stay false.
    loop.quit();
    loop.run();
    bool ranAfter = false;
    loop.post([&] {
        ranAfter = true;
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(ranAfter);
}

// A failure thrown inside a callback never crosses Qt's dispatch; the step re-raises it after
// the step, with its own type, and the other callbacks of the step still run.
TEST(EventLoop, FailureInACallbackIsReRaisedByTheStep)
{
    EventLoop loop;
    bool laterTaskRan = false;
    loop.post([] { throwFailure(42, 7); });
    loop.post([&] { laterTaskRan = true; });
    try {
        // The failure leaves through the helper, perhaps before the second task's result is
        // checked, so the stepping is repeated after the catch.
        test::stepUntil(loop, [&] { return laterTaskRan; });
        FAIL() << "the failure was not re-raised";
    } catch (const CException& failure) {
        EXPECT_EQ(failure.code, 42);
        EXPECT_EQ(failure.messageNumber, 7);
    }
    test::stepUntil(loop, [&] { return laterTaskRan; });
    EXPECT_TRUE(laterTaskRan);
    // The failure has been handed over once and must not come again.
    EXPECT_NO_THROW(loop.processStep(0ms));
}

TEST(EventLoop, EveryKeptFailureIsReRaisedOnceOldestFirst)
{
    EventLoop loop;
    // Three unrelated types, one of them not even an exception class, show that each failure keeps
    // its own type.
    loop.post([] { throw std::runtime_error("first"); });
    loop.post([] { throw std::logic_error("second"); });
    loop.post([] { throw 5; });

    std::vector<std::string> raised;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each throwing step hands over one failure, so it takes three to collect them all; the
    // deadline ends the loop if one never comes.
    while (raised.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        try {
            loop.processStep(20ms);
        } catch (const std::runtime_error& e) {
            raised.push_back(std::string("runtime_error ") + e.what());
        } catch (const std::logic_error& e) {
            raised.push_back(std::string("logic_error ") + e.what());
        } catch (int value) {
            raised.push_back("int " + std::to_string(value));
        }
    }
    EXPECT_EQ(raised, (std::vector<std::string>{"runtime_error first", "logic_error second", "int 5"}));
    EXPECT_NO_THROW(loop.processStep(0ms));
}

TEST(EventLoop, FailureLeavesRunAndTheQuitRequestStays)
{
    EventLoop loop;
    loop.post([&] {
        // The quit is asked before the throw, so run() leaves by the exception with the request
        // still pending. Were it lost, the second run would have nothing to end it.
        loop.quit();
        throw std::runtime_error("from a handler");
    });
    EXPECT_THROW(loop.run(), std::runtime_error);
    loop.run(); // the quit asked before the failure still ends this run
}

} // namespace
} // namespace pelrano
