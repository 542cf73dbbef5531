/*
 * Runs the application's event loop one step at a time and hands each event record to the desktop,
 * the command target or the application. HandleNextEvent waits through WaitForEvent and makes an
 * idle pass when nothing was dispatched. The window layer calls DispatchEvent during such a step,
 * so the handlers run nested inside the wait, and an exception from them is stored and raised
 * again once the step is over. The wait, the timer and the tick code share one idle deadline,
 * which setIdleTimer must set before it is read.
 */
#include "framework/windows/c_switchboard.h"

#include <algorithm>

#include "framework/loop/frame_clock.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/loop/kept_failure.h"
#include "framework/loop/tick_clock.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_window.h"
#include "framework/windows/desktop_link.h"
#include "framework/windows/keyboard_walk.h"
#include "framework/windows/menu_link.h"
#include "platform/event_loop.h"

namespace pelrano {

namespace {

constexpr std::chrono::milliseconds kMinimumIdleInterval{50};
constexpr std::int64_t kMillisecondsPerTick = 17;

CDesktopLink* desktop()
{
    CApplication* app = CApplication::instance();
    return app != nullptr ? app->GetDesktop() : nullptr;
}

bool isInputEvent(std::int32_t what)
{
    switch (what) {
    case kMouseDownEvent:
    case kMouseUpEvent:
    case kKeyDownEvent:
    case kKeyUpEvent:
    case kKeyRepeatEvent:
        return true;
    default:
        return false;
    }
}

} // namespace

CSwitchboard::CSwitchboard(EventLoop& loop) : m_loop(loop)
{
}

std::chrono::milliseconds CSwitchboard::idleInterval(std::int32_t sleepTicks)
{
    // Widened to 64 bits before the multiplication, so a large sleep cannot overflow; a negative
    // one counts as 0. Two ticks give 34 ms and are raised to 50, ten give 170.
    const std::chrono::milliseconds product{static_cast<std::int64_t>(std::max(sleepTicks, 0)) *
                                            kMillisecondsPerTick};
    return product <= kMinimumIdleInterval ? kMinimumIdleInterval : product;
}

void CSwitchboard::HandleMouseDown(const EventRecord& event)
{
    CDesktopLink* link = desktop();
    if (link == nullptr)
        return;
    // Routed before it is recorded: while the click is handled the last mouse-down is still the
    // previous one, and a handler that throws leaves that one in place.
    const bool inWindow = link->RouteMouseDown(event);
    if ((event.modifiers & (kContextClick | kSpecialClick)) != 0)
        return;
    if (inWindow) {
        m_lastMouseDown = event;
        setLastMouseDown(event);
    }
}

void CSwitchboard::HandleMouseUp(const EventRecord& event)
{
    if (CDesktopLink* link = desktop())
        link->RouteMouseUp(event);
    // Unlike a mouse-down, a release is recorded wherever it lands, even when there is no desktop.
    if ((event.modifiers & (kContextClick | kSpecialClick)) == 0) {
        m_lastMouseUp = event;
        setLastMouseUp(event);
    }
}

void CSwitchboard::HandleKeyEvent(const EventRecord& event)
{
    // The window's keyboard walk sees the key first; a key it takes does not reach the command
    // target.
    if (auto* window = event.window != nullptr ? dynamic_cast<CWindow*>(event.window->windowView()) : nullptr;
        window != nullptr && keyboard_walk::handleKey(*window, event))
        return;
    CBureaucrat* target = currentCommandTarget();
    if (target == nullptr)
        return;
    const char16_t character = eventCharacter(event);
    const std::int32_t keyCode = eventKeyCode(event);
    switch (event.what) {
    case kKeyDownEvent:
        target->HandleKeyDown(character, keyCode, &event);
        break;
    case kKeyRepeatEvent:
        target->HandleKeyRepeat(character, keyCode, &event);
        break;
    case kKeyUpEvent:
        target->HandleKeyUp(character, keyCode, &event);
        break;
    default:
        break;
    }
}

void CSwitchboard::HandleUpdate(const EventRecord& event)
{
    if (CDesktopLink* link = desktop())
        link->UpdateWindow(event);
}

void CSwitchboard::HandleActivate(const EventRecord& event)
{
    if (CDesktopLink* link = desktop())
        link->ActivateWindow(event, true);
}

void CSwitchboard::DoDeactivate(const EventRecord& event)
{
    if (CDesktopLink* link = desktop())
        link->ActivateWindow(event, false);
}

void CSwitchboard::HandleSuspend(const EventRecord& /*event*/)
{
    // Cleared before the call, so a Suspend that throws is not repeated at the next idle pass, and
    // a state set while it runs survives.
    m_pendingActivation = kNoActivation;
    if (CApplication* app = CApplication::instance())
        app->Suspend();
}

void CSwitchboard::DoResume(const EventRecord& /*event*/)
{
    m_pendingActivation = kNoActivation;
    if (CApplication* app = CApplication::instance())
        app->Resume();
}

void CSwitchboard::HandleOtherEvent(const EventRecord& /*event*/)
{
}

void CSwitchboard::RunIdle(EventRecord& event)
{
    // There is one pending state and a later one replaces it: deactivated and activated again
    // between two idle passes, the application gets Resume alone.
    if (m_pendingActivation == kSuspendPending)
        HandleSuspend(event);
    else if (m_pendingActivation == kResumePending)
        DoResume(event);
    if (CApplication* app = CApplication::instance())
        app->Idle(event);
    raiseKeptFailure();
}

bool CSwitchboard::HandleNextEvent()
{
    if (CDesktopLink* link = desktop())
        link->PrepareStep();
    const bool came = WaitForEvent();
    if (!came) {
        EventRecord idle;
        idle.when = tickCount();
        RunIdle(idle);
    }
    // Serves the step that dispatched something; on the idle path RunIdle has already raised what
    // was kept.
    raiseKeptFailure();
    return came;
}

void CSwitchboard::PumpMessagesFor(std::int32_t ticks)
{
    // Whole milliseconds, rounded down: 10 ticks give 166 ms. With zero or negative ticks the loop
    // ends before its first step.
    const auto end =
        frameClock().now() + std::chrono::milliseconds(static_cast<std::int64_t>(ticks) * 1000 / 60);
    for (auto now = frameClock().now(); now < end; now = frameClock().now()) {
        // Rounded up, since a remainder under 1 ms would otherwise become a time-out of 0 and the
        // loop would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        frameClock().step(m_loop, left);
    }
}

void CSwitchboard::setIdleTimer()
{
    const std::chrono::milliseconds interval = idleInterval(idleSleep());
    const auto now = frameClock().now();
    // An earlier deadline stays and a later one is replaced: with 500 ms left and the sleep
    // lowered to 3 ticks, the new deadline is 51 ms away.
    if (m_idleDeadline && (isServiceMode() || *m_idleDeadline <= now + interval))
        return;
    m_idleTimerInterval = interval;
    m_idleDeadline = now + interval;
}

void CSwitchboard::handleTimerTick()
{
    if (!isServiceMode()) {
        m_idleDeadline.reset();
        return;
    }
    // A running thread timer: the next tick a whole period later, missed ones not made up.
    const auto now = frameClock().now();
    // With a 50 ms interval, a deadline at 100 and the time at 230, the deadline moves to 250. The
    // loop ends because idleInterval gives at least 50 ms; an interval of 0 would hang it.
    while (*m_idleDeadline <= now)
        *m_idleDeadline += m_idleTimerInterval;
}

bool CSwitchboard::WaitForEvent()
{
    // Must come first: a desktop mode tick leaves the deadline empty, and the code below
    // dereferences it.
    setIdleTimer();
    std::chrono::milliseconds timeout{0};
    if (idleSleep() > 0) {
        const auto left = *m_idleDeadline - frameClock().now();
        timeout = std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    // An event leaves the deadline alone. If it passes during steady input, the next waits get a
    // time-out of 0 and the first step that dispatches nothing is the tick.
    if (frameClock().step(m_loop, timeout))
        return true;
    // With an idle sleep of 0 the step can end before the deadline; the caller still makes its
    // idle pass while the timer runs on.
    if (frameClock().now() >= *m_idleDeadline)
        handleTimerTick();
    return false;
}

void CSwitchboard::runHandler(EventRecord& event)
{
    switch (event.what) {
    case kMouseDownEvent:
        HandleMouseDown(event);
        break;
    case kMouseUpEvent:
        HandleMouseUp(event);
        break;
    case kKeyDownEvent:
    case kKeyUpEvent:
    case kKeyRepeatEvent:
        HandleKeyEvent(event);
        break;
    case kUpdateEvent:
        HandleUpdate(event);
        break;
    case kActivateEvent:
        if ((event.modifiers & kActivatingFlag) != 0)
            HandleActivate(event);
        else
            DoDeactivate(event);
        break;
    case kCommandEvent:
        if (CBureaucrat* target = currentCommandTarget())
            target->ExecuteCommand(static_cast<std::int32_t>(event.message));
        break;
    case kMenuOpeningEvent:
        if (CApplication* app = CApplication::instance(); app != nullptr && app->GetMenuBar() != nullptr)
            app->GetMenuBar()->RefreshMenus();
        break;
    case kResizedEvent:
        if (CDesktopLink* link = desktop())
            link->WindowResized(event);
        break;
    case kSizeLimitsEvent:
        if (CDesktopLink* link = desktop())
            link->WindowSizeLimits(event);
        break;
    default:
        HandleOtherEvent(event);
        break;
    }
}

void CSwitchboard::DispatchEvent(EventRecord& event)
{
    try {
        runHandler(event);
    } catch (...) {
        keepCurrentFailure();
        return;
    }
    // The time is read after the handler, so input that takes long to handle counts from the
    // moment its handler finished.
    if (isInputEvent(event.what))
        m_lastInputTime = tickCount();
}

} // namespace pelrano
