/*
 * Checks how the push button, check box, radio button and tab look and how they answer the mouse,
 * by comparing grabbed window pixels and recorded commands. A test puts a control into the
 * director's window, paints or clicks it, and reads the result from the image, the director's
 * command list or a recorder. Clicks go through clickAlong, which queues the cursor's moves and
 * the release before it sends the press, because the button tracks the mouse while the press is
 * being handled. Coordinates in the tests are those of the window's canvas, and most controls
 * start at 10, 10.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QCursor>

#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/resource_picture.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/manual_clock.h"
#include "framework/support/notice_recorder.h"
#include "framework/support/pinned_look.h"
#include "framework/windows/mouse_tracking.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

// Drops the alpha byte, so that a grabbed pixel and a picture's pixel compare by colour alone:
// 0xFF102030 becomes 0x102030.
QRgb rgbOf(QRgb pixel)
{
    return pixel & 0xFFFFFF;
}

// A push button recording how it was drawn and when, on the framework's clock.
class WatchedButton : public C3DButton {
public:
    using C3DButton::C3DButton;
    void DrawButton(bool pressed) override
    {
        // The look is noted before the base class draws, so its time is that of the start of the
        // drawing.
        looks.push_back({pressed, frameClock().now()});
        C3DButton::DrawButton(pressed);
    }
    struct Look {
        bool pressed;
        FrameClock::TimePoint at;
    };
    std::vector<Look> looks;
};

// Gives each test a window of its own with a director that records the commands reaching it. The
// clock is a ManualClock, so time does not depend on how fast the machine runs.
class Button3DTest : public DesktopTest {
protected:
    void SetUp() override
    {
        test::pinLook();
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 310, 210});
        window = director->GetWindow();
    }
    void TearDown() override
    {
        // Clears the flag for a pressed button, so that a press which a failed test left
        // unfinished does not carry over into the next test.
        setButtonDownFlag(false);
        DesktopTest::TearDown();
    }

    // QCursor works in screen coordinates, so the point is mapped from the canvas first.
    void moveCursor(QPoint client) { QCursor::setPos(window->canvasWidget().mapToGlobal(client)); }

    // Presses at `down` (the cursor there), then, one loop step after another while the
    // button tracks the press, moves the cursor through `path` and releases at its last point.
    void clickAlong(QPoint down, std::vector<QPoint> path)
    {
        // The path must hold at least one point, since its last one is where the release goes. For
        // a path of three points, steps 0 to 2 move the cursor and step 3 releases at the third
        // point.
        moveCursor(down);
        auto steps = std::make_shared<std::vector<QPoint>>(std::move(path));
        // The function keeps a shared pointer to itself so that it can post its next step. That is
        // a cycle, which the reset after the press breaks. The reset also means that the press
        // must not return before the last step has run.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, steps, next](std::size_t i) {
            if (i == steps->size()) {
                sendMouse(*window, QEvent::MouseButtonRelease, steps->back());
                return;
            }
            moveCursor((*steps)[i]);
            // Posting the next step, instead of looping here, gives the button a turn between two
            // moves to see where the cursor is.
            app->GetEventLoop().post([next, i] { (*next)(i + 1); });
        };
        app->GetEventLoop().post([next] { (*next)(0); });
        // The first step is already queued at this point; if it were posted after the press,
        // nothing would move or release the mouse during the tracking.
        sendMouse(*window, QEvent::MouseButtonPress, down);
        *next = nullptr;
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    test::ManualClock clock;
};

TEST_F(Button3DTest, APushButtonIsDrawnInThreeSlices)
{
    auto* button = new C3DButton(window, window, 10, 10, 80, 28);
    window->Paint(true);
    const QImage shown = test::grabWindow(window->canvasWidget());
    test::saveRender(shown, QStringLiteral("button_slices"));

    // The number passed as first is the picture of the left slice; the next two numbers are the
    // middle and the right. A failed ASSERT leaves just this lambda, so the disabled look is still
    // checked when the normal one fails.
    const auto expectSlices = [&](const QImage& image, std::uint16_t first, const char* look) {
        const QImage left = controlPicture(first)->image.convertToFormat(QImage::Format_ARGB32);
        const QImage middle = controlPicture(first + 1)->image.convertToFormat(QImage::Format_ARGB32);
        const QImage right = controlPicture(first + 2)->image.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(left.size(), QSize(7, 28));
        ASSERT_EQ(middle.size(), QSize(10, 28));
        ASSERT_EQ(right.size(), QSize(7, 28));
        int compared = 0;
        for (int y = 0; y < 28; ++y) {
            for (int x = 0; x < 80; ++x) {
                // The ends take 7 columns each, and the 66 between them repeat the 10 columns of
                // the middle picture. Column 25, for example, reads middle column (25 - 7) % 10 =
                // 8, and column 73 reads right column 0.
                const QRgb picture = x < 7     ? left.pixel(x, y)
                                     : x >= 73 ? right.pixel(x - 73, y)
                                               : middle.pixel((x - 7) % 10, y);
                // A pixel that is not fully opaque mixes with what lies behind it, so its colour
                // on screen cannot be read from the picture alone.
                if (qAlpha(picture) != 255)
                    continue;
                ++compared;
                ASSERT_EQ(rgbOf(image.pixel(10 + x, 10 + y)), rgbOf(picture))
                    << look << " at " << x << ", " << y;
            }
        }
        // Guards against a pass by skipping: of the 2240 pixels, more than 1920 must have been
        // compared.
        EXPECT_GT(compared, 80 * 24) << look;
    };
    expectSlices(shown, 2000, "normal");

    button->SetAcceptsClicks(false);
    window->Paint();
    expectSlices(test::grabWindow(window->canvasWidget()), 2020, "disabled");
}

TEST_F(Button3DTest, TheTitleIsCentredOnItsBaselineAndGreyWhenDisabled)
{
    auto* button = new C3DButton(window, window, 10, 10, 80, 28);
    button->SetTitleC("Print");
    window->Paint(true);
    // Returns the bounding rectangle of the pixels darker than the given grey, and the darkest
    // grey met. The scan covers just the button's own 80 by 28 pixels.
    const auto inkOf = [&](QRgb darkerThan) {
        const QImage image = test::grabWindow(window->canvasWidget());
        QRect ink;
        int darkest = 255;
        for (int y = 10; y < 38; ++y)
            for (int x = 10; x < 90; ++x) {
                const int grey = qGray(image.pixel(x, y));
                darkest = std::min(darkest, grey);
                if (grey < static_cast<int>(darkerThan))
                    ink |= QRect(x, y, 1, 1);
            }
        return std::make_pair(ink, darkest);
    };
    const auto [ink, darkest] = inkOf(100);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(darkest, 40) << "black when enabled";
    // QRect's right edge is its last column, hence the + 1: ink from column 35 to 64 gives 100, a
    // centre of 50. Doubling keeps half pixels in whole numbers, so the tolerance of 3 means one
    // and a half pixels.
    const int centre2 = ink.left() + ink.right() + 1; // twice the ink's centre
    EXPECT_NEAR(centre2, 2 * (10 + 40), 3) << "centred in the 80 pixels";
    // The pen goes to the bottom - 8 (window row 30); text stands on the baseline one row
    // above the pen, its last row of ink just above that.
    EXPECT_EQ(ink.bottom() + 1, 10 + 28 - 8 - 1) << "sitting on the baseline";

    button->SetAcceptsClicks(false);
    window->Paint();
    // The limit is higher than for black text: the grey expected here lies between 0x70 (112) and
    // 0x90 (144), so a limit of 100 would find no ink.
    const auto [greyInk, greyDarkest] = inkOf(180);
    EXPECT_EQ(greyInk, ink) << "the same text";
    EXPECT_GE(greyDarkest, 0x70) << "grey when disabled";
    EXPECT_LE(greyDarkest, 0x90);
}

TEST_F(Button3DTest, OnlyAReleaseInsideRunsTheCommandOnce)
{
    auto* button = new WatchedButton(window, window, 10, 10, 80, 28);
    button->SetCommand(77);
    const QPoint inside(40, 20);
    const QPoint outside(150, 100);

    // The press shows the pressed look, the single move takes the cursor off the button, and the
    // release happens there.
    clickAlong(inside, {outside});
    EXPECT_TRUE(director->commands.empty()) << "released outside";
    ASSERT_GE(button->looks.size(), 2u);
    EXPECT_TRUE(button->looks.front().pressed);
    EXPECT_FALSE(button->looks.back().pressed) << "the pressed look went when the mouse left";

    clickAlong(inside, {outside, QPoint(50, 25), QPoint(55, 25)});
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{77}) << "left, came back, released inside";

    // The earlier 77 is removed, so that an empty list proves that the disabled button sent
    // nothing.
    director->commands.clear();
    button->SetAcceptsClicks(false);
    clickAlong(inside, {inside});
    EXPECT_TRUE(director->commands.empty()) << "a disabled button takes no clicks";
}

TEST_F(Button3DTest, AQuickClickKeepsThePressedLookForAtLeast100Milliseconds)
{
    auto* button = new WatchedButton(window, window, 10, 10, 80, 28);
    button->SetCommand(5);
    clickAlong(QPoint(20, 20), {QPoint(20, 20)});
    ASSERT_EQ(director->commands, std::vector<std::int32_t>{5});
    ASSERT_EQ(button->looks.size(), 2u);
    EXPECT_TRUE(button->looks[0].pressed);
    EXPECT_FALSE(button->looks[1].pressed);
    // The test does not move the clock itself, so the time between the two looks has to pass while
    // the click is being handled.
    EXPECT_GE(button->looks[1].at - button->looks[0].at, std::chrono::milliseconds(100));
}

// Records the commands reaching it and the notices of a provider in one list, to see
// their order.
class OrderLog : public CBureaucrat {
public:
    // It has no supervisor, and ExecuteCommand does not call the base class, so a command that
    // arrives here ends here.
    OrderLog() : CBureaucrat(nullptr) {}
    void ExecuteCommand(std::int32_t command) override
    {
        entries.push_back("command " + std::to_string(command));
    }
    std::vector<std::string> entries;
};

class LoggedRecorder : public test::NoticeRecorder {
public:
    LoggedRecorder(CCollaborator* provider, std::vector<std::string>& log)
        : NoticeRecorder(provider), m_log(log)
    {
    }
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override
    {
        // The base class must run first: it appends the notice whose text the next line reads from
        // the back of the list.
        NoticeRecorder::DependencyChanged(provider, reason, info);
        m_log.push_back(notices.back().text);
    }

private:
    // Refers to the log's own list, which must therefore outlive the recorder.
    std::vector<std::string>& m_log;
};

TEST_F(Button3DTest, ACheckBoxTogglesNotifiesThenRunsItsCommand)
{
    OrderLog log;
    auto* box = new C3DCheckBox(window, &log, 10, 10, 120, 22);
    box->SetCommand(23);
    LoggedRecorder recorder(box, log.entries);
    clickAlong(QPoint(20, 20), {QPoint(20, 20)});
    EXPECT_TRUE(box->IsChecked());
    clickAlong(QPoint(20, 20), {QPoint(20, 20)});
    EXPECT_FALSE(box->IsChecked());
    // In both clicks the notice with the new value comes before the command, so a handler of the
    // command already finds the new state.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"CON0 1", "command 23", "CON0 0", "command 23"}));
}

TEST_F(Button3DTest, RadioButtonsTurnOffTheirGroupInTheirEnclosureOnly)
{
    // The buttons a and b stay in the default group. One other button differs by its group and the
    // last by its enclosure, so each of them tests one of the two conditions alone.
    auto* a = new C3DCheckRadioButton(window, window, 10, 10, 100, 20);
    auto* b = new C3DCheckRadioButton(window, window, 10, 40, 100, 20);
    auto* otherGroup = new C3DCheckRadioButton(window, window, 10, 70, 100, 20);
    otherGroup->SetGroup(2);
    auto* panel = new CPane(window, window, 120, 40, 150, 10, SizingMode::fixed, SizingMode::fixed);
    auto* elsewhere = new C3DCheckRadioButton(panel, panel, 0, 0, 100, 20);
    otherGroup->SetChecked(true);
    elsewhere->SetChecked(true);

    clickAlong(QPoint(15, 15), {QPoint(15, 15)});
    EXPECT_TRUE(a->IsChecked());
    clickAlong(QPoint(15, 45), {QPoint(15, 45)});
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(a->IsChecked()) << "same group, same enclosure";
    EXPECT_TRUE(otherGroup->IsChecked());
    EXPECT_TRUE(elsewhere->IsChecked());

    // Attached after the earlier clicks, so it would hear nothing but the notices of the click
    // that follows.
    test::NoticeRecorder recorder(b);
    clickAlong(QPoint(15, 45), {QPoint(15, 45)});
    EXPECT_TRUE(b->IsChecked()) << "a checked radio button ignores clicks";
    EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(Button3DTest, ADisabledCheckBoxDrawsUnchecked)
{
    auto* box = new C3DCheckBox(window, window, 10, 10, 22, 22);
    box->SetChecked(true);
    window->Paint(true);
    const QImage checked = test::grabWindow(window->canvasWidget()).copy(10, 10, 22, 22);
    box->SetAcceptsClicks(false);
    window->Paint();
    const QImage disabled = test::grabWindow(window->canvasWidget()).copy(10, 10, 22, 22);
    box->SetAcceptsClicks(true);
    box->SetChecked(false);
    window->Paint();
    const QImage unchecked = test::grabWindow(window->canvasWidget()).copy(10, 10, 22, 22);
    // Without this check the next one would prove little, since two looks that never differ would
    // also be equal.
    EXPECT_NE(checked, unchecked);
    EXPECT_EQ(disabled, unchecked);
}

TEST_F(Button3DTest, ATabIsTwentyWiderThanItsTitle)
{
    auto* tab = new C3DTab(window, window, 10, 10, 40, 20);
    tab->SetTitleC("Printers");
    tab->SizeToTitle();
    tab->SetTitleFont();
    Rect frame;
    tab->GetFrame(frame);
    EXPECT_EQ(frame.width(), textWidth(u"Printers") + 20);
    // The tab was made 40 wide, so a greater width shows that SizeToTitle did change the frame.
    EXPECT_GT(frame.width(), 40);
}

// A tab's face below its title: greys for a tab that is not selected, a light violet-blue for
// the selected one.
TEST_F(Button3DTest, TheSelectedTabIsLightVioletBlueAndTheOthersGrey)
{
    auto* plain = new C3DTab(window, window, 10, 10, 80, 20);
    auto* selected = new C3DTab(window, window, 100, 10, 80, 20);
    selected->SetSelected(true);
    window->Paint(true);
    const QImage shown = test::grabWindow(window->canvasWidget());
    test::saveRender(shown, QStringLiteral("tab_faces"));
    // Rows 14 to 27 keep clear of the tab's top and bottom edges. Columns 50 and 140 are the
    // middles of the two tabs, which have no title here that could cover the face.
    for (int y = 14; y < 28; ++y) {
        const QColor grey(shown.pixel(50, y));
        EXPECT_LE(std::abs(grey.red() - grey.blue()), 4) << "grey at row " << y;
        EXPECT_LE(std::abs(grey.green() - grey.blue()), 4) << "grey at row " << y;
        const QColor violet(shown.pixel(140, y));
        EXPECT_GE(violet.blue() - violet.red(), 20) << "blue over red at row " << y;
        EXPECT_GE(violet.blue() - violet.green(), 20) << "blue over green at row " << y;
        EXPECT_LE(std::abs(violet.red() - violet.green()), 10) << "violet, not cyan, at row " << y;
        EXPECT_GE(violet.lightness(), 170) << "light at row " << y;
    }
    (void)plain;
}

} // namespace
} // namespace pelrano
