#pragma once

#include <cstdint>

#include "framework/loop/event_record.h"

namespace pelrano {

// What the run loop and the event pump ask of the desktop, its windows, their views and
// their directors. The window layer implements it (the application's CreateDesktop makes it);
// until then the application runs without one, which behaves as a desktop without windows:
// each operation below says what that means. Main thread only.
class CDesktopLink {
public:
    CDesktopLink() = default;
    CDesktopLink(const CDesktopLink&) = delete;
    CDesktopLink& operator=(const CDesktopLink&) = delete;
    virtual ~CDesktopLink() = default;

    // Before each event step: the desktop prepares itself for drawing and gives the view
    // under the mouse its cursor.
    virtual void PrepareStep() {}
    // A mouse-down: routes the cursor and the click to the window and view under
    // `event.where`. Answers whether the click fell into the client area of a framework
    // window (the window named by `event.message`, at a point whose converted coordinates
    // are not -1): only such a click is remembered as the last mouse-down.
    virtual bool RouteMouseDown(const EventRecord& event)
    {
        (void)event;
        return false;
    }
    // A mouse-up: to the view that was last clicked, when there is one.
    virtual void RouteMouseUp(const EventRecord& event) { (void)event; }
    // The window named by `event.message` repaints / is activated or deactivated / handles
    // its new size / fills its size limits.
    virtual void UpdateWindow(const EventRecord& event) { (void)event; }
    virtual void ActivateWindow(const EventRecord& event, bool active)
    {
        (void)event;
        (void)active;
    }
    virtual void WindowResized(const EventRecord& event) { (void)event; }
    virtual void WindowSizeLimits(const EventRecord& event) { (void)event; }
    // After each event step: forget the view prepared for drawing.
    virtual void ResetPreparedView() {}

    // The application going to the background and back: every director is suspended /
    // resumes.
    virtual void SuspendDirectors() {}
    virtual void ResumeDirectors() {}
    // The quit walk: brings the first visible window to the front, then asks the director of
    // the front window to close (as when quitting) until no window is left. Answers false as
    // soon as one refuses; true when no window is left (at once without windows).
    virtual bool CloseWindowsForQuit() { return true; }
    // Whether the front window is a top-level window (a dialog).
    virtual bool FrontWindowIsDialog() { return false; }
    // Whether a director of the application is active.
    virtual bool HasActiveDirector() { return false; }
};

} // namespace pelrano
