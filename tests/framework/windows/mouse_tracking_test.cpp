/*
 * Plays both the user and the tracker while CPane::TrackMouse runs over a pane in a window. A
 * recording task stores the points it is handed, and its onKeep callback posts the next cursor
 * move or the button release to the event loop, which is served while TrackMouse is still on the
 * stack. The recorded steps are examined once the call has returned or thrown. The button state
 * lives in a flag outside any object here, so a test sets it before tracking and it is cleared at
 * the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCursor>

#include "core/errors/c_exception.h"
#include "framework/views/c_mouse_task.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/mouse_tracking.h"
#include "framework/windows/window_canvas.h"
#include "platform/event_loop.h"
#include "tests/framework/qt_test_application.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

struct Step {
    Point current;
    Point previous;
    Point start;
};

class RecordingMouseTask : public CMouseTask {
public:
    RecordingMouseTask() : CMouseTask(0) {}
    void BeginTracking(const Point& start) override { begins.push_back(start); }
    void KeepTracking(const Point& current, const Point& previous, const Point& start) override
    {
        keeps.push_back({current, previous, start});
        // The step is stored before the callback runs, so onKeep already finds it counted in
        // keeps.size().
        if (onKeep)
            onKeep(current);
    }
    void EndTracking(const Point& current, const Point& previous, const Point& start) override
    {
        ends.push_back({current, previous, start});
    }

    std::vector<Point> begins;
    std::vector<Step> keeps;
    std::vector<Step> ends;
    std::function<void(const Point&)> onKeep;
};

EventRecord mouseRecord(std::int32_t what, std::uint32_t modifiers = 0)
{
    EventRecord event;
    event.what = what;
    event.modifiers = modifiers;
    return event;
}

TEST(MouseTask, AnswersForItselfAndForTask)
{
    RecordingMouseTask task;
    EXPECT_EQ(task.IsA(CMouseTask::classId()), &task);
    EXPECT_EQ(task.IsA(CTask::classId()), &task);
    // The class test works upwards only: a mouse task is also a CTask, but a plain CTask answers
    // null for the mouse class.
    CTask plain(1);
    EXPECT_EQ(plain.IsA(CMouseTask::classId()), nullptr);
}

TEST(ButtonDownFlag, FollowsTheLeftButtonOnly)
{
    struct Case {
        EventRecord event;
        bool before;
        bool after;
    };
    // The key event runs from both values to show that it leaves the flag as it was; a press with
    // kContextClick clears a flag that was set.
    const Case cases[] = {
        {mouseRecord(kMouseDownEvent), false, true},
        {mouseRecord(kMouseDownEvent, kContextClick), true, false},
        {mouseRecord(kMouseUpEvent), true, false},
        {mouseRecord(kKeyDownEvent), true, true},
        {mouseRecord(kKeyDownEvent), false, false},
    };
    for (const Case& c : cases) {
        setButtonDownFlag(c.before);
        noteMouseButton(c.event);
        EXPECT_EQ(buttonDownFlag(), c.after) << c.event.what << " " << c.event.modifiers;
    }
    setButtonDownFlag(false);
}

TEST(StillDownStep, AnswersTheFlagWithoutAnApplication)
{
    setButtonDownFlag(false);
    EXPECT_FALSE(stillDownStep());
    setButtonDownFlag(true);
    EXPECT_TRUE(stillDownStep());
    setButtonDownFlag(false);
}

class MouseTrackingTest : public test::ApplicationTest {
protected:
    void SetUp() override
    {
        test::ApplicationTest::SetUp();
        window = std::make_unique<CWindow>(app.get(), 200, 150);
        window->Show();
        // Client (20, 30) is the pane's frame point (0, 0).
        pane = new CPane(window.get(), window.get(), 100, 80, 20, 30, SizingMode::fixed, SizingMode::fixed);
        pane->Show();
    }
    // The window goes before the base class tears down the application it was built on. Clearing
    // the flag here also covers a test whose tracking ended by an exception.
    void TearDown() override
    {
        setButtonDownFlag(false);
        window.reset();
        test::ApplicationTest::TearDown();
    }
    // Takes window client coordinates; subtracting (20, 30) gives the pane's frame point, so
    // client (50, 60) is tracked as (30, 30).
    void moveCursorToClient(std::int32_t h, std::int32_t v)
    {
        QCursor::setPos(window->canvasWidget().mapToGlobal(QPoint(h, v)));
    }

    std::unique_ptr<CWindow> window;
    CPane* pane = nullptr;
    const Rect pin{0, 0, 100, 80};
};

TEST_F(MouseTrackingTest, FeedsPinnedFramePointsUntilTheButtonIsReleased)
{
    moveCursorToClient(25, 35);
    const Point start{5, 5};
    const Point inside{30, 30};
    // Client (300, 60) is frame (280, 30), well to the right of the 100 wide pin, so the task
    // should see the pinned point instead.
    const Point pinned = pinPointInRect(pin, {280, 30});
    noteMouseButton(mouseRecord(kMouseDownEvent));

    RecordingMouseTask task;
    int stage = 0;
    // Stage 0 waits for the inside point, stage 1 for the pinned one, and stage 2 means the
    // release is posted. The limit of 400 steps releases the button when an expected point doesn't
    // come, so the test fails on its later checks instead of hanging.
    task.onKeep = [&](const Point& current) {
        EventLoop& loop = app->GetEventLoop();
        if (stage == 0 && current == inside) {
            stage = 1;
            loop.post([this] { moveCursorToClient(300, 60); });
        } else if ((stage == 1 && current == pinned) || task.keeps.size() > 400) {
            stage = 2;
            loop.post([] {
                EventRecord up = mouseRecord(kMouseUpEvent);
                dispatchWindowInput(up);
            });
        }
    };
    // Posted beforehand because TrackMouse doesn't return until the button is up.
    app->GetEventLoop().post([this] { moveCursorToClient(50, 60); });
    pane->TrackMouse(task, start, pin);

    EXPECT_EQ(stage, 2);
    EXPECT_FALSE(buttonDownFlag());
    ASSERT_EQ(task.begins, std::vector<Point>{start});
    ASSERT_FALSE(task.keeps.empty());
    EXPECT_EQ(task.keeps.front().previous, start);
    bool sawInside = false;
    for (std::size_t i = 0; i < task.keeps.size(); ++i) {
        const Step& step = task.keeps[i];
        EXPECT_EQ(step.start, start);
        // A pinned point may lie on an edge that pointInRect leaves out, so it is accepted on its
        // own.
        EXPECT_TRUE(pointInRect(step.current, pin) || step.current == pinned);
        if (i > 0) {
            // The steps form a chain: the first starts from the start point, and a later one from
            // where the step before it ended.
            EXPECT_EQ(step.previous, task.keeps[i - 1].current);
        }
        sawInside = sawInside || step.current == inside;
    }
    EXPECT_TRUE(sawInside);
    EXPECT_EQ(task.keeps.back().current, pinned);
    ASSERT_EQ(task.ends.size(), 1u);
    EXPECT_EQ(task.ends[0].current, pinned);
    EXPECT_EQ(task.ends[0].previous, pinned);
    EXPECT_EQ(task.ends[0].start, start);
}

// The start lies outside the pin both ways, right of 100 and above 0. With the button already up
// there is no KeepTracking, and EndTracking gets the start pinned as the current point but
// unpinned as the previous one.
TEST_F(MouseTrackingTest, AReleasedButtonEndsAtOnceWithTheStartPinned)
{
    setButtonDownFlag(false);
    RecordingMouseTask task;
    const Point start{150, -4};
    pane->TrackMouse(task, start, pin);
    EXPECT_TRUE(task.keeps.empty());
    ASSERT_EQ(task.ends.size(), 1u);
    EXPECT_EQ(task.ends[0].current, pinPointInRect(pin, start));
    EXPECT_EQ(task.ends[0].previous, start);
}

TEST_F(MouseTrackingTest, AFailureOfTheStepReachesTheTracker)
{
    noteMouseButton(mouseRecord(kMouseDownEvent));
    // The failure is thrown from inside the loop that TrackMouse runs, so it has to pass through
    // the tracker to the caller, and EndTracking is skipped on the way.
    app->GetEventLoop().post([] { throwFailure(-1, 0); });
    RecordingMouseTask task;
    EXPECT_THROW(pane->TrackMouse(task, {0, 0}, pin), CException);
    EXPECT_TRUE(task.ends.empty());
}

} // namespace
} // namespace pelrano
