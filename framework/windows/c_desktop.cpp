/*
 * Keeps the stack of windows inside the main frame and decides which one is in front, active and
 * given clicks and the cursor. The list m_windows is ordered front to back from position 1, with
 * top-level windows (dialogs) selected ahead of document windows, while m_frontWindow records the
 * front window separately. Showing, hiding, selecting and removing windows update both along with
 * the native stacking, and m_frameFocused tells when the frame itself holds the keys. The run loop
 * and event pump enter through the routing methods near the end, which look up the window of an
 * event and pass the work on. The decorator at the bottom places new windows relative to the
 * desktop's screen area.
 */
#include "framework/windows/c_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/errors/c_exception.h"
#include "framework/drawing/drawing_context.h"
#include "framework/views/view_window.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/c_window.h"
#include "framework/windows/dropped_files.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/shell_helpers.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"

namespace pelrano {

namespace {

// Neither pointer owns its object. The desktop sets both when it is constructed.
CDesktop* g_desktop = nullptr;
CDecorator* g_decorator = nullptr;

constexpr std::int32_t kClickNearDistance = 9;
constexpr std::int16_t kCascadeSteps = 5;
constexpr std::int16_t kCascadeLeft = 4;
constexpr std::int16_t kCascadeTop = 12;
constexpr std::int32_t kCenterMinimum = 40;

// Tells whether a window belongs to the run of dialogs at the head of the stack; the first
// document window or null entry ends that run.
bool sameStackRun(const CWindow* window)
{
    return window != nullptr && window->IsTopLevel();
}

// Windows kept off the screen to print from are visible too, but nobody can see or click them.
bool mayBeFront(const CWindow& window)
{
    return window.IsVisible() && !window.IsKeptOffscreen();
}

} // namespace

// The desktop widget: follows the main frame window's size.
class CDesktop::Widget : public QWidget {
public:
    Widget(CDesktop& desktop, QWidget* frame) : QWidget(frame), m_desktop(desktop)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        setPalette(palette);
        // The filter lets the desktop see the frame's resize and stacking events, which are not
        // sent to a child widget.
        if (frame != nullptr)
            frame->installEventFilter(this);
        setAcceptDrops(true);
        // Passing this as the context ends the connection together with the widget, so the lambda
        // cannot run with a dangling m_desktop.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_desktop.ApplicationActivated(state == Qt::ApplicationActive);
        });
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { acceptFileDrag(*event); }
    void dropEvent(QDropEvent* event) override { takeFileDrop(*event); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            m_desktop.FollowFrame();
        // Raised, the frame would cover the dialogs in front of it where no window manager keeps
        // them above it.
        if (watched == parentWidget() && event->type() == QEvent::ZOrderChange)
            m_desktop.RaiseDialogs();
        // The frame's events are observed, not consumed: the base filter's answer lets them go on
        // to the frame.
        return QWidget::eventFilter(watched, event);
    }

private:
    CDesktop& m_desktop;
};

ClassId CDesktop::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDesktop* CDesktop::instance()
{
    return g_desktop;
}

CDesktop::CDesktop() : CView(nullptr, CApplication::instance()), m_windows(3)
{
    m_widget = std::make_unique<Widget>(*this, mainFrameWindow());
    if (!m_widget)
        throwFailure(kOutOfMemory, -1);
    attachWindowObject(m_widget.get(), this);
    FollowFrame();
    m_widget->show();
    // Has to precede the decorator, whose constructor measures the desktop through instance(). The
    // geometry set by FollowFrame above is what it measures.
    g_desktop = this;
    setVisibleFlag(true);
    setActiveFlag(true);
    SetAcceptsClicks(true);
    m_decorator = std::make_unique<CDecorator>();
    setDecorator(m_decorator.get());
}

CDesktop::~CDesktop()
{
    // Each window leaves the stack as it goes.
    while (CWindow* window = m_windows.Last())
        delete window;
    // instance() keeps answering while the windows above are deleted, and is cleared only at the
    // end.
    m_frontWindow = nullptr;
    // A decorator installed by someone else stays in place; only the desktop's own, which is about
    // to be destroyed, is withdrawn.
    if (decorator() == m_decorator.get())
        setDecorator(nullptr);
    attachWindowObject(m_widget.get(), nullptr);
    if (g_desktop == this)
        g_desktop = nullptr;
}

