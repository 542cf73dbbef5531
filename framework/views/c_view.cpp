/*
 * Keeps the tree of views, routes clicks and cursor updates down it, and manages the drawing
 * context in use. A click descends through FindSubview to the innermost view that takes it, which
 * counts it, may become the command target, prepares for drawing and handles it. Prepare ends the
 * previous context and opens one on the window's backing image; releaseDrawingContext closes it
 * and has the canvas updated. Context, click history and print target are program-wide, shared by
 * all views through viewState and drawingState.
 */
#include "framework/views/c_view.h"

#include <array>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "framework/loop/tick_clock.h"
#include "framework/views/view_window.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

// The program-wide view state (main thread).
struct ViewState {
    // The context taken from a window's canvas by Prepare, and that window.
    std::unique_ptr<DrawingContext> windowContext;
    // Set and cleared together with windowContext, so it stays null while a print context is in
    // use.
    ViewWindow* contextOwner = nullptr;
    ViewWindow* printWindow = nullptr;
    std::int16_t clickCount = 0;
    // Not owned; the view's destructor clears it, so it does not outlive the view.
    CView* lastClicked = nullptr;
    EventRecord lastMouseDown;
    EventRecord lastMouseUp;
    ContextClickHandler contextClickHandler;
};

ViewState& viewState()
{
    static ViewState state;
    return state;
}

} // namespace

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Before an application object exists, any thread passes as the main one.
    return app == nullptr || QThread::currentThread() == app->thread();
}

CView* preparedView()
{
    return dynamic_cast<CView*>(drawingState().preparedView);
}

bool isPreparedView(const CView* view)
{
    return view != nullptr && drawingState().preparedView == static_cast<const DrawingView*>(view);
}

void releaseDrawingContext()
{
    if (!onMainThread())
        return;
    DrawingState& s = drawingState();
    ViewState& vs = viewState();
    // Done while the context still exists; s.context may point into windowContext, which is
    // destroyed below.
    if (s.context != nullptr)
        resetDrawingDC(*s.context);
    // Ending the painter completes the drawing in the backing image; the canvas then shows it,
    // unless its window is painting (its paint shows the image anyway).
    ViewWindow* drawnOutsidePaint =
        vs.windowContext && vs.contextOwner && vs.contextOwner->paintRegion() == nullptr ? vs.contextOwner
                                                                                         : nullptr;
    // Read now, because the reach belongs to the context about to be destroyed.
    const std::optional<QRegion> reach =
        drawnOutsidePaint != nullptr ? vs.windowContext->reach() : std::optional<QRegion>();
    vs.windowContext.reset();
    // A print context is not owned here, so for it only this pointer is dropped.
    s.context = nullptr;
    vs.contextOwner = nullptr;
    if (drawnOutsidePaint != nullptr) {
        drawnOutsidePaint->drewOutsidePaint(reach);
        if (WindowCanvas* shown = drawnOutsidePaint->canvas())
            shown->update();
    }
}

void resetPreparedView()
{
    releaseDrawingContext();
    // Forgetting the view makes its next Prepare run in full; an override may skip the work while
    // isPreparedView still says yes.
    drawingState().preparedView = nullptr;
}

void setPrintTarget(DrawingContext* context, ViewWindow* window)
{
    drawingState().printContext = context;
    // A null context ends printing and drops the window as well, so the two never disagree.
    viewState().printWindow = context != nullptr ? window : nullptr;
}

ViewWindow* printWindow()
{
    return viewState().printWindow;
}

std::int16_t clickCount()
{
    return viewState().clickCount;
}

void resetClickCount()
{
    viewState().clickCount = 0;
}

CView* lastClickedView()
{
    return viewState().lastClicked;
}

const EventRecord& lastMouseDown()
{
    return viewState().lastMouseDown;
}

const EventRecord& lastMouseUp()
{
    return viewState().lastMouseUp;
}

void setLastMouseDown(const EventRecord& event)
{
    viewState().lastMouseDown = event;
}

void setLastMouseUp(const EventRecord& event)
{
    viewState().lastMouseUp = event;
}

void setContextClickHandler(ContextClickHandler handler)
{
    viewState().contextClickHandler = std::move(handler);
}

