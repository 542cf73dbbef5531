/*
 * Turns Qt mouse, key and wheel events on a window's canvas into the framework's event records and
 * hands them on. A mouse or key event is first held against the running modal Qt window, then a
 * press against the front dialog or a key against the menu accelerators; what remains becomes a
 * record, and one whose `what` stayed 0 is dropped. Records leave through dispatchWindowEvent,
 * which shares a one-record pending slot with the double-click handling and empties it before
 * sending anything newer. The wheel makes no record: it calls the view under the pointer directly.
 */
#include "framework/windows/input_translation.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "framework/loop/kept_failure.h"
#include "framework/loop/tick_clock.h"
#include "framework/views/view_dispatch.h"
#include "framework/views/view_window.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/c_window.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/mouse_tracking.h"
#include "framework/windows/shell_helpers.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

struct KeyMapping {
    int qtKey;
    std::int32_t virtualKey;
};

// Row order matters to qtKeyOf, which takes the first row with a given virtual key. The plain key
// must therefore stand before its shifted or keypad twin: Qt::Key_Colon maps to kVkSemicolon, and
// that maps back to Qt::Key_Semicolon.
constexpr KeyMapping kKeys[] = {
    {Qt::Key_Backspace, kVkBackspace},
    {Qt::Key_Tab, kVkTab},
    {Qt::Key_Backtab, kVkTab},
    {Qt::Key_Return, kVkReturn},
    {Qt::Key_Enter, kVkReturn},
    {Qt::Key_Shift, kVkShift},
    {Qt::Key_Control, kVkControl},
    {Qt::Key_Alt, kVkAlt},
    {Qt::Key_Pause, kVkPause},
    {Qt::Key_CapsLock, kVkCapsLock},
    {Qt::Key_Escape, kVkEscape},
    {Qt::Key_Space, kVkSpace},
    {Qt::Key_PageUp, kVkPageUp},
    {Qt::Key_PageDown, kVkPageDown},
    {Qt::Key_End, kVkEnd},
    {Qt::Key_Home, kVkHome},
    {Qt::Key_Left, kVkLeft},
    {Qt::Key_Up, kVkUp},
    {Qt::Key_Right, kVkRight},
    {Qt::Key_Down, kVkDown},
    {Qt::Key_Print, kVkPrint},
    {Qt::Key_Insert, kVkInsert},
    {Qt::Key_Delete, kVkDelete},
    {Qt::Key_Help, kVkHelp},
    {Qt::Key_Menu, kVkContextMenu},
    {Qt::Key_Semicolon, kVkSemicolon},
    {Qt::Key_Colon, kVkSemicolon},
    {Qt::Key_Equal, kVkEqual},
    {Qt::Key_Plus, kVkEqual},
    {Qt::Key_Comma, kVkComma},
    {Qt::Key_Less, kVkComma},
    {Qt::Key_Minus, kVkMinus},
    {Qt::Key_Underscore, kVkMinus},
    {Qt::Key_Period, kVkPeriod},
    {Qt::Key_Greater, kVkPeriod},
    {Qt::Key_Slash, kVkSlash},
    {Qt::Key_Question, kVkSlash},
    {Qt::Key_QuoteLeft, kVkGrave},
    {Qt::Key_AsciiTilde, kVkGrave},
    {Qt::Key_BracketLeft, kVkBracketLeft},
    {Qt::Key_BraceLeft, kVkBracketLeft},
    {Qt::Key_Backslash, kVkBackslash},
    {Qt::Key_Bar, kVkBackslash},
    {Qt::Key_BracketRight, kVkBracketRight},
    {Qt::Key_BraceRight, kVkBracketRight},
    {Qt::Key_Apostrophe, kVkQuote},
    {Qt::Key_QuoteDbl, kVkQuote},
};

// Modifiers other than these three, such as Meta and the keypad flag, are dropped.
std::uint32_t modifierBits(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= kShiftKey;
    if (modifiers & Qt::AltModifier)
        bits |= kAltKey;
    if (modifiers & Qt::ControlModifier)
        bits |= kControlKey;
    return bits;
}

} // namespace

std::int32_t virtualKeyOf(int qtKey)
{
    // Qt numbers these keys by their ASCII codes, which are the virtual key codes too, so they
    // need no table rows.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;
    // Both ranges run without gaps, so the offset carries over: F5 becomes kVkF1 + 4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return kVkF1 + (qtKey - Qt::Key_F1);
    for (const KeyMapping& key : kKeys)
        if (key.qtKey == qtKey)
            return key.virtualKey;
    return 0;
}

int qtKeyOf(std::int32_t virtualKey)
{
    if ((virtualKey >= Qt::Key_0 && virtualKey <= Qt::Key_9) ||
        (virtualKey >= Qt::Key_A && virtualKey <= Qt::Key_Z))
        return virtualKey;
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24)
        return Qt::Key_F1 + (virtualKey - kVkF1);
    for (const KeyMapping& key : kKeys)
        if (key.virtualKey == virtualKey)
            return key.qtKey;
    return 0;
}

