#include "platform/signal_pipe.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

#include "core/errors/c_exception.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

// Each stop request: a script's SIGTERM, a terminal's Ctrl-C, and its closing (SIGHUP).
TEST(SignalPipe, AStopRequestEndsTheLoop)
{
    for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stop);
        EventLoop loop;
        SignalPipe pipe(loop);
        bool ranBefore = false;
        loop.post([&] {
            ranBefore = true;
            ::raise(stop);
        });
        loop.run(); // returns, or the process dies of the signal
        EXPECT_TRUE(ranBefore);
    }
}

TEST(SignalPipe, HandlerReceivesEachSignalOnTheLoop)
{
    EventLoop loop;
    std::vector<int> received;
    SignalPipe pipe(loop, [&](int signalNumber) { received.push_back(signalNumber); });
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ASSERT_TRUE(test::stepUntil(loop, [&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{SIGINT, SIGTERM, SIGHUP}));
}

TEST(SignalPipe, FurtherSignalsReachTheHandlerAndGoBackAfter)
{
    EventLoop loop;
    struct sigaction before {};
    sigaction(SIGUSR1, nullptr, &before);
    {
        std::vector<int> received;
        SignalPipe pipe(loop, [&](int signalNumber) { received.push_back(signalNumber); }, {SIGUSR1});
        ::raise(SIGUSR1);
        ::raise(SIGTERM);
        ASSERT_TRUE(test::stepUntil(loop, [&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGUSR1, SIGTERM}));
    }
    struct sigaction after {};
    sigaction(SIGUSR1, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(SignalPipe, FailureInTheHandlerIsReRaisedByTheStep)
{
    EventLoop loop;
    SignalPipe pipe(loop, [](int) { throwFailure(kSilentFailure, -1); });
    ::raise(SIGTERM);
    EXPECT_THROW(test::stepUntil(loop, [] { return false; }), CException);
}

TEST(SignalPipe, OnlyOneAtATimeAndTheOldDispositionComesBack)
{
    EventLoop loop;
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        SignalPipe pipe(loop);
        try {
            SignalPipe second(loop);
            FAIL() << "a second pipe was made";
        } catch (const CException& failure) {
            EXPECT_EQ(failure.code, EBUSY);
        }
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    SignalPipe again(loop); // the slot is free again
}

// A program that keeps its stop signals caught survives one that comes after its pipe is gone,
// while a further signal goes back as ever; a new pipe can still be made.
TEST(SignalPipe, KeptStopSignalsChangeNothingOnceThePipeIsGone)
{
    EventLoop loop;
    struct sigaction termBefore {};
    struct sigaction intBefore {};
    struct sigaction hupBefore {};
    struct sigaction usrBefore {};
    sigaction(SIGTERM, nullptr, &termBefore);
    sigaction(SIGINT, nullptr, &intBefore);
    sigaction(SIGHUP, nullptr, &hupBefore);
    sigaction(SIGUSR1, nullptr, &usrBefore);
    {
        SignalPipe pipe(loop, [](int) {}, {SIGUSR1});
        pipe.keepStopSignalsCaught();
    }
    ::raise(SIGTERM); // the test process dies here when SIGTERM went back to its default
    ::raise(SIGINT);
    ::raise(SIGHUP);
    struct sigaction usrAfter {};
    sigaction(SIGUSR1, nullptr, &usrAfter);
    EXPECT_EQ(usrAfter.sa_handler, usrBefore.sa_handler);
    {
        std::vector<int> received;
        SignalPipe again(loop, [&](int signalNumber) { received.push_back(signalNumber); });
        ::raise(SIGTERM);
        ASSERT_TRUE(test::stepUntil(loop, [&] { return received.size() == 1; }));
    }
    sigaction(SIGTERM, &termBefore, nullptr);
    sigaction(SIGINT, &intBefore, nullptr);
    sigaction(SIGHUP, &hupBefore, nullptr);
}

} // namespace
} // namespace pelrano
