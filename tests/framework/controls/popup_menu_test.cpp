/*
 * Opens popup menus and popup panes, feeds them keys from the event loop, and checks the returned
 * value, the checked items, and the notices and commands sent. Showing a menu blocks until it
 * closes, so the keys are always queued before the call or click that opens it, and run as steps
 * of the menu's own loop. The menus come from tables registered for the whole suite.
 * ChoiceRecorder hears the notices of a menu or pane, while commands end in CommandSink or climb
 * to the window's director.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>

#include "core/errors/c_exception.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/memory/c_array.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/views/c_depth_border.h"
#include "framework/views/c_text_environs.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/menu_tables.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

// An item of a submenu is numbered submenu id * 256 + position in 16 bits, so the id has to fit
// into one byte. 40 does, while 300 is chosen because it does not.
constexpr std::int16_t kColoursMenu = 100;
constexpr std::int16_t kWithSubmenu = 110;
constexpr std::int16_t kSubmenu = 40;
constexpr std::int16_t kBadParent = 120;
constexpr std::int16_t kBadSubmenu = 300;
constexpr std::int16_t kFortyItems = 130;
constexpr std::int16_t kThirtyItems = 140;

// The number after # is the item's command and is not part of its text; a tab and a shortcut may
// follow. "Blue#503\tCtrl+B" reads back as "Blue\tCtrl+B" with command 503.
constexpr BuiltInMenuItem kColourItems[] = {{"Red#501", kNoItemId},
                                            {"Green#502", kNoItemId},
                                            {"Blue#503\tCtrl+B", kNoItemId},
                                            {"Cyan#504", kNoItemId}};
// An item opens a submenu when its id is the submenu's number negated in 16 bits: 65536 - 40 =
// 65496 stands for -40.
constexpr BuiltInMenuItem kWithSubmenuItems[] = {
    {"Plain#601", kNoItemId}, {"More", 65536 - kSubmenu}, {"Other#602", kNoItemId}};
constexpr BuiltInMenuItem kSubmenuItems[] = {{"First", kNoItemId}, {"Second", kNoItemId}};
constexpr BuiltInMenuItem kBadParentItems[] = {{"Plain", kNoItemId}, {"Far", 65536 - kBadSubmenu}};

// "Item 1" .. "Item n".
std::vector<BuiltInMenuItem> numberedItems(std::vector<std::string>& texts, int count)
{
    // The items point into these strings, so the caller must keep texts alive and unchanged for as
    // long as the items are used.
    texts.clear();
    for (int i = 1; i <= count; ++i)
        texts.push_back("Item " + std::to_string(i));
    // Starts only once all texts are in place: a push_back that makes the vector grow moves its
    // strings, and pointers taken earlier could then dangle.
    std::vector<BuiltInMenuItem> items;
    for (const std::string& text : texts)
        items.push_back({text.c_str(), kNoItemId});
    return items;
}

// Every 'POP0' a collaborator hears, with its item number.
class ChoiceRecorder : public CCollaborator {
public:
    explicit ChoiceRecorder(CCollaborator& provider) { AttachToSource(&provider); }
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override
    {
        // The reason is checked before the cast, because info is known to point to a 16-bit item
        // number for this notice alone.
        if (reason == kPopupChoice)
            choices.push_back({provider, *static_cast<const std::uint16_t*>(info)});
    }
    struct Choice {
        CCollaborator* provider;
        std::uint16_t item;
    };
    // Leaves out the provider, so that a test can compare the sequence of item numbers with a
    // plain list.
    std::vector<std::uint16_t> items() const
    {
        std::vector<std::uint16_t> out;
        for (const Choice& c : choices)
            out.push_back(c.item);
        return out;
    }
    std::vector<Choice> choices;
};

// A handler that records the commands it gets.
class CommandSink : public CBureaucrat {
public:
    CommandSink() : CBureaucrat(nullptr) {}
    void ExecuteCommand(std::int32_t command) override { commands.push_back(command); }
    std::vector<std::int32_t> commands;
};

// Registers the test menus for the suite and gives each test a window, a pane to open menus from,
// and helpers that supply the keys.
class PopupTest : public DesktopTest {
protected:
    static void SetUpTestSuite()
    {
        // The item tables point into these strings and the menu table points to the items, so all
        // of them are static and outlive the tests. They are built once, even when a derived
        // fixture runs this function again for its own suite.
        static std::vector<std::string> forty;
        static std::vector<std::string> thirty;
        static const std::vector<BuiltInMenuItem> fortyItems = numberedItems(forty, 40);
        static const std::vector<BuiltInMenuItem> thirtyItems = numberedItems(thirty, 30);
        static const BuiltInMenu menus[] = {
            {kColoursMenu, "Colours", kColourItems}, {kWithSubmenu, "Nested", kWithSubmenuItems},
            {kSubmenu, "Sub", kSubmenuItems},        {kBadParent, "Bad", kBadParentItems},
            {kBadSubmenu, "Far", kSubmenuItems},     {kFortyItems, "Forty", fortyItems},
            {kThirtyItems, "Thirty", thirtyItems},
        };
        setAddedMenus(menus);
    }
    // Takes the menus out again, so that other suites in the program do not find them.
    static void TearDownTestSuite() { setAddedMenus({}); }

    void prepareApplication(test::DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }
    void SetUp() override
    {
        test::pinLook();
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 410, 310});
        window = director->GetWindow();
        owner = new test::RecordingPane(window, {0, 0, 50, 50});
    }

    // Sends the keys one loop step after another to the popup that is open at the time, once
    // one has opened. A popup still open a number of loop steps after the last key, or one that
    // never opens, fails the test and is closed, so that a key that goes astray cannot hang it.
    void keysToOpenMenu(std::vector<int> keys)
    {
        // Counts loop steps and not time, and starts afresh after each key, so a long list of keys
        // does not use up the allowance.
        constexpr int kStepsAllowed = 500;
        auto queue = std::make_shared<std::deque<int>>(keys.begin(), keys.end());
        auto stepsLeft = std::make_shared<int>(kStepsAllowed);
        // The function holds a shared pointer to itself to be able to post itself again. Emptying
        // it at the end breaks that cycle, but also destroys the running function's captures, so
        // nothing except a return may follow.
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, queue, stepsLeft, step] {
            // Looked up anew at each step: once a key has opened a submenu, that submenu is the
            // active popup and gets the next key.
            QWidget* popup = QApplication::activePopupWidget();
            if (popup != nullptr && !queue->empty()) {
                QKeyEvent press(QEvent::KeyPress, queue->front(), Qt::NoModifier);
                queue->pop_front();
                QCoreApplication::sendEvent(popup, &press);
                *stepsLeft = kStepsAllowed;
            } else if (--*stepsLeft == 0) {
                // Reached with an empty queue and no popup, the countdown has simply ended and
                // there is no failure to report.
                if (!queue->empty() || popup != nullptr)
                    ADD_FAILURE() << (queue->empty() ? "the popup stayed open after its keys"
                                                     : "no popup opened for the keys");
                // Closing in a loop takes down nested popups too, so that the blocked call which
                // opened them can return.
                while (QWidget* open = QApplication::activePopupWidget())
                    open->close();
                *step = nullptr;
                return;
            }
            // Both conditions are needed: before the menu opens there is no popup yet, but the
            // keys are still waiting.
            if (queue->empty() && QApplication::activePopupWidget() == nullptr) {
                *step = nullptr;
                return;
            }
            app->GetEventLoop().post([step] { (*step)(); });
        };
        app->GetEventLoop().post([step] { (*step)(); });
    }
    std::int32_t choose(CPopupMenu& menu, std::vector<int> keys, std::int32_t command = 0)
    {
        // The keys go first, since TrackPopup does not return until the menu has closed. Prepare
        // comes right before it because a menu without a prepared view is not shown and returns 0.
        keysToOpenMenu(std::move(keys));
        owner->Prepare();
        return menu.TrackPopup(100, 100, command);
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    test::RecordingPane* owner = nullptr;
    CommandSink sink;
};

TEST_F(PopupTest, ASingleChoiceMovesItsCheckAndBroadcastsOnlyChanges)
{
    // With these flags the menu keeps one check, which starts on item 1. The second flag allows
    // several checks at a time, and the third shows marks only while the menu is open.
    CPopupMenu menu(kColoursMenu, &sink, true, false, false);
    ChoiceRecorder recorder(menu);
    EXPECT_TRUE(menu.IsItemChecked(1));
    EXPECT_EQ(menu.GetCurrentItem(), 1);

    // The menu opens on item 1, two Downs lead to item 3, and Return gives its command.
    EXPECT_EQ(choose(menu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}), 503);
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(sink.commands, (std::vector<std::int32_t>{503}));
    EXPECT_FALSE(menu.IsItemChecked(1));
    EXPECT_TRUE(menu.IsItemChecked(3));
    EXPECT_EQ(menu.GetCurrentItem(), 3);
    EXPECT_EQ(menu.lastCommand(), 503);

    EXPECT_EQ(choose(menu, {Qt::Key_Return}), 503) << "the menu opens on the current item";
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{3}))
        << "the same choice again broadcasts nothing";
    // Command 504 belongs to item 4, so the menu opens there and Return alone chooses it.
    EXPECT_EQ(choose(menu, {Qt::Key_Return}, 504), 504) << "opened on the item of a command";
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{3, 4}));
}

TEST_F(PopupTest, DismissingChoosesNothing)
{
    CPopupMenu menu(kColoursMenu, &sink, true, false, false);
    ChoiceRecorder recorder(menu);
    // Down only moves the highlight; after Escape the result is 0 and the check is still on item
    // 1.
    EXPECT_EQ(choose(menu, {Qt::Key_Down, Qt::Key_Escape}), 0);
    EXPECT_TRUE(recorder.choices.empty());
    EXPECT_TRUE(sink.commands.empty());
    EXPECT_EQ(menu.GetCurrentItem(), 1);

    // The earlier call left a prepared view behind, which has to be dropped to reach this case. No
    // keys are queued, as no menu will open to take them.
    resetPreparedView();
    EXPECT_EQ(menu.TrackPopup(100, 100, 0), 0) << "no prepared view: nothing is shown";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A quit that comes while the menu is open (a stop request, a user's Quit from the tray, a
// log-out's SIGTERM, each handled by a step of the menu's own loop) closes the menu with nothing
// chosen, so the click that opened it returns; the windows, which own what that click's handling
// still uses, are asked to close only after it has returned.
TEST_F(PopupTest, AQuitWhileOpenClosesTheMenuAndChoosesNothing)
{
    enum class Ask { stop, quit, sessionEnd };
    const struct {
        const char* name;
        Ask ask;
    } cases[] = {{"stop request", Ask::stop}, {"user's quit", Ask::quit}, {"session end", Ask::sessionEnd}};
    // The window's director refuses to close, so it stays whatever the order: the test reads
    // whether it was asked while the menu was open.
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for the first case. For the others the director,
        // window and owner are made anew, so they must be read from the fixture after this point.
        if (!first) {
            // Each case's application runs afresh, with no quit left pending.
            TearDown();
            SetUp();
        }
        first = false;
        // Set after the set-up, because each case has a new director.
        director->refuseClose = true;
        // The menu and its recorder live within one round, so they are gone before the next round
        // tears the application down.
        CPopupMenu menu(kColoursMenu, &sink, true, false, false);
        ChoiceRecorder recorder(menu);
        constexpr int kStepsAllowed = 500;
        auto stepsLeft = std::make_shared<int>(kStepsAllowed);
        auto step = std::make_shared<std::function<void()>>();
        // The step refers to this variable of the current round and must not run after the round
        // ends. Emptying the function at the bottom ensures that: a posted call still in the queue
        // tests for an empty function and does nothing.
        bool asked = false;
        *step = [this, stepsLeft, step, &asked, ask = c.ask] {
            QWidget* popup = QApplication::activePopupWidget();
            // Asks once, and not before the menu is really open, since the case is about a quit
            // that arrives during the menu's loop.
            if (!asked && popup != nullptr) {
                asked = true;
                if (ask == Ask::stop)
                    app->RequestStop();
                else if (ask == Ask::quit)
                    EXPECT_TRUE(app->Quit());
                else
                    app->EndSession();
            }
            // Here the count is never refilled: opening, asking and closing together get 500
            // steps.
            if (--*stepsLeft == 0) {
                ADD_FAILURE() << (asked ? "the popup stayed open after the quit" : "no popup opened");
                while (QWidget* open = QApplication::activePopupWidget())
                    open->close();
            }
            if (*stepsLeft <= 0 || (asked && QApplication::activePopupWidget() == nullptr))
                return;
            app->GetEventLoop().post([step] {
                if (*step)
                    (*step)();
            });
        };
        app->GetEventLoop().post([step] {
            if (*step)
                (*step)();
        });
        owner->Prepare();
        EXPECT_EQ(menu.TrackPopup(100, 100, 0), 0);
        EXPECT_FALSE(app->IsRunning());
        EXPECT_EQ(director->closeCalls, 0) << "no window was asked while the menu was open";
        // A plain stop request leaves no quit pending, whereas the user's quit and the session's
        // end do.
        EXPECT_EQ(app->QuitPending(), c.ask != Ask::stop);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(recorder.choices.empty());
        EXPECT_TRUE(sink.commands.empty());
        EXPECT_EQ(menu.GetCurrentItem(), 1);
        *step = nullptr;
    }
}

TEST_F(PopupTest, AMultipleChoiceTogglesItsMarks)
{
    CPopupMenu menu(kColoursMenu, &sink, true, true, false);
    ChoiceRecorder recorder(menu);
    // Item 1 starts checked and choosing item 2 adds a second check. The current item is the first
    // checked one, so it remains 1.
    EXPECT_EQ(choose(menu, {Qt::Key_Down, Qt::Key_Return}), 502);
    EXPECT_TRUE(menu.IsItemChecked(1));
    EXPECT_TRUE(menu.IsItemChecked(2));
    EXPECT_EQ(menu.GetCurrentItem(), 1);
    // The menu opens on its current item 1, so Return alone chooses it and takes its check away.
    choose(menu, {Qt::Key_Return});
    EXPECT_FALSE(menu.IsItemChecked(1)) << "choosing a checked item unchecks it";
    EXPECT_EQ(menu.GetCurrentItem(), 2) << "the first item still checked";
    // Selecting the one item still checked clears it. The call also broadcasts, which accounts for
    // the last 2 in the record below.
    menu.SelectItem(2, 1, true);
    EXPECT_EQ(menu.GetCurrentItem(), 0) << "none checked";
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{2, 1, 2}));
}

TEST_F(PopupTest, MarksWhileOpenRememberTheCurrentItemWithoutKeepingMarks)
{
    CPopupMenu menu(kColoursMenu, &sink, false, false, true);
    ChoiceRecorder recorder(menu);
    // From item 1, three Downs lead to item 4.
    EXPECT_EQ(choose(menu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}), 504);
    EXPECT_EQ(menu.GetCurrentItem(), 4);
    EXPECT_FALSE(menu.IsItemChecked(4)) << "marked only while open";
    EXPECT_FALSE(menu.IsItemChecked(1));
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{4}));
    // The call returns the setting it replaces, which was switched on by the constructor's last
    // argument.
    EXPECT_TRUE(menu.SetMarksWhileOpen(false)) << "the previous value";
}

TEST_F(PopupTest, ItemTextsKeepTheirShortcutAndAreEmptyOutsideTheMenu)
{
    CPopupMenu menu(kColoursMenu, &sink, true, false, false);
    std::string text;
    menu.GetItemText(3, text);
    EXPECT_EQ(text, "Blue\tCtrl+B");
    // Items count from 1, so 0 and count + 1 lie just outside. The string still holds the text
    // read before, which shows that such a call clears it.
    menu.GetItemText(0, text);
    EXPECT_EQ(text, "");
    menu.GetItemText(menu.GetItemCount() + 1, text);
    EXPECT_EQ(text, "");
    menu.GetTitle(text);
    EXPECT_EQ(text, "Colours");
    menu.SelectItemByText("Cyan", 0);
    EXPECT_EQ(menu.GetCurrentItem(), 4);
    menu.GetCurrentText(text);
    EXPECT_EQ(text, "Cyan");
    EXPECT_EQ(menu.GetItemCommand(2), 502);

    EXPECT_THROW(CPopupMenu(999, &sink, true, false, false), CException) << "no such menu";
}

TEST_F(PopupTest, SubmenuItemsAreNumberedBySubmenuId)
{
    CPopupMenuHier menu(kWithSubmenu, &sink, false, false, true);
    ChoiceRecorder recorder(menu);
    // Down reaches "More", Right enters its submenu, and Down moves to "Second". That item has no
    // command, so the result is a negative number made of submenu and position: -(40 * 65536 + 2)
    // = -2621442.
    EXPECT_EQ(choose(menu, {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}),
              -(kSubmenu * 65536 + 2));
    // The notice has 16 bits and uses the shorter form 40 * 256 + 2 = 10242.
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{10242}));
    EXPECT_EQ(menu.GetCurrentItem(), 10242);
    std::string text;
    menu.GetItemText(10242, text);
    EXPECT_EQ(text, "Second");

    // An item of the top menu keeps its plain position, here 1, and returns its own command.
    EXPECT_EQ(choose(menu, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}), 601);
    EXPECT_EQ(recorder.items(), (std::vector<std::uint16_t>{10242, 1}));

    EXPECT_THROW(CPopupMenuHier(kBadParent, &sink, false, false, true), CException)
        << "a submenu id above 255 would mix item numbers";
}

// The same fixture under its own suite name; the inherited suite functions register the menus
// again for these tests.
class PopupPaneTest : public PopupTest {};

TEST_F(PopupPaneTest, AChoiceFromTheMenuIsBroadcastByMenuAndPane)
{
    auto* pane = new CBroadcastPop(kColoursMenu, window, window, 150, 22, 100, 100, false, false, true);
    ChoiceRecorder fromMenu(*pane->GetPopupMenu());
    ChoiceRecorder fromPane(*pane);
    // Queued before the click, which returns only after the menu has closed. The point 110, 110
    // lies inside the pane, which starts at 100, 100.
    keysToOpenMenu({Qt::Key_Down, Qt::Key_Return});
    test::DesktopTest::click(*window, QPoint(110, 110));
    EXPECT_EQ(fromMenu.items(), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(fromPane.items(), (std::vector<std::uint16_t>{2}));
    ASSERT_EQ(fromPane.choices.size(), 1u);
    // The pane passes the menu's choice on under its own name, so a listener of the pane sees the
    // pane as provider and not the menu.
    EXPECT_EQ(fromPane.choices[0].provider, pane);
    std::string text;
    pane->GetItemText(text);
    EXPECT_EQ(text, "Green");
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{502})) << "the command climbs from the pane";
}

// A popup that a dialog lets be the command target steps through its items with Down and Up,
// each step broadcast, and stops at the ends; other keys climb the chain.
TEST_F(PopupPaneTest, APopupThatIsTheTargetStepsWithTheArrowKeys)
{
    auto* pane = new CBroadcastPop(kColoursMenu, window, window, 150, 22, 100, 100, true, false, false);
    pane->SetCanBeTarget(true);
    ASSERT_TRUE(pane->BecomeTarget(true));
    ChoiceRecorder fromPane(*pane);
    // Starting from item 1, four Downs give 2, 3, 4 and then nothing at the end of the menu, and
    // Up gives 3: five keys, four notices.
    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
        sendKey(*window, key);
    EXPECT_EQ(fromPane.items(), (std::vector<std::uint16_t>{2, 3, 4, 3}));
    EXPECT_EQ(pane->GetPopupMenu()->GetCurrentItem(), 3);
    sendKey(*window, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(director->keys.size(), 1u) << "Tab goes up the chain";
}

TEST_F(PopupPaneTest, LongMenusBecomeADropDownListOfTheirItems)
{
    auto* forty = new CBroadcastPop(kFortyItems, window, window, 150, 22, 10, 10, false, false, true);
    auto* thirty = new CBroadcastPop(kThirtyItems, window, window, 150, 22, 10, 40, false, false, true);
    EXPECT_TRUE(forty->ShowCombo(false)) << "40 lines do not fit 600 less 50";
    EXPECT_FALSE(thirty->ShowCombo(false));
    QComboBox* combo = forty->comboBox();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 40);
    // The list takes over the pane's position and width but not its height of 22.
    EXPECT_EQ(combo->geometry(), QRect(10, 10, 150, 100));

    ChoiceRecorder fromMenu(*forty->GetPopupMenu());
    ChoiceRecorder fromPane(*forty);
    combo->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Sent straight to the combo box, this moves it to its second line. The menu and the pane must
    // follow, each with its own notice.
    QCoreApplication::sendEvent(combo, &down);
    EXPECT_EQ(fromMenu.items(), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(fromPane.items(), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(forty->GetPopupMenu()->GetCurrentItem(), 2);

    // The argument tells the two occasions apart: false is for drawing and true for a click, which
    // gets the list even here, widened from 40 to 60.
    auto* narrow = new CBroadcastPop(kFortyItems, window, window, 40, 22, 10, 70, false, false, true);
    EXPECT_FALSE(narrow->ShowCombo(false)) << "narrower than 60: the menu on drawing";
    EXPECT_TRUE(narrow->ShowCombo(true)) << "a click still gets the list";
    ASSERT_NE(narrow->comboBox(), nullptr);
    EXPECT_EQ(narrow->comboBox()->width(), 60);
    // Closing the list makes the pane give up its combo box, so the pointer is fetched anew each
    // time and not kept.
    narrow->comboBox()->hidePopup();
    EXPECT_EQ(narrow->comboBox(), nullptr) << "closed up: gone again";
}

TEST_F(PopupPaneTest, TheBroadcastPopBuildsItsBevelAndArrowBox)
{
    auto* pane = new CBroadcastPop(kColoursMenu, window, window, 150, 22, 10, 10, false, false, true);
    ASSERT_NE(pane->arrowBox(), nullptr);
    Rect box;
    pane->arrowBox()->GetFrame(box);
    EXPECT_EQ(box.width(), 15);
    // The box spans columns 134 to 148 of 150, which leaves one pixel at the right and one at the
    // top for the bevel.
    EXPECT_EQ(pane->arrowBox()->GetFramePosition(), (Point{134, 1}));
    ASSERT_NE(pane->GetBorder(), nullptr);
    EXPECT_NE(pane->GetBorder()->IsA(CDepthBorder::classId()), nullptr);

    auto* small = new CBroadcastPop(kColoursMenu, window, window, 18, 22, 10, 40, false, false, true);
    small->arrowBox()->GetFrame(box);
    // The pane is 18 by 22; a bevel of one pixel on each side leaves 16 by 20.
    EXPECT_EQ(box.width(), 16) << "under 20 wide the arrow box fills the inside";
    EXPECT_EQ(box.height(), 20);
    EXPECT_EQ(small->arrowBox()->GetFramePosition(), (Point{1, 1}));

    auto* nested = new CBroadcastPop(kWithSubmenu, window, window, 150, 22, 10, 70, false, false, true);
    // The pane sees that the menu has a submenu and makes the hierarchical kind of menu by itself.
    EXPECT_TRUE(nested->isHierarchical());
    EXPECT_NE(nested->GetPopupMenu()->IsA(CPopupMenuHier::classId()), nullptr);
}

TEST_F(PopupPaneTest, TheTextShowsTheCurrentItemAndGreysWhenInactive)
{
    auto* pane = new CBroadcastPop(kColoursMenu, window, window, 150, 22, 20, 20, false, false, true);
    pane->GetPopupMenu()->SelectItem(3, 0, false);
    // Repaints the whole canvas and counts dark pixels in columns 24 to 129 and rows 22 to 39.
    // This stays within the bevel and left of the arrow box, which begins at 20 + 134 = 154, so
    // that just the item's text is counted.
    const auto darkPixels = [&] {
        window->canvasWidget().invalidate(QRegion(window->canvasWidget().rect()));
        window->Paint();
        const QImage shown = test::grabWindow(window->canvasWidget());
        int dark = 0;
        for (int y = 22; y < 40; ++y)
            for (int x = 24; x < 130; ++x)
                dark += qGray(shown.pixel(x, y)) < 80 ? 1 : 0;
        return std::make_pair(dark, shown);
    };
    const auto [active, activeImage] = darkPixels();
    test::saveRender(activeImage, QStringLiteral("broadcast_pop_active"));
    EXPECT_GT(active, 10) << "the current text in black";
    // The pane stays in place and keeps its item; only its active state changes between the two
    // counts.
    pane->Deactivate();
    const auto [inactive, inactiveImage] = darkPixels();
    test::saveRender(inactiveImage, QStringLiteral("broadcast_pop_inactive"));
    EXPECT_EQ(inactive, 0) << "greyed in the face colour";

    auto* companion = new test::RecordingPane(window, {200, 20, 300, 40});
    auto* paired = new CBroadcastPop(kColoursMenu, window, window, 150, 22, 20, 60, false, false, true);
    // The companion has to be set before the environment is added, because that is when the pane
    // hands it on instead of keeping it.
    paired->SetCompanionField(companion);
    paired->AddEnvirons(std::make_unique<CTextEnvirons>(false));
    EXPECT_NE(companion->GetEnvirons(), nullptr) << "the environment joins the companion's chain";
    EXPECT_EQ(paired->GetEnvirons(), nullptr);
}

} // namespace
} // namespace pelrano