CDesktop* CDesktop::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDesktop*>(CView::IsA(id));
}

QWidget& CDesktop::widget() const
{
    return *m_widget;
}

void CDesktop::FollowFrame()
{
    // Without a frame the widget keeps whatever geometry it has.
    QWidget* frame = m_widget->parentWidget();
    if (frame == nullptr)
        return;
    // The toolbar strip is cut from the top: an 800 by 600 frame with 40 reserved gives a widget
    // at (0, 40) of 800 by 560. A frame lower than the strip gives height 0.
    m_widget->setGeometry(0, m_toolbarSpace, frame->width(), std::max(0, frame->height() - m_toolbarSpace));
}

void CDesktop::ApplicationActivated(bool active)
{
    // Suspending and resuming are not done here, only noted on the switchboard as pending.
    CApplication* application = CApplication::instance();
    CSwitchboard* switchboard = application != nullptr ? application->GetSwitchboard() : nullptr;
    if (!active) {
        if (switchboard != nullptr)
            switchboard->setPendingActivation(CSwitchboard::kSuspendPending);
        return;
    }
    QWidget* frame = mainFrameWindow();
    // A minimized frame is left alone. The raising goes from back to front (frame, desktop, front
    // window, modal widget), so each later one ends up above the earlier.
    if (frame != nullptr && !frame->isMinimized() && onMainThread()) {
        frame->raise();
        m_widget->raise();
        if (m_frontWindow != nullptr)
            m_frontWindow->canvasWidget().raise();
        // A message box the program runs stays in front of the windows it blocks, with the keys.
        raiseModalWidget();
    }
    if (switchboard != nullptr)
        switchboard->setPendingActivation(CSwitchboard::kResumePending);
}

void CDesktop::ShortenBy(std::int32_t height)
{
    // A negative height gives space back, but never below none: 40 followed by -60 leaves 0, not
    // -20.
    m_toolbarSpace = std::max(0, m_toolbarSpace + height);
    FollowFrame();
}

void CDesktop::GetVisibleArea(Rect& area) const
{
    // In the desktop's own coordinates, starting at 0, 0; GetGlobalInterior gives the same area in
    // screen coordinates. Contains therefore expects local coordinates.
    area = {0, 0, m_widget->width(), m_widget->height()};
}

void CDesktop::GetGlobalInterior(Rect& interior) const
{
    const QPoint origin = m_widget->mapToGlobal(QPoint(0, 0));
    interior = {origin.x(), origin.y(), origin.x() + m_widget->width(), origin.y() + m_widget->height()};
}

bool CDesktop::Contains(std::int32_t h, std::int32_t v) const
{
    Rect area;
    GetVisibleArea(area);
    return pointInRect(h, v, area);
}

void CDesktop::Show()
{
    if (IsVisible())
        return;
    setVisibleFlag(true);
    ForEachWindow([](CWindow& window) { window.Show(); });
}

void CDesktop::Hide()
{
    if (!IsVisible())
        return;
    setVisibleFlag(false);
    ForEachWindow([](CWindow& window) { window.Hide(); });
    // A hidden desktop should not go on receiving keys and commands, so the next handler is made
    // the target.
    if (currentCommandTarget() == this && GetNextHandler() != nullptr)
        GetNextHandler()->BecomeTarget(true);
}

void CDesktop::Activate()
{
    // Only the front window's activation depends on the flag. The part below runs on every call
    // while the frame holds the keys, so calling Activate again brings the focus back.
    if (!activeFlag()) {
        setActiveFlag(true);
        if (m_frontWindow != nullptr)
            m_frontWindow->Activate();
    }
    if (m_frameFocused) {
        if (QWidget* frame = mainFrameWindow()) {
            frame->raise();
            frame->activateWindow();
        }
        m_widget->raise();
        m_widget->setFocus();
        // A message box the program runs stays in front of the windows it blocks, with the keys.
        raiseModalWidget();
    }
}

void CDesktop::Deactivate()
{
    if (!activeFlag())
        return;
    // m_frontWindow is kept, so the next Activate wakes the same window.
    setActiveFlag(false);
    if (m_frontWindow != nullptr)
        m_frontWindow->Deactivate();
}

CWindow* CDesktop::windowOfEvent(const EventRecord& event)
{
    ViewWindow* window = eventWindow(event);
    // Null when the event has no window or its view is not a CWindow; the callers check for this.
    return window != nullptr ? dynamic_cast<CWindow*>(window->windowView()) : nullptr;
}

