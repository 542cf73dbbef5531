// The update dialog: its panes, its keyboard walk and what each ending does, and the idle chore
// that shows it once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/updater/update_dialog.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/memory/c_list.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/dialog_fixture.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// The tests read two things: the views of a dialog that is built, and the words its actions leave
// in the event list. No page is opened and nothing is installed, since the actions are replaced by
// recorders.
class UpdateDialogTest : public test::DialogTest {
protected:
    // The language is held by a shared object, so it is set again before each test. The expected
    // title, heading and button texts are the English ones.
    void SetUp() override
    {
        test::DialogTest::SetUp();
        AppLanguage::shared().setLanguage("en-us");
    }

    // The lambdas keep a pointer to the fixture, so a dialog or chore given these actions must not
    // outlive the test.
    UpdateDialogPC::Actions actions()
    {
        UpdateDialogPC::Actions a;
        a.showMainWindow = [this] { events.emplace_back("main window"); };
        a.openUpdatePage = [this] { events.emplace_back("page"); };
        a.downloadAndInstall = [this] { events.emplace_back("install"); };
        return a;
    }

    // Order counts: the tests compare the whole list, so a main window shown after the install
    // instead of before it would fail.
    std::vector<std::string> events;
};

// Items are numbered from 1 up to and including the count. A content pane without a list gives an
// empty result, while a dialog that is not a CDLOGExtra makes the reference cast throw
// std::bad_cast.
std::vector<CView*> contentViews(CDialog& dialog)
{
    std::vector<CView*> out;
    CView* content = dynamic_cast<CDLOGExtra&>(dialog).GetContentPane();
    if (CList<CView>* list = content->GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            out.push_back(list->ItemAt(i));
    }
    return out;
}

TEST_F(UpdateDialogTest, ShowsTheSummaryAndTheThreeButtons)
{
    UpdateDialogPC dialog(UString("v3.3 1 May ------------ \r\nNew."), actions());
    CDialog* window = dialog.GetDialog();
    ASSERT_NE(window, nullptr);
    unsigned char title[256] = {};
    window->GetTitle(title);
    // The title is a Pascal string: the first byte holds the length and the text starts at the
    // second, which is why 256 bytes hold at most 255 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Pelrano Update");
    std::vector<std::pair<std::string, std::int32_t>> buttons;
    std::string heading;
    CEditText* summary = nullptr;
    // The views are sorted by their type at run time. The buttons keep the order of the pane's
    // list, which the comparison below depends on.
    for (CView* view : contentViews(*window)) {
        if (auto* button = dynamic_cast<C3DButton*>(view))
            buttons.emplace_back(button->DumpText(), button->DumpCommand());
        else if (auto* text = dynamic_cast<CTextPane*>(view)) {
            UString value;
            text->GetText(value);
            heading = utf8Of(value);
        } else if (auto* field = dynamic_cast<CEditText*>(view))
            summary = field;
    }
    EXPECT_EQ(heading, "A new application update is available");
    // The keyboard walk of the next test meets the buttons in this same order: one Tab for Cancel,
    // two for Download and Install, three for Download.
    EXPECT_EQ(buttons, (std::vector<std::pair<std::string, std::int32_t>>{
                           {"Cancel", 101}, {"Download and Install", 6001}, {"Download", 6000}}));
    ASSERT_NE(summary, nullptr);
    UString shown;
    shown += handleText(summary->GetTextHandle()).c_str();
    EXPECT_EQ(utf8Of(shown), "v3.3 1 May ------------ \nNew.") << "the field keeps its lines as line feeds";
    EXPECT_FALSE(summary->IsEditable());
}

TEST_F(UpdateDialogTest, EachEndingDoesItsOwnThing)
{
    struct Case {
        const char* name;
        std::vector<int> tabs;
        bool escape;
        std::int32_t ending;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"Download and Install by keyboard", {2}, false, 6001, {"main window", "install"}},
        {"Download by keyboard", {3}, false, 6000, {"main window", "page"}},
        {"Cancel by keyboard", {1}, false, 101, {"main window"}},
        {"Escape", {}, true, 101, {"main window"}},
    };
    for (const Case& c : cases) {
        // The list belongs to the fixture and is shared by the rows, so what the previous ending
        // recorded has to go first.
        events.clear();
        UpdateDialogPC dialog(UString("v3.3"), actions());
        DialogDriver driver(*app);
        // The keys are queued before Run, which comes back only with the ending's command. A row
        // with {2} queues two Tabs and then a Space on the button reached; the Escape row has no
        // tabs and queues just the Escape.
        for (int tab : c.tabs) {
            for (int i = 0; i < tab; ++i)
                driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
            driver.then([] { DialogDriver::press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); });
        }
        if (c.escape)
            driver.then([] { DialogDriver::pressEscape(); });
        EXPECT_EQ(dialog.Run(), c.ending) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
}

TEST_F(UpdateDialogTest, TheChoreShowsTheDialogOnceAndGoes)
{
    std::vector<CChore*> taken;
    // Declared before the chore is made because the callback captures it by reference and moves
    // the chore out of it during the run.
    std::unique_ptr<CChore> owned;
    owned = std::make_unique<CUpdateAlert>(
        UString("v3.3"),
        [&](CChore* chore) {
            taken.push_back(chore);
            return std::move(owned);
        },
        actions());
    // The bare pointer is taken while the chore is still owned. After the run it is compared as an
    // address and must not be followed, since the chore is gone.
    CChore* chore = owned.get();
    DialogDriver driver(*app);
    driver.then([] { DialogDriver::pressEscape(); });
    chore->RunChore(nullptr);
    EXPECT_EQ(taken, (std::vector<CChore*>{chore}));
    EXPECT_EQ(owned, nullptr) << "the chore went at the end of its run";
    EXPECT_EQ(events, (std::vector<std::string>{"main window"}));
}

} // namespace
} // namespace pelrano
