// CEditText: the keys, typing, clicks and input-method text that reach the edit widget.
#include "framework/text/c_edit_text.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "framework/loop/tick_clock.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"
#include "framework/windows/input_translation.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {
namespace {

// Keys that only move the caret or the selection: the widget handles them.
bool isCaretKey(int key)
{
    // The modifiers are not looked at here; filterInput turns away Control and Alt combinations
    // itself.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// A press on the widget as the same press on the window's canvas, for the framework's routing.
void forwardClick(const QMouseEvent& mouse, CWindow& window)
{
    // The event's local position is relative to the edit widget, so it is worked out again from
    // the global position for the canvas; button, buttons, modifiers and device carry over
    // unchanged.
    WindowCanvas& canvas = window.canvasWidget();
    const QPointF global = mouse.globalPosition();
    const QPointF local = canvas.mapFromGlobal(global);
    QMouseEvent copy(mouse.type(), local, global, mouse.button(), mouse.buttons(), mouse.modifiers(),
                     mouse.pointingDevice());
    translateWindowInput(copy, window);
}

} // namespace

// The position must not lie beyond the text's end, since the units just before it are read. With
// "a" followed by a surrogate pair, position 3 gives 2, position 1 gives 1, and 0 or less gives 0.
// A lone surrogate counts as 1.
std::int32_t CEditText::unitsBefore(const std::u16string& text, std::int32_t position) const
{
    if (position <= 0)
        return 0;
    const auto at = static_cast<std::size_t>(position);
    if (position >= 2 && isLowSurrogate(text[at - 1]) && isHighSurrogate(text[at - 2]))
        return 2;
    return 1;
}

// Arrow and forward-delete codes count as keys only when no text comes with them, while Backspace
// is obeyed either way. Edits go through replaceRange on the selection read at the start.
void CEditText::TypeCharacter(char16_t character, std::uint32_t modifiers, const std::u16string& text)
{
    QWidget* widget = control();
    if (widget == nullptr)
        return;
    Prepare();
    std::int32_t s = 0;
    std::int32_t e = 0;
    GetSelection(s, e);
    // The character's distance from the left arrow picks the Qt key: 0x1E less 0x1C is 2, Key_Up.
    // The table must keep the order of the character codes.
    if (character >= kLeftArrowCharacter && character <= kDownArrowCharacter && text.empty()) {
        static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        QKeyEvent move(QEvent::KeyPress, keys[character - kLeftArrowCharacter],
                       (modifiers & kShiftKey) != 0 ? Qt::ShiftModifier : Qt::NoModifier);
        // With the flag set, filterInput lets this made-up key through to the widget; otherwise
        // its own KeyPress case would take it.
        m_passThrough = true;
        QCoreApplication::sendEvent(widget, &move);
        m_passThrough = false;
    } else if (character == kBackspaceCharacter) {
        if (s != e) {
            replaceRange(s, e, {});
        } else {
            const std::u16string all = currentText();
            // At the start of the text this is 0 and nothing is removed.
            const std::int32_t before = unitsBefore(all, s);
            if (before > 0)
                replaceRange(s - before, s, {});
        }
    } else if (character == kForwardDeleteCharacter && text.empty()) {
        if (s != e) {
            replaceRange(s, e, {});
        } else {
            const std::u16string all = currentText();
            if (s < static_cast<std::int32_t>(all.size())) {
                const auto at = static_cast<std::size_t>(s);
                // A surrogate pair goes as a whole, so no half of a character stays behind. The
                // bound is tested before the next unit is read, as the high surrogate may be the
                // last one.
                const std::int32_t units =
                    isHighSurrogate(all[at]) && at + 1 < all.size() && isLowSurrogate(all[at + 1]) ? 2 : 1;
                replaceRange(s, s + units, {});
            }
        }
    } else {
        std::u16string typed = text.empty() ? std::u16string(1, character) : text;
        std::u16string kept;
        for (char16_t unit : typed) {
            // Typing "a", Tab, "b", Return gives "ab" in a single-line pane; a pane of several
            // lines keeps the Tab and stores the Return as a line feed.
            if (unit >= 32 && unit != 0x7F)
                kept.push_back(unit);
            else if (!m_singleLine && unit == u'\t')
                kept.push_back(unit);
            else if (!m_singleLine && (unit == u'\r' || unit == u'\n'))
                kept.push_back(u'\n');
        }
        // Leaving before the replacement keeps the selection when nothing typeable came in.
        if (kept.empty())
            return;
        // Checked before the replacement, so the error is raised while the old text is still
        // whole. The selection's units are credited: 999999 units with 3 selected can take 4 more,
        // which makes exactly the limit of 1000000.
        CheckRoom(static_cast<std::int32_t>(kept.size()), true);
        replaceRange(s, e, kept);
    }
    // The edit may have changed the height of the lines, so the bounds are brought up to date
    // before the scroll.
    AdjustBounds();
    ScrollToSelection();
}

// True stops the event here and false lets the widget have it. Where the widget must act first and
// the pane react afterwards, the event is sent again with m_passThrough set, and true is then
// returned so that it is not delivered twice.
bool CEditText::filterInput(QObject* watched, QEvent* event)
{
    // Events sent again from below come back through this filter; without this test a caret key
    // would be sent round without end.
    if (m_passThrough)
        return false;
    CWindow* window = windowOf(*this);
    switch (event->type()) {
    // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the next case
    // handles.
    case QEvent::ShortcutOverride:
        // The menus' accelerators come first: the widget's own shortcuts never run.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested ahead of the caret keys, so that these too are refused behind a modal window.
        if (window != nullptr && blockedByModalWidget(*window)) {
            refuseForModalWidget(false);
            return true;
        }
        // Shift is let through, so Shift+Left extends the selection in the widget, while
        // Control+Left goes to the framework.
        if (isCaretKey(key->key()) && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
            m_passThrough = true;
            QCoreApplication::sendEvent(watched, event);
            m_passThrough = false;
            // The widget has moved its caret by now, so the pane follows the new selection.
            ScrollToSelection();
            SelectionChanged();
            return true;
        }
        if (window != nullptr)
            translateWindowInput(*key, *window);
        return true;
    }
    case QEvent::KeyRelease:
        return true;
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (window != nullptr && blockedByModalWidget(*window)) {
            refuseForModalWidget(false);
            return true;
        }
        // Only committed text is used. The widget never gets the event, so text still being
        // composed does not show in it.
        const QString committed = input->commitString();
        if (!committed.isEmpty() && window != nullptr) {
            // Committed text is text, never a key: the record names no key and no character
            // (whose low byte could read as Backspace, Tab or Return); its text is typed whole.
            EventRecord record;
            record.what = kKeyDownEvent;
            record.message = 0;
            record.window = window;
            record.when = tickCount();
            record.text = committed.toStdU16String();
            dispatchWindowEvent(record);
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton)
            return true; // no paste of the selection around the framework
        if (window != nullptr && blockedByModalWidget(*window)) {
            forwardClick(*mouse, *window); // refused there
            return true;
        }
        // Comes before the widget sees the press, so a refused click leaves the caret where it
        // was.
        if (CDesktop* desktop = CDesktop::instance(); desktop != nullptr && window != nullptr) {
            bool visible = false;
            CWindow* front = desktop->GetFrontDialog(&visible);
            if (front != nullptr && front != window && visible) {
                // A dialog in front: the framework refuses the click (and raises the dialog).
                forwardClick(*mouse, *window);
                return true;
            }
        }
        // The widget takes the left press first, so its caret is already placed when the framework
        // handles the same click. A right press goes to the framework alone.
        if (mouse->button() == Qt::LeftButton && WantsClicks()) {
            m_passThrough = true;
            QCoreApplication::sendEvent(watched, event);
            m_passThrough = false;
        }
        if (window != nullptr)
            forwardClick(*mouse, *window);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release ends a click or drag in the widget, so the selection is final when
        // SelectionChanged runs. It is not forwarded to the window.
        if (WantsClicks() && (window == nullptr || !blockedByModalWidget(*window))) {
            m_passThrough = true;
            QCoreApplication::sendEvent(watched, event);
            m_passThrough = false;
            SelectionChanged();
        }
        return true;
    case QEvent::MouseMove:
        // While the pane takes clicks the moves reach the widget, which extends the selection
        // during a drag.
        return !WantsClicks();
    case QEvent::Wheel:
        // The framework decides what scrolls; the widget does not get the wheel.
        if (window != nullptr)
            routeMouseWheel(*static_cast<QWheelEvent*>(event), *window);
        return true;
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    // Whatever is not named above, such as painting and focus events, goes to the widget
    // untouched.
    default:
        return false;
    }
}

} // namespace pelrano
