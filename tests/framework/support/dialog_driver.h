#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "framework/c_application.h"
#include "framework/c_bureaucrat.h"
#include "framework/c_desktop.h"
#include "framework/c_dialog.h"
#include "framework/c_view.h"
#include "framework/window_canvas.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// Answers modal dialogs as a user would: each step runs from the application's event loop
// (so inside the dialog's own modal loop) one after another, and may press keys on the
// widget that has the keyboard focus.
class DialogDriver {
public:
    explicit DialogDriver(CApplication& application) : m_application(application) {}

    // Queues the steps; each runs at a later loop step than the one before.
    void then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        if (m_steps.size() == 1)
            postNext();
    }

    // A key press and release where the framework's key goes: the edit control of the
    // command target when it lies in the front dialog, else the front dialog's canvas.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        CDialog* dialog = targetDialog();
        if (dialog == nullptr)
            return;
        QWidget* receiver = dialog->canvas();
        if (auto* view = dynamic_cast<CView*>(currentCommandTarget()); view != nullptr && view->NativeChild() != nullptr)
            if (view->GetWindowHandle() != nullptr && view->GetWindowHandle()->windowView() == dialog)
                receiver = view->NativeChild();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(receiver, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(receiver, &up);
    }
    static void pressReturn() { press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }
    static void pressEscape() { press(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")); }

    // The desktop's front window when it is a dialog.
    static CDialog* targetDialog()
    {
        CDesktop* desktop = CDesktop::instance();
        return desktop != nullptr ? dynamic_cast<CDialog*>(desktop->GetFrontWindow()) : nullptr;
    }

    std::size_t pending() const { return m_steps.size(); }

private:
    void postNext()
    {
        m_application.GetEventLoop().post([this] {
            if (m_steps.empty())
                return;
            std::function<void()> step = std::move(m_steps.front());
            m_steps.erase(m_steps.begin());
            if (!m_steps.empty())
                postNext();
            step();
        });
    }

    CApplication& m_application;
    std::vector<std::function<void()>> m_steps;
};

} // namespace pelrano::test