namespace {

const Point* ringPoint(Point p)
{
    // Both corner functions share these five slots. A returned pointer keeps its value through the
    // next four calls and is overwritten by the fifth, so callers must copy a point they want to
    // keep.
    static std::array<Point, 5> ring;
    static std::size_t next = 0;
    next = (next + 1) % ring.size();
    ring[next] = p;
    return &ring[next];
}

} // namespace

const Point* rectTopLeft(Rect r)
{
    return ringPoint({r.left, r.top});
}

const Point* rectBottomRight(Rect r)
{
    return ringPoint({r.right, r.bottom});
}

void showNativeWindows(CView& view, bool show)
{
    // Showing stops at a hidden view, which keeps its whole branch hidden; hiding goes through
    // every subview.
    if (show && !view.IsVisible())
        return;
    if (QWidget* widget = view.NativeChild())
        widget->setVisible(show);
    for (std::int32_t i = 1; i <= view.CountSubviews(); ++i)
        showNativeWindows(*view.SubviewAt(i), show);
}

ClassId CView::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CView::CView() : CBureaucrat(nullptr)
{
}

CView::CView(CView* enclosure, CBureaucrat* nextHandler) : CBureaucrat(nextHandler), m_enclosure(enclosure)
{
}

CView::~CView()
{
    if (isPreparedView(this))
        drawingState().preparedView = nullptr;
    if (m_subviews) {
        // Slots are emptied, not removed, so the count and the indices hold still during the loop.
        // ItemAt counts from 1, items() from 0.
        for (std::int32_t i = 1; i <= m_subviews->GetNumItems(); ++i) {
            CView* subview = m_subviews->ItemAt(i);
            // Cleared first, so the subview's own RemoveSubview finds nothing to take out.
            m_subviews->items()[i - 1] = nullptr;
            delete subview;
        }
        m_subviews.reset();
    }
    // Without this the enclosure would later delete this view a second time.
    if (m_enclosure != nullptr)
        m_enclosure->RemoveSubview(this);
    if (viewState().lastClicked == this)
        viewState().lastClicked = nullptr;
}

void CView::Init(CView* enclosure, CBureaucrat* nextHandler)
{
    m_enclosure = enclosure;
    SetNextHandler(nextHandler);
}

CView* CView::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CView*>(CBureaucrat::IsA(id));
}

bool CView::BecomeTarget(bool become)
{
    const bool done = CBureaucrat::BecomeTarget(become);
    // Only a granted request marks the view active and moves the keyboard focus to the canvas;
    // giving up the target leaves m_active as it was.
    if (done && become) {
        m_active = true;
        if (WindowCanvas* window = canvas(); window != nullptr && onMainThread())
            window->setFocus(Qt::OtherFocusReason);
    }
    return done;
}

bool CView::IsActive() const
{
    if (!m_active)
        return false;
    // A view counts as active only when every enclosure up to the root is active too.
    return m_enclosure == nullptr || m_enclosure->IsActive();
}

bool CView::IsShownOnScreen() const
{
    if (!m_visible)
        return false;
    return m_enclosure == nullptr || m_enclosure->IsShownOnScreen();
}

// A plain view has no geometry: the caller's rectangle stays as it was, and Contains answers
// false, so FindSubview passes over it unless a subclass overrides that.
void CView::GetFrame(Rect&) const
{
}

void CView::GetVisibleArea(Rect&) const
{
}

bool CView::Contains(std::int32_t, std::int32_t) const
{
    return false;
}

void CView::SetVisible(bool visible)
{
    if (visible)
        Show();
    else
        Hide();
}

void CView::Show()
{
    m_visible = true;
    if (!onMainThread())
        return;
    // Under a hidden enclosure the native widgets stay hidden; they appear when that enclosure is
    // shown, since showNativeWindows walks down to them.
    if (IsShownOnScreen())
        showNativeWindows(*this, true);
    resetPreparedView();
}

void CView::Hide()
{
    m_visible = false;
    if (!onMainThread())
        return;
    showNativeWindows(*this, false);
    // A hidden view must not go on receiving commands, so the next handler is asked to take over
    // as target.
    if (currentCommandTarget() == this && GetNextHandler() != nullptr)
        GetNextHandler()->BecomeTarget(true);
    resetPreparedView();
}

