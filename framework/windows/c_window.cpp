/*
 * Joins a framework view to a Qt canvas widget, so that the view tree draws into the canvas's
 * image and Qt input becomes event records. Size changes come from two sides, the program through
 * SetSize and the system through the canvas, and flags keep one from setting off the other again.
 * Painting starts either from a Qt paint event or from the framework; both end in Paint, which
 * draws the update region and dims a window that is not in front. A window without a desktop
 * shows, hides and activates itself, while one with a desktop leaves order and visibility to it.
 */
#include "framework/windows/c_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include "core/errors/c_exception.h"
#include "core/text/pascal_string.h"
#include "framework/drawing/drawing_clip.h"
#include "framework/drawing/image_object.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/dropped_files.h"
#include "framework/windows/input_translation.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/mouse_tracking.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "framework/windows/window_title.h"

namespace pelrano {

namespace {

// Where new native windows wait, hidden, until they are placed.
constexpr int kCreationPosition = -200;
constexpr int kCreationSize = 120;
constexpr std::int32_t kOffscreenDistance = 1000;
// The framework's window background (dialogs).
constexpr ColourValue kWindowBackground = makeRGB(248, 248, 248);

// Document kinds become child widgets of the desktop; the remaining kinds, apart from the tool
// bar, become top-level dialogs.
bool isDocumentKind(std::int16_t kind)
{
    return kind == 0 || kind == 4 || kind == 8 || kind == 12 || kind == 16;
}

} // namespace

// The canvas widget: paints the window's update region before showing the backing image and
// turns Qt input into event records.
class CWindow::Canvas : public WindowCanvas {
public:
    explicit Canvas(CWindow& window) : m_window(window)
    {
        // Lets the canvas take the keyboard focus by click as well as by Tab; without a focus
        // policy a plain widget would get no focus from either.
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { acceptFileDrag(*event); }
    void dropEvent(QDropEvent* event) override { takeFileDrop(*event); }
    void paintEvent(QPaintEvent* event) override
    {
        // Has to run before the base class shows the image, or Qt would put the old contents on
        // the screen.
        m_window.paintFromCanvas();
        WindowCanvas::paintEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class handles the new size first, because canvasResized can lead straight to a
        // layout and a repaint into the canvas.
        WindowCanvas::resizeEvent(event);
        m_window.canvasResized(event->size().width(), event->size().height());
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The title bar's close is the close command; the window goes only when its director
        // agrees (and then deletes it).
        event->ignore();
        m_window.closeRequested();
    }
    void mousePressEvent(QMouseEvent* event) override { translateWindowInput(*event, m_window); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { translateWindowInput(*event, m_window); }
    void mouseReleaseEvent(QMouseEvent* event) override { translateWindowInput(*event, m_window); }
    void wheelEvent(QWheelEvent* event) override { routeMouseWheel(*event, m_window); }
    void keyPressEvent(QKeyEvent* event) override { translateWindowInput(*event, m_window); }
    void keyReleaseEvent(QKeyEvent* event) override { translateWindowInput(*event, m_window); }

private:
    CWindow& m_window;
};

ClassId CWindow::classId()
{
    // Registered at the first call and the same from then on, so ids can be compared with ==.
    static const ClassId id = registerClassId();
    return id;
}

CWindow::CWindow(CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, bool topLevel)
    : CView(nullptr, nextHandler), m_canvas(std::make_unique<Canvas>(*this)), m_width(width),
      m_height(height), m_topLevel(topLevel)
{
    setWindowHandle(this);
    attachWindowObject(m_canvas.get(), this);
    SetAcceptsClicks(true);
    // This window is in no desktop's list, so no desktop will activate it; it starts out active.
    setActiveFlag(true);
    m_canvas->resize(width, height);
}

CWindow::CWindow(const Rect* rect, bool select, std::int16_t kind, bool styleFlag, CDirector* director,
                 const char* className)
    : CView(CDesktop::instance(), director), m_canvas(std::make_unique<Canvas>(*this)), m_width(0),
      m_height(0), m_topLevel(false)
{
    setWindowHandle(this);
    SetAcceptsClicks(true);
    m_desktop = CDesktop::instance();
    // Without a director or a desktop the window stays a bare, unplaced object of size 0 and is
    // not added to any list.
    if (director == nullptr || m_desktop == nullptr)
        return;
    const Rect placement = rect != nullptr ? *rect : Rect{10, 10, 200, 200};
    // The native window must exist before the desktop hears of it, and the desktop must know the
    // window before it can select it.
    MakeNativeWindow(placement, kind, styleFlag, className);
    m_desktop->AddWindow(this);
    if (select)
        Select();
}

CWindow::~CWindow()
{
    // From here on size events and SetSize do nothing, so tearing the window down cannot start a
    // new layout.
    m_sizeLocked = true;
    if (IsVisible() && m_desktop != nullptr)
        Hide();
    // The subviews go while the canvas still exists, so their last invalidations find it.
    while (CountSubviews() > 0)
        delete SubviewAt(CountSubviews());
    if (m_desktop != nullptr)
        m_desktop->RemoveWindow(this);
    // The director is found through the next handler, so it must still be alive when its window is
    // deleted.
    if (CDirector* director = GetDirector())
        director->WindowGone(this);
    resetPreparedView();
    // The canvas is a member and is destroyed after this body, so its link to the window is cut
    // first.
    attachWindowObject(m_canvas.get(), nullptr);
    if (m_toolbarHeight != 0) {
        // The negative height gives the desktop its space back: a strip of 30 took 32, and
        // shortening by -32 returns them.
        m_toolbarHeight = -m_toolbarHeight;
        shortenDesktop(m_toolbarHeight);
    }
}

CWindow* CWindow::IsA(ClassId id)
{
    // A null from the base class passes through the cast unchanged, so callers can use the result
    // as a type test.
    return id == classId() ? this : static_cast<CWindow*>(CView::IsA(id));
}

CGroupButtonEnclosure* CWindow::GroupButtonEnclosure(ClassId id)
{
    return CGroupButtonEnclosure::IsA(id);
}

CDirector* CWindow::GetDirector() const
{
    // The director is whatever handler comes next, if it really is one; a window chained to
    // another kind of handler gets null.
    CBureaucrat* next = GetNextHandler();
    return next != nullptr ? static_cast<CDirector*>(next->IsA(CDirector::classId())) : nullptr;
}

void CWindow::GetFrame(Rect& frame) const
{
    // One pixel beyond the interior at the top and left, level with it at the right and bottom.
    frame = {-1, -1, m_width, m_height};
}

void CWindow::GetInterior(Rect& interior) const
{
    interior = {0, 0, m_width, m_height};
}

bool CWindow::Contains(std::int32_t h, std::int32_t v) const
{
    Rect interior;
    GetInterior(interior);
    return pointInRect(h, v, interior);
}

void CWindow::Show()
{
    if (m_desktop == nullptr) {
        CView::Show();
        m_canvas->show();
        m_canvas->invalidate(QRegion(0, 0, m_width, m_height));
        return;
    }
    // The desktop is told of a change of state, not of a repeated Show.
    if (IsVisible())
        return;
    CView::Show();
    m_desktop->ShowWindow(this);
}

void CWindow::Hide()
{
    if (m_desktop == nullptr) {
        CView::Hide();
        m_canvas->hide();
        return;
    }
    if (!IsVisible())
        return;
    CView::Hide();
    m_desktop->HideWindow(this);
}

void CWindow::Activate()
{
    // A window without a desktop is active from the start, so for it the flag must not end the
    // call; its director would otherwise not be told.
    if (activeFlag() && m_desktop != nullptr)
        return;
    CView::Activate();
    if (CDirector* director = GetDirector())
        director->WindowActivated(this);
    // Paint draws the update region, so the whole window is put into it first to be redrawn at
    // once.
    m_canvas->invalidate(QRegion(0, 0, m_width, m_height));
    Paint();
}

void CWindow::Deactivate()
{
    if (!activeFlag())
        return;
    // The reverse of Activate: the director is told while the view is still active, and the view
    // changes afterwards.
    if (CDirector* director = GetDirector())
        director->WindowDeactivated(this);
    CView::Deactivate();
    // Redrawn at once, so it shows dimmed (only what the front window leaves uncovered would
    // be redrawn otherwise).
    if (m_desktop != nullptr && IsVisible()) {
        m_canvas->invalidate(QRegion(0, 0, m_width, m_height));
        Paint();
    }
}

void CWindow::RouteClick(EventRecord& event)
{
    Prepare();
    // Rewrites the caller's record in place: from here on the position is in client coordinates.
    event.where = screenToClient(event.where);
    // A position of -1 lies on the one-pixel edge that GetFrame adds at the top and left, so the
    // click belongs to no subview.
    if (event.where.h == -1 || event.where.v == -1)
        return;
    CView::RouteClick(event);
}

void CWindow::RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion)
{
    const Point client = screenToClient({h, v});
    CView::RouteCursor(client.h, client.v, cursorRegion);
}

void CWindow::ToGlobalRect(const Rect& in, Rect& out) const
{
    const Point origin = clientToScreen({0, 0});
    out = {in.left + origin.h, in.top + origin.v, in.right + origin.h, in.bottom + origin.v};
}

std::optional<ColourValue> CWindow::windowBackground() const
{
    // A document window has no background of its own here; the empty result leaves the choice to
    // the caller.
    if (m_topLevel)
        return kWindowBackground;
    return std::nullopt;
}

std::int32_t CWindow::GetTitleBarHeight() const
{
    // Both in the parent's coordinates (the screen's for a top-level window); a document
    // window has no title bar of its own.
    return m_canvas->geometry().top() - m_canvas->frameGeometry().top();
}

void CWindow::CheckWindowHandle() const
{
    if (!m_canvas)
        throwFailure(kOutOfMemory, -1);
}

Point CWindow::frameSize() const
{
    // The whole border, both sides together. A child widget has no frame in Qt, so a document
    // window gives 0, 0.
    const QRect outer = m_canvas->frameGeometry();
    return {outer.width() - m_canvas->width(), outer.height() - m_canvas->height()};
}

void CWindow::MakeNativeWindow(const Rect& rect, std::int16_t kind, bool styleFlag, const char* className)
{
    (void)styleFlag;
    // Starting limits, in force until SetSizeLimits replaces them.
    m_minWidth = kMinimumSize;
    m_minHeight = kMinimumSize;
    m_maxWidth = kMaximumSize;
    m_maxHeight = kMaximumSize;
    if (className != nullptr)
        m_canvas->setObjectName(QString::fromUtf8(className));
    m_canvas->hide();
    if (kind == kToolBarKind) {
        // A strip across the top of the main frame window; the desktop moves down below it.
        const std::int32_t h = rect.bottom - rect.top;
        // The strip starts as a square, as wide as it is high. With a rectangle 30 high it
        // measures 30 by 30 and the desktop gives up 32.
        m_canvas->setParent(mainFrameWindow());
        m_canvas->setGeometry(0, 0, h, h);
        m_toolbarHeight = h + 2;
        shortenDesktop(m_toolbarHeight);
        m_width = h;
        m_height = h;
        attachWindowObject(m_canvas.get(), this);
        return;
    }
    if (isDocumentKind(kind)) {
        m_canvas->setParent(&m_desktop->widget());
    } else {
        // Also decides the background: windowBackground answers with the dialog colour for
        // top-level windows.
        m_topLevel = true;
        // Kinds 2 and 3 have a dialog frame and no caption. They are no Qt pop-ups: Qt closes
        // every open pop-up as soon as another window shows, so a message box over the dialog
        // would close the dialog.
        const Qt::WindowFlags flags =
            kind == 2 || kind == 3 ? Qt::Dialog | Qt::CustomizeWindowHint : Qt::WindowFlags(Qt::Dialog);
        m_canvas->setParent(mainFrameWindow(), flags);
    }
    m_canvas->setGeometry(kCreationPosition, kCreationPosition, kCreationSize, kCreationSize);
    m_canvas->hide();
    attachWindowObject(m_canvas.get(), this);
    // Placed so that the client area gets the rectangle's size.
    m_placing = true;
    // The frame can be measured only after the parent and the window flags are set, since they
    // decide whether there is one.
    const Point frame = frameSize();
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    // setGeometry places the client area without its frame. With a frame of 8 by 30 in total, the
    // rectangle 100, 100, 400, 300 gives a client area at 104, 115 measuring 300 by 200.
    m_canvas->setGeometry(rect.left + frame.h / 2, rect.top + frame.v / 2, width, height);
    // Read back from the widget, because Qt may hold it to size limits of its own.
    m_width = m_canvas->width();
    m_height = m_canvas->height();
    m_placing = false;
}

void CWindow::shortenDesktop(std::int32_t height)
{
    if (m_desktop != nullptr)
        m_desktop->ShortenBy(height);
}

void CWindow::Close()
{
    AskToClose();
}

void CWindow::AskToClose()
{
    // The director may delete this window during the call, so nothing here may touch a member
    // afterwards.
    if (CDirector* director = GetDirector())
        director->CloseWindow(this);
}

void CWindow::closeRequested()
{
    // Command 4 travels as an ordinary command record, which the switchboard passes to
    // ExecuteCommand of the current command target.
    EventRecord record;
    record.what = kCommandEvent;
    record.message = 4;
    record.window = this;
    dispatchWindowEvent(record);
}

void CWindow::GetGlobalInterior(Rect& interior) const
{
    const Point origin = clientToScreen({0, 0});
    interior = {origin.h, origin.v, origin.h + m_width, origin.v + m_height};
}

void CWindow::SetTitle(const char* title)
{
    // A Pascal string keeps its length in one byte, so this route carries at most 255 bytes;
    // SetTitleText has no such limit.
    unsigned char pascal[kPascalBufferSize];
    copyCToPascal(pascal, title);
    setWindowTitle(m_canvas.get(), pascal);
}

void CWindow::SetTitleText(const std::string& title)
{
    // Qt widgets may be touched on the main thread only; a call from another thread is dropped
    // without notice.
    if (onMainThread())
        m_canvas->setWindowTitle(QString::fromStdString(title));
}

void CWindow::GetTitle(unsigned char* title) const
{
    getWindowTitle(m_canvas.get(), title);
}

void CWindow::SetSizeLimits(const Rect& limits)
{
    // The rectangle is no area: left and top hold the smallest width and height, right and bottom
    // the largest. The present size stays until the next SetSize.
    m_minWidth = limits.left;
    m_minHeight = limits.top;
    m_maxWidth = limits.right;
    m_maxHeight = limits.bottom;
}

void CWindow::Select()
{
    // The base class's Show, not this class's own, so the desktop gets a single SelectWindow and
    // no ShowWindow before it.
    if (!IsVisible())
        CView::Show();
    if (m_desktop != nullptr)
        m_desktop->SelectWindow(this);
    setVisibleFlag(true);
}

void CWindow::HideWindow()
{
    if (!IsVisible())
        return;
    // Hidden for the view tree only: the native widget stays shown but is moved out of sight, and
    // the desktop's HideWindow is not called.
    CView::Hide();
    MoveOffscreen();
}

void CWindow::ShowNative(bool show)
{
    // Changes the widget and the flag alone; neither the desktop nor the view's own Show and Hide
    // take part.
    m_canvas->setVisible(show);
    setVisibleFlag(show);
}

void CWindow::NotifyDesktop(std::int32_t value)
{
    if (m_desktop != nullptr)
        m_desktop->WindowNotice(this, value);
}

void CWindow::HandleSizeEvent(EventRecord& event)
{
    if (m_sizeLocked)
        return;
    if (event.what == kResizedEvent) {
        if (m_canvas->width() != m_width || m_canvas->height() != m_height) {
            // The canvas already has its new size; the flag keeps SetSize from resizing it again.
            m_systemSizing = true;
            SetSize(m_canvas->width(), m_canvas->height());
            m_systemSizing = false;
        }
    } else if (event.what == kSizeLimitsEvent && event.extra != 0) {
        // The record carries the address of a structure that is filled in place for the sender, so
        // it must stay valid during the call. Track sizes include the frame: a minimum width of
        // 100 with a frame of 8 gives 108.
        auto* limits = reinterpret_cast<SizeLimits*>(event.extra);
        const Point frame = frameSize();
        limits->minTrackSize = {frame.h + m_minWidth, frame.v + m_minHeight};
        limits->maxTrackSize = {frame.h + m_maxWidth, frame.v + m_maxHeight};
    }
}

void CWindow::MoveTo(std::int32_t h, std::int32_t v)
{
    // The native position is that of the widget in its parent; the client area starts at
    // the widget's own origin.
    m_keptOffscreen = false;
    QPoint target(h, v);
    if (QWidget* parent = m_canvas->isWindow() ? nullptr : m_canvas->parentWidget())
        target = parent->mapFromGlobal(target);
    else
        target -= m_canvas->geometry().topLeft() - m_canvas->frameGeometry().topLeft();
    // For a child the point was mapped into the parent. For a top-level window move() places the
    // frame, so the client offset came off first: a client area wanted at 300, 200 under a frame
    // of 4 and 30 moves to 296, 170.
    m_canvas->move(target);
}

void CWindow::SetSize(std::int32_t width, std::int32_t height)
{
    if (m_sizeLocked)
        return;
    // The minimum is applied last and wins if the limits contradict each other.
    width = std::max(std::min(width, m_maxWidth), m_minWidth);
    height = std::max(std::min(height, m_maxHeight), m_minHeight);
    // The change, not the new size, is what panes follow: from 400 by 300 to 500 by 280 they get
    // 100 and -20.
    const Rect delta{0, 0, width - m_width, height - m_height};
    m_width = width;
    m_height = height;
    // Resizing the canvas can call canvasResized at once; the lock makes that echo end there
    // instead of entering the layout a second time.
    m_sizeLocked = true;
    if (!m_systemSizing && (m_canvas->width() != width || m_canvas->height() != height))
        m_canvas->resize(width, height);
    m_sizeLocked = false;
    // Subviews count from 1. Those that are not panes keep their place and size.
    for (std::int32_t i = 1; i <= CountSubviews(); ++i)
        if (auto* pane = dynamic_cast<CPane*>(SubviewAt(i)))
            pane->FollowEnclosure(delta);
    resetPreparedView();
    Paint();
}

void CWindow::canvasResized(std::int32_t width, std::int32_t height)
{
    // Filters out the echo of the window's own sizing; a change made from outside goes on as a
    // size event.
    if (m_sizeLocked || (width == m_width && height == m_height))
        return;
    EventRecord record;
    record.what = kResizedEvent;
    record.window = this;
    HandleSizeEventFor(record);
}

void CWindow::MoveOffscreen()
{
    Rect desktop{0, 0, 0, 0};
    if (m_desktop != nullptr)
        m_desktop->GetGlobalInterior(desktop);
    // Past the bottom right corner of the desktop: with that corner at 1920, 1080 the window goes
    // to 2920, 2080. MoveTo clears the offscreen flag, so it is set afterwards.
    MoveTo(desktop.right + kOffscreenDistance, desktop.bottom + kOffscreenDistance);
    m_keptOffscreen = true;
}

bool CWindow::beingPrinted() const
{
    return isPrinting() && printWindow() == this;
}

void CWindow::Update(bool force)
{
    if (!IsVisible() || (force && beingPrinted()))
        return;
    // Paint clears the flag only on the main thread, so a forced update asked for elsewhere is
    // made up at the next paint there.
    m_forcePaint = force;
    Paint(force);
}

void CWindow::Paint(bool force)
{
    if (!onMainThread())
        return;
    resetPreparedView();
    Rect interior;
    GetInterior(interior);
    QRegion region = m_canvas->updateRegion();
    // A print of another window leaves this one painting as on any other day: clipped, and
    // dimmed behind a dialog.
    const bool printed = beingPrinted();
    // Printing needs the whole interior whatever the update region holds; a forced paint takes it
    // only when nothing is waiting.
    if (printed || (region.isEmpty() && (force || m_forcePaint)))
        region = QRegion(interior.toQRect());
    m_forcePaint = false;
    if (region.isEmpty())
        return;
    const bool dimmed = shouldBeDimmed() && !printed;
    // Redrawn beyond what Qt is painting now: the canvas shows the rest at its next paint.
    bool beyondPaintEvent = false;
    if (!printed) {
        // The image is dimmed as a whole or not at all, so a change of state redraws everything,
        // even if Qt asked for a small part.
        if (dimmed != m_paintedDimmed) {
            region = QRegion(interior.toQRect());
            beyondPaintEvent = true;
        }
        m_paintedDimmed = dimmed;
        m_canvas->setChildrenDimmed(dimmed);
    }
    // Done before drawing, so an area that the drawing code invalidates stays marked for the next
    // paint.
    m_canvas->validate(region);
    const bool inPaintEvent = m_painting != nullptr;
    // Points to a local region, so the outer value must be put back before returning; it also lets
    // a nested Paint restore the right one.
    const QRegion* outer = m_painting;
    m_painting = &region;
    Prepare();
    setClipRegion(region);
    const Rect area = Rect::fromQRect(region.boundingRect());
    EraseBackground(area);
    DrawContent(area);
    if (dimmed) {
        // Drawing the subviews has changed the drawing state, so the window and its clip are set
        // up again before the dimming goes over the finished content.
        Prepare();
        setClipRegion(region);
        if (DrawingContext* context = drawingState().context)
            fillRectWithColour(*context, kDimmingColour, area.left, area.top, area.right, area.bottom);
    }
    resetPreparedView();
    m_painting = outer;
    // Inside a paint event the canvas shows the image next anyway; an update is asked for only
    // outside one, or when more was redrawn than Qt is showing.
    if (!inPaintEvent || beyondPaintEvent)
        m_canvas->update(region);
}

bool CWindow::shouldBeDimmed() const
{
    // Without a desktop a window is not dimmed. With one, even the front window is dimmed while a
    // modal widget blocks it.
    return m_desktop != nullptr && (m_desktop->GetFrontWindow() != this || blockedByModalWidget(*this));
}

void CWindow::RefreshDimming()
{
    if (!IsVisible() || shouldBeDimmed() == m_paintedDimmed)
        return;
    // The painted state is left as it was, so the next Paint sees the difference and redraws the
    // whole window.
    m_canvas->setChildrenDimmed(shouldBeDimmed());
    m_canvas->invalidate(QRegion(0, 0, m_width, m_height));
}

void CWindow::drewOutsidePaint(const std::optional<QRegion>& area)
{
    // Drawn undimmed into a dimmed image, or into one that is to be dimmed (a modal box or a
    // dialog came up before the window's next paint): painted again, dimmed, before the canvas
    // shows it.
    if (!m_paintedDimmed && !shouldBeDimmed())
        return;
    const QRegion interior(0, 0, m_width, m_height);
    // No area means that anything may have been drawn, so the whole interior is taken.
    m_canvas->invalidate(area ? *area & interior : interior);
}

void CWindow::paintFromCanvas()
{
    // While Qt paints, the canvas shows the image itself: no further update is asked for.
    const QRegion none;
    // Only its being non-null matters: it tells Paint that a paint event is running.
    m_painting = &none;
    Paint();
    m_painting = nullptr;
}

void CWindow::DrawContent(const Rect& area)
{
    drawSubviews(*this, area, drawingForPrint());
}

void CWindow::EraseBackground(const Rect& area)
{
    eraseRect(area);
}

WindowCanvas& CWindow::canvasWidget() const
{
    return *m_canvas;
}

WindowCanvas* CWindow::canvas() const
{
    return m_canvas.get();
}

Point CWindow::clientToScreen(Point client) const
{
    const QPoint p = m_canvas->mapToGlobal(QPoint(client.h, client.v));
    return {p.x(), p.y()};
}

Point CWindow::screenToClient(Point screen) const
{
    const QPoint p = m_canvas->mapFromGlobal(QPoint(screen.h, screen.v));
    return {p.x(), p.y()};
}

CWindow* windowOf(const CPane& pane)
{
    CView* window = pane.GetWindow();
    // The type is checked through IsA before the cast, so a pane outside any window, or in another
    // kind of view, gives null.
    return window != nullptr && window->IsA(CWindow::classId()) != nullptr ? static_cast<CWindow*>(window)
                                                                           : nullptr;
}

} // namespace pelrano
