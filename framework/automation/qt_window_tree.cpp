/*
 * Answers each window question by finding the widget behind a handle and reading or driving it
 * through Qt. Calls that touch widgets go through onWidgetThread, and the handle is looked up
 * inside the handed-over call, so lookup and use happen on the same thread with no return to the
 * event loop between them. A handle without a live widget ends in an empty answer, 0, -1 or false.
 * No state is kept between calls.
 */
#include "framework/automation/qt_window_tree.h"

#include <type_traits>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "framework/windows/input_translation.h"

namespace pelrano {

namespace {

// Runs the call on the application's thread: directly there, else handed over and waited for.
template <typename Call> auto onWidgetThread(Call call) -> std::invoke_result_t<Call>
{
    using Result = std::invoke_result_t<Call>;
    // A blocking queued call to the current thread would deadlock, hence the direct call there.
    // Without an application the call also runs directly, and liveWidget then finds nothing.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return call();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
    } else {
        // The lambda may refer to locals of this frame because the blocking call returns only
        // after it has run. Result must be default-constructible.
        Result result{};
        QMetaObject::invokeMethod(
            app, [&result, &call] { result = call(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// The live widget behind a handle; null when no widget of the application has it.
QWidget* liveWidget(WindowHandle window)
{
    if (window == 0 || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    // The handle is only compared with the addresses of existing widgets and never dereferenced
    // before a match, so one whose widget is gone can be passed in.
    for (QWidget* widget : QApplication::allWidgets())
        if (reinterpret_cast<WindowHandle>(widget) == window)
            return widget;
    return nullptr;
}

WindowHandle handleOf(QWidget* widget)
{
    // The handle is the widget's address; liveWidget compares with the same cast, so the two must
    // change together.
    return reinterpret_cast<WindowHandle>(widget);
}

void appendDescendants(const QWidget& parent, std::vector<WindowHandle>& into)
{
    // Pushing the widget before the recursion gives the depth-first order: a panel holding a
    // button, followed by a list, yields panel, button, list. Children that are no widgets, such
    // as layouts, are skipped. A dialog whose parent is this widget counts as a child too.
    for (QObject* child : parent.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr)
            continue;
        into.push_back(handleOf(widget));
        appendDescendants(*widget, into);
    }
}

void sendKey(QWidget& widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and the key has been handled when this returns.
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &release);
}

} // namespace

std::vector<WindowHandle> QtWindowTree::topLevelWindows()
{
    return onWidgetThread([] {
        std::vector<WindowHandle> windows;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return windows;
        // The active window first: it is the one in front.
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr)
            windows.push_back(handleOf(active));
        // The active window is already in the list and must not appear twice.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != active)
                windows.push_back(handleOf(widget));
        return windows;
    });
}

std::vector<WindowHandle> QtWindowTree::descendants(WindowHandle window)
{
    return onWidgetThread([window] {
        std::vector<WindowHandle> found;
        if (QWidget* widget = liveWidget(window))
            appendDescendants(*widget, found);
        return found;
    });
}

std::string QtWindowTree::windowClass(WindowHandle window)
{
    return onWidgetThread([window] {
        QWidget* widget = liveWidget(window);
        if (widget == nullptr)
            return std::string();
        const QVariant named = widget->property("automationClass");
        // A property that is set wins even when its text is empty; the Qt class name is used only
        // when there is none.
        if (named.isValid())
            return named.toString().toStdString();
        return std::string(widget->metaObject()->className());
    });
}

std::int32_t QtWindowTree::controlId(WindowHandle window)
{
    return onWidgetThread([window] {
        QWidget* widget = liveWidget(window);
        // A missing property is an invalid QVariant, whose toInt() is 0.
        return widget != nullptr ? static_cast<std::int32_t>(widget->property("controlId").toInt()) : 0;
    });
}

std::string QtWindowTree::windowText(WindowHandle window)
{
    return onWidgetThread([window] {
        QWidget* widget = liveWidget(window);
        if (widget == nullptr)
            return std::string();
        // The text comes as the button stores it, including the '&' of a mnemonic, so a caller
        // comparing captions must expect "&Print".
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text().toStdString();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return edit->text().toStdString();
        return widget->windowTitle().toStdString();
    });
}

std::int64_t QtWindowTree::processOf(WindowHandle window)
{
    // Every live widget belongs to this process, so being found is enough. Reading the process id
    // needs no widget and runs on the calling thread.
    const bool live = onWidgetThread([window] { return liveWidget(window) != nullptr; });
    return live ? ownProcess() : 0;
}

std::int64_t QtWindowTree::ownProcess()
{
    return static_cast<std::int64_t>(::getpid());
}

bool QtWindowTree::click(WindowHandle window)
{
    return onWidgetThread([window] {
        // qobject_cast passes null through, so a window that is gone and one that is no button
        // both give false.
        auto* button = qobject_cast<QAbstractButton*>(liveWidget(window));
        if (button == nullptr)
            return false;
        // Slots connected directly run inside click(): if one opens a modal dialog, the caller
        // waits until it closes. A disabled button ignores the click, yet the answer is true.
        button->click();
        return true;
    });
}

void QtWindowTree::keyDown(WindowHandle window, std::int32_t virtualKey)
{
    onWidgetThread([window, virtualKey] {
        const int key = qtKeyOf(virtualKey);
        // A virtual key for which qtKeyOf gives 0 sends nothing.
        if (QWidget* widget = liveWidget(window); widget != nullptr && key != 0)
            sendKey(*widget, key, QString());
    });
}

void QtWindowTree::character(WindowHandle window, char byte)
{
    onWidgetThread([window, byte] {
        // Unsigned, so that bytes from 0x80 up don't compare as negative numbers.
        const auto code = static_cast<unsigned char>(byte);
        const QString text = QString::fromLatin1(&byte, 1);
        // Printable ASCII keys are their own upper-case codes in Qt.
        int key = 0;
        // 'a' (0x61) is sent with key 0x41 but keeps the text "a". Control bytes and bytes from
        // 0x7F up keep key 0 and carry only their text.
        if (code >= 'a' && code <= 'z')
            key = code - 'a' + 'A';
        else if (code >= 0x20 && code < 0x7F)
            key = code;
        if (QWidget* widget = liveWidget(window))
            sendKey(*widget, key, text);
    });
}

int QtWindowTree::listCount(WindowHandle list)
{
    return onWidgetThread([list] {
        auto* view = qobject_cast<QListWidget*>(liveWidget(list));
        return view != nullptr ? view->count() : -1;
    });
}

std::string QtWindowTree::listText(WindowHandle list, int row)
{
    return onWidgetThread([list, row] {
        auto* view = qobject_cast<QListWidget*>(liveWidget(list));
        // item() gives null for a row out of range, which leads to the empty text.
        QListWidgetItem* item = view != nullptr ? view->item(row) : nullptr;
        return item != nullptr ? item->text().toStdString() : std::string();
    });
}

bool QtWindowTree::listSelect(WindowHandle list, int row)
{
    return onWidgetThread([list, row] {
        auto* view = qobject_cast<QListWidget*>(liveWidget(list));
        // The row is checked first, so a wrong one leaves the present selection as it is.
        if (view == nullptr || view->item(row) == nullptr)
            return false;
        // ClearAndSelect makes the row the only selected one, also in a list that allows several.
        view->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        return true;
    });
}

void QtWindowTree::bringToFront(WindowHandle window)
{
    onWidgetThread([window] {
        if (QWidget* widget = liveWidget(window)) {
            // raise() changes the stacking order only; activateWindow() then activates the
            // top-level window that contains the widget.
            widget->raise();
            widget->activateWindow();
        }
    });
}

} // namespace pelrano
