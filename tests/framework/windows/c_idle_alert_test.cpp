#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors/c_exception.h"
#include "framework/loop/c_thread.h"
#include "framework/windows/c_idle_alert.h"
#include "support/patience.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

class IdleAlertTest : public test::ApplicationTest {
protected:
    void SetUp() override
    {
        test::ApplicationTest::SetUp();
        // Keeps every wait short, so nested loops move on at once.
        app->AddIdleChore(&m_ticker);
    }
    void TearDown() override
    {
        if (app)
            app->RemoveIdleChore(&m_ticker);
        test::ApplicationTest::TearDown();
    }

private:
    test::FunctionChore m_ticker{[](std::int32_t* sleep) { *sleep = 0; }};
};

// Six alerts queued by a worker thread: each alert's modal loop (here: a few steps of the
// run loop) shows the next one nested inside it, up to five on screen; the sixth is dropped.
TEST_F(IdleAlertTest, AtMostFiveDeferredAlertsShowAtATime)
{
    std::vector<std::pair<std::string, int>> shown;
    onAlert = [&](std::string_view text) {
        shown.emplace_back(std::string(text), CIdleAlert::ShowingCount());
        for (int i = 0; i < 3; ++i)
            app->ProcessOneEvent();
    };
    std::thread worker([] {
        for (int i = 1; i <= 6; ++i)
            queueIdleAlert(("alert " + std::to_string(i)).c_str());
    });
    worker.join();
    EXPECT_EQ(app->IdleChoreCount(), 1);
    stepUntil([&] { return !shown.empty(); }, 20);
    for (int i = 0; i < 5; ++i)
        app->ProcessOneEvent();
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{
                         {"alert 1", 1}, {"alert 2", 2}, {"alert 3", 3}, {"alert 4", 4}, {"alert 5", 5}}));
    EXPECT_EQ(CIdleAlert::ShowingCount(), 0);
    EXPECT_EQ(app->IdleChoreCount(), 1); // only the ticker: every alert removed itself
}

TEST_F(IdleAlertTest, ShowsAtTheIdlePassNotWhenQueued)
{
    queueIdleAlert("later");
    EXPECT_EQ(app->IdleChoreCount(), 2);
    EXPECT_TRUE(alerts.empty());
    int tasks = 0;
    app->GetEventLoop().post([&] { ++tasks; });
    app->ProcessOneEvent();
    EXPECT_EQ(tasks, 1);
    EXPECT_TRUE(alerts.empty());
    app->ProcessOneEvent();
    app->ProcessOneEvent();
    EXPECT_EQ(alerts, (std::vector<std::string>{"later"}));
}

TEST_F(IdleAlertTest, KeepsTheFirst255Characters)
{
    const std::string text(300, 'x');
    queueIdleAlert(text.c_str());
    stepUntil([&] { return !alerts.empty(); }, 5);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], std::string(255, 'x'));
}

TEST_F(IdleAlertTest, AFailingAlertLowersTheCountAndReachesTheLoop)
{
    onAlert = [](std::string_view) { throwFailure(-192, 9); };
    queueIdleAlert("fails");
    EXPECT_THROW(stepUntil([] { return false; }, 3), CException);
    EXPECT_EQ(CIdleAlert::ShowingCount(), 0);
    EXPECT_EQ(app->IdleChoreCount(), 1);
}

TEST_F(IdleAlertTest, BecomesALogLineInServiceMode)
{
    setServiceMode(true);
    queueIdleAlert("to the log");
    stepUntil([&] { return !logLines.empty(); }, 5);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(logLines, (std::vector<std::string>{"to the log"}));
}

// A worker thread's failure becomes a deferred alert with its built-in message.
TEST_F(IdleAlertTest, AFailingWorkerThreadIsReportedFromTheIdleLoop)
{
    // The thread is disposed of by an urgent chore after its alert: the case waits for that too,
    // so no thread of it outlives the case's application.
    static std::atomic<bool> disposed;
    disposed = false;
    class Failing : public CThread {
    public:
        ~Failing() override { disposed = true; }
        void Run() override { throwFailure(-192, 9); }
    };
    (new Failing)->Start();
    stepUntilWithin([&] { return !alerts.empty() && disposed.load(); }, test::kPatience);
    EXPECT_EQ(alerts, (std::vector<std::string>{"Bad stream format"}));
    EXPECT_TRUE(disposed.load());
}

// Chores the application owns until their one run (deferred alerts, a dialog of the first idle
// pass) go with the application when it quits before they ran; other chores stay their owners'.
TEST_F(IdleAlertTest, OwnedChoresNeverRunGoWithTheApplication)
{
    int deleted = 0;
    class CountedAlert : public CIdleAlert {
    public:
        CountedAlert(const char* text, int& deleted) : CIdleAlert(text), m_deleted(deleted) {}
        ~CountedAlert() override { ++m_deleted; }

    private:
        int& m_deleted;
    };
    class CountedChore : public CChore {
    public:
        explicit CountedChore(int& deleted) : m_deleted(deleted) {}
        ~CountedChore() override { ++m_deleted; }

    private:
        int& m_deleted;
    };
    app->AddOwnedIdleChore(std::make_unique<CountedAlert>("never shown", deleted));
    app->AddOwnedIdleChore(std::make_unique<CountedAlert>("nor this", deleted));
    app->AddOwnedIdleChore(std::make_unique<CountedChore>(deleted));
    CChore callers;
    app->AddIdleChore(&callers);
    EXPECT_EQ(app->IdleChoreCount(), 5);
    app->DisposeResources();
    app.reset();
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace pelrano
