/*
 * Checks the event pump step by step: how long it waits, where it sends keys, clicks and commands,
 * and when it makes an idle pass. The fixture starts an application whose desktop judges clicks by
 * coordinates alone, so no window is needed. A case hands an event straight to DispatchEvent, or
 * queues work on the event loop and runs HandleNextEvent, which returns false on a step that makes
 * an idle pass. Cases about time use a manual clock and can compare exact durations. The last case
 * covers the choice of Qt platform from environment variables.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/c_exception.h"
#include "framework/loop/event_record.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/loop/kept_failure.h"
#include "framework/loop/qt_application.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/desktop_link.h"
#include "platform/event_loop.h"
#include "tests/framework/support/application_fixture.h"
#include "tests/framework/support/manual_clock.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CSwitchboardInterval, IsTheSleepInSeventeenMillisecondTicksButAtLeastFifty)
{
    // The sleep is multiplied by 17 ms and raised to 50 ms if lower: 2 gives 34 and becomes 50,
    // while 3 gives 51 and stands. A negative sleep ends at the minimum too.
    const struct {
        std::int32_t sleep;
        std::chrono::milliseconds interval;
    } cases[] = {{0, 50ms}, {2, 50ms}, {3, 51ms}, {600, 10200ms}, {-5, 50ms}};
    for (const auto& c : cases)
        EXPECT_EQ(CSwitchboard::idleInterval(c.sleep), c.interval) << c.sleep;
}

// A command target that records the keys that reach it.
class KeyTarget : public CBureaucrat {
public:
    explicit KeyTarget(CBureaucrat* next) : CBureaucrat(next) {}
    void HandleKeyDown(char16_t c, std::int32_t code, const EventRecord*) override { add("down", c, code); }
    void HandleKeyUp(char16_t c, std::int32_t code, const EventRecord*) override { add("up", c, code); }
    void HandleKeyRepeat(char16_t c, std::int32_t code, const EventRecord*) override
    {
        add("repeat", c, code);
    }
    std::vector<std::string> keys;

private:
    void add(const char* kind, char16_t c, std::int32_t code)
    {
        keys.push_back(std::string(kind) + " " + std::to_string(static_cast<int>(c)) + " " +
                       std::to_string(code));
    }
};

// A desktop whose windows take every click at a point with positive coordinates.
class ClickDesktop : public CDesktopLink {
public:
    bool RouteMouseDown(const EventRecord& event) override
    {
        ++routed;
        return event.where.h > 0 && event.where.v > 0;
    }
    int routed = 0;
};

class ClickApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<ClickDesktop>(); }
};

class SwitchboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<ClickApplication>();
        app->IApplication();
        pump = app->GetSwitchboard();
    }
    void TearDown() override
    {
        // The kept failure and the service mode are not part of the application object, so a case
        // that stops halfway would otherwise hand them to the next one.
        keepFailure(nullptr);
        setServiceMode(false);
        app->DisposeResources();
    }

    std::unique_ptr<ClickApplication> app;
    CSwitchboard* pump = nullptr;
};

TEST_F(SwitchboardTest, KeysGoToTheCommandTargetAndSetTheLastInputTime)
{
    KeyTarget target(app.get());
    ASSERT_TRUE(target.BecomeTarget(true));
    EXPECT_EQ(pump->lastInputTime(), 0u);
    for (std::int32_t what : {kKeyDownEvent, kKeyRepeatEvent, kKeyUpEvent}) {
        EventRecord key;
        key.what = what;
        key.message = 0x00410061; // key code 0x41, character 'a'
        pump->DispatchEvent(key);
    }
    // The character comes first, 0x61 = 97, and then the key code, 0x41 = 65.
    EXPECT_EQ(target.keys, (std::vector<std::string>{"down 97 65", "repeat 97 65", "up 97 65"}));
    EXPECT_NE(pump->lastInputTime(), 0u);
}

TEST_F(SwitchboardTest, OnlyPlainClicksInsideAWindowAreRemembered)
{
    // The cast holds because ClickApplication creates this very type of desktop.
    auto* desktop = static_cast<ClickDesktop*>(app->GetDesktop());
    const struct {
        Point where;
        std::uint32_t modifiers;
        bool remembered;
    } cases[] = {
        {{10, 20}, 0, true},  {{11, 21}, kContextClick, false}, {{12, 22}, kSpecialClick, false},
        {{-1, -1}, 0, false}, {{13, 23}, kShiftKey, true},
    };
    // What should be remembered so far: (10, 20) stands through the next three clicks and gives
    // way to (13, 23), since Shift leaves a click plain.
    Point last{};
    for (const auto& c : cases) {
        EventRecord click;
        click.what = kMouseDownEvent;
        click.where = c.where;
        click.modifiers = c.modifiers;
        pump->DispatchEvent(click);
        if (c.remembered)
            last = c.where;
        EXPECT_EQ(pump->lastMouseDown().where, last) << c.where.h;
    }
    // The clicks that are not remembered are routed all the same.
    EXPECT_EQ(desktop->routed, 5);
}

TEST_F(SwitchboardTest, AFailureInsideDispatchIsKeptAndRaisedAfterTheStep)
{
    class Failing : public CBureaucrat {
    public:
        explicit Failing(CBureaucrat* next) : CBureaucrat(next) {}
        void ExecuteCommand(std::int32_t command) override { throwFailure(command, 4); }
    } target(app.get());
    ASSERT_TRUE(target.BecomeTarget(true));
    EventRecord command;
    command.what = kCommandEvent;
    command.message = 501;
    // Dispatching from a posted task puts both failures inside one step, and HandleNextEvent
    // raises only once the task has ended. Capturing by reference works because that step runs
    // while this function is still active.
    app->GetEventLoop().post([&] {
        pump->DispatchEvent(command); // returns normally
        command.message = 502;
        pump->DispatchEvent(command); // the last failure wins
    });
    try {
        pump->HandleNextEvent();
        ADD_FAILURE() << "nothing raised";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, 502);
        EXPECT_EQ(e.messageNumber, 4);
    }
    // Raising the failure also takes it out of keeping, so it cannot come up a second time.
    EXPECT_FALSE(hasKeptFailure());
}

TEST_F(SwitchboardTest, AnActivationIsHandledAtTheNextIdlePass)
{
    pump->setPendingActivation(CSwitchboard::kSuspendPending);
    // Setting the pending value only notes the request; the application's state changes later, in
    // the idle pass.
    EXPECT_FALSE(app->IsSuspended());
    setIdleSleep(0);
    // Steps until an idle pass has been made; the limit of 50 ends the loop if none comes.
    for (int i = 0; i < 50 && pump->HandleNextEvent(); ++i) {
    }
    EXPECT_TRUE(app->IsSuspended());
    EXPECT_EQ(pump->pendingActivation(), CSwitchboard::kNoActivation);
    pump->setPendingActivation(CSwitchboard::kResumePending);
    setIdleSleep(0);
    for (int i = 0; i < 50 && pump->HandleNextEvent(); ++i) {
    }
    EXPECT_FALSE(app->IsSuspended());
}

// A shorter interval asked for while a long idle timer runs takes effect at the next wait.
TEST_F(SwitchboardTest, ALowerSleepShortensARunningIdleTimer)
{
    test::ManualClock clock;
    setIdleSleep(0);
    for (int i = 0; i < 50 && pump->HandleNextEvent(); ++i) {
    }
    setIdleSleep(600);
    pump->HandleNextEvent();                           // the short timer set at sleep 0 ticks
    app->GetEventLoop().post([] { setIdleSleep(3); }); // ends the wait under a 10.2 s timer
    pump->HandleNextEvent();
    ASSERT_TRUE(pump->isIdleTimerSet());
    const auto start = clock.now();
    EXPECT_FALSE(pump->HandleNextEvent());
    EXPECT_EQ(clock.now() - start, 51ms); // sleep 3: 3 x 17 ms, not the 10.2 s of sleep 600
}

// In service mode the idle timer, once set, keeps ticking at its first interval: a longer
// sleep asked for later does not stretch the waits.
TEST_F(SwitchboardTest, InServiceModeTheIdleTimerKeepsRunning)
{
    test::ManualClock clock;
    setServiceMode(true);
    setIdleSleep(0);
    for (int i = 0; i < 50 && pump->HandleNextEvent(); ++i) {
    }
    ASSERT_TRUE(pump->isIdleTimerSet());
    for (int i = 0; i < 3; ++i) {
        setIdleSleep(600);
        const auto start = clock.now();
        // Runs up to and including the next idle pass, so the time measured is one full wait.
        while (pump->HandleNextEvent()) {
        }
        EXPECT_LE(clock.now() - start, 50ms) << i; // the first interval, not sleep 600's
        EXPECT_TRUE(pump->isIdleTimerSet()) << i;
    }
    setServiceMode(false);
}

TEST_F(SwitchboardTest, PumpingForAWhileRunsNoIdlePass)
{
    int passes = 0;
    // Asks for no sleep, so a further idle pass would follow soon if the pump allowed any.
    test::FunctionChore chore([&](std::int32_t* sleep) {
        ++passes;
        *sleep = 0;
    });
    app->AddIdleChore(&chore);
    int tasks = 0;
    app->GetEventLoop().post([&] { ++tasks; });
    test::ManualClock clock;
    const auto start = clock.now();
    // These 6 ticks are sixtieths of a second and make 100 ms; the 17 ms steps of the idle
    // interval would give 102.
    pump->PumpMessagesFor(6); // 100 ms
    EXPECT_EQ(clock.now() - start, 100ms);
    EXPECT_EQ(tasks, 1);
    EXPECT_EQ(passes, 0);
    // The application was given the address of a local object, which has to be withdrawn before
    // that object goes.
    app->RemoveIdleChore(&chore);
}

// Restores an environment variable when it goes.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : m_name(name)
    {
        // Copied into a string because later setenv calls may invalidate what getenv returned. An
        // empty optional means the variable was not set, and the destructor then removes it.
        if (const char* value = std::getenv(name))
            m_value = value;
    }
    ~SavedVariable()
    {
        if (m_value)
            ::setenv(m_name, m_value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Not copied, so the name must outlive the object, as the string literals used here do.
    const char* m_name;
    std::optional<std::string> m_value;
};

TEST(QtPlatform, OffscreenWithoutADisplayOrInServiceMode)
{
    // The three are saved before the loop changes them and come back by destructor however the
    // case ends, as other code in the process reads the same environment.
    SavedVariable display("DISPLAY");
    SavedVariable wayland("WAYLAND_DISPLAY");
    SavedVariable platform("QT_QPA_PLATFORM");
    const struct {
        const char* display;
        const char* wayland;
        bool serviceMode;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, false, "offscreen"}, {":0", nullptr, false, "xcb"},
        {nullptr, "wayland-0", false, "xcb"},   {":0", nullptr, true, "offscreen"},
        {"", "", false, "offscreen"},
    };
    // The platform is set to xcb anew for each row, so a result of xcb means that selectQtPlatform
    // left it alone. One of the two display variables is enough for that, but service mode
    // overrides a display.
    for (const auto& c : cases) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
        c.wayland ? ::setenv("WAYLAND_DISPLAY", c.wayland, 1) : ::unsetenv("WAYLAND_DISPLAY");
        selectQtPlatform(c.serviceMode);
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), c.expected) << (c.display ? c.display : "-");
    }
}

} // namespace
} // namespace pelrano
