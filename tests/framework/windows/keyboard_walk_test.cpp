// The keyboard walk: Tab and Shift+Tab stop once at each visible control that takes clicks, in
// build order; the focused one draws a dotted frame and the dump marks it; Space presses it
// with the usual pressed time; the control keys step pages; a window without the walk gets
// its keys as before.
#include <gtest/gtest.h>

#include <QComboBox>

#include <chrono>
#include <string>
#include <vector>

#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/window_template.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/manual_clock.h"
#include "framework/support/pinned_look.h"
#include "framework/views/c_panorama.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/keyboard_walk.h"
#include "framework/windows/menu_tables.h"

namespace pelrano {
namespace {

using test::RecordingPane;
using test::WindowDirector;

class KeyboardWalkTest : public test::DesktopTest {
protected:
    // Buttons a to g; the stops are a, b and g:
    //   a; pane p {b, c (takes no clicks)}; hidden pane q {d}; pane r taking no clicks {e};
    //   f (hidden); g.
    void build()
    {
        director = new WindowDirector(app.get(), {10, 10, 400, 300});
        window = director->GetWindow();
        a = button(window, 10, 1);
        auto* p = new RecordingPane(window, {10, 40, 390, 80});
        b = button(p, 0, 2);
        c = button(p, 100, 3);
        c->SetAcceptsClicks(false);
        auto* q = new RecordingPane(window, {10, 90, 390, 130});
        d = button(q, 0, 4);
        q->Hide();
        auto* r = new RecordingPane(window, {10, 140, 390, 180});
        r->SetAcceptsClicks(false);
        e = button(r, 0, 5);
        f = button(window, 200, 6);
        f->Hide();
        g = button(window, 250, 7);
        keyboard_walk::enable(*window, [this](int delta) { steps.push_back(delta); });
    }
    C3DButton* button(CView* enclosure, std::int32_t top, std::int32_t command)
    {
        auto* made = new C3DButton(enclosure, window, 5, top + 5, 80, 25);
        made->SetTitleC(std::to_string(command).c_str());
        made->SetCommand(command);
        return made;
    }
    CView* focused() const { return keyboard_walk::focus(*window); }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    C3DButton *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr,
              *g = nullptr;
    std::vector<int> steps;
};

TEST_F(KeyboardWalkTest, TabStopsOnceAtEachVisibleControlThatTakesClicks)
{
    build();
    EXPECT_EQ(focused(), nullptr);
    std::vector<CView*> forward;
    for (int i = 0; i < 4; ++i) {
        sendKey(*window, Qt::Key_Tab);
        forward.push_back(focused());
    }
    EXPECT_EQ(forward, (std::vector<CView*>{a, b, g, a}));
    std::vector<CView*> back;
    for (int i = 0; i < 3; ++i) {
        sendKey(*window, Qt::Key_Backtab, Qt::ShiftModifier);
        back.push_back(focused());
    }
    EXPECT_EQ(back, (std::vector<CView*>{g, b, a}));
    EXPECT_TRUE(director->keys.empty()) << "the walk takes its keys";

    // The dump marks the focus, and only there.
    const std::string dump = dumpViewTree(*window);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), 'F'), 1) << dump;
    EXPECT_NE(dump.find("flags=VAC-F title=\"\" text=\"1\""), std::string::npos) << dump;

    // A focus that stops being a stop: the walk goes on from its place.
    sendKey(*window, Qt::Key_Tab);
    ASSERT_EQ(focused(), b);
    b->GetEnclosure()->Hide();
    sendKey(*window, Qt::Key_Tab);
    EXPECT_EQ(focused(), g);
    sendKey(*window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), a);
    d->GetEnclosure()->Show();
    c->SetAcceptsClicks(true);
    sendKey(*window, Qt::Key_Tab);
    EXPECT_EQ(focused(), d) << "shown again: a stop again";
}

TEST_F(KeyboardWalkTest, TheFocusDrawsADottedFrame)
{
    test::pinLook();
    build();
    window->Paint(true);
    const QImage before = test::grabWindow(window->canvasWidget());
    sendKey(*window, Qt::Key_Tab);
    window->Paint(false);
    const QImage after = test::grabWindow(window->canvasWidget());
    test::saveRender(after, QStringLiteral("keyboard_walk_focus"));
    // The frame runs 2 pixels inside the button (a at 5, 15 .. 85, 40): every other pixel of its
    // top row is black, the face inside and outside the frame is as it was.
    int black = 0;
    for (int x = 7; x < 83; ++x)
        black += qGray(after.pixel(x, 17)) < 64 ? 1 : 0;
    EXPECT_NEAR(black, 38, 2);
    EXPECT_EQ(before.pixel(6, 16), after.pixel(6, 16));
    EXPECT_EQ(before.pixel(40, 19), after.pixel(40, 19));
    EXPECT_EQ(before.copy(100, 0, 300, 300), after.copy(100, 0, 300, 300)) << "nothing else changed";
}

