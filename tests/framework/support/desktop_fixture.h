/*
 * Builds a live application, desktop and frame widget for each test, lets the test send Qt events
 * to a window's canvas, and records what comes out the other end. Qt hands the input to the canvas
 * synchronously; what the framework then passes on is appended to public vectors by the recording
 * director and pane. The application is prepared before IApplication runs, and teardown removes
 * the application before the frame widget.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "framework/drawing/drawing_state.h"
#include "framework/loop/framework_hooks.h"
#include "framework/support/test_devices.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano::test {

// The tests' application: the real desktop, and whatever menu link a test installs.
class DesktopApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<CDesktop>(); }
    std::unique_ptr<CMenuLink> CreateMenuBarManager() override
    {
        // With makeMenuBar unset the manager is null, so a test that installs nothing runs without
        // a menu link.
        return makeMenuBar ? makeMenuBar() : nullptr;
    }
    std::function<std::unique_ptr<CMenuLink>()> makeMenuBar;
    std::vector<std::int32_t> commands;
    void ExecuteCommand(std::int32_t command) override
    {
        // With runCommands false the command ends here: a Quit, say, is noted but does not happen.
        commands.push_back(command);
        if (runCommands)
            CApplication::ExecuteCommand(command);
    }
    // Whether the commands also run (Undo, Quit...) after being recorded.
    bool runCommands = false;
};

// A director with one window of a kind (0 a document window, 1 a dialog), recording the keys
// and commands that reach it.
class WindowDirector : public CDirector {
public:
    // With `select` false the window is made but Select is not called, so the test decides when
    // that happens.
    WindowDirector(CDirectorOwner* supervisor, Rect place, std::int16_t kind = 0, bool select = true)
        : CDirector(supervisor)
    {
        SetWindow(new CWindow(&place, false, kind, false, this));
        if (select)
            GetWindow()->Select();
    }
    bool Close(bool quitting) override
    {
        // Counted before the refusal, so closeCalls includes the attempts that refuseClose turned
        // down; those never reach CDirector::Close.
        ++closeCalls;
        return refuseClose ? false : CDirector::Close(quitting);
    }
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override
    {
        // Keys end here, as the base class is not called. A null event is recorded with modifiers
        // 0.
        keys.push_back({character, keyCode, event ? event->modifiers : 0u});
    }
    void ExecuteCommand(std::int32_t command) override
    {
        // Recorded before the base class acts, so if running this command sends another one here,
        // the list still has them in order of arrival.
        commands.push_back(command);
        CDirector::ExecuteCommand(command);
    }
    struct Key {
        char16_t character;
        std::int32_t keyCode;
        std::uint32_t modifiers;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;
    std::vector<std::int32_t> commands;
    bool refuseClose = false;
    int closeCalls = 0;
};

// A pane filling a part of its window with a colour and recording what reaches it.
class RecordingPane : public CPane {
public:
    // `place` is split into a size and an offset: left 20, top 30, right 120, bottom 80 makes a
    // pane 100 wide and 50 high at 20, 30.
    RecordingPane(CView* enclosure, Rect place, ColourValue fill = 0xFFFFFF)
        : CPane(enclosure, enclosure, place.width(), place.height(), place.left, place.top, SizingMode::fixed,
                SizingMode::fixed),
          m_fill(fill)
    {
        SetAcceptsClicks(true);
        SetCanBeTarget(true);
    }
    void Draw(const Rect&) override
    {
        // The area asked for is ignored; each call fills the whole frame.
        Rect frame;
        GetFrame(frame);
        setForeColor(m_fill);
        paintRect(frame);
    }
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t,
                     std::uint32_t) override
    {
        events.push_back({kMouseDownEvent, event.when, {h, v}});
    }
    void HandleMouseUp(const EventRecord& event) override
    {
        // No position is kept for a release: `where` stays a default Point, so compare only `what`
        // and `when`.
        events.push_back({kMouseUpEvent, event.when, {}});
    }
    void WheelScroll(std::int32_t, std::int32_t lines, bool) override { wheel.push_back(lines); }

    struct Seen {
        std::int32_t what;
        std::uint32_t when;
        Point where;
    };
    // Presses and releases share this list, so their order can be checked; wheel turns go to a
    // list of their own, and their order relative to clicks is not kept.
    std::vector<Seen> events;
    std::vector<std::int32_t> wheel;

private:
    ColourValue m_fill;
};

// An 800 x 600 main frame window with the desktop in it, and an application that owns both
// the desktop and the directors made by the tests. Beeps are counted.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: Qt aborts when a QWidget is made before the QApplication exists.
        ensureApplication();
        setServiceMode(false);
        frame = std::make_unique<QWidget>();
        frame->setGeometry(0, 0, 800, 600);
        setMainFrameWindow(frame.get());
        frame->show();
        app = std::make_unique<DesktopApplication>();
        // The last chance to set makeMenuBar or runCommands before IApplication; code placed after
        // DesktopTest::SetUp in a subclass is too late for whatever IApplication reads.
        prepareApplication(*app);
        app->IApplication();
        app->SetBeepHook([this] { ++beeps; });
        desktop = CDesktop::instance();
    }
    virtual void prepareApplication(DesktopApplication&) {}

    void TearDown() override
    {
        // The application goes while the frame widget still exists, and the registered frame
        // pointer is cleared before the widget is destroyed, so it never dangles.
        app->DisposeResources();
        app.reset();
        setMainFrameWindow(nullptr);
        frame.reset();
    }

    static void sendMouse(CWindow& window, QEvent::Type type, QPoint local,
                          Qt::MouseButton button = Qt::LeftButton)
    {
        WindowCanvas& canvas = window.canvasWidget();
        // Qt's `buttons` tells what is held after the event: a left press carries the left button,
        // its release carries none.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(local), QPointF(canvas.mapToGlobal(local)), button, held,
                          Qt::NoModifier, testMouse());
        // sendEvent returns once the canvas has handled the event, so an event on the stack will
        // do and no loop step is needed to deliver it.
        QCoreApplication::sendEvent(&canvas, &event);
    }
    static void click(CWindow& window, QPoint local)
    {
        sendMouse(window, QEvent::MouseButtonPress, local);
        sendMouse(window, QEvent::MouseButtonRelease, local);
    }
    static void sendKey(CWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                        const QString& text = {})
    {
        // Only the press is sent; no release follows.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&window.canvasWidget(), &press);
    }

    std::unique_ptr<QWidget> frame;
    std::unique_ptr<DesktopApplication> app;
    // Borrowed from the application; not to be used after TearDown.
    CDesktop* desktop = nullptr;
    int beeps = 0;
};

} // namespace pelrano::test
