#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/memory/c_list.h"
#include "framework/views/c_view.h"
#include "framework/windows/desktop_link.h"

class QWidget;

namespace pelrano {

class CDecorator;
class CWindow;

// The one view that contains all windows. It owns the desktop widget (the area of the main
// frame window that document windows live in, following the frame's size) and keeps the
// windows in a stack whose order is their front-to-back order, with dialogs (top-level
// windows) always at the front. It knows the front (active) window, selects, shows and hides
// windows, routes clicks and cursor updates, and refuses clicks on anything behind a dialog
// (with the framework beep). It is also the application's desktop link.
//
// Coordinates: `area` is the desktop widget's client rectangle; the global interior is that
// rectangle in screen coordinates. Made once by the application; main thread only.
class CDesktop : public CView, public CDesktopLink {
public:
    // The desktop widget is made inside the main frame window (a top-level widget of its own
    // when there is none); visible, active and wanting clicks; `frameFocused` set. The
    // desktop also makes the program's decorator (decorator()).
    CDesktop();
    // Deletes every window (each leaves the stack), then the widget.
    ~CDesktop() override;

    CDesktop* IsA(ClassId id) override;

    // The program's desktop, or null.
    static CDesktop* instance();

    bool IsShownOnScreen() const override { return IsVisible(); }
    void GetVisibleArea(Rect& area) const override;
    bool Contains(std::int32_t h, std::int32_t v) const override;
    void Show() override;
    void Hide() override;
    void Activate() override;
    void Deactivate() override;
    // A mouse-down with `where` in screen coordinates (see the class comment).
    void RouteClick(EventRecord& event) override;
    // True when the points differ by at most 9 pixels each way.
    bool IsClickNear(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2) const override;
    void HandleMouseUp(const EventRecord&) override {}
    void RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    void UpdateCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    void Prepare() override;

    // Appends at the back of the stack.
    virtual void AddWindow(CWindow* window);
    // A visible window is hidden first.
    // When it was the front window, the next front window is the first visible one on the
    // screen (windows kept off it to print from never are; none when there is no other).
    virtual void RemoveWindow(CWindow* window);
    // Brings a window forward: behind the front dialogs when it is not a dialog itself (and
    // then, while one of them is visible, it does not become the front window). A window kept off
    // the screen to print from (CWindow::IsKeptOffscreen) is only shown, just behind the front
    // window: it never becomes the front one.
    virtual void SelectWindow(CWindow* window);
    // The first visible window not kept off the screen becomes the front window.
    virtual void ShowWindow(CWindow* window);
    // Hiding the front window makes the first visible window on the screen the front one (as
    // RemoveWindow), activated (only marked while the application is suspended); every window's
    // dimming then follows the new front window.
    virtual void HideWindow(CWindow* window);
    virtual void WindowNotice(CWindow*, std::int32_t) {}
    // Every window with a pending update paints now.
    virtual void RepaintPending();
    // Brings the visible dialogs at the front of the stack to the front of the screen, the
    // front one last, and then the modal widget that runs (raiseModalWidget); the keyboard
    // stays where it is. Done whenever the main frame window is raised: without a window
    // manager nothing else keeps a dialog in front of the window it belongs to.
    virtual void RaiseDialogs();
    // The first window of the stack whose global interior holds the screen point.
    virtual CWindow* FindWindowAt(Point where) const;
    virtual CWindow* GetFrontWindow() const { return m_frontWindow; }
    virtual void GetGlobalInterior(Rect& interior) const;
    // The last dialog of the run of dialogs at the front of the stack (null when the first
    // window is no dialog), and whether any of them is visible.
    virtual CWindow* GetFrontDialog(bool* visible) const;
    // 1-based positions in the stack.
    virtual CWindow* WindowAt(std::int32_t position) const;
    virtual std::int32_t IndexOf(const CWindow* window) const;
    virtual std::int32_t CountWindows() const;
    virtual void ForEachWindow(const std::function<void(CWindow&)>& visit);
    virtual CWindow* FindWindow(const std::function<bool(CWindow&)>& test) const;
    // False when a dialog stands at the position and the window is not a dialog.
    virtual bool MoveWindowToPosition(CWindow* window, std::int32_t position);

    bool IsFrameFocused() const { return m_frameFocused; }
    // The desktop widget: document windows are its children.
    QWidget& widget() const;
    // Fits the desktop widget to the main frame window's client area (less the tool bar).
    void FollowFrame();
    // The application came to the front (true) or went to the background: the event pump's
    // pending activation becomes resume or suspend (the next idle pass applies it); coming
    // to the front also raises the frame, the desktop and the front window.
    void ApplicationActivated(bool active);
    // Lowers (positive) or raises (negative) the desktop's top edge by a tool bar's height.
    void ShortenBy(std::int32_t height);

    // CDesktopLink.
    void PrepareStep() override;
    bool RouteMouseDown(const EventRecord& event) override;
    void RouteMouseUp(const EventRecord& event) override;
    void UpdateWindow(const EventRecord& event) override;
    void ActivateWindow(const EventRecord& event, bool active) override;
    void WindowResized(const EventRecord& event) override;
    void WindowSizeLimits(const EventRecord& event) override;
    void ResetPreparedView() override;
    void SuspendDirectors() override;
    void ResumeDirectors() override;
    bool CloseWindowsForQuit() override;
    bool FrontWindowIsDialog() override;
    bool HasActiveDirector() override;

    static ClassId classId();

private:
    class Widget;
    void activateFront(CWindow* previous, CWindow* next);
    void keepBehindFront(CWindow* window);
    // Every window's dimming follows the front window (CWindow::RefreshDimming).
    void refreshDimming();
    CWindow* firstVisibleWindow() const;
    // The window that becomes the front one when the front window goes: the first visible
    // window on the screen, else none.
    CWindow* nextFrontWindow() const;
    static CWindow* windowOfEvent(const EventRecord& event);

    std::unique_ptr<Widget> m_widget;
    std::unique_ptr<CDecorator> m_decorator;
    bool m_frameFocused = true;
    std::int32_t m_toolbarSpace = 0;
    CList<CWindow> m_windows;
    CWindow* m_frontWindow = nullptr;
};

// Places new windows on the desktop: in a cascade of five steps, or centred.
class CDecorator {
public:
    // Starts the cascade at (4, desktop top + 12); the largest size leaves room for the
    // cascade inside the desktop's global interior.
    CDecorator();
    virtual ~CDecorator() = default;

    virtual CDecorator* IsA(ClassId id) { return id == classId() ? this : nullptr; }
    // StaggerWindow, then the largest size.
    virtual void PlaceNewWindow(CWindow* window);
    // The next cascade position; after the fifth the cascade starts again (also when the
    // desktop holds at most one window).
    virtual void StaggerWindow(CWindow* window);
    // Centred on the desktop's global interior, never above or left of 40.
    virtual void CenterWindow(CWindow* window);
    virtual std::int32_t GetPlacedCount() const { return m_placedCount; }

    static ClassId classId();

private:
    void restart();

    std::int16_t m_placedCount = 0;
    std::int16_t m_step = 1;
    std::int16_t m_maxWidth = 0;
    std::int16_t m_maxHeight = 0;
    std::int16_t m_nextLeft = 4;
    std::int16_t m_nextTop = 0;
};

// The program's decorator, or null.
CDecorator* decorator();
void setDecorator(CDecorator* decorator);

} // namespace pelrano
