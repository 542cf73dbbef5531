/*
 * Exercises the stack of windows on the desktop: which window is in front and active, where new
 * ones land, how clicks, dialogs, hiding and off-screen windows change that, and how the result is
 * drawn. Directors create the windows, the desktop orders them from position 1 at the front, and
 * clicks, widget events or direct calls then drive them. Checks that look at pixels let Qt handle
 * its pending events before the first picture is taken. The last cases cover the application's
 * activation and files dropped on a window.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_scroll_bar.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/dropped_files.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::RecordingPane;
using test::WindowDirector;

// Gives the corner of the interior, not of the frame, which begins one pixel further up and left.
Point globalTopLeft(const CWindow& window)
{
    Rect global;
    window.GetGlobalInterior(global);
    return {global.left, global.top};
}

// The visible area is in the desktop's own coordinates, so it starts at 0,0 whatever the frame's
// size. With no window to take it, the focus rests with the frame.
TEST_F(DesktopTest, DesktopFillsTheFrameAndFollowsItsSize)
{
    Rect area;
    desktop->GetVisibleArea(area);
    EXPECT_EQ(area, (Rect{0, 0, 800, 600}));
    EXPECT_TRUE(desktop->IsFrameFocused()) << "no window yet";
    frame->resize(640, 480);
    desktop->GetVisibleArea(area);
    EXPECT_EQ(area, (Rect{0, 0, 640, 480}));
    ASSERT_NE(decorator(), nullptr);
}

TEST_F(DesktopTest, NewWindowsJoinTheStackFrontFirst)
{
    // The directors are made with a bare new and not deleted by the test; the application they are
    // given can close them, as CloseAllDirectors does in other cases.
    auto* first = new WindowDirector(app.get(), {10, 10, 200, 150});
    auto* second = new WindowDirector(app.get(), {220, 10, 400, 150});
    CWindow& a = *first->GetWindow();
    CWindow& b = *second->GetWindow();
    EXPECT_EQ(desktop->CountWindows(), 2);
    EXPECT_EQ(desktop->WindowAt(1), &b);
    EXPECT_EQ(desktop->GetFrontWindow(), &b);
    EXPECT_TRUE(b.IsActive());
    EXPECT_FALSE(a.IsActive());
    EXPECT_FALSE(desktop->IsFrameFocused());
    EXPECT_EQ(a.canvasWidget().parentWidget(), &desktop->widget()) << "document windows live in the desktop";
    Rect frameRect;
    a.GetFrame(frameRect);
    // The interior is 200 - 10 = 190 wide and 150 - 10 = 140 high and starts at 0,0; the frame
    // reaches one pixel beyond it at the top and left.
    EXPECT_EQ(frameRect, (Rect{-1, -1, 190, 140}));
    EXPECT_TRUE(second->IsActive());
    EXPECT_TRUE(app->IsOwnerActive());
    // Commands go to the front window's director, so the newest window decides the target.
    EXPECT_EQ(currentCommandTarget(), second);
    EXPECT_EQ(desktop->FindWindowAt({15, 15}), &a);
    EXPECT_EQ(desktop->FindWindowAt({500, 500}), nullptr);
}

TEST_F(DesktopTest, AClickBehindAFrontDialogBeepsAndChangesNothing)
{
    auto* document = new WindowDirector(app.get(), {10, 10, 300, 200});
    auto* pane = new RecordingPane(document->GetWindow(), {0, 0, 100, 100});
    // The fourth argument, 1, is what makes this a dialog with a top-level widget; the document
    // windows leave it out or pass 0.
    auto* dialog = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    CWindow& dialogWindow = *dialog->GetWindow();
    ASSERT_TRUE(dialogWindow.IsTopLevel());
    EXPECT_TRUE(dialogWindow.canvasWidget().isWindow()) << "dialogs are top-level widgets";
    EXPECT_EQ(dialogWindow.canvasWidget().parentWidget(), frame.get()) << "transient for the main frame";
    ASSERT_EQ(desktop->GetFrontWindow(), &dialogWindow);

    // The dialog doesn't cover this point, so it is its being in front that blocks the click: one
    // beep, no event for the pane and no change of order.
    click(*document->GetWindow(), {20, 20});
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(pane->events.empty());
    EXPECT_EQ(desktop->GetFrontWindow(), &dialogWindow);
    EXPECT_EQ(desktop->WindowAt(1), &dialogWindow);

    // Selecting the document puts it behind the visible dialog, which stays active.
    auto* other = new WindowDirector(app.get(), {320, 10, 600, 200}, 0, false);
    other->GetWindow()->Select();
    EXPECT_EQ(desktop->WindowAt(1), &dialogWindow);
    EXPECT_EQ(desktop->WindowAt(2), other->GetWindow());
    EXPECT_EQ(desktop->GetFrontWindow(), &dialogWindow);
    EXPECT_TRUE(dialogWindow.IsActive());
    EXPECT_FALSE(other->GetWindow()->IsActive());
    // Starts false, so the true found below must come from GetFrontDialog.
    bool visible = false;
    EXPECT_EQ(desktop->GetFrontDialog(&visible), &dialogWindow);
    EXPECT_TRUE(visible);
}

// A delivered click counts as two events in the pane. Without click-through the first click is
// used up by the activation, giving 0 and then 2; with it both clicks arrive, giving 2 and then 4.
TEST_F(DesktopTest, TheFirstClickOnAnInactiveWindowOnlyBringsItForward)
{
    for (const bool clickThrough : {false, true}) {
        SCOPED_TRACE(clickThrough);
        auto* back = new WindowDirector(app.get(), {10, 10, 300, 200});
        auto* pane = new RecordingPane(back->GetWindow(), {0, 0, 100, 100});
        auto* front = new WindowDirector(app.get(), {320, 10, 600, 200});
        back->GetWindow()->SetClickThrough(clickThrough);
        ASSERT_EQ(desktop->GetFrontWindow(), front->GetWindow());

        click(*back->GetWindow(), {20, 20});
        EXPECT_EQ(desktop->GetFrontWindow(), back->GetWindow());
        EXPECT_EQ(pane->events.size(), clickThrough ? 2u : 0u);
        click(*back->GetWindow(), {20, 20});
        EXPECT_EQ(pane->events.size(), clickThrough ? 4u : 2u) << "the next click is delivered";
        EXPECT_EQ(beeps, 0);
        // Clears the desktop so that the second pass starts from an empty stack.
        EXPECT_TRUE(app->CloseAllDirectors(false));
        EXPECT_EQ(desktop->CountWindows(), 0);
    }
}

TEST_F(DesktopTest, HidingTheLastVisibleWindowGivesTheFocusToTheFrame)
{
    auto* first = new WindowDirector(app.get(), {10, 10, 200, 150});
    auto* second = new WindowDirector(app.get(), {220, 10, 400, 150});
    // Hiding the front window hands its place to the next visible one; only when none is left does
    // the frame get the focus.
    second->GetWindow()->Hide();
    EXPECT_EQ(desktop->GetFrontWindow(), first->GetWindow());
    EXPECT_TRUE(first->GetWindow()->IsActive());
    EXPECT_FALSE(desktop->IsFrameFocused());
    first->GetWindow()->Hide();
    EXPECT_EQ(desktop->GetFrontWindow(), nullptr);
    EXPECT_TRUE(desktop->IsFrameFocused());
    EXPECT_FALSE(first->IsActive());
    // Showing brings the window to the front, though the other one was created first and is still
    // hidden.
    second->GetWindow()->Show();
    EXPECT_EQ(desktop->GetFrontWindow(), second->GetWindow());
    EXPECT_FALSE(desktop->IsFrameFocused());
}

TEST_F(DesktopTest, SetSizeKeepsWithinTheSizeLimits)
{
    struct Case {
        Rect limits; // none when empty: the defaults
        std::int32_t width, height;
        std::int32_t wantWidth, wantHeight;
    };
    // A limits rectangle holds the smallest width and height in left and top, the largest in right
    // and bottom. In the third case 50 is raised to 100 and 500 cut to 150; in the fourth 250 is
    // cut to 200 and 90 fits. By default neither side goes below 50.
    const Case cases[] = {
        {{}, 10, 10, 50, 50},
        {{}, 300, 120, 300, 120},
        {{100, 80, 200, 150}, 50, 500, 100, 150},
        {{100, 80, 200, 150}, 250, 90, 200, 90},
    };
    auto* director = new WindowDirector(app.get(), {10, 10, 200, 150});
    CWindow& window = *director->GetWindow();
    auto* pane = new RecordingPane(&window, {0, 0, 40, 40});
    (void)pane;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A right edge of 0 marks a case without limits. Those cases must come first, because
        // limits once set stay on the window for the cases after them.
        if (c.limits.right != 0)
            window.SetSizeLimits(c.limits);
        window.SetSize(c.width, c.height);
        Rect interior;
        window.GetInterior(interior);
        EXPECT_EQ(interior, (Rect{0, 0, c.wantWidth, c.wantHeight}));
        // The widget has to agree with the interior, since the two sizes are kept separately.
        EXPECT_EQ(window.canvasWidget().size(), QSize(c.wantWidth, c.wantHeight));
    }

    // A size change from outside (the user, the system) is applied the same way.
    window.SetSizeLimits({50, 50, 32000, 32000});
    // Resizes the Qt widget directly, past SetSize, so the window can learn of it only from the
    // widget.
    window.canvasWidget().resize(260, 170);
    Rect interior;
    window.GetInterior(interior);
    EXPECT_EQ(interior, (Rect{0, 0, 260, 170}));

    SizeLimits limits;
    EventRecord record;
    record.what = kSizeLimitsEvent;
    // The event carries the address of the structure to fill in, so limits must live until the
    // call returns.
    record.extra = reinterpret_cast<std::uintptr_t>(&limits);
    window.HandleSizeEventFor(record);
    EXPECT_EQ(limits.minTrackSize, (Point{50, 50}));
    EXPECT_EQ(limits.maxTrackSize, (Point{32000, 32000}));
}

TEST_F(DesktopTest, TheSixthStaggeredWindowLandsWhereTheFirstDid)
{
    Rect global;
    desktop->GetGlobalInterior(global);
    std::vector<Point> places;
    for (int i = 0; i < 6; ++i) {
        auto* director = new WindowDirector(app.get(), {10, 10, 200, 150});
        decorator()->StaggerWindow(director->GetWindow());
        places.push_back(globalTopLeft(*director->GetWindow()));
    }
    // Each window lands 8 to the right of and 16 below the one before. The fifth is at 4 + 4 * 8 =
    // 36 and 12 + 4 * 16 = 76, and the sixth starts over.
    EXPECT_EQ(places[0], (Point{4, global.top + 12}));
    EXPECT_EQ(places[1], (Point{12, global.top + 28}));
    EXPECT_EQ(places[4], (Point{36, global.top + 76}));
    EXPECT_EQ(places[5], places[0]);
    // The count itself goes on past 5; only the position wraps.
    EXPECT_EQ(decorator()->GetPlacedCount(), 6);

    // A new window's largest size leaves room for the cascade.
    auto* placed = new WindowDirector(app.get(), {10, 10, 200, 150});
    decorator()->PlaceNewWindow(placed->GetWindow());
    Rect interior;
    placed->GetWindow()->GetInterior(interior);
    // The 36 and 68 taken off are the cascade's four steps, 32 across and 64 down, with 4 more
    // each.
    EXPECT_EQ(interior, (Rect{0, 0, 800 - 4 - 36, 600 - (global.top + 12) - 68}));
}

TEST_F(DesktopTest, CenteringKeepsAwayFromTheTopLeftCorner)
{
    struct Case {
        Rect place;
        Point want;
    };
    // The wanted corner is half the space left over in 800 by 600: (800 - 200) / 2 = 300 and (600
    // - 100) / 2 = 250. A window larger than the desktop gives a negative corner, -100 and -150.
    const Case cases[] = {
        {{0, 0, 200, 100}, {300, 250}},
        {{0, 0, 1000, 900}, {-100, -150}},
        {{0, 0, 790, 100}, {5, 250}},
    };
    Rect global;
    desktop->GetGlobalInterior(global);
    for (const Case& c : cases) {
        auto* director = new WindowDirector(app.get(), c.place);
        decorator()->CenterWindow(director->GetWindow());
        // The limit of 40 applies to global coordinates, so the desktop's own offset is added
        // first. It takes effect in the second case on both axes and in the third only across,
        // where 5 is too close to the edge.
        const Point want{std::max(c.want.h + global.left, 40), std::max(c.want.v + global.top, 40)};
        EXPECT_EQ(globalTopLeft(*director->GetWindow()), want);
    }
}

TEST_F(DesktopTest, MovingWindowsInTheStackRespectsTheFrontDialogs)
{
    auto* a = new WindowDirector(app.get(), {10, 10, 100, 100});
    auto* b = new WindowDirector(app.get(), {110, 10, 200, 100});
    auto* c = new WindowDirector(app.get(), {210, 10, 300, 100});
    CWindow* wa = a->GetWindow();
    CWindow* wb = b->GetWindow();
    CWindow* wc = c->GetWindow();
    // Created last, so in front. The moves below depend on this starting order.
    ASSERT_EQ(desktop->IndexOf(wc), 1);
    EXPECT_TRUE(desktop->MoveWindowToPosition(wc, 1)) << "already there";
    EXPECT_TRUE(desktop->MoveWindowToPosition(wa, 0)) << "below 1 is 1";
    EXPECT_EQ(desktop->GetFrontWindow(), wa);
    EXPECT_EQ(desktop->IndexOf(wa), 1);
    // Out-of-range positions are brought to the nearest valid one and still count as success.
    EXPECT_TRUE(desktop->MoveWindowToPosition(wa, 99)) << "past the end is the last position";

    auto* dialog = new WindowDirector(app.get(), {100, 250, 300, 400}, 1);
    ASSERT_EQ(desktop->WindowAt(1), dialog->GetWindow());
    // Position 1 belongs to the dialog while it is in front, so the document is refused it, but
    // the dialog itself may be moved there.
    EXPECT_FALSE(desktop->MoveWindowToPosition(wb, 1));
    EXPECT_TRUE(desktop->MoveWindowToPosition(dialog->GetWindow(), 1));
    EXPECT_EQ(desktop->GetFrontWindow(), dialog->GetWindow());
}

// Closing a dialog's title bar is the close command: its director closes it.
TEST_F(DesktopTest, ClosingADialogIsTheCloseCommand)
{
    auto* keep = new WindowDirector(app.get(), {10, 10, 100, 100});
    auto* dialog = new WindowDirector(app.get(), {100, 250, 300, 400}, 1);
    // With the director refusing, the command must still arrive while the window stays, which
    // shows that the widget's close event alone removes nothing.
    dialog->refuseClose = true;
    dialog->GetWindow()->canvasWidget().close();
    EXPECT_EQ(dialog->commands, (std::vector<std::int32_t>{4}));
    EXPECT_EQ(desktop->CountWindows(), 2) << "refused";
    dialog->refuseClose = false;
    dialog->GetWindow()->canvasWidget().close();
    // Checked through the desktop's count, so that nothing is read from the dialog once it has
    // closed.
    EXPECT_EQ(desktop->CountWindows(), 1);
    EXPECT_EQ(desktop->GetFrontWindow(), keep->GetWindow());
}

// Reads the red channel alone, which is enough where the pixel is a shade of grey.
std::uint8_t greyAt(const QImage& image, int x, int y)
{
    return static_cast<std::uint8_t>(qRed(image.pixel(x, y)));
}

// A window kept off the screen to print from never becomes the front window: selected or shown
// after the window a person works in, it goes behind it, which stays active, undimmed and takes the
// first click; hiding that window leaves none in front rather than the one nobody sees. Moved onto
// the screen, the window is an ordinary one again.
TEST_F(DesktopTest, AWindowKeptOffTheScreenNeverBecomesTheFrontWindow)
{
    test::pinLook();
    auto* main = new WindowDirector(app.get(), {10, 10, 410, 210});
    CWindow& window = *main->GetWindow();
    auto* pane = new RecordingPane(&window, {0, 0, 100, 100});
    std::vector<WindowDirector*> printing;
    // Selecting and showing are separate ways to the front, so each is tried with a window of its
    // own. Both are created hidden and moved off the screen first; shown any earlier, they would
    // be ordinary windows and come to the front.
    for (const bool select : {true, false}) {
        auto* print = new WindowDirector(app.get(), {150, 150, 700, 500}, 0, false);
        print->GetWindow()->MoveOffscreen();
        if (select)
            print->GetWindow()->Select();
        else
            print->GetWindow()->Show();
        printing.push_back(print);
        EXPECT_EQ(desktop->GetFrontWindow(), &window) << (select ? "selected" : "shown");
        EXPECT_EQ(desktop->WindowAt(1), &window);
        EXPECT_TRUE(print->GetWindow()->IsVisible());
        EXPECT_FALSE(print->GetWindow()->IsActive());
    }
    EXPECT_TRUE(window.IsActive());
    QCoreApplication::processEvents();
    // The point lies outside the 100 by 100 pane but inside the 400 by 200 window, so it shows the
    // window's own background.
    EXPECT_EQ(int{greyAt(test::grabWindow(window.canvasWidget()), 300, 150)}, 255) << "undimmed";
    click(window, {20, 20});
    EXPECT_EQ(pane->events.size(), 2u) << "the first click acts";

    // The two printing windows still count as visible here, so the desktop has to pass over them
    // to end up with no front window.
    window.Hide();
    EXPECT_EQ(desktop->GetFrontWindow(), nullptr);
    EXPECT_TRUE(desktop->IsFrameFocused());
    window.Show();
    EXPECT_EQ(desktop->GetFrontWindow(), &window);

    CWindow& shownAgain = *printing.front()->GetWindow();
    // Must come before Select, which would otherwise put the window behind once more.
    shownAgain.MoveTo(450, 20);
    shownAgain.Select();
    EXPECT_EQ(desktop->GetFrontWindow(), &shownAgain) << "on the screen again";
    EXPECT_TRUE(app->CloseAllDirectors(false));
}

TEST_F(DesktopTest, InactiveWindowsAreDrawnDimmed)
{
    auto* first = new WindowDirector(app.get(), {10, 10, 300, 200});
    auto* second = new WindowDirector(app.get(), {320, 10, 620, 200});
    // Lets the pending paints run, so that the picture shows the final state of both windows.
    QCoreApplication::processEvents();
    const QString output = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    QDir().mkpath(output);
    QImage documents = frame->grab().toImage();
    documents.save(output + QStringLiteral("/desktop_documents.png"));
    EXPECT_EQ(greyAt(documents, 330 + 5, 20), 255) << "the front window";
    // Dimmed white is about three quarters of 255, or 191; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(greyAt(documents, 15, 15), 191, 1) << "the other window";

    auto* dialog = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    QCoreApplication::processEvents();
    QImage under = frame->grab().toImage();
    // The dialog is a top-level widget and no part of the frame's picture, so it is grabbed by
    // itself.
    QImage dialogImage = dialog->GetWindow()->canvasWidget().grab().toImage();
    under.save(output + QStringLiteral("/desktop_under_dialog.png"));
    dialogImage.save(output + QStringLiteral("/desktop_dialog.png"));
    EXPECT_NEAR(greyAt(under, 15, 15), 191, 1);
    EXPECT_NEAR(greyAt(under, 330 + 5, 20), 191, 1) << "dimmed under the dialog";
    EXPECT_EQ(greyAt(dialogImage, 10, 10), 248);
    EXPECT_EQ(qGreen(dialogImage.pixel(10, 10)), 248);

    // The view trees where the windows were placed: the documents' interiors inside the
    // desktop, which starts 2 pixels into the frame; the dialog's at its place on the screen.
    first->GetWindow()->SetTitle("First");
    new RecordingPane(first->GetWindow(), {20, 30, 120, 80});
    // The pane's global corner adds up the window's place, the desktop's 2 pixels and its own
    // place: 10 + 2 + 20 = 32 and 10 + 2 + 30 = 42. The window's frame shows 11, one less than its
    // interior at 12.
    EXPECT_EQ(
        dumpViewTree(*first->GetWindow()),
        "CWindow id=0 frame=(-1,-1,290,190) global=(11,11,302,202) aperture=(0,0,290,190) flags=V-C- "
        "title=\"First\" text=\"\" command=0\n"
        "  RecordingPane id=0 frame=(0,0,100,50) global=(32,42,132,92) aperture=(0,0,100,50) flags=V-CT "
        "title=\"\" text=\"\" command=0\n");
    EXPECT_EQ(dumpViewTree(*second->GetWindow()),
              "CWindow id=0 frame=(-1,-1,300,190) global=(321,11,622,202) aperture=(0,0,300,190) flags=V-C- "
              "title=\"\" text=\"\" command=0\n");
    // No desktop offset here: the frame starts at 99 and 249, one pixel before the place the
    // dialog was given. It is also the active window, which the flags of the two documents
    // reflect.
    EXPECT_EQ(dumpViewTree(*dialog->GetWindow()),
              "CWindow id=0 frame=(-1,-1,300,200) global=(99,249,400,450) aperture=(0,0,300,200) flags=VAC- "
              "title=\"\" text=\"\" command=0\n");
}

// Under a dialog the whole window shows dimmed: a label drawn at once when its text changes
// (outside a paint) and the Qt widgets on the window (an edit field, a scroll bar) as much as what
// its paints draw. Nothing shows brighter than dimmed white, and the window looks as a paint of
// all of it makes it look.
TEST_F(DesktopTest, AWindowUnderADialogShowsDimmedWhole)
{
    test::pinLook();
    auto* document = new WindowDirector(app.get(), {10, 10, 410, 210});
    CWindow& window = *document->GetWindow();
    auto* label = new CTextPane(&window, &window, 150, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
    label->SetColorValue(makeRGB(0, 0, 160));
    label->SetText(UString("Starting"));
    auto* field = new CEditText(&window, &window, 150, 24, 10, 40, SizingMode::fixed, SizingMode::fixed, -1,
                                false, false, true);
    const std::u16string typed = u"typed";
    field->SetText(typed.data(), static_cast<std::int32_t>(typed.size()));
    auto* bar = new CScrollBar;
    bar->Init(&window, &window, CScrollBar::Orientation::vertical, 150, 370, 10);
    QCoreApplication::processEvents();
    // Makes sure there is full white to begin with; otherwise the check for dimming at the end
    // could pass on a window that was never bright.
    ASSERT_EQ(test::brightestPixel(test::grabWindow(window.canvasWidget())).first, 255)
        << "white while in front";

    auto* dialog = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(desktop->GetFrontWindow(), dialog->GetWindow());
    // Changed while the dialog is in front and grabbed without handling events in between, so the
    // picture holds what the label drew at once and not a later paint.
    label->SetText(UString("Running"));
    const QImage shown = test::grabWindow(window.canvasWidget());
    test::saveRender(shown, QStringLiteral("dimmed_whole_shown"));
    // Invalidates the full 400 by 200 interior, so that Paint draws all of it and gives the
    // picture to compare with.
    window.canvasWidget().invalidate(QRegion(0, 0, 400, 200));
    window.Paint();
    const QImage painted = test::grabWindow(window.canvasWidget());
    test::saveRender(painted, QStringLiteral("dimmed_whole_painted"));

    const auto [value, at] = test::brightestPixel(shown);
    // One above dimmed white at 191, to allow for rounding.
    EXPECT_LE(value, 192) << "undimmed at " << at.x() << "," << at.y();
    // The counter goes up only for pixels that differ, and the test against 0 holds just for the
    // first of them, so first keeps that pixel's place for the message.
    int differing = 0;
    QPoint first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != painted.pixel(x, y) && differing++ == 0)
                first = {x, y};
    EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
}

// A dialog that closes leaves the window it was in front of undimmed at once, Qt widgets and all,
// without a click: also with a window kept off the screen to print from selected meanwhile (it went
// behind the dialog), and while the program is in the background (where no window manager hands
// the keyboard on, a dialog's going leaves the program without it).
TEST_F(DesktopTest, TheWindowBehindADialogShowsUndimmedOnceTheDialogCloses)
{
    test::pinLook();
    auto* document = new WindowDirector(app.get(), {10, 10, 410, 210});
    CWindow& window = *document->GetWindow();
    auto* field = new CEditText(&window, &window, 150, 24, 10, 40, SizingMode::fixed, SizingMode::fixed, -1,
                                false, false, true);
    auto* dialog = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    auto* printing = new WindowDirector(app.get(), {150, 150, 700, 500}, 0, false);
    printing->GetWindow()->MoveOffscreen();
    // Puts this window at position 2, between the dialog and the document. When the dialog goes,
    // the next in the stack is therefore one that must not come to the front.
    printing->GetWindow()->Select();
    QCoreApplication::processEvents();
    ASSERT_EQ(desktop->WindowAt(2), printing->GetWindow()) << "behind the dialog";
    // The starting state has to be dimmed, or the 255 expected later would prove nothing.
    ASSERT_NEAR(int{greyAt(test::grabWindow(window.canvasWidget()), 300, 150)}, 191, 1);

    // Suspended before the dialog is hidden, so the document has to be redrawn without the program
    // being active.
    app->Suspend();
    dialog->GetWindow()->Hide();
    EXPECT_EQ(desktop->GetFrontWindow(), &window) << "the window on the screen";
    QCoreApplication::processEvents();
    const QImage shown = test::grabWindow(window.canvasWidget());
    test::saveRender(shown, QStringLiteral("undimmed_after_dialog"));
    EXPECT_EQ(int{greyAt(shown, 300, 150)}, 255) << "the window";
    Rect inside;
    field->GetFrame(inside);
    // The field's frame is in its own coordinates, while the picture has the window's, so it is
    // converted before a pixel is picked. The point 60 across and 12 down is halfway down the
    // 24-pixel field.
    field->FrameToWindowRect(inside);
    EXPECT_EQ(int{greyAt(shown, inside.left + 60, inside.top + 12)}, 255) << "the edit field";
    // Hiding left the dialog and its director in place, so it can still be closed here.
    EXPECT_TRUE(dialog->Close(false));
}

// Raised, the main frame window would cover a dialog where no window manager keeps dialogs in
// front of their window: the dialog is raised again after it, and stays the front window.
TEST_F(DesktopTest, RaisingTheMainFrameRaisesTheDialogInFrontAgain)
{
    new WindowDirector(app.get(), {10, 10, 410, 210});
    auto* dialog = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    auto* hidden = new WindowDirector(app.get(), {120, 260, 420, 460}, 1, false);
    QCoreApplication::processEvents();
    // Counts changes of stacking order seen by one widget. Returning false lets each event go on
    // to the widget, so counting doesn't alter what happens.
    struct RaiseCounter : QObject {
        int raised = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            raised += event->type() == QEvent::ZOrderChange ? 1 : 0;
            return false;
        }
    } shownRaises, hiddenRaises;
    // Installed after the pending events are handled, so that only changes caused by the raise
    // below are counted.
    dialog->GetWindow()->canvasWidget().installEventFilter(&shownRaises);
    hidden->GetWindow()->canvasWidget().installEventFilter(&hiddenRaises);
    frame->raise();
    EXPECT_EQ(shownRaises.raised, 1);
    EXPECT_EQ(hiddenRaises.raised, 0) << "a hidden dialog stays hidden";
    EXPECT_EQ(desktop->GetFrontWindow(), dialog->GetWindow());
    dialog->GetWindow()->canvasWidget().removeEventFilter(&shownRaises);
    hidden->GetWindow()->canvasWidget().removeEventFilter(&hiddenRaises);
}

} // namespace
} // namespace pelrano

namespace pelrano {
namespace {

// Activation only notes what is due; the switch itself happens in the next idle run. Both
// directions are checked in turn, as the resume needs the suspended state that the first half
// leaves.
TEST_F(DesktopTest, ApplicationActivationSetsThePendingResumeOrSuspend)
{
    desktop->ApplicationActivated(false);
    EXPECT_EQ(app->GetSwitchboard()->pendingActivation(), CSwitchboard::kSuspendPending);
    // The temporary record lives until the end of the whole statement, so it is valid throughout
    // the RunIdle call.
    app->GetSwitchboard()->RunIdle(*std::make_unique<EventRecord>());
    EXPECT_TRUE(app->IsSuspended());
    desktop->ApplicationActivated(true);
    EXPECT_EQ(app->GetSwitchboard()->pendingActivation(), CSwitchboard::kResumePending);
    app->GetSwitchboard()->RunIdle(*std::make_unique<EventRecord>());
    EXPECT_FALSE(app->IsSuspended());
}

TEST_F(DesktopTest, DroppedLocalFilesReachTheHandlerWithTheDropPoint)
{
    std::vector<std::pair<std::vector<std::string>, Point>> drops;
    // The handler keeps a reference to drops, so it has to be taken out again before the test
    // ends.
    setDroppedFilesHandler(
        [&drops](const std::vector<std::string>& paths, Point where) { drops.emplace_back(paths, where); });
    auto* director = new WindowDirector(app.get(), {10, 10, 300, 200});
    struct Case {
        QList<QUrl> urls;
        std::vector<std::string> want; // empty: nothing taken
    };
    // From the mixed list only the local files are taken, in their order and with the space
    // decoded. A list without local files yields nothing, and so does a path of 301 characters.
    const Case cases[] = {
        {{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf")),
          QUrl(QStringLiteral("https://example.org/x.pdf")),
          QUrl::fromLocalFile(QStringLiteral("/tmp/c.jpg"))},
         {"/tmp/a b.pdf", "/tmp/c.jpg"}},
        {{QUrl(QStringLiteral("mailto:someone@example.org"))}, {}},
        {{QUrl::fromLocalFile(QString(300, QLatin1Char('x')).prepend(QLatin1Char('/')))}, {}},
    };
    for (const Case& c : cases) {
        drops.clear();
        QMimeData data;
        data.setUrls(c.urls);
        QWidget& canvas = director->GetWindow()->canvasWidget();
        QDragEnterEvent enter(QPoint(40, 30), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &enter);
        // Accepted only if the drop would deliver something, so a drag with nothing usable is
        // turned down on entering.
        EXPECT_EQ(enter.isAccepted(), !c.want.empty());
        // Sent even when the drag was refused, to show that the drop makes its own check and
        // doesn't rely on the one before.
        QDropEvent drop(QPointF(40, 30), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &drop);
        if (c.want.empty()) {
            EXPECT_TRUE(drops.empty());
            continue;
        }
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0].first, c.want);
        // The point arrives as it was sent to the window's widget, with no offset for the window's
        // place on the desktop.
        EXPECT_EQ(drops[0].second, (Point{40, 30}));
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    drops.clear();
    // Called while the handler is still set, so that the point alone can be the reason for the
    // refusal.
    EXPECT_FALSE(handleDroppedFiles(data, {-1, 5})) << "outside the window";
    setDroppedFilesHandler(nullptr);
    EXPECT_FALSE(handleDroppedFiles(data, {1, 5})) << "no handler, no drop";
    EXPECT_TRUE(drops.empty());
}

} // namespace
} // namespace pelrano