// Shift changes only the semicolon and slash keys here. Letters come out in upper case either way;
// the case really typed is in the record's text.
char16_t keyDownCharacter(std::int32_t virtualKey, bool shift)
{
    switch (virtualKey) {
    case kVkLeft:
        return kLeftArrowCharacter;
    case kVkUp:
        return kUpArrowCharacter;
    case kVkRight:
        return kRightArrowCharacter;
    case kVkDown:
        return kDownArrowCharacter;
    case kVkSemicolon:
        return shift ? u':' : u';';
    case kVkMinus:
        return u'-';
    case kVkPeriod:
        return u'.';
    case kVkSlash:
        return shift ? u'?' : u'/';
    default:
        // The mask keeps the result within one byte, clear of the key code that keyEventRecord
        // packs above it.
        return static_cast<char16_t>(virtualKey & 0xFF);
    }
}

EventRecord mouseEventRecord(const QMouseEvent& event, ViewWindow* window)
{
    EventRecord record;
    record.window = window;
    const QPoint global = event.globalPosition().toPoint();
    record.where = {global.x(), global.y()};
    record.modifiers = modifierBits(event.modifiers());
    record.when = tickCount();
    const bool press = event.type() == QEvent::MouseButtonPress;
    const bool doubleClick = event.type() == QEvent::MouseButtonDblClick;
    // Qt reports the second press of a double click as MouseButtonDblClick in place of a press, so
    // it has to make a mouse-down of its own. Combinations that match no branch, such as a right
    // release, leave `what` at 0 and the callers drop them.
    if ((press || doubleClick) && event.button() == Qt::LeftButton) {
        record.what = kMouseDownEvent;
        record.clickCount = doubleClick ? 2 : 1;
    } else if (press && event.button() == Qt::RightButton) {
        record.what = kMouseDownEvent;
        record.modifiers |= kContextClick;
        record.clickCount = 1;
    } else if (event.type() == QEvent::MouseButtonRelease && event.button() == Qt::LeftButton) {
        record.what = kMouseUpEvent;
    }
    return record;
}

EventRecord keyEventRecord(const QKeyEvent& event, ViewWindow* window)
{
    EventRecord record;
    record.window = window;
    record.when = tickCount();
    const std::int32_t key = virtualKeyOf(event.key());
    // Tested before the context-menu key, so releasing that key gives a plain key-up and no second
    // click.
    if (event.type() == QEvent::KeyRelease) {
        record.what = kKeyUpEvent;
        record.message = static_cast<std::uint32_t>(key);
        return record;
    }
    if (key == kVkContextMenu) {
        record.what = kMouseDownEvent;
        record.modifiers = kContextClick;
        // `where` is in screen coordinates, hence the conversion; without a window the raw point
        // stays.
        record.where = window != nullptr ? window->clientToScreen({-2, -2}) : Point{-2, -2};
        return record;
    }
    if (key == kVkShift || key == kVkControl)
        return record;
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    record.what = event.isAutoRepeat() ? kKeyRepeatEvent : kKeyDownEvent;
    // Control and Alt travel too: dialog mnemonics and text fields read them.
    record.modifiers = modifierBits(event.modifiers());
    // For the A key this gives 0x41 << 16 | 0x41 = 0x00410041. A key without a virtual code gives
    // message 0 but is still a key-down, and its text tells what was typed.
    record.message = static_cast<std::uint32_t>(key) << 16 | keyDownCharacter(key, shift);
    const QString text = event.text();
    // Copied by length in UTF-16 units, so a character outside the basic plane takes two.
    record.text.assign(reinterpret_cast<const char16_t*>(text.utf16()),
                       static_cast<std::size_t>(text.size()));
    return record;
}

} // namespace pelrano

namespace pelrano {

namespace {

// The single slot for a delayed record; `what` other than 0 means it is filled.
EventRecord& pendingEvent()
{
    static EventRecord pending;
    return pending;
}

// The front dialog a press into `window` is refused by, or null.
CWindow* refusingDialog(const CWindow& window)
{
    // A press is let through when there is no front window, when the front window is the one
    // pressed, or when it is not top-level.
    CDesktop* desktop = CDesktop::instance();
    CWindow* front = desktop ? desktop->GetFrontWindow() : nullptr;
    if (front == nullptr || front == &window || !front->IsTopLevel())
        return nullptr;
    return front;
}

void refuseClick(CWindow& dialog)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr || !application->IsSuspended())
        systemBeep();
    // The modal Qt widget is raised after the dialog, so that the dialog does not end up covering
    // it.
    dialog.canvasWidget().raise();
    dialog.canvasWidget().activateWindow();
    raiseModalWidget();
}

} // namespace