void CView::SetActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate();
}

void CView::Activate()
{
    m_active = true;
    resetPreparedView();
    for (std::int32_t i = 1; i <= CountSubviews(); ++i) {
        CView* subview = SubviewAt(i);
        // In a subview the flag means "active whenever the enclosure is". It is cleared first so
        // that an override of Activate starts from the inactive state; CView::Activate sets it
        // again.
        if (subview->m_active && subview->m_visible) {
            subview->m_active = false;
            subview->Activate();
        }
    }
}

void CView::Deactivate()
{
    m_active = false;
    resetPreparedView();
    for (std::int32_t i = 1; i <= CountSubviews(); ++i) {
        CView* subview = SubviewAt(i);
        if (!subview->m_visible)
            continue;
        // Deactivate clears the subview's flag, so it is put back for the next Activate. If A was
        // active and B was not, only A is activated again; meanwhile IsActive is false for both,
        // because the enclosure is inactive.
        const bool wasActive = subview->m_active;
        subview->Deactivate();
        subview->m_active = wasActive;
    }
    if (currentCommandTarget() == this && GetNextHandler() != nullptr)
        GetNextHandler()->BecomeTarget(true);
}

void CView::RouteClick(EventRecord& event)
{
    // The event goes down unchanged, its point still in the window's client coordinates; only the
    // view that handles it converts the point.
    if (CView* subview = FindSubview(event.where.h, event.where.v)) {
        subview->RouteClick(event);
        return;
    }
    // Counted before any handler runs, so clickCount() is already right inside HandleClick.
    CountClick(event);
    // A view that wants to be the target but is refused drops the click.
    if (CanBeTarget() && currentCommandTarget() != this && !BecomeTarget(true))
        return;
    // Needed before the conversion below, which for a view that is no pane reads the origin from
    // the current context.
    Prepare();
    Point local = event.where;
    if (isPane()) {
        const Point origin = paneOrigin();
        // A click at 30 in a pane with origin 100 becomes 130.
        local.h += origin.h;
        local.v += origin.v;
    } else if (const DrawingContext* context = drawingState().context) {
        local.h += context->windowOrigin().h;
        local.v += context->windowOrigin().v;
    }
    HandleMouseDownExtra(event, local.h, local.v);
    // Clicks of a kind other than 0 reach only HandleMouseDownExtra.
    if (clickKind(event) != 0)
        return;
    HandleClick(event, local.h, local.v, eventModifiers(event), event.when);
}

void CView::CountClick(const EventRecord& event)
{
    ViewState& vs = viewState();
    // Time runs from the last release, not the last press. With a limit of 30 ticks and a release
    // at 1000, a click at 1029 continues the run and one at 1030 starts a new one.
    bool again = clickKind(event) == 0 && vs.lastClicked == this &&
                 event.when - vs.lastMouseUp.when < doubleClickTicks();
    if (again) {
        // The recorded mouse-down is in screen coordinates, this click in client coordinates
        // of its window: compare them in the same system.
        Point first = vs.lastMouseDown.where;
        if (m_window != nullptr)
            first = m_window->screenToClient(first);
        again = IsClickNear(first.h, first.v, event.where.h, event.where.v);
    }
    // The count does not stop at two: a third quick click gives 3. Clicks of another kind set it
    // to 1.
    vs.clickCount = again ? static_cast<std::int16_t>(vs.clickCount + 1) : std::int16_t{1};
    vs.lastClicked = this;
}

void CView::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
}

bool CView::IsClickNear(std::int32_t, std::int32_t, std::int32_t, std::int32_t) const
{
    // Accepts any distance; a subclass overrides this to demand that repeated clicks lie close
    // together.
    return true;
}

void CView::WheelScroll(std::int32_t unused, std::int32_t lines, bool flag)
{
    // Passed up until an enclosure overrides this; at the root it has no effect.
    if (m_enclosure != nullptr)
        m_enclosure->WheelScroll(unused, lines, flag);
}

void CView::HandleMouseUp(const EventRecord&)
{
}

void CView::HandleMouseDownExtra(const EventRecord& event, std::int32_t, std::int32_t)
{
    if (clickKind(event) == 1 && viewState().contextClickHandler)
        viewState().contextClickHandler(event, *this);
}

