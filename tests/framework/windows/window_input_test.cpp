/*
 * Sends Qt mouse, key and wheel events to a window's canvas and checks what the framework's own
 * side receives. Mouse and wheel input is read from a RecordingPane, keys and commands from the
 * WindowDirector, and context clicks from a handler set by the test. Press state, click count and
 * the pending event are global, so they are read between the sends, at the point where they
 * matter.
 */
#include <gtest/gtest.h>

#include <map>

#include <QWheelEvent>

#include "framework/support/desktop_fixture.h"
#include "framework/windows/input_translation.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/mouse_tracking.h"

namespace pelrano {
namespace {

using test::DesktopApplication;
using test::DesktopTest;
using test::RecordingPane;
using test::WindowDirector;

// Accelerators of a test: key combination to (command, greyed).
class AcceleratorMenus : public CMenuLink {
public:
    void RefreshMenus() override { ++refreshes; }
    void EnableCommand(std::int32_t) override {}
    void SetCommandText(std::int32_t, std::string_view) override {}
    // Returning true claims the key even when the command is greyed, and a greyed entry reports
    // command 0. Ctrl+G is thus found with 0 and runs nothing, while Ctrl+W is not in the map,
    // returns false and goes on as an ordinary key.
    bool FindAccelerator(int keyCombination, std::int32_t* command) override
    {
        ++refreshes;
        const auto found = accelerators.find(keyCombination);
        if (found == accelerators.end())
            return false;
        *command = found->second.second ? 0 : found->second.first;
        return true;
    }
    // Keyed by Qt's combined value of modifiers and key, so the same key without Ctrl does not
    // match.
    std::map<int, std::pair<std::int32_t, bool>> accelerators{
        {(Qt::ControlModifier | Qt::Key_Q).toCombined(), {1, false}},
        {(Qt::ControlModifier | Qt::Key_G).toCombined(), {77, true}},
    };
    int refreshes = 0;
};

class WindowInputTest : public DesktopTest {
protected:
    void prepareApplication(DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<AcceleratorMenus>(); };
    }
    void TearDown() override
    {
        // The context menu test installs a lambda that refers to a local vector, so the handler
        // must go before anything else can call it.
        setContextClickHandler(nullptr);
        DesktopTest::TearDown();
    }
};

TEST_F(WindowInputTest, ADoubleClickReadsDownUpDownUpThenTheRelease)
{
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    CWindow& window = *director->GetWindow();
    auto* pane = new RecordingPane(&window, {0, 0, 200, 100});
    const QPoint at(30, 20);
    sendMouse(window, QEvent::MouseButtonPress, at);
    sendMouse(window, QEvent::MouseButtonRelease, at);
    // Qt sends this in place of the second press. The pane gets a mouse-down and a mouse-up from
    // it at once, and the real release below adds another mouse-up, which makes five records from
    // four Qt events.
    sendMouse(window, QEvent::MouseButtonDblClick, at);
    EXPECT_TRUE(buttonDownFlag());
    EXPECT_EQ(pendingWindowEvent().what, kMouseUpEvent) << "the double click's mouse-up waits";
    sendMouse(window, QEvent::MouseButtonRelease, at);
    EXPECT_FALSE(buttonDownFlag());
    EXPECT_EQ(pendingWindowEvent().what, 0);

    ASSERT_EQ(pane->events.size(), 5u);
    const std::int32_t kinds[] = {kMouseDownEvent, kMouseUpEvent, kMouseDownEvent, kMouseUpEvent,
                                  kMouseUpEvent};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pane->events[i].what, kinds[i]) << i;
    EXPECT_EQ(pane->events[3].when, pane->events[2].when + 1) << "one tick after the double click";
    EXPECT_EQ(pane->events[0].where, (Point{30, 20}));
    EXPECT_EQ(clickCount(), 2) << "the views counted a double click";
}

