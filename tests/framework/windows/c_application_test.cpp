#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "core/time/date_time.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/font_table.h"
#include "framework/loop/c_task.h"
#include "framework/loop/event_record.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/loop/urgent_chore_queue.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_idle_alert.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/desktop_link.h"
#include "framework/windows/modal_widget.h"
#include "platform/endpoint.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "support/patience.h"
#include "tests/framework/support/application_fixture.h"
#include "tests/framework/support/event_wait_clock.h"
#include "tests/framework/support/manual_clock.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FunctionChore;

// A chore that counts its runs and its destruction.
class CountingChore : public CChore {
public:
    CountingChore(int& runs, bool& deleted) : m_runs(runs), m_deleted(deleted) {}
    ~CountingChore() override { m_deleted = true; }
    void RunChore(std::int32_t*) override { ++m_runs; }

private:
    int& m_runs;
    bool& m_deleted;
};

// A Qt object whose event handler raises the failure it was given.
class FailingObject : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        inside = true;
        throwFailure(-192, 9);
    }
    bool inside = false;
};

using RunLoop = test::ApplicationTest;

TEST_F(RunLoop, IdleChoresRunOnlyWhenNothingCame)
{
    int idlePasses = 0;
    FunctionChore chore([&](std::int32_t* sleep) {
        ++idlePasses;
        *sleep = 0;
    });
    app->AddIdleChore(&chore);
    int tasks = 0;
    app->GetEventLoop().post([&] { ++tasks; });
    app->ProcessOneEvent();
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(idlePasses, 0);
    app->ProcessOneEvent();
    EXPECT_EQ(idlePasses, 1);
    app->GetEventLoop().post([&] { ++tasks; });
    app->ProcessOneEvent();
    EXPECT_EQ(tasks, 2);
    EXPECT_EQ(idlePasses, 1);
    app->RemoveIdleChore(&chore);
}

// Another timer's tick is an event like any other: it ends the loop's long wait, is dispatched
// and runs no idle pass.
TEST_F(RunLoop, AnEndpointTimerTickIsAnEventNotAnIdlePass)
{
    app->ProcessOneEvent(); // idle pass: the sleep becomes 600 ticks
    app->ProcessOneEvent(); // the shorter timer set before ticks
    int idlePasses = 0;
    FunctionChore chore([&](std::int32_t*) { ++idlePasses; });
    app->AddIdleChore(&chore);
    app->ProcessOneEvent(); // the chore's first pass; the sleep is 600 ticks again
    app->ProcessOneEvent(); // the short timer set while the sleep was 0 ticks
    const int before = idlePasses;
    Endpoint endpoint(app->GetEventLoop());
    int ticks = 0;
    endpoint.startTimer(1, 30ms, [&] { ++ticks; });
    test::EventWaitClock clock;
    for (int step = 1; step <= 3; ++step) {
        app->ProcessOneEvent();
        EXPECT_EQ(ticks, step) << "one tick per step";
    }
    EXPECT_EQ(clock.waits, (std::vector<bool>{true, true, true}))
        << "each step waited and a tick ended the wait";
    EXPECT_EQ(idlePasses, before);
    app->RemoveIdleChore(&chore);
}

TEST_F(RunLoop, TheIdleSleepIsTheSmallestAskedAndAddingAChoreClearsIt)
{
    app->ProcessOneEvent(); // an idle pass: nothing lowers the sleep
    EXPECT_EQ(idleSleep(), CApplication::kDefaultIdleSleep);
    FunctionChore asksThree([](std::int32_t* sleep) { *sleep = 3; });
    FunctionChore asksNothing([](std::int32_t*) {});
    app->AddIdleChore(&asksNothing);
    EXPECT_EQ(idleSleep(), 0);
    app->AddIdleChore(&asksThree);
    stepUntil([] { return idleSleep() != 0; });
    EXPECT_EQ(idleSleep(), 3);
    app->RemoveIdleChore(&asksThree);
    app->RemoveIdleChore(&asksNothing);
}