void CDesktop::RouteClick(EventRecord& event)
{
    CWindow* window = windowOfEvent(event);
    // A dialog in front blocks the other windows: the click ends in a beep, and passToDefault is
    // not set by this branch.
    if (window != nullptr && m_frontWindow != nullptr && m_frontWindow != window &&
        m_frontWindow->IsTopLevel()) {
        systemBeep();
        return;
    }
    if (window == nullptr) {
        event.passToDefault = true;
        return;
    }
    // The first click on a window behind selects it and is then left to default handling. Only a
    // window with click-through goes on to treat the same click as input.
    if (!window->IsActive() || window != m_frontWindow) {
        window->Select();
        if (!window->GetClickThrough()) {
            event.passToDefault = true;
            return;
        }
        window->Activate();
        m_frameFocused = false;
    }
    const Point client = window->screenToClient(event.where);
    // A coordinate of -1 is taken as a point outside the client area, so default handling gets the
    // click.
    if (client.h == -1 || client.v == -1) {
        event.passToDefault = true;
        return;
    }
    if (window->WantsClicks()) {
        // Outstanding repaints are done first, because the click handler may run for a long time
        // before control returns to the loop.
        RepaintPending();
        window->RouteClick(event);
        return;
    }
    // The window does not want clicks, so the desktop counts the click and, for kind 0, handles it
    // itself. Default handling follows in either case.
    CountClick(event);
    if (clickKind(event) == 0)
        HandleClick(event, client.h, client.v, event.modifiers, event.when);
    event.passToDefault = true;
}

bool CDesktop::IsClickNear(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2) const
{
    // Each axis is compared separately, so the area is a square: an offset of (9, 9) is near, (10,
    // 0) is not.
    return std::abs(h1 - h2) <= kClickNearDistance && std::abs(v1 - v2) <= kClickNearDistance;
}

void CDesktop::RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion)
{
    CApplication* application = CApplication::instance();
    if (application != nullptr && application->IsSuspended())
        return;
    QWidget* native = QApplication::widgetAt(h, v);
    CWindow* window = nullptr;
    if (QWidget* top = frameworkWindowOf(native))
        window = dynamic_cast<CWindow*>(windowObject(top));
    // A window that is not in the stack is treated as if the cursor were over no window.
    if (window != nullptr && IndexOf(window) == 0)
        window = nullptr;
    Rect global;
    // Only the front window chooses its own cursor. Over other windows within the desktop's area
    // the desktop's arrow is set.
    if (window != nullptr && window == m_frontWindow) {
        window->GetGlobalInterior(global);
        if (pointInRect(h, v, global)) {
            window->RouteCursor(h, v, cursorRegion);
            return;
        }
    }
    GetGlobalInterior(global);
    if (pointInRect(h, v, global))
        UpdateCursor(h, v, cursorRegion);
}

void CDesktop::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    if (onMainThread())
        m_widget->setCursor(Qt::ArrowCursor);
}

void CDesktop::Prepare()
{
    if (isPreparedView(this))
        return;
    // The desktop draws nothing of its own: it only becomes the prepared view, so that the
    // next drawing of a window prepares again.
    if (onMainThread())
        releaseDrawingContext();
    resetPreparedView();
}

void CDesktop::AddWindow(CWindow* window)
{
    // Adding neither shows nor activates the window; ShowWindow or SelectWindow does that.
    m_windows.Add(window);
}

void CDesktop::RemoveWindow(CWindow* window)
{
    // Makes a second removal of the same window harmless.
    if (IndexOf(window) == 0)
        return;
    // Hidden while still in the stack, so that HideWindow can deactivate it and pass the front on.
    if (window->IsVisible())
        HideWindow(window);
    m_windows.Remove(window);
    // Still the front window after that, for instance because it was already hidden: a successor
    // is recorded here but not activated.
    if (m_frontWindow == window) {
        m_frontWindow = nextFrontWindow();
        refreshDimming();
    }
}

CWindow* CDesktop::GetFrontDialog(bool* visible) const
{
    CWindow* dialog = nullptr;
    bool anyVisible = false;
    // Walks the leading run of dialogs and returns the last one, the point after which a document
    // window may be inserted. For the stack D1, D2, W1 the answer is D2, and visible is set when
    // either D1 or D2 is visible.
    for (std::int32_t i = 1; i <= m_windows.GetNumItems(); ++i) {
        CWindow* window = m_windows.ItemAt(i);
        if (!sameStackRun(window))
            break;
        dialog = window;
        anyVisible = anyVisible || window->IsVisible();
    }
    if (visible != nullptr)
        *visible = anyVisible;
    return dialog;
}

