#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "framework/loop/event_record.h"

namespace pelrano {

class EventLoop;

// The event pump: each HandleNextEvent is one event step of the application's run loop.
//
// How the pump of a message-queue system maps onto the program's EventLoop and Qt:
//   - "Wait for a message under the idle timer" is one EventLoop::processStep whose time-out
//     is what is left of the idle timer. Whatever the step dispatches (Qt events, posted
//     EventLoop tasks, socket events, endpoint timers) is "a message"; one step may dispatch
//     several. With an idle sleep of 0 the step never waits.
//   - The idle timer is a deadline on the framework clock (frame_clock.h), not a Qt timer: its
//     interval is max(50 ms, idle sleep x 17 ms). A step that ends at the deadline with nothing
//     dispatched is the timer's tick: swallowed, it counts as no event and one idle pass runs.
//     Desktop mode clears the timer at its tick and sets it again before the next wait;
//     service mode sets it once and leaves it running (a tick every interval from then on).
//     A timer set for a longer interval than the idle sleep now asks for is set again at
//     once, so a chore that lowers the sleep is never kept waiting by an older, longer timer.
//   - Dispatching a window message is DispatchEvent, which the window layer calls from
//     inside Qt's dispatch for each event record it makes (input, paint, activation, size,
//     commands). Accelerators are resolved by the window layer's key translation; the pump
//     has nothing to translate.
//   - A failure never crosses Qt's dispatch: DispatchEvent and the Qt application's notify
//     keep it (kept_failure.h), and HandleNextEvent raises it after the step (a failure kept
//     by the EventLoop from its own callbacks leaves processStep the same way, oldest first,
//     one per step).
//
// Program-wide values kept here: the last-input time, the pending activation state, the last
// mouse-down and mouse-up records. Made once by the application (CreateSwitchboard). Main
// thread only (the thread of the EventLoop).
class CSwitchboard {
public:
    // Pending activation states.
    static constexpr std::int16_t kNoActivation = 0;
    static constexpr std::int16_t kResumePending = 10;
    static constexpr std::int16_t kSuspendPending = 11;

    explicit CSwitchboard(EventLoop& loop);
    CSwitchboard(const CSwitchboard&) = delete;
    CSwitchboard& operator=(const CSwitchboard&) = delete;
    virtual ~CSwitchboard() = default;

    // Event handlers called by DispatchEvent; each may raise.
    virtual void HandleMouseDown(const EventRecord& event);
    virtual void HandleMouseUp(const EventRecord& event);
    // what 5: the command target's HandleKeyDown, 6 HandleKeyUp, 7 HandleKeyRepeat, with the
    // character in bits 0-7 of `message` and the key code in bits 16-23.
    virtual void HandleKeyEvent(const EventRecord& event);
    virtual void HandleUpdate(const EventRecord& event);
    virtual void HandleActivate(const EventRecord& event);
    virtual void DoDeactivate(const EventRecord& event);
    // Clear the pending activation state, then the application's Suspend / Resume.
    virtual void HandleSuspend(const EventRecord& event);
    virtual void DoResume(const EventRecord& event);
    // Event kinds without a handler; empty.
    virtual void HandleOtherEvent(const EventRecord& event);

    // One idle pass: a pending suspend or resume, then the application's Idle, then a kept
    // failure is raised again.
    virtual void RunIdle(EventRecord& event);

    // One event step: the desktop prepares (cursor), then WaitForEvent; when nothing came,
    // RunIdle. Finally a kept failure is raised again. Answers whether an event came.
    virtual bool HandleNextEvent();

    // Dispatches everything that arrives until `ticks` (1/60 s) have passed; never returns
    // earlier, runs no idle pass. Failures kept meanwhile wait for the next HandleNextEvent.
    virtual void PumpMessagesFor(std::int32_t ticks);

    // Sets the idle timer when needed, then one EventLoop step: waits (only when the idle
    // sleep is above 0) until something comes or the timer ticks. Answers true when
    // something was dispatched; false for the timer's tick or when nothing was waiting.
    virtual bool WaitForEvent();

    // Runs the handler of the record's kind inside a guard: a failure escaping it is kept
    // (replacing a kept one) and DispatchEvent returns normally. After a mouse or key handler
    // returned normally the last-input time becomes the current tick count.
    virtual void DispatchEvent(EventRecord& event);

    // The idle timer's interval for an idle sleep in ticks: max(50 ms, sleep x 17 ms).
    static std::chrono::milliseconds idleInterval(std::int32_t sleepTicks);
    bool isIdleTimerSet() const { return m_idleDeadline.has_value(); }

    std::uint32_t lastInputTime() const { return m_lastInputTime; }
    std::int16_t pendingActivation() const { return m_pendingActivation; }
    // Set by the main window when the application is activated (kResumePending) or
    // deactivated (kSuspendPending); consumed by the next idle pass.
    void setPendingActivation(std::int16_t state) { m_pendingActivation = state; }
    const EventRecord& lastMouseDown() const { return m_lastMouseDown; }
    const EventRecord& lastMouseUp() const { return m_lastMouseUp; }

    EventLoop& loop() const { return m_loop; }

private:
    void setIdleTimer();
    void handleTimerTick();
    void runHandler(EventRecord& event);

    EventLoop& m_loop;
    std::optional<std::chrono::steady_clock::time_point> m_idleDeadline;
    std::chrono::milliseconds m_idleTimerInterval{0};
    std::uint32_t m_lastInputTime = 0;
    std::int16_t m_pendingActivation = kNoActivation;
    EventRecord m_lastMouseDown;
    EventRecord m_lastMouseUp;
};

} // namespace pelrano
