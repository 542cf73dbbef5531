#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/app_hooks.h"
#include "framework/loop/c_chore.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/desktop_link.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// An idle chore that runs a function at every idle pass.
class FunctionChore : public CChore {
public:
    explicit FunctionChore(std::function<void(std::int32_t*)> work) : m_work(std::move(work)) {}
    void RunChore(std::int32_t* sleep) override { m_work(sleep); }

private:
    std::function<void(std::int32_t*)> m_work;
};

// An application whose desktop's quit walk (closing the windows for a quit) is a function of
// the test: its answer is whether every window agreed.
class QuitWalkApplication : public CApplication {
public:
    explicit QuitWalkApplication(std::function<bool()> walk) : m_walk(std::move(walk)) {}
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<Desktop>(m_walk); }

private:
    class Desktop : public CDesktopLink {
    public:
        explicit Desktop(std::function<bool()>& walk) : m_walk(walk) {}
        bool CloseWindowsForQuit() override { return m_walk(); }

    private:
        std::function<bool()>& m_walk;
    };

    std::function<bool()> m_walk;
};

// An application object with its alerts, beeps and log lines recorded instead of shown.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setServiceMode(false);
        setLogLineHook([this](std::string_view line, bool verbose) {
            if (!verbose)
                logLines.emplace_back(line);
        });
        app = std::make_unique<CApplication>();
        app->IApplication();
        app->SetAlertHook([this](std::string_view text) {
            alerts.emplace_back(text);
            if (onAlert)
                onAlert(text);
        });
        app->SetBeepHook([this] { ++beeps; });
        settle();
    }

    // Lets the events Qt queued at start-up go by, until a step finds nothing: the idle sleep
    // is then 0 again.
    void settle()
    {
        setIdleSleep(0);
        for (int i = 0; i < 100 && app->GetSwitchboard()->HandleNextEvent(); ++i) {
        }
        setIdleSleep(0);
    }

    void TearDown() override
    {
        if (app) // a test may end the application itself
            app->DisposeResources();
        app.reset();
        setLogLineHook(nullptr);
        setServiceMode(false);
    }

    // Steps the loop until `done` answers true or `steps` steps have run.
    void stepUntil(const std::function<bool()>& done, int steps = 200)
    {
        for (int i = 0; i < steps && !done(); ++i)
            app->ProcessOneEvent();
    }

    // Steps until `done` or until the time limit has passed: for waits on another thread, whose
    // progress no number of steps bounds on a loaded machine.
    void stepUntilWithin(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            app->ProcessOneEvent();
    }

    std::unique_ptr<CApplication> app;
    std::vector<std::string> alerts;
    std::vector<std::string> logLines;
    std::function<void(std::string_view)> onAlert;
    int beeps = 0;
};

} // namespace pelrano::test