TEST_F(KeyboardWalkTest, SpacePressesTheFocusForTheUsualTime)
{
    test::ManualClock clock;
    build();
    sendKey(*window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(director->commands.empty()) << "no focus: nothing pressed";
    sendKey(*window, Qt::Key_Tab);
    sendKey(*window, Qt::Key_Tab);
    const auto start = clock.now();
    sendKey(*window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{2}));
    EXPECT_GE(clock.now() - start, std::chrono::milliseconds(C3DButton::kMinimumPressedMs));
}

TEST_F(KeyboardWalkTest, ControlKeysStepPagesAndOtherWindowsKeepTheirKeys)
{
    build();
    sendKey(*window, Qt::Key_Tab, Qt::ControlModifier);
    sendKey(*window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    sendKey(*window, Qt::Key_PageDown, Qt::ControlModifier);
    sendKey(*window, Qt::Key_PageUp, Qt::ControlModifier);
    sendKey(*window, Qt::Key_PageDown);
    EXPECT_EQ(steps, (std::vector<int>{1, -1, 1, -1}));
    EXPECT_EQ(focused(), nullptr) << "page keys move no focus";
    ASSERT_EQ(director->keys.size(), 1u) << "a plain PageDown is the window's";

    auto* other = new WindowDirector(app.get(), {20, 20, 200, 200});
    EXPECT_FALSE(keyboard_walk::isEnabled(*other->GetWindow()));
    sendKey(*other->GetWindow(), Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(other->keys.size(), 1u);
    EXPECT_EQ(other->keys[0].keyCode, 0x22);
    EXPECT_EQ(steps.size(), 4u);
}

// A dialog with one control of each kind the walk stops at, taking the walk.
class WalkedDialogTemplate : public WindowTemplateInterface {
public:
    static constexpr std::int16_t kChoicesMenu = 150;

    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override
    {
        const Rect rect{0, 0, 300, 240};
        auto* dialog = new CDLOGExtra(&rect, &director, false, false, false);
        CreateContents(*dialog->GetContentPane(), director);
        return dialog;
    }
    void CreateContents(CPanorama& content, CDirector& director) override
    {
        tab = new C3DTab(&content, &director, 0, 0, 60, 20);
        tab->SetCommand(3000);
        box = new C3DCheckBox(&content, &director, 10, 30, 120, 20);
        first = new C3DCheckRadioButton(&content, &director, 10, 55, 120, 20);
        second = new C3DCheckRadioButton(&content, &director, 10, 80, 120, 20);
        popup = new CBroadcastPop(kChoicesMenu, &content, &director, 120, 22, 10, 110, false, false, true);
        ok = new C3DButton(&content, &director, 200, 200, 80, 28);
        ok->SetCommand(kOkCommand);
        cancel = new C3DButton(&content, &director, 110, 200, 80, 28);
        cancel->SetCommand(kCancelCommand);
    }

    C3DTab* tab = nullptr;
    C3DCheckBox* box = nullptr;
    C3DCheckRadioButton* first = nullptr;
    C3DCheckRadioButton* second = nullptr;
    CBroadcastPop* popup = nullptr;
    C3DButton* ok = nullptr;
    C3DButton* cancel = nullptr;
};

constexpr BuiltInMenuItem kWalkChoices[] = {{"One#1", kNoItemId}, {"Two#2", kNoItemId}};
constexpr BuiltInMenu kWalkMenus[] = {{WalkedDialogTemplate::kChoicesMenu, "Choices", kWalkChoices}};

// Popups read their menus through the menu bar's manager.
class DialogWalkTest : public test::DesktopTest {
protected:
    void prepareApplication(test::DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }
};

TEST_F(DialogWalkTest, ADialogWalkReachesEveryKindOfControlAndKeepsEscape)
{
    setAddedMenus(kWalkMenus);
    WalkedDialogTemplate windowTemplate;
    auto* director = new CDLOGExtraDir(windowTemplate);
    CWindow& dialog = *director->GetWindow();
    std::vector<int> pages;
    keyboard_walk::enable(dialog, [&pages](int delta) { pages.push_back(delta); });
    director->StartDialog();
    std::vector<CView*> reached;
    for (int i = 0; i < 7; ++i) {
        sendKey(dialog, Qt::Key_Tab);
        reached.push_back(keyboard_walk::focus(dialog));
    }
    EXPECT_EQ(reached, (std::vector<CView*>{windowTemplate.tab, windowTemplate.box, windowTemplate.first,
                                            windowTemplate.second, windowTemplate.popup, windowTemplate.ok,
                                            windowTemplate.cancel}));
    // Space on the focused radio button turns it on.
    sendKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    sendKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    sendKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(keyboard_walk::focus(dialog), windowTemplate.second);
    sendKey(dialog, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_TRUE(windowTemplate.second->IsChecked());
    sendKey(dialog, Qt::Key_PageDown, Qt::ControlModifier);
    sendKey(dialog, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages, (std::vector<int>{1, -1}));
    // Escape is still the dialog's: it presses Cancel.
    sendKey(dialog, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(director->GetDismissCommand(), kCancelCommand);
    delete director;
    setAddedMenus({});
}

} // namespace
} // namespace pelrano