// Refers to the slot itself, so what the caller sees changes with later dispatches.
const EventRecord& pendingWindowEvent()
{
    return pendingEvent();
}

void dispatchWindowEvent(EventRecord& event) noexcept
{
    // The slot is copied and cleared before the nested call. Were it still filled, that call would
    // find it again and recurse without end.
    if (pendingEvent().what != 0) {
        EventRecord pending = pendingEvent();
        pendingEvent().what = 0;
        dispatchWindowEvent(pending);
    }
    noteMouseButton(event);
    CApplication* application = CApplication::instance();
    if (application != nullptr && application->GetSwitchboard() != nullptr &&
        application->GetDesktop() != nullptr)
        application->GetSwitchboard()->DispatchEvent(event);
    else
        dispatchViewEventGuarded(event);
}

void translateWindowInput(const QMouseEvent& event, CWindow& window)
{
    const bool press =
        event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
    if (blockedByModalWidget(window)) {
        // Releases too: the view clicked last, behind the modal window, gets no stray mouse-up.
        if (press)
            refuseForModalWidget(true);
        return;
    }
    // Only presses are tested against the dialog; a release goes on to its window.
    if (press) {
        if (CWindow* dialog = refusingDialog(window)) {
            refuseClick(*dialog);
            return;
        }
    }
    EventRecord record = mouseEventRecord(event, &window);
    if (record.what == 0)
        return;
    // The double click's own record, copied before the dispatch changes it.
    EventRecord up = record;
    // Must run before the slot is filled, or the mouse-up would be flushed ahead of its own
    // mouse-down. A double click at tick 100 sends the down now and leaves an up stamped 101,
    // which goes out just before the real release.
    dispatchWindowEvent(record);
    if (event.type() == QEvent::MouseButtonDblClick && up.what == kMouseDownEvent) {
        up.what = kMouseUpEvent;
        up.when += 1;
        pendingEvent() = up;
    }
}

void translateWindowInput(const QKeyEvent& event, CWindow& window)
{
    if (blockedByModalWidget(window)) {
        refuseForModalWidget(false);
        return;
    }
    CApplication* application = CApplication::instance();
    if (event.type() == QEvent::KeyPress && application != nullptr && application->GetMenuBar() != nullptr &&
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
        std::int32_t command = 0;
        // Key and modifiers share one integer, as in Qt's key combinations: Ctrl+S is 0x53 |
        // 0x04000000 = 0x04000053. The keypad flag is removed so that a keypad key matches the
        // same accelerator as its twin.
        const int combination = event.key() | static_cast<int>(event.modifiers() & ~Qt::KeypadModifier);
        if (application->GetMenuBar()->FindAccelerator(combination, &command)) {
            if (command != 0) {
                EventRecord record;
                record.what = kCommandEvent;
                record.message = static_cast<std::uint32_t>(command);
                record.window = &window;
                record.when = tickCount();
                dispatchWindowEvent(record);
            }
            // Reached with command 0 as well: the key of a greyed item is used up and does not get
            // to the views.
            return;
        }
    }
    // Only the context-menu key uses the front window, since its click point is worked out from
    // that window's client area.
    ViewWindow* target = &window;
    if (CDesktop* desktop = CDesktop::instance(); desktop != nullptr && desktop->GetFrontWindow() != nullptr)
        target = desktop->GetFrontWindow();
    EventRecord record =
        keyEventRecord(event, virtualKeyOf(event.key()) == kVkContextMenu ? target : &window);
    if (record.what != 0)
        dispatchWindowEvent(record);
}

void routeMouseWheel(const QWheelEvent& event, CWindow& window)
{
    const QPoint global = event.globalPosition().toPoint();
    CDesktop* desktop = CDesktop::instance();
    CWindow* under = desktop != nullptr ? desktop->FindWindowAt({global.x(), global.y()}) : &window;
    if (under == nullptr || !under->IsActive() || blockedByModalWidget(*under))
        return;
    under->Prepare();
    const Point client = under->screenToClient({global.x(), global.y()});
    CView* view = under;
    // Goes down one level per turn with the same client point, until no subview lies under it;
    // with none at all the window itself scrolls.
    while (CView* found = view->FindSubview(client.h, client.v))
        view = found;
    const std::int32_t delta = static_cast<std::int16_t>(event.angleDelta().y());
    // Qt reports 120 per wheel notch, positive away from the user: 120 gives -1 line, -240 gives
    // 2, and 60 gives 0, for which WheelScroll is still called.
    const std::int32_t lines = -delta / 120;
    // This call bypasses dispatchWindowEvent, so it needs its own guard: an exception must not
    // travel up through Qt's event delivery.
    try {
        view->WheelScroll(0, lines, true);
    } catch (...) {
        keepCurrentFailure();
    }
}

} // namespace pelrano