void CDesktop::RaiseDialogs()
{
    if (!onMainThread())
        return;
    std::vector<CWindow*> dialogs;
    for (std::int32_t i = 1; i <= m_windows.GetNumItems() && sameStackRun(m_windows.ItemAt(i)); ++i)
        dialogs.push_back(m_windows.ItemAt(i));
    // Raised from the back of the run forwards, so that the frontmost dialog is raised last and
    // ends on top: for D1, D2 first D2, then D1.
    for (auto dialog = dialogs.rbegin(); dialog != dialogs.rend(); ++dialog)
        if ((*dialog)->IsVisible())
            (*dialog)->canvasWidget().raise();
    raiseModalWidget(false);
}

void CDesktop::SelectWindow(CWindow* window)
{
    if (window == nullptr || window == m_frontWindow)
        return;
    if (window->IsKeptOffscreen()) {
        keepBehindFront(window);
        return;
    }
    bool dialogVisible = false;
    CWindow* frontDialog = GetFrontDialog(&dialogVisible);
    // True for a document window while the stack has a dialog at its head; such a window may come
    // forward only as far as just behind the dialogs.
    const bool behindDialog = frontDialog != nullptr && !window->IsTopLevel() && frontDialog != window;
    QWidget& native = window->canvasWidget();
    if (behindDialog && frontDialog->IsVisible()) {
        // Document windows share the desktop widget; dialogs are windows of their own and stay
        // in front of the whole frame anyway.
        native.raise();
    } else {
        native.raise();
        native.activateWindow();
    }
    raiseModalWidget();
    // The stack: dialogs stay at the front.
    m_windows.Remove(window);
    // The window was taken out first, so it cannot appear twice. With D1, W1, W2, selecting W2
    // gives D1, W2, W1; without D1 it gives W2, W1.
    if (behindDialog)
        m_windows.InsertAfter(window, frontDialog);
    else
        m_windows.InsertAt(window, 1);
    window->ShowNative(true);
    // A visible dialog keeps the front and the activation; the window has only moved up behind it.
    if (behindDialog && dialogVisible)
        return;
    CWindow* previous = m_frontWindow;
    // Set before the activation calls, so code they trigger already sees the new front window.
    m_frontWindow = window;
    activateFront(previous, window);
    refreshDimming();
}

void CDesktop::keepBehindFront(CWindow* window)
{
    // Shown where nobody sees it, the window goes just behind the front window (or the front
    // dialogs): the front window keeps its activation, its undimmed look and the keys.
    m_windows.Remove(window);
    CWindow* before = m_frontWindow;
    // If the recorded front window is missing or has left the stack, the last dialog of the
    // leading run serves as the anchor. Without one either, the window goes to position 1.
    if (before == nullptr || IndexOf(before) == 0)
        before = GetFrontDialog(nullptr);
    if (before != nullptr)
        m_windows.InsertAfter(window, before);
    else
        m_windows.InsertAt(window, 1);
    window->ShowNative(true);
}

void CDesktop::activateFront(CWindow* previous, CWindow* next)
{
    // The old window is deactivated before the new one is activated, so the two are not active at
    // once.
    if (previous != nullptr && previous != next)
        previous->Deactivate();
    CApplication* application = CApplication::instance();
    // While the program is suspended nothing is activated. The marks are cleared on all windows'
    // directors and then set on the director of the new front window alone, which records where
    // the activation belongs.
    if (application != nullptr && application->IsSuspended()) {
        ForEachWindow([](CWindow& window) {
            if (CDirector* director = window.GetDirector())
                director->SetSuspendedMarks(false);
        });
        if (CDirector* director = next->GetDirector())
            director->SetSuspendedMarks(true);
        return;
    }
    next->Activate();
    m_frameFocused = false;
}

