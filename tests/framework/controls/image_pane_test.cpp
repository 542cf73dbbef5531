/*
 * Checks the image pane's animation, still image and rotation, and the icon button built on
 * pictures, with a hand-moved clock in place of real time. WatchedImagePane notes the frame index
 * whenever a frame is asked for, so a test can advance the clock, paint, and compare the list of
 * frames with the expected one. The icon button tests compare grabbed pixels with the source
 * picture, and read the commands and keys that reach the window's director.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <QImage>

#include "framework/controls/c_image_pane.h"
#include "framework/drawing/resource_picture.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/manual_clock.h"
#include "framework/support/pinned_look.h"
#include "support/test_images.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

// An image pane that records which picture each drawing showed.
class WatchedImagePane : public CImagePane {
public:
    using CImagePane::CImagePane;
    const ImageObject* GetFrameImage() override
    {
        // The base class picks the picture first and the index is read afterwards, so the record
        // includes a move to the next frame made during that call.
        const ImageObject* picture = CImagePane::GetFrameImage();
        shown.push_back(GetFrameIndex());
        return picture;
    }
    std::vector<std::int32_t> shown;
};

// A pinned look keeps colours and sizes the same between runs, which the pixel comparisons need.
class ImagePaneTest : public DesktopTest {
protected:
    void SetUp() override
    {
        test::pinLook();
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 310, 210});
        window = director->GetWindow();
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    test::ManualClock clock;
};

TEST_F(ImagePaneTest, AnimationFramesMoveOnOnlyWhenTheIntervalHasPassed)
{
    // The application may have chores of its own, so the test compares with this starting count
    // and not with zero.
    const std::int32_t chores = app->IdleChoreCount();
    auto* pane = new WatchedImagePane(window, window, 20, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
    ASSERT_TRUE(pane->SetAnimation(3000, 3, 100));
    EXPECT_EQ(app->IdleChoreCount(), chores + 1);
    const auto draw = [&] { window->Paint(true); };

    // The draws happen at 0, 60, 100 and 101 ms, and just the last of them is past the interval:
    // frames 1, 1, 1, 2. Three further steps of 101 ms each move on by one, giving 0, 1, 2 as the
    // index wraps after the third picture.
    draw();
    clock.advance(std::chrono::milliseconds(60));
    draw();
    clock.advance(std::chrono::milliseconds(40));
    draw(); // exactly 100 ms: not more than the interval
    clock.advance(std::chrono::milliseconds(1));
    draw();
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(101));
        draw();
    }
    EXPECT_EQ(pane->shown, (std::vector<std::int32_t>{1, 1, 1, 2, 0, 1, 2})) << "from frame 1, round to 0";

    // The idle chore draws the pane when a frame is due, and asks to run again after the
    // interval (6 ticks of 1/60 s for 100 ms).
    pane->shown.clear();
    // The large start value makes it visible that the chore lowers it: 100 ms at 60 ticks a second
    // is 6 ticks.
    std::int32_t sleep = 0x7FFFFFFF;
    // A chore made by hand on the same pane lets the test run it at a chosen moment, without
    // waiting for the application to be idle.
    CImagePaneChore chore(*pane);
    chore.RunChore(&sleep);
    EXPECT_EQ(sleep, 6);
    EXPECT_TRUE(pane->shown.empty()) << "nothing due yet";
    // Frame 2 was the last one shown, so the frame now due is 0.
    clock.advance(std::chrono::milliseconds(101));
    chore.RunChore(&sleep);
    EXPECT_EQ(pane->shown, std::vector<std::int32_t>{0});

    // A new animation on the same pane starts over with one picture, so index 0 comes back even
    // though each step of 150 ms exceeds the interval.
    ASSERT_TRUE(pane->SetAnimation(3001, 1, 100));
    pane->shown.clear();
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(150));
        draw();
    }
    EXPECT_EQ(pane->shown, (std::vector<std::int32_t>{0, 0, 0})) << "a single picture always shows";
    EXPECT_EQ(app->IdleChoreCount(), chores + 1) << "the chore is reused";

    EXPECT_FALSE(pane->SetAnimation(3001, 5, 100)) << "3003 and on do not exist";
    delete pane;
    // Deleting the pane takes its chore out of the application as well; a chore left behind would
    // refer to a pane that is gone.
    EXPECT_EQ(app->IdleChoreCount(), chores);
}

TEST_F(ImagePaneTest, AStillImageShowsInsteadOfTheAnimation)
{
    auto* pane = new WatchedImagePane(window, window, 20, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
    ASSERT_TRUE(pane->SetAnimation(3000, 3, 100));
    ASSERT_TRUE(pane->SetPictureResource(3030));
    window->Paint(true);
    // While a still image is set, the painting does not ask for an animation frame at all.
    EXPECT_TRUE(pane->shown.empty());
    EXPECT_FALSE(pane->SetPictureResource(4999)) << "a missing picture";
    // The failed call does not keep the previous picture; the pane is left without an image.
    EXPECT_EQ(pane->GetImage(), nullptr);
}

TEST_F(ImagePaneTest, AnIconButtonCentresItsPictureInAGreyFrameAndFadesWhenDisabled)
{
    auto* button = new IconButton(3031, 41, window, window, 21, 21, 10, 10);
    window->Paint(true);
    QImage image = test::grabWindow(window->canvasWidget());
    test::saveRender(image, QStringLiteral("icon_button"));
    const QImage picture = controlPicture(3031)->image.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(20, 20));
    // The button covers 10 to 30 in both directions, so its grey frame at 9 and 31 lies one pixel
    // outside it.
    for (int i = 9; i <= 31; ++i) {
        EXPECT_EQ(image.pixel(i, 9) & 0xFFFFFF, 0xA0A0A0u) << "top at " << i;
        EXPECT_EQ(image.pixel(i, 31) & 0xFFFFFF, 0xA0A0A0u) << "bottom at " << i;
        EXPECT_EQ(image.pixel(9, i) & 0xFFFFFF, 0xA0A0A0u) << "left at " << i;
        EXPECT_EQ(image.pixel(31, i) & 0xFFFFFF, 0xA0A0A0u) << "right at " << i;
    }
    // The picture at its natural size, offset (21 - 20) / 2 = 0.
    int compared = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (qAlpha(picture.pixel(x, y)) == 255) {
                // Counts the opaque pixels that were compared, so that a mostly transparent
                // picture cannot let the test pass unnoticed.
                ++compared;
                ASSERT_EQ(image.pixel(10 + x, 10 + y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF)
                    << x << ", " << y;
            }
    EXPECT_GT(compared, 150);
    // The 20 columns of the picture end at 29, which leaves column 30 inside the frame uncovered.
    for (int y = 10; y < 31; ++y)
        EXPECT_EQ(image.pixel(30, y) & 0xFFFFFF, 0xFFFFFFu) << "the 21st column is the background";

    sendMouse(*window, QEvent::MouseButtonPress, QPoint(20, 20));
    // Read before the release is sent, which proves that the press alone triggers the command.
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{41}) << "at once, on the press";
    sendMouse(*window, QEvent::MouseButtonRelease, QPoint(20, 20));

    button->SetAcceptsClicks(false);
    window->Paint();
    image = test::grabWindow(window->canvasWidget());
    test::saveRender(image, QStringLiteral("icon_button_disabled"));
    const QRgb centre = picture.pixel(10, 10);
    // The fading formula holds for an opaque pixel; a translucent one would also let the
    // background through.
    ASSERT_EQ(qAlpha(centre), 255);
    // Four fifths white and one fifth of the colour, rounded: a channel of 100 becomes 204 + 20 =
    // 224. The tolerance of 2 allows for other rounding in the drawing.
    const auto faded = [](int c) { return static_cast<int>(255 * 0.8 + c * 0.2 + 0.5); };
    const QRgb drawn = image.pixel(20, 20);
    EXPECT_NEAR(qRed(drawn), faded(qRed(centre)), 2);
    EXPECT_NEAR(qGreen(drawn), faded(qGreen(centre)), 2);
    EXPECT_NEAR(qBlue(drawn), faded(qBlue(centre)), 2);
    sendMouse(*window, QEvent::MouseButtonPress, QPoint(20, 20));
    EXPECT_EQ(director->commands.size(), 1u) << "a disabled button sends nothing";
}

// A picture button that a dialog lets be the command target sends its command on Space while it
// takes clicks; other keys climb the chain.
TEST_F(ImagePaneTest, AnIconButtonThatIsTheTargetSendsItsCommandOnSpace)
{
    auto* button = new IconButton(3031, 41, window, window, 21, 21, 10, 10);
    button->SetCanBeTarget(true);
    window->Paint(true);
    // Kept as the reference for both directions: the focus mark must change this image, and losing
    // the target must bring it back.
    const QImage plain = test::grabWindow(window->canvasWidget());
    ASSERT_TRUE(button->BecomeTarget(true));
    window->Paint(true);
    EXPECT_NE(test::grabWindow(window->canvasWidget()), plain) << "the target shows the focus mark";
    sendKey(*window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{41});
    sendKey(*window, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // One key in total also shows that the Space before it was used up by the button and did not
    // climb.
    EXPECT_EQ(director->keys.size(), 1u) << "other keys go up the chain";
    button->SetAcceptsClicks(false);
    sendKey(*window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{41}) << "a disabled button sends nothing";
    // Clicks are allowed again before the last comparison, because a disabled button is drawn
    // faded and would differ from the reference for that reason.
    button->SetAcceptsClicks(true);
    ASSERT_TRUE(window->BecomeTarget(true));
    window->Paint(true);
    EXPECT_EQ(test::grabWindow(window->canvasWidget()), plain) << "the mark goes with the target";
}

TEST_F(ImagePaneTest, RotatingSwapsTheNaturalSize)
{
    auto* pane = new CImagePane(window, window, 40, 40, 10, 10, SizingMode::fixed, SizingMode::fixed);
    // Unequal sides make the swap visible; a square image would look the same size after turning.
    QImage source(20, 10, QImage::Format_ARGB32);
    source.fill(Qt::red);
    const QByteArray png = test::encodeImage(source, "png");
    ASSERT_TRUE(pane->SetImageData(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                   static_cast<std::size_t>(png.size())));
    std::int32_t width = 0;
    std::int32_t height = 0;
    pane->GetNaturalSize(width, height);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    pane->Rotate90();
    pane->GetNaturalSize(width, height);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(pane->GetImage()->image.size(), QSize(10, 20));
    // Three bytes that form no image: the call must report failure.
    const std::uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(pane->SetImageData(junk, sizeof junk));
}

} // namespace
} // namespace pelrano