void CView::RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion)
{
    if (CView* subview = FindSubview(h, v))
        subview->RouteCursor(h, v, cursorRegion);
    else
        UpdateCursor(h, v, cursorRegion);
}

void CView::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    if (WindowCanvas* window = canvas(); window != nullptr && onMainThread())
        window->setCursor(Qt::ArrowCursor);
}

void CView::AddSubview(CView* view)
{
    // Made for the first subview. Only the list changes here: the view's own enclosure is set by
    // its constructor or Init.
    if (!m_subviews)
        m_subviews = std::make_unique<CList<CView>>();
    m_subviews->Add(view);
}

void CView::RemoveSubview(CView* view)
{
    if (m_subviews)
        m_subviews->Remove(view);
}

std::int32_t CView::CountSubviews() const
{
    return m_subviews ? m_subviews->GetNumItems() : 0;
}

CView* CView::SubviewAt(std::int32_t index) const
{
    return m_subviews ? m_subviews->ItemAt(index) : nullptr;
}

CView* CView::FindSubview(std::int32_t h, std::int32_t v) const
{
    // Runs from last to first, so where subviews overlap the later one in the list wins.
    for (std::int32_t i = CountSubviews(); i >= 1; --i) {
        CView* subview = SubviewAt(i);
        if (subview != nullptr && subview->IsVisible() && subview->Contains(h, v))
            return subview->WantsClicks() ? subview : nullptr;
    }
    return nullptr;
}

void CView::ToLocal(std::int32_t h, std::int32_t v, std::int32_t& localH, std::int32_t& localV) const
{
    const Point position = GetPosition();
    // Position 20 turns 50 into 30.
    localH = h - position.h;
    localV = v - position.v;
}

CView* CView::FindSubviewWithId(std::int32_t id)
{
    return FindSubviewWith([id](CView& view) { return view.GetViewID() == id; });
}

CView* CView::FindSubviewWith(const std::function<bool(CView&)>& test)
{
    // Tests the view itself, then its subviews depth first in list order, so of several matches
    // the first in that order is returned.
    if (test(*this))
        return this;
    for (std::int32_t i = 1; i <= CountSubviews(); ++i)
        if (CView* found = SubviewAt(i)->FindSubviewWith(test))
            return found;
    return nullptr;
}

void CView::Prepare()
{
    DrawingState& s = drawingState();
    s.preparedView = this;
    if (onMainThread()) {
        // The previous drawing has to be finished first: Qt allows only one active painter on an
        // image.
        releaseDrawingContext();
        ViewState& vs = viewState();
        // Only views of the window being printed draw to the print context; others still get their
        // canvas.
        if (s.printContext != nullptr && vs.printWindow != nullptr && vs.printWindow == m_window) {
            s.context = s.printContext;
        } else if (WindowCanvas* window = canvas()) {
            vs.windowContext =
                std::make_unique<DrawingContext>(window->backingImage(), DrawingContext::Kind::Window);
            vs.contextOwner = m_window;
            s.context = vs.windowContext.get();
            s.windowShown = window->isVisible();
        }
    }
    // Without a canvas or print context the view is prepared but has nothing to draw on, so
    // callers must allow for a null context.
    if (s.context != nullptr)
        initDrawingDC(*s.context);
}

void CView::ToGlobalRect(const Rect&, Rect&) const
{
}

void CView::CallWithRect(const std::function<void(CView&, const Rect&)>& operation, const Rect* rect)
{
    if (rect != nullptr) {
        operation(*this, *rect);
        return;
    }
    // Without a rectangle the interior of the window's main view is used; if there is no such
    // view, the operation is not called at all.
    if (m_window == nullptr || m_window->windowView() == nullptr)
        return;
    Rect interior;
    m_window->windowView()->GetInterior(interior);
    operation(*this, interior);
}

void CView::InsertSpace(std::int32_t, std::int32_t)
{
}

Rect CView::frameRect() const
{
    Rect frame;
    GetFrame(frame);
    return frame;
}

WindowCanvas* CView::canvas() const
{
    return m_window != nullptr ? m_window->canvas() : nullptr;
}

} // namespace pelrano