void CDesktop::ShowWindow(CWindow* window)
{
    window->ShowNative(true);
    CWindow* previous = m_frontWindow;
    // Searched only after ShowNative, since the test depends on visibility. The first suitable
    // window in stack order wins, so showing a window further back leaves the front one in place.
    m_frontWindow = FindWindow([](CWindow& shown) { return mayBeFront(shown); });
    if (m_frontWindow == window) {
        if (previous != nullptr && previous != window)
            previous->Deactivate();
        window->Activate();
        // A dialog leaves the frame's focus mark as it is; a document window takes the keys from
        // the frame.
        if (!window->IsTopLevel())
            m_frameFocused = false;
    }
    refreshDimming();
}

void CDesktop::HideWindow(CWindow* window)
{
    window->ShowNative(false);
    window->Deactivate();
    if (window != m_frontWindow)
        return;
    // If the frame held the keys, no other window is promoted in place of the hidden one.
    m_frontWindow = m_frameFocused ? nullptr : nextFrontWindow();
    if (m_frontWindow == nullptr) {
        // With no window left the frame takes the keys. Clearing the active flag first makes
        // Activate run in full and not skip its first part.
        m_frameFocused = true;
        setActiveFlag(false);
        Activate();
    } else if (CApplication* application = CApplication::instance();
               application != nullptr && application->IsSuspended()) {
        // A suspended program only marks the successor's director; activating the window now would
        // give it an active look in the background.
        if (CDirector* director = m_frontWindow->GetDirector())
            director->SetSuspendedMarks(true);
    } else {
        m_frontWindow->Activate();
    }
    refreshDimming();
}

void CDesktop::refreshDimming()
{
    ForEachWindow([](CWindow& window) { window.RefreshDimming(); });
}

CWindow* CDesktop::firstVisibleWindow() const
{
    // Unlike nextFrontWindow, this also accepts visible windows that are kept off the screen.
    return FindWindow([](CWindow& window) { return window.IsVisible(); });
}

CWindow* CDesktop::nextFrontWindow() const
{
    // The window a person returns to is one on the screen.
    return FindWindow([](CWindow& window) {
        const QWidget& native = window.canvasWidget();
        const QScreen* screen = native.screen();
        // The virtual geometry spans all screens of the virtual desktop, so a window on a second
        // monitor qualifies, as does one that is only partly on screen. One lying wholly outside
        // is passed over.
        return mayBeFront(window) && screen != nullptr &&
               QRect(native.mapToGlobal(QPoint(0, 0)), native.size()).intersects(screen->virtualGeometry());
    });
}

void CDesktop::RepaintPending()
{
    ForEachWindow([](CWindow& window) {
        // Paints at once and only where an update is outstanding, without waiting for the event
        // loop.
        if (!window.canvasWidget().updateRegion().isEmpty())
            window.Paint();
    });
}

CWindow* CDesktop::FindWindowAt(Point where) const
{
    // The search runs from front to back, so where windows overlap the one nearer the front is
    // returned.
    return FindWindow([where](CWindow& window) {
        Rect global;
        window.GetGlobalInterior(global);
        return pointInRect(where.h, where.v, global);
    });
}

CWindow* CDesktop::WindowAt(std::int32_t position) const
{
    return m_windows.ItemAt(position);
}

std::int32_t CDesktop::IndexOf(const CWindow* window) const
{
    // Positions start at 1, and 0 means that the window is not in the stack.
    return m_windows.Position(window);
}

std::int32_t CDesktop::CountWindows() const
{
    return m_windows.GetNumItems();
}

void CDesktop::ForEachWindow(const std::function<void(CWindow&)>& visit)
{
    // The count is read anew at each step, so the list may shrink during a visit. If visit removes
    // the window at position 2, the one from position 3 moves there and is skipped.
    for (std::int32_t i = 1; i <= m_windows.GetNumItems(); ++i)
        if (CWindow* window = m_windows.ItemAt(i))
            visit(*window);
}

CWindow* CDesktop::FindWindow(const std::function<bool(CWindow&)>& test) const
{
    for (std::int32_t i = 1; i <= m_windows.GetNumItems(); ++i)
        if (CWindow* window = m_windows.ItemAt(i); window != nullptr && test(*window))
            return window;
    return nullptr;
}

