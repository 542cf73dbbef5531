// The quit of the run loop: the directors' answers, the session's end, and a quit asked while
// work waits in a nested loop (a dialog, a modal widget, a plain wait, the start-up's own waits).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/windows/c_application.h"
#include "framework/windows/desktop_link.h"
#include "framework/windows/modal_widget.h"
#include "platform/event_loop.h"
#include "support/patience.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

// Windows whose directors answer the quit walk.
class QuitDesktop : public CDesktopLink {
public:
    explicit QuitDesktop(bool& agree) : m_agree(agree) {}
    bool CloseWindowsForQuit() override { return m_agree; }

private:
    bool& m_agree;
};

class QuitVotingApplication : public CApplication {
public:
    explicit QuitVotingApplication(bool& agree) : m_agree(agree) {}
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<QuitDesktop>(m_agree); }

private:
    bool& m_agree;
};

TEST(RunLoopQuit, ARefusingDirectorKeepsTheLoopRunning)
{
    bool agree = false;
    auto app = std::make_unique<QuitVotingApplication>(agree);
    app->IApplication();
    int steps = 0;
    test::FunctionChore chore([&](std::int32_t* sleep) {
        *sleep = 0;
        ++steps;
        if (steps == 1) {
            EXPECT_FALSE(app->Quit());
            EXPECT_TRUE(app->IsRunning());
        } else if (steps == 3) {
            agree = true;
            EXPECT_TRUE(app->Quit());
        }
    });
    app->AddIdleChore(&chore);
    app->Run();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
    app->RemoveIdleChore(&chore);
    app->DisposeResources();
}

// The end of the session (a log-out's SIGTERM) asks the directors as a quit does, and when one
// refuses, the loop ends all the same: at once, or once deferring work has unwound.
TEST(RunLoopQuit, TheSessionsEndStopsTheLoopThoughADirectorRefuses)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "during deferring work" : "at the loop's own step");
        std::int32_t walks = 0;
        auto app = std::make_unique<test::QuitWalkApplication>([&] {
            ++walks;
            return false;
        });
        app->IApplication();
        int passes = 0;
        bool runningInWork = deferred; // set again by the deferring work
        test::FunctionChore chore([&](std::int32_t* sleep) {
            *sleep = 0;
            if (++passes != 1)
                return;
            if (!deferred) {
                app->EndSession();
                return;
            }
            QuitDeferral deferral;
            QWidget modal;
            app->GetEventLoop().post([&] { app->EndSession(); });
            runModalWidget(*app, modal);
            runningInWork = app->IsRunning();
        });
        app->AddIdleChore(&chore);
        app->Run();
        EXPECT_EQ(walks, 1) << "the directors were asked once";
        EXPECT_EQ(passes, 1) << "no step after the refusal";
        EXPECT_FALSE(runningInWork);
        EXPECT_FALSE(app->IsRunning());
        EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
        app->RemoveIdleChore(&chore);
        app->DisposeResources();
    }
}

// A quit asked from inside a modal loop of deferring work (a print job's dialog) ends that loop
// at once; the directors are asked only once the work has unwound, back at the run loop's own
// step. A director that refuses there keeps the program running, and the next quit ends it.
TEST(RunLoopQuit, AQuitDuringDeferringWorkEndsItsModalLoopAndClosesAfterIt)
{
    bool inWork = false;
    bool agree = false;
    std::vector<bool> walksInWork;
    auto app = std::make_unique<test::QuitWalkApplication>([&] {
        walksInWork.push_back(inWork);
        return agree;
    });
    app->IApplication();
    int passes = 0;
    bool answered = false;
    bool pendingInWork = false;
    bool runningInWork = true;
    test::FunctionChore chore([&](std::int32_t* sleep) {
        *sleep = 0;
        if (inWork)
            return; // the modal loop's own idle passes
        if (++passes == 1) {
            QuitDeferral deferral;
            inWork = true;
            QWidget modal;
            app->GetEventLoop().post([&] { answered = app->Quit(); });
            runModalWidget(*app, modal);
            EXPECT_TRUE(modal.isVisible()) << "the quit ended the loop, not the widget";
            pendingInWork = app->QuitPending();
            runningInWork = app->IsRunning();
            inWork = false;
        } else if (passes == 2) {
            EXPECT_TRUE(app->IsRunning()) << "the refused quit keeps the loop";
            agree = true;
            EXPECT_TRUE(app->Quit());
        }
    });
    app->AddIdleChore(&chore);
    app->Run();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(pendingInWork);
    EXPECT_FALSE(runningInWork);
    EXPECT_EQ(walksInWork, (std::vector<bool>{false, false})) << "no walk while the work ran";
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(app->QuitPending());
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
    app->RemoveIdleChore(&chore);
    app->DisposeResources();
}