TEST_F(RunLoop, AChoreRemovingItselfLeavesTheOthersRunning)
{
    std::vector<std::string> ran;
    FunctionChore second([&](std::int32_t*) { ran.push_back("second"); });
    FunctionChore first([&](std::int32_t*) {
        ran.push_back("first");
        app->RemoveIdleChore(&first);
    });
    app->AddIdleChore(&first);
    app->AddIdleChore(&second);
    app->ProcessOneEvent();
    app->ProcessOneEvent();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "second"}));
    app->RemoveIdleChore(&second);
}

// An owned chore runs like any other; removed it stays the application's, and only TakeIdleChore
// hands it back (once), so whoever takes it decides when it goes.
TEST_F(RunLoop, AnOwnedIdleChoreIsTheApplicationsUntilTaken)
{
    int runs = 0;
    bool deleted = false;
    auto owned = std::make_unique<CountingChore>(runs, deleted);
    CChore* chore = owned.get();
    app->AddOwnedIdleChore(std::move(owned));
    stepUntil([&] { return runs > 0; });
    app->RemoveIdleChore(chore);
    EXPECT_EQ(app->IdleChoreCount(), 0);
    EXPECT_FALSE(deleted) << "removed, still owned";

    FunctionChore callers([](std::int32_t*) {});
    app->AddIdleChore(&callers);
    EXPECT_EQ(app->TakeIdleChore(&callers), nullptr) << "the caller's own chore is only removed";
    EXPECT_EQ(app->IdleChoreCount(), 0);

    std::unique_ptr<CChore> taken = app->TakeIdleChore(chore);
    EXPECT_EQ(taken.get(), chore);
    EXPECT_EQ(app->TakeIdleChore(chore), nullptr) << "handed back once";
    taken.reset();
    EXPECT_TRUE(deleted);
}

TEST_F(RunLoop, AnUrgentChoreRunsOnceAfterItsStepAndIsDeleted)
{
    int runs = 0;
    bool deleted = false;
    bool ranDuringTask = true;
    app->GetEventLoop().post([&] {
        app->AddUrgentChore(std::make_unique<CountingChore>(runs, deleted));
        ranDuringTask = runs != 0;
    });
    app->ProcessOneEvent();
    EXPECT_FALSE(ranDuringTask);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(app->UrgentChoreCount(), 0);
    setIdleSleep(0);
    app->ProcessOneEvent();
    EXPECT_EQ(runs, 1);
}

TEST_F(RunLoop, UrgentChoresHandedOverByAnotherThreadRunAfterTheStep)
{
    int runs = 0;
    bool deleted = false;
    std::thread worker([&] { queueUrgentChore(std::make_unique<CountingChore>(runs, deleted)); });
    worker.join();
    EXPECT_EQ(runs, 0);
    setIdleSleep(0);
    app->ProcessOneEvent();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(deleted);
}

// A worker thread's hand-over must not wait out the default idle sleep (10 s): the step that waits
// returns because the hand-over woke it (a step that timed out answers false), and an idle pass
// follows at once. No time is measured: without the wake-up the first step times out.
class WorkerHandOver : public test::ApplicationTest {
protected:
    // An idle pass with nothing lowering the sleep: the default sleep is in force.
    void reachTheDefaultSleep()
    {
        setIdleSleep(0);
        app->ProcessOneEvent();
        ASSERT_EQ(idleSleep(), CApplication::kDefaultIdleSleep);
    }
};

TEST_F(WorkerHandOver, AnAlertFromAWorkerWakesTheLoop)
{
    reachTheDefaultSleep();
    std::thread([] { queueIdleAlert("from a worker"); }).join();
    EXPECT_TRUE(app->GetSwitchboard()->HandleNextEvent()) << "woken, not timed out";
    for (int step = 0; step < 3 && alerts.empty(); ++step)
        app->ProcessOneEvent();
    EXPECT_EQ(alerts, std::vector<std::string>{"from a worker"});
}

