#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "framework/dialogs/c_dialog.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/window_canvas.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// Answers modal dialogs as a user would: each step runs from the application's event loop
// (so inside the dialog's own modal loop) one after another, each at a later loop step than
// the one before, and may press keys on the widget that has the keyboard focus.
//
// Steps are fired by Qt timers owned by the driver, so they also reach a modal loop nested
// inside a step (an alert opened by a pressed button), and none outlives the driver. The next
// step is armed before the current one runs for that reason.
//
// Guard: a modal loop that is still running a bounded number of loop steps after the last
// step fails the test and is ended by a stop request (a modal run then ends with 4), so a
// dialog that ignores its answer never hangs the test.
class DialogDriver {
public:
    explicit DialogDriver(CApplication& application) : m_application(application) {}
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Queues the step.
    void then(std::function<void()> step)
    {
        m_steps.push_back(std::move(step));
        m_idleTicks = 0;
        if (!m_armed)
            arm();
    }

    // From inside a step: runs `step` again before the steps still queued (a step that waits
    // for something, such as an alert that a worker's answer brings, calls it until it came).
    void retry(std::function<void()> step)
    {
        m_steps.insert(m_steps.begin(), std::move(step));
        m_idleTicks = 0;
        if (!m_armed)
            arm();
    }

    // A key press and release where the framework's key goes: the edit control of the
    // command target when it lies in the front dialog, else the front dialog's canvas.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        CDialog* dialog = targetDialog();
        if (dialog == nullptr)
            return;
        QWidget* receiver = dialog->canvas();
        if (auto* view = dynamic_cast<CView*>(currentCommandTarget());
            view != nullptr && view->NativeChild() != nullptr)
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

    // The message box on screen, or null.
    static QMessageBox* shownMessageBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                return box;
        }
        return nullptr;
    }

    std::size_t pending() const { return m_steps.size(); }

private:
    // Loop steps a dialog may still run after the last step before the guard ends it.
    static constexpr int kGuardTicks = 200;

    void arm()
    {
        m_armed = true;
        QTimer::singleShot(std::chrono::milliseconds(1), &m_context, [this] { tick(); });
    }

    void tick()
    {
        m_armed = false;
        if (!m_steps.empty()) {
            std::function<void()> step = std::move(m_steps.front());
            m_steps.erase(m_steps.begin());
            arm();
            step();
            return;
        }
        if (++m_idleTicks < kGuardTicks) {
            arm();
            return;
        }
        ADD_FAILURE() << "a modal dialog was still running after the driver's last step";
        m_application.RequestStop();
    }

    CApplication& m_application;
    std::vector<std::function<void()>> m_steps;
    QObject m_context; // owns the armed timers: they go with the driver
    bool m_armed = false;
    int m_idleTicks = 0;
};

} // namespace pelrano::test