TEST_F(WindowInputTest, TheContextMenuKeyClicksTheFrontWindowNearItsCorner)
{
    auto* back = new WindowDirector(app.get(), {10, 10, 300, 200});
    auto* front = new WindowDirector(app.get(), {320, 10, 600, 200});
    std::vector<std::pair<CView*, EventRecord>> clicks;
    setContextClickHandler(
        [&clicks](const EventRecord& event, CView& view) { clicks.emplace_back(&view, event); });
    // The key goes to the back window on purpose: only then does the check below tell the front
    // window from the one that got the key.
    sendKey(*back->GetWindow(), Qt::Key_Menu);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, front->GetWindow()) << "the desktop's front window, not the key's";
    EXPECT_EQ(clicks[0].second.modifiers & kContextClick, kContextClick);
    EXPECT_EQ(clicks[0].second.where, (Point{-2, -2}));
    EXPECT_FALSE(buttonDownFlag()) << "a context click starts no tracking";
}

TEST_F(WindowInputTest, KeysReachTheCommandTargetAsKeyRecords)
{
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    CWindow& window = *director->GetWindow();
    // Keys go to the command target, so the key list read below means something only if the
    // director holds that place.
    ASSERT_EQ(currentCommandTarget(), director);
    sendKey(window, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    sendKey(window, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    sendKey(window, Qt::Key_Question, Qt::ShiftModifier, QStringLiteral("?"));
    sendKey(window, Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"));
    sendKey(window, Qt::Key_Shift, Qt::ShiftModifier);
    // Five keys are sent but four records come out, since Shift pressed alone makes none. Both
    // cases of the letter give 0x41 twice and differ only in the shift flag; "?" and "/" share
    // 0xBF and differ in the first value.
    const std::vector<WindowDirector::Key> want{
        {0x41, 0x41, 0},
        {0x41, 0x41, kShiftKey},
        {0x3F, 0xBF, kShiftKey},
        {0x2F, 0xBF, 0},
    };
    EXPECT_EQ(director->keys, want);
}

TEST_F(WindowInputTest, TheWheelScrollsTheViewUnderThePointerByNotches)
{
    struct Case {
        int delta;
        std::int32_t lines;
    };
    // Lines are the delta divided by 120, cut towards zero, with the sign turned. Cutting matters
    // at -119, which gives 0 and not 1. No remainder is kept between events: if the 60 were
    // carried over, -240 would become -180 and give 1 line, not 2.
    const Case cases[] = {{120, -1}, {60, 0}, {-240, 2}, {-119, 0}};
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    CWindow& window = *director->GetWindow();
    auto* pane = new RecordingPane(&window, {0, 0, 100, 100});
    for (const Case& c : cases) {
        const QPoint local(20, 20);
        QWheelEvent wheel(QPointF(local), QPointF(window.canvasWidget().mapToGlobal(local)), QPoint(),
                          QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                          Qt::MouseEventNotSynthesized, test::testMouse());
        QCoreApplication::sendEvent(&window.canvasWidget(), &wheel);
    }
    std::vector<std::int32_t> want;
    for (const Case& c : cases)
        want.push_back(c.lines);
    // The two events that come to 0 lines are in this list too, so a part of a notch still reaches
    // the pane.
    EXPECT_EQ(pane->wheel, want);

    // Outside the pane the window itself gets it (and hands it to its enclosure: nothing).
    const QPoint outside(250, 150);
    QWheelEvent wheel(QPointF(outside), QPointF(window.canvasWidget().mapToGlobal(outside)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                      Qt::MouseEventNotSynthesized, test::testMouse());
    QCoreApplication::sendEvent(&window.canvasWidget(), &wheel);
    EXPECT_EQ(pane->wheel.size(), 4u);
}

TEST_F(WindowInputTest, AcceleratorsRunTheirCommandUnlessGreyed)
{
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    CWindow& window = *director->GetWindow();
    sendKey(window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(director->commands.empty()) << "a greyed accelerator does nothing";
    EXPECT_TRUE(director->keys.empty()) << "and is no key either";
    sendKey(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(app->commands, (std::vector<std::int32_t>{1})) << "quit reaches the application";
    sendKey(window, Qt::Key_W, Qt::ControlModifier);
    // A count of one also shows that Ctrl+Q, which ran its command, left no key record behind.
    ASSERT_EQ(director->keys.size(), 1u) << "not an accelerator: an ordinary key";
    EXPECT_EQ(director->keys[0].keyCode, 0x57);
}

} // namespace
} // namespace pelrano
