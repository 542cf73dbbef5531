#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/controls/c_group_button_enclosure.h"
#include "framework/views/c_view.h"
#include "framework/views/view_window.h"

namespace pelrano {

class CDesktop;
class CDirector;
class CPane;
class WindowCanvas;

// The framework object of one window: the view at the top of a view tree, owning one canvas
// widget (a WindowCanvas with a backing image) as its native window. Its frame is
// (-1, -1, width, height), its interior and visible area (0, 0, width, height); it wants
// clicks; its next handler is its director. It is also the group-button enclosure of its
// radio buttons.
//
// Kinds of native window (MakeNativeWindow): 0, 4, 8, 12 and 16 are document windows, child
// widgets of the desktop's widget; 3202 is the tool bar, a strip across the top of the main
// frame window by which the desktop is shortened; every other kind is a top-level Qt::Dialog
// widget transient for the main frame window (IsTopLevel). A new window is made hidden at
// (-200, -200), then placed and sized before it is shown.
//
// Painting: invalidated parts of the canvas form its update region; when Qt paints the
// canvas, Paint first redraws that region into the backing image (background, then the
// panes with their borders; a window that is not the desktop's front window, or that is behind
// a modal widget (a message box run by runModalWidget), is then dimmed by a quarter-opaque black
// fill), then the canvas shows the image. A paint whose dimming differs
// from the one the image was drawn with redraws the whole interior, so that the image is never
// part dimmed and part not (the front window may change without either window being redrawn,
// as when a dialog closes while the program is in the background). Drawing done outside a
// paint (after a pane's Prepare) goes straight to the backing image, and the canvas is asked
// to show it when the drawing context is released; in a window painted dimmed, what it drew
// is invalidated first, so that the canvas shows it only once painted again, dimmed. The Qt
// widgets on the canvas (edit fields, lists, scroll bars) are dimmed with the window.
//
// Input: mouse buttons, the wheel and keys on the canvas become event records (input
// translation); closing a dialog's title bar is the close command (4). Resizing the canvas
// makes the panes follow. Main thread.
class CWindow : public CView, public ViewWindow, public CGroupButtonEnclosure {
public:
    static constexpr std::int16_t kToolBarKind = 3202;
    static constexpr std::int32_t kMinimumSize = 50;
    static constexpr std::int32_t kMaximumSize = 32000;

    // A bare window of a client size that belongs to no desktop (no size limits, not
    // placed); nextHandler is its place in the chain of command.
    CWindow(CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, bool topLevel = false);
    // A desktop window: the desktop is its enclosure, the director its next handler. With a
    // director: a missing rectangle becomes (10, 10, 200, 200), the native window is made
    // (MakeNativeWindow), the window joins the desktop's stack and, with `select`, is
    // selected. Without a desktop the window is a bare one.
    CWindow(const Rect* rect, bool select, std::int16_t kind, bool styleFlag, CDirector* director,
            const char* className = nullptr);
    // Size changes are ignored from now on; a visible window is hidden; subviews go first;
    // the window leaves the desktop, the tool bar gives its space back.
    ~CWindow() override;

    // Answers for CWindow and its view bases; for the CGroupButtonEnclosure id use
    // GroupButtonEnclosure().
    CWindow* IsA(ClassId id) override;
    CGroupButtonEnclosure* GroupButtonEnclosure(ClassId id);

    void GetFrame(Rect& frame) const override;
    void GetInterior(Rect& interior) const override;
    void GetVisibleArea(Rect& area) const override { GetInterior(area); }
    bool Contains(std::int32_t h, std::int32_t v) const override;
    // When the visible flag changes: the view operation, then the desktop shows or hides
    // the native window (a bare window shows or hides its canvas).
    void Show() override;
    void Hide() override;
    // The view activation, the director's WindowActivated, and the whole interior repainted.
    void Activate() override;
    // The director's WindowDeactivated, the view deactivation; a visible desktop window is
    // repainted at once (dimmed).
    void Deactivate() override;
    // Converts `where` from screen to client coordinates (the record is changed); points
    // with a -1 coordinate are dropped, others routed to the views.
    void RouteClick(EventRecord& event) override;
    // (h, v) in screen coordinates.
    void RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    void ToGlobalRect(const Rect& in, Rect& out) const override;
    std::optional<ColourValue> windowBackground() const override;

