/*
 * Drives panes in a 200 by 150 window and checks where they lie, how much of them is visible, what
 * they invalidate and draw, and who gets their clicks. TestPane is the probe: it paints its frame,
 * notes clicks, counts aperture calculations and converts its frame to window coordinates for
 * comparison. The PaneTest fixture resets the shared drawing state, print target and command
 * target around a case, because these outlive a window. Cases about invalidation paint first, so
 * that the update region starts empty. The arithmetic of border rectangles is checked without a
 * window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QMouseEvent>
#include <QPointingDevice>

#include "core/errors/c_exception.h"
#include "framework/support/test_devices.h"
#include "framework/views/view_dispatch.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/qt_test_application.h"
#include "tests/framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::testMouse;

using enum SizingMode;

// A pane that fills its frame with a colour, records its clicks and counts its aperture
// calculations.
class TestPane : public CPane {
public:
    // place is relative to the enclosure's frame and is split into a size and a position: {10, 10,
    // 40, 40} makes a pane of 30 by 30 at (10, 10).
    TestPane(CView* enclosure, Rect place, SizingMode h = fixed, SizingMode v = fixed,
             ColourValue fill = 0xFFFFFF)
        : CPane(enclosure, enclosure, place.width(), place.height(), place.left, place.top, h, v),
          m_fill(fill)
    {
    }
    // The area asked for is ignored and the whole frame painted on each call, so what is missing
    // from a pixel check was cut by the clipping and not by this method. The marks come last, or
    // the fill would cover them.
    void Draw(const Rect&) override
    {
        Rect frame;
        GetFrame(frame);
        setForeColor(m_fill);
        paintRect(frame);
        for (const Rect& r : marks) {
            setForeColor(0);
            paintRect(r);
        }
    }
    // h and v arrive in the pane's own frame coordinates. The throw comes before the click is
    // recorded, so a failing click leaves the list as it was.
    void HandleClick(const EventRecord&, std::int32_t h, std::int32_t v, std::uint32_t,
                     std::uint32_t) override
    {
        if (failOnClick)
            throwFailure(-1, 0);
        clicks.push_back({h, v});
    }
    // The base still has to do the real calculation, since the cases read the resulting aperture
    // as well as the count.
    void CalcAperture() override
    {
        ++apertureCalculations;
        CPane::CalcAperture();
    }
    // The frame in window coordinates.
    Rect windowFrame() const
    {
        Rect r;
        GetFrame(r);
        FrameToWindowRect(r);
        return r;
    }
    // The visible part in frame coordinates: (0, 0) is the pane's own corner, not the window's.
    Rect aperture() const
    {
        Rect r;
        GetVisibleArea(r);
        return r;
    }

    std::vector<Point> clicks;
    std::vector<Rect> marks; // drawn black, frame coordinates
    int apertureCalculations = 0;
    bool failOnClick = false;

private:
    ColourValue m_fill;
};

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        drawingState() = DrawingState{};
        // Drops a target left by an earlier case before the application takes the role, so the
        // handover does not involve an object that is gone.
        setCurrentCommandTarget(nullptr);
        m_application.BecomeTarget(true);
        m_window = std::make_unique<CWindow>(&m_application, 200, 150);
    }
    void TearDown() override
    {
        // The window goes first, while the state its views may still use is in place; the resets
        // after it leave no global pointing at one of them.
        m_window.reset();
        setPrintTarget(nullptr, nullptr);
        drawingState() = DrawingState{};
        setCurrentCommandTarget(nullptr);
    }
    // What the window shows after a paint of everything invalid.
    QImage shown()
    {
        // Painting brings the backing image up to date, and copy() detaches the pixels, so later
        // painting cannot change an image a case still holds.
        m_window->Paint();
        return m_window->canvasWidget().backingImage().copy();
    }
    // Takes the point in window coordinates and turns it into screen coordinates, the form in
    // which the event carries it.
    EventRecord mouseDown(Point client, std::uint32_t when = 1000)
    {
        EventRecord event;
        event.what = kMouseDownEvent;
        event.window = m_window.get();
        event.where = m_window->clientToScreen(client);
        event.when = when;
        return event;
    }

    CBureaucrat m_application{nullptr};
    std::unique_ptr<CWindow> m_window;
};

TEST_F(PaneTest, PanesFollowTheirWindowByTheirSizingModes)
{
    struct Case {
        SizingMode h;
        SizingMode v;
        Rect expected; // window frame after the window grew by 30 across and 20 down
    };
    // The pane starts at 10 to 40 in both directions. Under stretch only the far edge moves, 40 +
    // 30 = 70 across; under followRight both edges do, 10 + 30 = 40 and 40 + 30 = 70. Down, the
    // same sums use 20.
    const Case cases[] = {
        {stretch, fixed, {10, 10, 70, 40}},
        {followRight, fixed, {40, 10, 70, 40}},
        {followLeft, fixed, {10, 10, 40, 40}},
        {fixed, fixed, {10, 10, 40, 40}},
        {fixed, stretch, {10, 10, 40, 60}},
        {fixed, followBottom, {10, 30, 40, 60}},
        {fixed, followTop, {10, 10, 40, 40}},
        // Each direction honours only its own codes.
        {followTop, followLeft, {10, 10, 40, 40}},
        {followBottom, followRight, {10, 10, 40, 40}},
        {stretch, stretch, {10, 10, 70, 60}},
        {followRight, followBottom, {40, 30, 70, 60}},
    };
    for (const Case& c : cases) {
        // Back to the starting size before the new pane exists, so it sees only the growth that
        // follows. The delete at the end keeps it out of the next row.
        m_window->SetSize(200, 150);
        auto* pane = new TestPane(m_window.get(), {10, 10, 40, 40}, c.h, c.v);
        m_window->SetSize(230, 170);
        const int hCode = static_cast<int>(c.h);
        const int vCode = static_cast<int>(c.v);
        EXPECT_EQ(pane->windowFrame(), c.expected) << hCode << " " << vCode;
        EXPECT_EQ(pane->GetFramePosition(), (Point{c.expected.left, c.expected.top}))
            << hCode << " " << vCode;
        // Right and bottom edges are exclusive, so the last point inside is one less.
        EXPECT_TRUE(pane->Contains(c.expected.right - 1, c.expected.bottom - 1)) << hCode << " " << vCode;
        delete pane;
    }
}

TEST_F(PaneTest, AStretchingPaneCarriesItsSizeChangeToItsSubviews)
{
    auto* outer = new TestPane(m_window.get(), {50, 20, 150, 120}, stretch, fixed);
    auto* stretching = new TestPane(outer, {10, 10, 50, 30}, stretch, fixed);
    auto* right = new TestPane(outer, {60, 10, 90, 30}, followRight, fixed);

    // The enclosure's left edge moves 10 left and its right edge 30 right.
    outer->FollowEnclosure({-10, 0, 30, 0});
    EXPECT_EQ(outer->windowFrame(), (Rect{40, 20, 180, 120})) << "10 to the left and 40 wider";
    // It stays 10 inside the enclosure, 40 + 10 = 50, and its width of 40 gains 40, so it ends at
    // 50 + 80 = 130.
    EXPECT_EQ(stretching->windowFrame(), (Rect{50, 30, 130, 50})) << "follows the delta (0, 0, 40, 0)";
    // Its left edge moves from 60 to 100 inside the enclosure, which now starts at 40: 40 + 100 =
    // 140. The width stays 30.
    EXPECT_EQ(right->windowFrame(), (Rect{140, 30, 170, 50}));

    // A pane that only follows an edge moves with its subviews and gives them no delta.
    auto* mover = new TestPane(m_window.get(), {0, 130, 20, 150}, followRight, fixed);
    auto* inner = new TestPane(mover, {2, 2, 10, 10}, stretch, stretch);
    m_window->SetSize(220, 150);
    EXPECT_EQ(mover->windowFrame(), (Rect{20, 130, 40, 150}));
    // The mover shifted by the window's 20 pixels and kept its size, so this pane keeps its 8 by 8
    // although it would stretch both ways.
    EXPECT_EQ(inner->windowFrame(), (Rect{22, 132, 30, 140}));
}

TEST_F(PaneTest, TheApertureIsTheFrameCutToTheEnclosuresVisibleArea)
{
    auto* outer = new TestPane(m_window.get(), {150, 100, 250, 200});
    // The window ends at (200, 150), 50 pixels past the pane's corner at (150, 100) in each
    // direction.
    EXPECT_EQ(outer->aperture(), (Rect{0, 0, 50, 50})) << "cut by the window's interior";
    auto* inner = new TestPane(outer, {40, 40, 80, 80});
    // The corner lies at (190, 140) in the window, which leaves 10 by 10 of the pane visible.
    EXPECT_EQ(inner->aperture(), (Rect{0, 0, 10, 10}));
    EXPECT_TRUE(inner->Contains(195, 145));
    EXPECT_FALSE(inner->Contains(205, 145)) << "outside the aperture though inside the frame";

    // Starts out non-empty to show that a rectangle wholly outside the aperture also empties the
    // result, besides returning false.
    Rect out{1, 2, 3, 4};
    EXPECT_FALSE(inner->FrameRectToWindowClipped({20, 20, 30, 30}, out));
    EXPECT_EQ(out, Rect{});
    EXPECT_TRUE(inner->FrameRectToWindowClipped({5, 5, 30, 30}, out));
    // Cut to the aperture (0, 0, 10, 10) and still in frame coordinates; in the window this corner
    // is (195, 145).
    EXPECT_EQ(out, (Rect{5, 5, 10, 10}));

    // A recalculation that changes nothing leaves the subviews alone; a change reaches them.
    inner->apertureCalculations = 0;
    outer->CalcAperture();
    EXPECT_EQ(inner->apertureCalculations, 0);
    m_window->SetSize(230, 150);
    EXPECT_EQ(outer->aperture(), (Rect{0, 0, 80, 50}));
    // The number of calculations for one resize is left open; what counts is that the change
    // reaches the subview.
    EXPECT_GE(inner->apertureCalculations, 1);
    // The window now ends at 230, so from 190 on the full width of 40 fits, while the height is
    // still cut to 10.
    EXPECT_EQ(inner->aperture(), (Rect{0, 0, 40, 10}));

    // Scrolling the enclosure moves the pane the other way.
    inner->OnEnclosureScrolled(5, 0);
    EXPECT_EQ(inner->windowFrame(), (Rect{185, 140, 225, 180}));
}

TEST_F(PaneTest, FittingAndCentringUseTheEnclosuresRectangles)
{
    auto* outer = new TestPane(m_window.get(), {20, 20, 120, 100});
    auto* fit = new TestPane(outer, {5, 5, 15, 15});
    // The flags choose the directions, across and then down. Here only the left and right edges
    // become the enclosure's 20 and 120, and the height stays 10.
    fit->FitToEnclosureInterior(true, false);
    EXPECT_EQ(fit->windowFrame(), (Rect{20, 25, 120, 35}));
    fit->FitToEnclosureFrame(false, true);
    EXPECT_EQ(fit->windowFrame(), (Rect{20, 20, 120, 100}));
    auto* centred = new TestPane(outer, {0, 0, 31, 10});
    centred->CenterInEnclosure(true, true);
    // Down, (80 - 10) / 2 = 35 plus the enclosure's top of 20 gives 55; across, 34 + 20 gives 54.
    EXPECT_EQ(centred->windowFrame(), (Rect{54, 55, 85, 65})) << "(100 - 31) / 2 truncated";
    centred->Place(0, 0, false);
    EXPECT_EQ(centred->windowFrame(), (Rect{20, 20, 51, 30}));
}

TEST_F(PaneTest, ContentFarFromTheOriginDrawsWhereItIsSeen)
{
    // A viewport showing a wide content pane scrolled 8200 pixels to the left.
    auto* viewport = new TestPane(m_window.get(), {10, 10, 110, 110});
    auto* content = new TestPane(viewport, {0, 0, 10000, 100});
    content->Offset(-8200, 0, false);
    // The position is the window's origin as seen from the pane. Its left edge lies at 10 - 8200 =
    // -8190, so window x 0 is content x 8190, and window y 0 is content y -10.
    EXPECT_EQ(content->GetPosition(), (Point{8190, -10}));
    // 8205 - 8190 = 15 and 5 + 10 = 15, so the mark covers window pixels 15 to 24 both ways. The
    // checks take its first and last pixel and the ones just outside.
    content->marks.push_back({8205, 5, 8215, 15});
    m_window->Show();
    const QImage image = shown();
    EXPECT_EQ(image.pixel(15, 15), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(24, 24), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(14, 14), qRgb(255, 255, 255));
}

TEST_F(PaneTest, InvalidationCoversTheVisiblePartAndNothingWhilePrinting)
{
    auto* pane = new TestPane(m_window.get(), {150, 100, 250, 200});
    m_window->Show();
    m_window->Paint();
    ASSERT_TRUE(m_window->canvasWidget().updateRegion().isEmpty());
    pane->Refresh();
    // QRegion takes a corner and a size: the visible 50 by 50, not the pane's full 100 by 100.
    EXPECT_EQ(m_window->canvasWidget().updateRegion(), QRegion(150, 100, 50, 50));
    m_window->Paint();

    pane->StartPrinting(1, 1);
    pane->Refresh();
    // The numbers are added to the edges, so the pane does grow, to (150, 100, 255, 205); only the
    // invalidation is held back. The border figures below build on this size.
    pane->ChangeSize({0, 0, 5, 5}, true);
    EXPECT_TRUE(m_window->canvasWidget().updateRegion().isEmpty());
    pane->FinishPrinting();

    // A new border invalidates both the old border's area and its own.
    auto first = std::make_unique<CPaneBorder>(0xF);
    pane->SetBorder(std::move(first));
    m_window->Paint();
    auto second = std::make_unique<CPaneBorder>(0xF);
    // The margin is added to the edges, so equal values shift the border instead of widening it:
    // left 150 + 10 - 1 = 159, right 255 + 10 + 1 = 266, bottom 205 + 10 + 1 = 216. Its last pixel
    // is therefore (265, 215), while (149, 99) belongs to the old border alone.
    second->SetMargin({10, 10, 10, 10});
    pane->SetBorder(std::move(second));
    const QRegion invalid = m_window->canvasWidget().updateRegion();
    EXPECT_TRUE(invalid.contains(QPoint(149, 99))) << "the old border's area";
    EXPECT_TRUE(invalid.contains(QPoint(265, 215))) << "the new border's area";
    EXPECT_FALSE(invalid.contains(QPoint(148, 99)));

    // A hidden pane is not shown on screen and invalidates nothing.
    m_window->Paint();
    pane->Hide();
    // Clears whatever hiding the pane made invalid, so that only the Refresh after it could add
    // something.
    m_window->Paint();
    pane->Refresh();
    EXPECT_TRUE(m_window->canvasWidget().updateRegion().isEmpty());
}

TEST(PaneBorder, OuterRectangles)
{
    struct Case {
        const char* what;
        void (*setUp)(CPaneBorder&);
        Rect outer; // around the frame (10, 10, 50, 40)
    };
    // The low four bits choose sides: 0x5 the two upright ones, 0xA top and bottom. A chosen side
    // adds the pen's size, so 0x5 widens 10 to 50 into 9 to 51 and leaves 10 to 40 alone.
    const Case cases[] = {
        {"closed frame", [](CPaneBorder& b) { b.SetSides(0xF); }, {9, 9, 51, 41}},
        {"closed frame with a shadow of 2",
         [](CPaneBorder& b) {
             b.SetShadow(2, 2, 2, 2);
             // Pen, margin and shadow add up: left 10 - 1 - 1 = 8, top 10 - 1 - 2 = 7, right 50 +
             // 1 + 3 + 2 = 56, bottom 40 + 1 + 4 + 2 = 47.
             b.SetMargin({-1, -2, 3, 4});
         },
         {8, 7, 56, 47}},
        {"a shadow needs both sizes", [](CPaneBorder& b) { b.SetShadow(2, 2, 2, 0); }, {9, 9, 51, 41}},
        {"other sides switch the shadow off",
         [](CPaneBorder& b) {
             b.SetShadow(2, 2, 2, 2);
             // Has to follow SetShadow, since it is the later choice of sides that drops the
             // shadow.
             b.SetSides(0x5);
         },
         {9, 10, 51, 40}},
        {"rounded with a wide pen",
         [](CPaneBorder& b) {
             b.SetRounding(8, 8);
             // The pen is 3 wide and 2 high, so the edges move by 3 across and 2 down. The
             // rounding does not enter the rectangle.
             b.SetPenSize(3, 2);
         },
         {7, 8, 53, 42}},
        {"room only", [](CPaneBorder& b) { b.SetSides(0x10); }, {9, 9, 51, 41}},
        {"top and bottom", [](CPaneBorder& b) { b.SetSides(0xA); }, {10, 9, 50, 41}},
    };
    for (const Case& c : cases) {
        CPaneBorder border;
        c.setUp(border);
        Rect r{10, 10, 50, 40};
        border.GetOuterRect(r);
        EXPECT_EQ(r, c.outer) << c.what;
    }
    // A border that was given nothing but a shadow reports all four sides.
    CPaneBorder shadowed;
    shadowed.SetShadow(1, 2, 3, 4);
    EXPECT_EQ(shadowed.GetSides(), 0xFu);
    EXPECT_TRUE(shadowed.HasShadow());
    std::int16_t values[4];
    shadowed.GetShadow(values[0], values[1], values[2], values[3]);
    EXPECT_EQ(std::vector<std::int16_t>(values, values + 4), (std::vector<std::int16_t>{1, 2, 3, 4}));
}

TEST_F(PaneTest, BordersAndShadowsAreDrawnAroundTheFrame)
{
    auto* framed = new TestPane(m_window.get(), {20, 20, 60, 50});
    auto border = std::make_unique<CPaneBorder>(0xF);
    // The offset comes first, then the size. The frame line takes columns 19 and 60 and rows 19
    // and 50, so the shadow shows in columns 61 and 62 and rows 51 and 52.
    border->SetShadow(2, 2, 2, 2);
    framed->SetBorder(std::move(border));

    auto* topOnly = new TestPane(m_window.get(), {100, 20, 140, 50});
    auto top = std::make_unique<CPaneBorder>(0x2);
    top->SetColorRGB(255, 0, 0);
    // A pen 2 high puts the top side in rows 18 and 19, just above the pane.
    top->SetPenSize(2, 2);
    topOnly->SetBorder(std::move(top));

    auto* grey = new TestPane(m_window.get(), {100, 80, 140, 110});
    auto plain = std::make_unique<CPaneBorder>(0xF);
    plain->SetColorRGB(0, 0, 255);
    plain->SetUseColor(false);
    grey->SetBorder(std::move(plain));

    m_window->Show();
    const QImage image = shown();
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // The frame line lies just outside the pane (the pen size on every side).
    EXPECT_EQ(image.pixel(19, 19), black);
    EXPECT_EQ(image.pixel(60, 35), black);
    EXPECT_EQ(image.pixel(40, 50), black);
    EXPECT_EQ(image.pixel(20, 20), white) << "the pane's own content";
    // The shadow: below and right of the frame, starting at the shadow offset.
    EXPECT_EQ(image.pixel(40, 51), black);
    EXPECT_EQ(image.pixel(61, 35), black);
    EXPECT_EQ(image.pixel(19, 51), white) << "the shadow starts 2 pixels in";
    EXPECT_EQ(image.pixel(61, 19), white);
    EXPECT_EQ(image.pixel(40, 54), white) << "nothing beyond the outer rectangle";
    // A top side only, red, two pixels thick.
    EXPECT_EQ(image.pixel(120, 18), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(120, 20), white);
    EXPECT_EQ(image.pixel(99, 35), white);
    EXPECT_EQ(image.pixel(120, 50), white);
    // Use colour off: black whatever the colour.
    EXPECT_EQ(image.pixel(99, 95), black);
}

// Records the calls of its chain in a shared log.
class RecordingEnvirons : public CEnvirons {
public:
    RecordingEnvirons(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log)
    {
    }
    // Takes the rest of the chain along, not this link alone. The added quote mark tells copied
    // links from the originals in the log.
    std::unique_ptr<CEnvirons> Copy() const override
    {
        auto copy = std::make_unique<RecordingEnvirons>(m_name + "'", m_log);
        copyRestInto(*copy);
        return copy;
    }
    void Save() override { m_log.push_back("save " + m_name); }
    void Restore() override { m_log.push_back("restore " + m_name); }
    void BeginDraw(CPane&, const Rect&) override { m_log.push_back("begin " + m_name); }
    void EndDraw(CPane&, const Rect&) override { m_log.push_back("end " + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class LoggingPane : public TestPane {
public:
    LoggingPane(CView* enclosure, Rect place, std::vector<std::string>& log)
        : TestPane(enclosure, place), m_log(log)
    {
    }
    void Draw(const Rect& area) override
    {
        m_log.push_back("draw");
        TestPane::Draw(area);
    }

private:
    std::vector<std::string>& m_log;
};

TEST_F(PaneTest, EnvironmentsAreAppliedAroundDrawingAndRestoredInReverse)
{
    std::vector<std::string> log;
    auto* pane = new LoggingPane(m_window.get(), {10, 10, 50, 50}, log);
    pane->AddEnvirons(std::make_unique<RecordingEnvirons>("b", log));
    pane->AddEnvirons(std::make_unique<RecordingEnvirons>("c", log));
    // Push puts its link at the front and Add at the end, so the chain runs a, b, c although a
    // comes last here.
    pane->PushEnvirons(std::make_unique<RecordingEnvirons>("a", log));

    pane->Prepare();
    // The pane is already the prepared view, so this second call must apply nothing.
    pane->Prepare();
    EXPECT_EQ(log, (std::vector<std::string>{"save a", "save b", "save c"})) << "once per preparation";
    log.clear();
    pane->RestoreEnvirons();
    EXPECT_EQ(log, (std::vector<std::string>{"restore c", "restore b", "restore a"}));

    log.clear();
    // Forgets the prepared view; otherwise DrawAll would find the pane ready and the saves would
    // be missing from the log.
    resetPreparedView();
    pane->DrawAll({0, 0, 200, 150});
    // No restore is expected: drawing closes with the end calls in reverse order and leaves the
    // environments applied.
    EXPECT_EQ(log, (std::vector<std::string>{"save a", "save b", "save c", "begin a", "begin b", "begin c",
                                             "draw", "end c", "end b", "end a"}));

    log.clear();
    const std::unique_ptr<CEnvirons> copy = pane->GetEnvirons()->Copy();
    copy->ApplyChain();
    EXPECT_EQ(log, (std::vector<std::string>{"save a'", "save b'", "save c'"}));
}

TEST_F(PaneTest, TheEnvironmentGivesThePenItsInitialState)
{
    auto* pane = new TestPane(m_window.get(), {10, 10, 50, 50});
    pane->AddEnvirons(std::make_unique<CEnvironment>());
    pane->Prepare();
    setPenSize(4, 4);
    setPenPattern(0);
    setPenMode(7);
    // Without this the second Prepare would do nothing, and the pen would keep the values just
    // set.
    resetPreparedView();
    pane->Prepare();
    EXPECT_EQ(drawingState().penSize, (Point{1, 1}));
    EXPECT_EQ(drawingState().pattern, kSolidPattern);
    EXPECT_EQ(drawingState().penMode, kCopyMode);
    EXPECT_NE(CEnvironment().IsA(CEnvirons::classId()), nullptr);
    // IsA gives null for a class the object does not derive from, so the relation holds in one
    // direction only.
    EXPECT_EQ(CEnvirons().IsA(CEnvironment::classId()), nullptr);
}

TEST_F(PaneTest, ClicksReachThePaneUnderThePointInItsOwnCoordinates)
{
    auto* left = new TestPane(m_window.get(), {0, 0, 100, 150});
    auto* right = new TestPane(m_window.get(), {100, 0, 200, 150});
    // Covers (120, 30) to (160, 50) in the window, on top of the right pane, so a click at (125,
    // 35) is (5, 5) here.
    auto* button = new TestPane(right, {20, 30, 60, 50});
    left->SetCanBeTarget(true);
    right->SetCanBeTarget(true);
    button->SetAcceptsClicks(true);
    left->SetAcceptsClicks(true);
    right->SetAcceptsClicks(true);
    test::NoticeRecorder leftNotices(left);

    EventRecord onLeft = mouseDown({30, 40});
    dispatchViewEvent(onLeft);
    // Stops the case when no click arrived, before clicks[0] is read.
    ASSERT_EQ(left->clicks.size(), 1u);
    EXPECT_EQ(left->clicks[0], (Point{30, 40}));
    EXPECT_EQ(currentCommandTarget(), left);

    EventRecord onButton = mouseDown({125, 35}, 2000);
    dispatchViewEvent(onButton);
    ASSERT_EQ(button->clicks.size(), 1u);
    EXPECT_EQ(button->clicks[0], (Point{5, 5})) << "the button's own coordinates";
    EXPECT_EQ(currentCommandTarget(), left) << "the button cannot be the target";

    EventRecord onRight = mouseDown({190, 140}, 3000);
    dispatchViewEvent(onRight);
    ASSERT_EQ(right->clicks.size(), 1u);
    EXPECT_EQ(right->clicks[0], (Point{90, 140}));
    EXPECT_EQ(currentCommandTarget(), right);
    ASSERT_FALSE(leftNotices.notices.empty());
    EXPECT_EQ(leftNotices.texts().back().substr(0, 4), "BUR1") << "the left pane resigned";

    // A hidden pane lets the click through to the window behind it.
    button->Hide();
    EventRecord under = mouseDown({125, 35}, 4000);
    dispatchViewEvent(under);
    EXPECT_EQ(right->clicks.size(), 2u);

    // Deactivating the window hands the target up the chain, to the application.
    m_window->Deactivate();
    EXPECT_EQ(currentCommandTarget(), &m_application);
    m_window->Activate();
    EXPECT_TRUE(right->IsActive());
}

TEST_F(PaneTest, QtInputOnTheCanvasTakesTheFrameworksRoute)
{
    auto* pane = new TestPane(m_window.get(), {50, 40, 150, 100});
    pane->SetAcceptsClicks(true);
    pane->SetCanBeTarget(true);
    WindowCanvas& canvas = m_window->canvasWidget();
    const QPointF local(60, 45);
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(canvas.mapToGlobal(local.toPoint())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, testMouse());
    QCoreApplication::sendEvent(&canvas, &press);
    // Raises a failure kept during the first click, so that it shows here and is not mistaken for
    // the one provoked below.
    raiseKeptInputFailure();
    ASSERT_EQ(pane->clicks.size(), 1u);
    EXPECT_EQ(pane->clicks[0], (Point{10, 5}));
    EXPECT_EQ(currentCommandTarget(), pane);

    // A failure raised by a handler does not cross Qt's dispatch; it is kept for later.
    pane->failOnClick = true;
    QMouseEvent again(QEvent::MouseButtonPress, local, QPointF(canvas.mapToGlobal(local.toPoint())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, testMouse());
    QCoreApplication::sendEvent(&canvas, &again);
    EXPECT_EQ(pane->clicks.size(), 1u);
    EXPECT_THROW(raiseKeptInputFailure(), CException);
    EXPECT_NO_THROW(raiseKeptInputFailure()) << "raised once";
}

TEST_F(PaneTest, AResizeThatKeepsThePixelsRepaintsOnlyTheNewPart)
{
    auto* pane = new TestPane(m_window.get(), {10, 10, 60, 60});
    pane->SetRepaintWholeOnResize(false);
    m_window->Show();
    m_window->Paint();
    pane->ChangeSize({0, 0, 20, 0}, true);
    // The right edge moved from 60 to 80, so only the new strip of 20 by 50 is invalid.
    EXPECT_EQ(m_window->canvasWidget().updateRegion(), QRegion(60, 10, 20, 50));
    m_window->Paint();
    pane->SetRepaintWholeOnResize(true);
    pane->ChangeSize({0, 0, -20, 0}, true);
    // Covers the old and new frames together: the pane shrinks from 70 to 50 wide, and the strip
    // it gives up needs painting too.
    EXPECT_EQ(m_window->canvasWidget().updateRegion(), QRegion(10, 10, 70, 50));
}

TEST_F(PaneTest, InsertedSpacePushesLowerSubviewsDown)
{
    auto* list = new TestPane(m_window.get(), {0, 0, 100, 100});
    auto* upper = new TestPane(list, {0, 10, 100, 30});
    auto* lower = new TestPane(list, {0, 50, 100, 70});
    // Opens 20 pixels at height 30. The upper pane ends exactly there and stays, the lower one
    // moves from 50 to 70, and the list grows from 100 to 120.
    list->InsertSpace(30, 20);
    EXPECT_EQ(upper->windowFrame(), (Rect{0, 10, 100, 30}));
    EXPECT_EQ(lower->windowFrame(), (Rect{0, 70, 100, 90}));
    Rect frame;
    list->GetFrame(frame);
    EXPECT_EQ(frame, (Rect{0, 0, 100, 120}));
}

TEST_F(PaneTest, DrawingOutsideAPaintStaysInTheBackingImage)
{
    auto* pane = new TestPane(m_window.get(), {20, 20, 80, 80});
    m_window->Show();
    m_window->Paint();
    // Aims drawing at the pane, so (0, 0) below is window pixel (20, 20).
    pane->Prepare();
    setForeColor(makeRGB(0, 0, 255));
    paintRect({0, 0, 5, 5});
    paintRect({70, 70, 90, 90}); // outside the aperture: clipped away
    resetPreparedView();
    // The pane's Draw would fill the frame white again, so blue pixels in this picture mean that
    // the backing image was shown as it was left.
    const QImage image = m_window->canvasWidget().grab().toImage();
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(24, 24), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(85, 85), qRgb(255, 255, 255));
}

// Counts the tasks handed up the chain.
class TaskKeeper : public CBureaucrat {
public:
    TaskKeeper() : CBureaucrat(nullptr) {}
    // Takes ownership of the task. A null task clears the undo, and as last starts out null too,
    // the count is what tells that from no call.
    void RememberLastTask(std::unique_ptr<CTask> task) override
    {
        ++calls;
        last = std::move(task);
    }
    int calls = 0;
    std::unique_ptr<CTask> last;
};

TEST_F(PaneTest, APaneWithARecordedTaskClearsTheUndoWhenItGoes)
{
    TaskKeeper keeper;
    CWindow window(&keeper, 50, 50);
    auto* pane = new TestPane(&window, {0, 0, 10, 10});
    // Lives on the stack: the pane gets a plain pointer and must not delete it. The pane is
    // deleted by hand below, while the task still exists.
    CTask task(1);
    pane->SetLastTask(&task);
    delete pane;
    EXPECT_EQ(keeper.calls, 1);
    EXPECT_EQ(keeper.last, nullptr);
    auto* quiet = new TestPane(&window, {0, 0, 10, 10});
    delete quiet;
    EXPECT_EQ(keeper.calls, 1);
}

} // namespace
} // namespace pelrano