bool CDesktop::MoveWindowToPosition(CWindow* window, std::int32_t position)
{
    const std::int32_t current = IndexOf(window);
    if (current == position)
        return true;
    // Out-of-range positions are moved to the nearest end; the inner maximum keeps the bounds
    // valid even for an empty stack.
    position = std::clamp(position, std::int32_t{1}, std::max(CountWindows(), std::int32_t{1}));
    CWindow* there = WindowAt(position);
    // A document window may not take a place held by a dialog.
    if (there != nullptr && there != window && there->IsTopLevel() && !window->IsTopLevel())
        return false;
    // The front position also means activation, so it goes through SelectWindow.
    if (position == 1) {
        SelectWindow(window);
        return true;
    }
    // Native stacking only: just behind the window that ends up in front of it.
    CWindow* before = WindowAt(current > position ? position - 1 : position);
    // Moving from 5 to 2, the window in front is the one at 1. Moving from 2 to 4, it is the one
    // at 4, which moves up once this window leaves its place.
    if (before != nullptr && before != window && !window->IsTopLevel())
        window->canvasWidget().stackUnder(&before->canvasWidget());
    return true;
}

// ---- The desktop link of the run loop and the event pump

void CDesktop::PrepareStep()
{
    Prepare();
    const QPoint cursor = QCursor::pos();
    QRegion region;
    RouteCursor(cursor.x(), cursor.y(), region);
}

bool CDesktop::RouteMouseDown(const EventRecord& event)
{
    // RouteClick writes to the event, so it gets a copy and the caller's record stays unchanged.
    EventRecord copy = event;
    QRegion region;
    // Brings the cursor up to date for the clicked point before the click is handled.
    RouteCursor(event.where.h, event.where.v, region);
    // The click may open a modal session that a quit ends by deleting the clicked window.
    const HeldViewWindow held(event.window);
    RouteClick(copy);
    // The window is looked up again through the held reference, not through the pointer in the old
    // event, which may be dangling by now.
    EventRecord after = event;
    after.window = held.get();
    CWindow* window = windowOfEvent(after);
    if (window == nullptr)
        return false;
    const Point client = window->screenToClient(event.where);
    // True only when the window still exists and the point lies in its client area.
    return client.h != -1 && client.v != -1;
}

void CDesktop::RouteMouseUp(const EventRecord& event)
{
    // The release goes to the view that took the click, wherever the mouse is now.
    if (CView* view = lastClickedView())
        view->HandleMouseUp(event);
}

void CDesktop::UpdateWindow(const EventRecord& event)
{
    if (CWindow* window = windowOfEvent(event))
        window->Update(false);
}

void CDesktop::ActivateWindow(const EventRecord& event, bool active)
{
    if (CWindow* window = windowOfEvent(event)) {
        if (active)
            window->Activate();
        else
            window->Deactivate();
    }
}

void CDesktop::WindowResized(const EventRecord& event)
{
    if (CWindow* window = windowOfEvent(event)) {
        // HandleSizeEventFor gets a copy because the incoming event is const.
        EventRecord copy = event;
        window->HandleSizeEventFor(copy);
    }
}

void CDesktop::WindowSizeLimits(const EventRecord& event)
{
    WindowResized(event);
}

void CDesktop::ResetPreparedView()
{
    resetPreparedView();
}

void CDesktop::SuspendDirectors()
{
    // The qualified name bypasses virtual dispatch, so CDirectorOwner's version runs even if the
    // application overrides Suspend; ResumeDirectors does the same.
    if (CApplication* application = CApplication::instance())
        application->CDirectorOwner::Suspend();
}

void CDesktop::ResumeDirectors()
{
    if (CApplication* application = CApplication::instance())
        application->CDirectorOwner::Resume();
}

bool CDesktop::CloseWindowsForQuit()
{
    if (CWindow* first = firstVisibleWindow())
        first->Select();
    // A director may agree and keep its window for its caller to delete (a modal dialog
    // ends its run with the quit command): such windows are passed over, not asked again.
    std::vector<CWindow*> agreed;
    // Picks the front window first, then the others from front to back, leaving out those that
    // have agreed. It is evaluated anew on each pass, because closing one window may delete or
    // reorder others.
    const auto nextToClose = [this, &agreed]() -> CWindow* {
        if (m_frontWindow != nullptr &&
            std::find(agreed.begin(), agreed.end(), m_frontWindow) == agreed.end())
            return m_frontWindow;
        for (std::int32_t i = 1; i <= m_windows.GetNumItems(); ++i)
            if (CWindow* window = m_windows.ItemAt(i);
                std::find(agreed.begin(), agreed.end(), window) == agreed.end())
                return window;
        return nullptr;
    };
    while (CWindow* front = nextToClose()) {
        CDirector* director = front->GetDirector();
        // Without a director there is nobody to ask. Deleting the window takes it out of the
        // stack, which lets the loop advance.
        if (director == nullptr) {
            delete front;
            continue;
        }
        // One refusal stops the quit; windows closed before it stay closed.
        if (!director->Close(true))
            return false;
        // The window may have been deleted by Close, so front is only compared with the list's
        // entries and never dereferenced.
        for (std::int32_t i = 1; i <= m_windows.GetNumItems(); ++i)
            if (m_windows.ItemAt(i) == front)
                agreed.push_back(front);
    }
    // With the windows done, the application asks the directors that remain, and their answer
    // decides the result.
    if (CApplication* application = CApplication::instance())
        return application->CloseAllDirectors(true);
    return true;
}