    // The global interior's top minus the native window's top.
    virtual std::int32_t GetTitleBarHeight() const;
    // Raises out of memory (kOutOfMemory) when the window has no native window.
    virtual void CheckWindowHandle() const;
    virtual void MakeNativeWindow(const Rect& rect, std::int16_t kind, bool styleFlag, const char* className);
    // AskToClose: the director's CloseWindow.
    virtual void Close();
    virtual void AskToClose();
    // The client area in screen coordinates.
    virtual void GetGlobalInterior(Rect& interior) const;
    virtual bool IsTopLevel() const { return m_topLevel; }
    virtual void SetTopLevel(bool topLevel) { m_topLevel = topLevel; }
    // The native title; on another thread than the main thread the setters do nothing and
    // the getter gives "No window title access". GetTitle's text is length-prefixed.
    virtual void SetTitle(const char* title);
    virtual void SetTitleText(const std::string& title);
    virtual void GetTitle(unsigned char* title) const;
    virtual void SetClickThrough(bool clickThrough) { m_clickThrough = clickThrough; }
    virtual bool GetClickThrough() const { return m_clickThrough; }
    // (minimum width, minimum height, maximum width, maximum height).
    virtual void SetSizeLimits(const Rect& limits);
    // Shows the view when hidden, then the desktop brings it forward.
    virtual void Select();
    // When visible: the view hides and the native window moves off-screen.
    virtual void HideWindow();
    virtual void ShowNative(bool show);
    virtual void NotifyDesktop(std::int32_t value);
    virtual void HandleSizeEventFor(EventRecord& event) { HandleSizeEvent(event); }
    // 14: a system size change applied (the panes follow); 15: the size limits written into
    // the SizeLimits record at `extra`. Ignored while the size is locked.
    virtual void HandleSizeEvent(EventRecord& event);
    // Moves the client area's top-left to a screen point.
    virtual void MoveTo(std::int32_t h, std::int32_t v);
    // Resizes the client area within the size limits; the panes follow (their
    // FollowEnclosure with the width and height change) and the window repaints.
    virtual void SetSize(std::int32_t width, std::int32_t height);
    // 1000 pixels beyond the bottom-right corner of the desktop's global interior: a window
    // kept there to print from (IsKeptOffscreen) until it is moved again. Nobody can see or click
    // such a window, so it never becomes the desktop's front window.
    virtual void MoveOffscreen();
    bool IsKeptOffscreen() const { return m_keptOffscreen; }
    // Redraws the update region (the whole interior when there is none and force is set,
    // or while printing) into the backing image and validates it.
    virtual void Paint(bool force = false);
    // The print running now draws this window (its panes go to the page).
    bool beingPrinted() const;
    // When visible (and not a forced update while printing): Paint.
    virtual void Update(bool force);
    // When the window's dimming no longer matches its image (it became the desktop's front
    // window, or another did, without a paint): the Qt widgets on it follow at once and the
    // whole interior is invalidated, so that its next paint matches. The desktop calls it for
    // each window when the front window changes.
    virtual void RefreshDimming();
    // Draws the panes inside an area (client coordinates).
    virtual void DrawContent(const Rect& area);
    virtual void EraseBackground(const Rect& area);

    bool IsPlacing() const { return m_placing; }
    std::int32_t ToolbarHeight() const { return m_toolbarHeight; }
    std::int32_t MinWidth() const { return m_minWidth; }
    std::int32_t MinHeight() const { return m_minHeight; }
    CDirector* GetDirector() const;

    WindowCanvas& canvasWidget() const;

    // ViewWindow (canvas() serves DrawingView too).
    WindowCanvas* canvas() const override;
    CView* windowView() override { return this; }
    bool isTopLevel() const override { return m_topLevel; }
    const QRegion* paintRegion() const override { return m_painting; }
    void drewOutsidePaint(const std::optional<QRegion>& area) override;
    Point clientToScreen(Point client) const override;
    Point screenToClient(Point screen) const override;

    static ClassId classId();

private:
    class Canvas;
    friend class Canvas;
    void canvasResized(std::int32_t width, std::int32_t height);
    void paintFromCanvas();
    void closeRequested();
    // Not the desktop's front window.
    bool shouldBeDimmed() const;
    // Outer size minus client size of the native window.
    Point frameSize() const;
    void shortenDesktop(std::int32_t height);

    std::unique_ptr<Canvas> m_canvas;
    CDesktop* m_desktop = nullptr;
    std::int32_t m_toolbarHeight = 0;
    bool m_placing = false;
    bool m_systemSizing = false;
    bool m_sizeLocked = false;
    std::int32_t m_minWidth = 0;
    std::int32_t m_minHeight = 0;
    std::int32_t m_maxWidth = kMaximumSize;
    std::int32_t m_maxHeight = kMaximumSize;
    std::int32_t m_width;
    std::int32_t m_height;
    bool m_topLevel;
    bool m_clickThrough = false;
    bool m_keptOffscreen = false;
    bool m_forcePaint = false;
    // Whether the backing image was last painted dimmed.
    bool m_paintedDimmed = false;
    const QRegion* m_painting = nullptr;
};

// The size limits record of a size-limits event (what 15): smallest and largest outer size.
struct SizeLimits {
    Point minTrackSize;
    Point maxTrackSize;
};

// The window the pane is in; null when it is in none or its window is no CWindow.
CWindow* windowOf(const CPane& pane);

} // namespace pelrano