// How a test ends the program while a handler waits, and the nested loop it waits in.
enum class QuitAsk { quit, sessionEnd };
enum class NestedWait { modalWidget, plainWait };

// Posts the quit or the session's end, then waits in the nested loop until it ends.
void askInsideNestedWait(CApplication& app, QuitAsk ask, NestedWait wait)
{
    app.GetEventLoop().post([&app, ask] {
        if (ask == QuitAsk::quit)
            EXPECT_TRUE(app.Quit());
        else
            app.EndSession();
    });
    if (wait == NestedWait::modalWidget) {
        QWidget alert;
        runModalWidget(app, alert);
    } else {
        const auto end = std::chrono::steady_clock::now() + test::kPatience;
        while (app.IsRunning() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// A quit or a session's end asked while a handler waits in a nested loop (an alert's modal
// widget, or a wait of its own that only turns Qt's loop) ends that loop, and the directors, whose
// windows own what the handler still reads after it, are asked only once it has returned.
TEST(RunLoopQuit, AQuitInsideAHandlersNestedLoopClosesTheWindowsAfterTheHandler)
{
    using Ask = QuitAsk;
    using Wait = NestedWait;
    const struct {
        const char* name;
        Ask ask;
        Wait wait;
    } cases[] = {{"quit in an alert", Ask::quit, Wait::modalWidget},
                 {"session end in an alert", Ask::sessionEnd, Wait::modalWidget},
                 {"session end in a plain wait", Ask::sessionEnd, Wait::plainWait}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool inHandler = false;
        std::vector<bool> walksInHandler;
        auto app = std::make_unique<test::QuitWalkApplication>([&] {
            walksInHandler.push_back(inHandler);
            return true;
        });
        app->IApplication();
        int passes = 0;
        test::FunctionChore chore([&](std::int32_t* sleep) {
            *sleep = 0;
            if (inHandler || ++passes != 1)
                return;
            inHandler = true;
            askInsideNestedWait(*app, c.ask, c.wait);
            EXPECT_FALSE(app->IsRunning()) << "the nested loop ended by the quit";
            inHandler = false;
        });
        app->AddIdleChore(&chore);
        app->Run();
        EXPECT_EQ(walksInHandler, (std::vector<bool>{false})) << "one walk, after the handler";
        EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
        app->RemoveIdleChore(&chore);
        app->DisposeResources();
    }
}

// An application whose start-up (before the loop, or its first pass's FinishStartUp) waits in a
// nested loop of its own.
class StartUpWaitApplication : public test::QuitWalkApplication {
public:
    using test::QuitWalkApplication::QuitWalkApplication;
    void FinishStartUp() override
    {
        if (finishStartUp)
            finishStartUp();
    }
    std::function<void()> finishStartUp;
};

// A quit or a session's end asked while the start-up waits (a dialog of its own, or a wait that
// only turns Qt's loop) is done, not lost: the directors are asked once, and no step of the loop
// runs after it.
TEST(RunLoopQuit, AQuitDuringTheStartUpsWaitsEndsTheProgram)
{
    using Ask = QuitAsk;
    using Wait = NestedWait;
    enum class When { beforeTheLoop, finishStartUp };
    const struct {
        const char* name;
        Ask ask;
        Wait wait;
        When when;
    } cases[] = {
        {"quit in a dialog of FinishStartUp", Ask::quit, Wait::modalWidget, When::finishStartUp},
        {"quit in a plain wait of FinishStartUp", Ask::quit, Wait::plainWait, When::finishStartUp},
        {"session end in a dialog of FinishStartUp", Ask::sessionEnd, Wait::modalWidget, When::finishStartUp},
        {"quit in a dialog before the loop", Ask::quit, Wait::modalWidget, When::beforeTheLoop},
        {"session end in a plain wait before the loop", Ask::sessionEnd, Wait::plainWait,
         When::beforeTheLoop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t walks = 0;
        auto app = std::make_unique<StartUpWaitApplication>([&] {
            ++walks;
            return true;
        });
        app->IApplication();
        bool waiting = false;
        const auto wait = [&] {
            waiting = true;
            askInsideNestedWait(*app, c.ask, c.wait);
            waiting = false;
        };
        int passes = 0;
        test::FunctionChore chore([&](std::int32_t* sleep) {
            *sleep = 0;
            if (waiting)
                return; // the dialog's own steps
            // A lost quit leaves the loop running: the test ends it.
            if (++passes == 3)
                app->RequestStop();
        });
        app->AddIdleChore(&chore);
        if (c.when == When::finishStartUp)
            app->finishStartUp = wait;
        else
            wait();
        app->Run();
        EXPECT_EQ(walks, 1) << "the directors were asked once";
        EXPECT_EQ(passes, 0) << "no step of the loop after the quit";
        EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
        app->RemoveIdleChore(&chore);
        app->DisposeResources();
    }
}

} // namespace
} // namespace pelrano