bool CDesktop::FrontWindowIsDialog()
{
    return m_frontWindow != nullptr && m_frontWindow->IsTopLevel();
}

bool CDesktop::HasActiveDirector()
{
    CApplication* application = CApplication::instance();
    return application != nullptr && application->IsOwnerActive();
}

// ---- Placement

ClassId CDecorator::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDecorator* decorator()
{
    return g_decorator;
}

void setDecorator(CDecorator* decorator)
{
    g_decorator = decorator;
}

CDecorator::CDecorator()
{
    Rect global{0, 0, 0, 0};
    if (CDesktop* desktop = CDesktop::instance())
        desktop->GetGlobalInterior(global);
    // Computed first because the maximum height below depends on it: a desktop from 0 to 700 gives
    // a top of 12 and a height of 700 - 0 - 12 - 68 = 620.
    m_nextTop = static_cast<std::int16_t>(global.top + kCascadeTop);
    m_maxWidth = static_cast<std::int16_t>(global.right - global.left - m_nextLeft - 36);
    m_maxHeight = static_cast<std::int16_t>(global.bottom - global.top - m_nextTop - 68);
}

void CDecorator::restart()
{
    Rect global{0, 0, 0, 0};
    if (CDesktop* desktop = CDesktop::instance())
        desktop->GetGlobalInterior(global);
    // The top is measured afresh, so a desktop that has moved since is taken into account. The
    // count of placed windows carries on.
    m_step = 1;
    m_nextLeft = kCascadeLeft;
    m_nextTop = static_cast<std::int16_t>(global.top + kCascadeTop);
}

void CDecorator::StaggerWindow(CWindow* window)
{
    CDesktop* desktop = CDesktop::instance();
    // The window being placed may itself be the one counted, so a stack of at most one starts a
    // new cascade.
    if (desktop == nullptr || desktop->CountWindows() <= 1)
        restart();
    window->MoveTo(m_nextLeft, m_nextTop + window->GetTitleBarHeight());
    ++m_placedCount;
    // Five windows make a cascade: the left edges run 4, 12, 20, 28, 36 and the tops step down by
    // 16. The sixth starts again at 4.
    if (m_step >= kCascadeSteps) {
        restart();
        return;
    }
    ++m_step;
    m_nextLeft = static_cast<std::int16_t>(m_nextLeft + 8);
    m_nextTop = static_cast<std::int16_t>(m_nextTop + 16);
}

void CDecorator::PlaceNewWindow(CWindow* window)
{
    StaggerWindow(window);
    window->SetSize(m_maxWidth, m_maxHeight);
}

void CDecorator::CenterWindow(CWindow* window)
{
    Rect desktop{0, 0, 0, 0};
    if (CDesktop* d = CDesktop::instance())
        d->GetGlobalInterior(desktop);
    Rect interior;
    window->GetGlobalInterior(interior);
    const std::int32_t width = interior.right - interior.left;
    const std::int32_t height = interior.bottom - interior.top;
    // Half of the leftover space goes on each side: a width of 400 on a desktop 1000 wide starting
    // at 0 gives 300. A width of 1200 gives -100, which the minimum below turns into 40, so that
    // the upper left corner stays reachable.
    const std::int32_t h = desktop.left + (desktop.right - desktop.left - width) / 2;
    const std::int32_t v = desktop.top + (desktop.bottom - desktop.top - height) / 2;
    window->MoveTo(std::max(h, kCenterMinimum), std::max(v, kCenterMinimum));
    // The window has moved, so the next drawing has to prepare its view again.
    resetPreparedView();
}

} // namespace pelrano