TEST_F(WorkerHandOver, AJobsCompletionWakesTheLoopForTheIdleTask)
{
    int finished = 0;
    // Stands in for the idle task that runs the posted callbacks at the end of its pass.
    test::FunctionChore idleTask([](std::int32_t*) { runPendingCallbacks(nowMillis()); });
    app->AddIdleChore(&idleTask);
    reachTheDefaultSleep();
    MevThread::start(
        std::make_unique<MevThread>([](MevThread&) {}, "job"),
        [](void* owner, MevCallback&) { ++*static_cast<int*>(owner); }, "finish", &finished);
    endMevThreads();
    EXPECT_TRUE(app->GetSwitchboard()->HandleNextEvent()) << "woken, not timed out";
    for (int step = 0; step < 3 && finished == 0; ++step)
        app->ProcessOneEvent();
    EXPECT_EQ(finished, 1);
    app->RemoveIdleChore(&idleTask);
    removeCallbacksOfOwner(&finished);
}

// Idle passes with no input follow each other after max(50 ms, sleep x 17 ms).
TEST_F(RunLoop, IdlePassesComeAtTheIntervalOfTheIdleSleep)
{
    test::ManualClock clock;
    const struct {
        std::int32_t sleep;
        std::chrono::milliseconds gap;
    } cases[] = {
        {0, 0ms},
        {2, 50ms},
        {3, 51ms},
        {600, 10200ms},
    };
    for (const auto& c : cases) {
        std::vector<Clock::time_point> passes;
        FunctionChore chore([&](std::int32_t* sleep) {
            passes.push_back(clock.now());
            *sleep = c.sleep;
        });
        app->AddIdleChore(&chore);
        stepUntil([&] { return passes.size() >= 6; }, 1000);
        app->RemoveIdleChore(&chore);
        ASSERT_GE(passes.size(), 6u) << c.sleep;
        std::vector<Clock::duration> gaps;
        for (std::size_t i = 2; i < passes.size(); ++i)
            gaps.push_back(passes[i] - passes[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        const auto median = gaps[gaps.size() / 2];
        EXPECT_EQ(median, c.gap) << c.sleep;
    }
}

// The idle timer is set with the interval asked for when it is set: the first wait after the
// sleep grew still ends at the older, shorter timer's tick; the next waits the full interval.
TEST_F(RunLoop, WithTheDefaultSleepTheLoopWaitsTenSeconds)
{
    test::ManualClock clock;
    std::vector<Clock::time_point> passes;
    FunctionChore counter([&](std::int32_t*) { passes.push_back(clock.now()); });
    app->AddIdleChore(&counter);
    stepUntil([&] { return passes.size() >= 3; }, 3);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(idleSleep(), CApplication::kDefaultIdleSleep);
    EXPECT_LE(passes[1] - passes[0], 50ms);
    EXPECT_EQ(passes[2] - passes[1], 10200ms);
    app->RemoveIdleChore(&counter);
}

// A task posted from another thread ends the long wait at once: the step answers that something
// came, and the clock did not move on to the idle timer's tick.
TEST_F(RunLoop, APostedTaskEndsTheWaitEarly)
{
    test::ManualClock clock;
    app->ProcessOneEvent(); // idle pass: the sleep becomes 600 ticks
    app->ProcessOneEvent(); // the shorter timer set before ticks
    ASSERT_EQ(idleSleep(), CApplication::kDefaultIdleSleep);
    bool ran = false;
    std::thread([&] { app->GetEventLoop().post([&] { ran = true; }); }).join();
    const auto start = clock.now();
    EXPECT_TRUE(app->GetSwitchboard()->HandleNextEvent()) << "woken, not timed out";
    EXPECT_TRUE(ran);
    EXPECT_EQ(clock.now() - start, 0ms) << "waited for the idle timer";
}

// A failure raised inside a posted task is reported after the dispatch, through the error
// alert, and the loop goes on.
TEST_F(RunLoop, AFailureInsideATaskIsReportedAfterTheDispatch)
{
    bool insideTask = false;
    bool alertInsideTask = true;
    onAlert = [&](std::string_view) { alertInsideTask = insideTask; };
    auto& loop = app->GetEventLoop();
    loop.post([&] {
        insideTask = true;
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{insideTask};
        throwAppException(AppException(kErrUnexpected, UString("broken")));
    });
    loop.post([&] {
        setIdleSleep(0);
        loop.post([&] { app->ExecuteCommand(1); });
    });
    app->Run();
    EXPECT_EQ(alerts, (std::vector<std::string>{"An OS error occurred"}));
    EXPECT_FALSE(alertInsideTask);
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
}

TEST_F(RunLoop, AFailureInsideAQtEventIsReportedAfterTheDispatch)
{
    FailingObject object;
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    app->GetEventLoop().post([&] { app->GetEventLoop().post([&] { app->ExecuteCommand(1); }); });
    app->Run();
    EXPECT_TRUE(object.inside);
    EXPECT_EQ(alerts, (std::vector<std::string>{"An error occurred"}));
}

TEST_F(RunLoop, AFailureInsideADispatchedEventRecordIsReportedAfterTheDispatch)
{
    class FailingTarget : public CBureaucrat {
    public:
        explicit FailingTarget(CBureaucrat* next) : CBureaucrat(next) {}
        void ExecuteCommand(std::int32_t command) override
        {
            if (command == 77)
                throwFailure(-108, 0);
            CBureaucrat::ExecuteCommand(command);
        }
    };
    FailingTarget target(app.get());
    ASSERT_TRUE(target.BecomeTarget(true));
    bool returned = false;
    app->GetEventLoop().post([&] {
        EventRecord command;
        command.what = kCommandEvent;
        command.message = 77;
        app->GetSwitchboard()->DispatchEvent(command);
        returned = true;
        command.message = 1;
        app->GetSwitchboard()->DispatchEvent(command);
    });
    app->Run();
    EXPECT_TRUE(returned);
    EXPECT_EQ(alerts, (std::vector<std::string>{"An OS error occurred"}));
}

// A report that fails is itself reported by the outer guard, and the loop starts again.
TEST_F(RunLoop, AFailingReportIsReportedByTheOuterGuard)
{
    onAlert = [&](std::string_view) {
        if (alerts.size() == 1)
            throwFailure(-192, 9);
    };
    auto& loop = app->GetEventLoop();
    loop.post([&] { throwFailure(-108, 0); });
    loop.post([&] { loop.post([&] { app->ExecuteCommand(1); }); });
    app->Run();
    EXPECT_EQ(alerts, (std::vector<std::string>{"An OS error occurred", "An error occurred"}));
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
}

TEST_F(RunLoop, TheSilentFailureIsNotReported)
{
    int after = 0;
    auto& loop = app->GetEventLoop();
    loop.post([&] { app->SilentFailure(); });
    loop.post([&] { loop.post([&] { throwFailure(kSilentFailure, 9); }); });
    loop.post([&] {
        loop.post([&] {
            loop.post([&] {
                ++after;
                app->ExecuteCommand(1);
            });
        });
    });
    app->Run();
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(RunLoop, AProgramFailureWhoseCodeMeetsTheSilentOneIsReported)
{
    // errno 1 (EPERM) as a program failure's code is a failure to show, not a quiet cancel.
    auto& loop = app->GetEventLoop();
    loop.post([&] { throwAppException(AppException(kSilentFailure, "Error sending fax")); });
    loop.post([&] { loop.post([&] { app->ExecuteCommand(1); }); });
    app->Run();
    EXPECT_EQ(alerts, (std::vector<std::string>{"An OS error occurred"}));
}

TEST_F(RunLoop, AFailureInTheBackgroundBeepsInsteadOfAlerting)
{
    // Run resumes the application first: it goes to the background from inside the loop.
    auto& loop = app->GetEventLoop();
    loop.post([&] { app->Suspend(); });
    loop.post([&] { throwFailure(-108, 0); });
    loop.post([&] { loop.post([&] { app->ExecuteCommand(1); }); });
    app->Run();
    EXPECT_TRUE(app->IsSuspended());
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(RunLoop, AFailingChoreStaysListedAndRunsAgain)
{
    int runs = 0;
    FunctionChore chore([&](std::int32_t* sleep) {
        *sleep = 0;
        if (++runs == 1)
            throwFailure(-192, 9);
        app->ExecuteCommand(1);
    });
    app->AddIdleChore(&chore);
    app->Run();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(alerts, (std::vector<std::string>{"An error occurred"}));
    app->RemoveIdleChore(&chore);
}

TEST_F(RunLoop, QuitWithoutWindowsEndsTheLoopAfterTheStep)
{
    EXPECT_EQ(app->GetPhase(), CApplication::kBeforeRun);
    int after = 0;
    auto& loop = app->GetEventLoop();
    loop.post([&] {
        EXPECT_EQ(app->GetPhase(), CApplication::kRunning);
        EXPECT_TRUE(app->Quit());
        loop.post([&] { ++after; });
    });
    app->Run();
    EXPECT_EQ(after, 0);
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
    EXPECT_FALSE(app->IsRunning());
}

TEST_F(RunLoop, AStopRequestFromAnotherThreadEndsTheWaitingLoop)
{
    app->ProcessOneEvent(); // idle pass: the sleep becomes 600 ticks
    app->ProcessOneEvent(); // the shorter timer set before ticks: from now on the loop waits long
    ASSERT_EQ(idleSleep(), CApplication::kDefaultIdleSleep);
    test::EventWaitClock clock;
    std::thread stopper([&, loopThread = test::currentThreadId()] {
        EXPECT_TRUE(test::waitUntilBlockedInPoll(loopThread));
        app->RequestStop();
    });
    app->Run();
    stopper.join();
    ASSERT_FALSE(clock.waits.empty());
    EXPECT_TRUE(clock.waits.back()) << "the stop's wake-up ended the loop's wait";
    EXPECT_EQ(std::count(clock.waits.begin(), clock.waits.end(), false), 0) << "no wait ran out";
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
}

class CountingTask : public CTask {
public:
    explicit CountingTask(std::vector<std::string>& log) : CTask(1), m_log(log) {}
    void Undo() override
    {
        m_log.push_back("undo");
        CTask::Undo();
    }
    void Redo() override
    {
        m_log.push_back("redo");
        CTask::Undo();
    }

private:
    std::vector<std::string>& m_log;
};

TEST_F(RunLoop, TheUndoCommandUndoesAndRedoesTheLastTask)
{
    app->ExecuteCommand(16); // no task: nothing
    std::vector<std::string> log;
    app->RememberLastTask(std::make_unique<CountingTask>(log));
    app->ExecuteCommand(16);
    EXPECT_TRUE(app->LastTaskUndone());
    app->ExecuteCommand(16);
    EXPECT_FALSE(app->LastTaskUndone());
    EXPECT_EQ(log, (std::vector<std::string>{"undo", "redo"}));
}

TEST_F(RunLoop, OnlyOneApplicationAtATime)
{
    EXPECT_EQ(CApplication::instance(), app.get());
    EXPECT_TRUE(CApplication::IsMainThread());
    EXPECT_EQ(currentCommandTarget(), app.get());
    EXPECT_THROW(CApplication second, CException);
    EXPECT_EQ(CApplication::instance(), app.get());
}

// The service asks the font system only when something first draws or names a font; a desktop
// start has the list at once. Either way the list holds the installed families after the
// built-in fonts.
TEST(ApplicationFonts, TheServiceMakesTheFontListOnFirstUse)
{
    for (const bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode ? "service" : "desktop");
        setServiceMode(serviceMode);
        auto app = std::make_unique<CApplication>();
        app->IApplication();
        EXPECT_EQ(drawingState().fonts == nullptr, serviceMode);
        EXPECT_GE(fontNumberOfName("Liberation Sans"), 7);
        EXPECT_NE(drawingState().fonts, nullptr);
        app->DisposeResources();
        EXPECT_EQ(drawingState().fonts, nullptr);
        app.reset();
        // With the application gone nothing is loaded any more.
        EXPECT_EQ(fontNumberOfName("Liberation Sans"), -1);
    }
    setServiceMode(false);
}

} // namespace
} // namespace pelrano
