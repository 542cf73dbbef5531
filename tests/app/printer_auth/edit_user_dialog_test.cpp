// The user-list dialog: its frame, the sorted working copy, a scripted editing session, the
// entry checks, the CSV import through an injected file dialog, and Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/user_table.h"
#include "app/support/auth_dialog_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_image_pane.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// "name/password" of each record, in list order.
std::vector<std::string> entries(const List<UserAccess>& users)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < users.count(); ++i)
        out.push_back(utf8Of(users.get(i)->userName()) + "/" + utf8Of(users.get(i)->password()));
    return out;
}

class EditUserDialogTest : public test::AuthDialogTest {
protected:
    void addStored(const char* name, const char* password)
    {
        settings->userList.append(new UserAccess(UString(name), UString(password)));
    }
    EditUserDialog& open()
    {
        windowTemplate = std::make_unique<EditUserTemplate>(services);
        director = std::make_unique<CDLOGExtraDir>(*windowTemplate);
        return *windowTemplate->dialog;
    }
    void TearDown() override
    {
        director.reset();
        test::AuthDialogTest::TearDown();
    }
    // Types a name and a password into the fields (no commit).
    static void typeUser(EditUserDialog& dialog, const char* name, const char* password)
    {
        dialog.userNameField->BecomeTarget(true);
        dialog.userNameField->SetTextUString(UString(name));
        dialog.passwordField->SetTextUString(UString(password));
    }
    // The name field hands the focus on, which commits a changed name.
    static void leaveNameField(EditUserDialog& dialog) { dialog.passwordField->BecomeTarget(true); }

    std::unique_ptr<EditUserTemplate> windowTemplate;
    std::unique_ptr<CDLOGExtraDir> director;
};

TEST_F(EditUserDialogTest, TheFrameDumpMatchesTheGoldenOne)
{
    addStored("carl", "c1");
    addStored("Alice", "a1");
    addStored("bob", "b1");
    EditUserDialog& dialog = open();
    const std::string dump = dumpViewTree(dialog);
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/edit_user_frame.txt";
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, dump);
    EXPECT_EQ(dump, test::readWholeFile(path)) << path;
    EXPECT_EQ(dump.find("c1"), std::string::npos) << "no password is shown";

    Rect content;
    dialog.GetContentPane()->GetFrame(content);
    EXPECT_EQ(content.width(), EditUserTemplate::kWidth);
    EXPECT_EQ(content.height(), EditUserTemplate::kHeight);
    EXPECT_EQ(test::windowPlaceOf(*dynamic_cast<CPane*>(dialog.table->GetEnclosure())).left, 10);
    EXPECT_EQ(test::windowPlaceOf(*dynamic_cast<CPane*>(dialog.table->GetEnclosure())).top, 35);
    EXPECT_EQ(test::windowPlaceOf(*dialog.removeButton), (Rect{32, 163, 53, 184}));
    EXPECT_EQ(test::windowPlaceOf(*dialog.userNameField), (Rect{10, 210, 190, 228}));
    EXPECT_EQ(test::windowPlaceOf(*dialog.passwordField), (Rect{200, 210, 380, 228}));
    EXPECT_EQ(test::windowPlaceOf(*dialog.userNameLabel).top, 188);
    EXPECT_EQ(test::windowPlaceOf(*dialog.passwordLabel).left, 200);
    C3DButton* ok = dialog.FindButton(kOkCommand);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(test::windowPlaceOf(*ok),
              (Rect{content.right - 90, content.bottom - 35, content.right - 10, content.bottom - 7}));
    C3DButton* import = dialog.FindButton(kImportUsersCommand);
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(test::windowPlaceOf(*import).top, 161);

    // Nobody is current: the fields are hidden and the remove button takes no clicks.
    EXPECT_EQ(dialog.currentUser(), -1);
    EXPECT_FALSE(dialog.userNameField->IsVisible());
    EXPECT_FALSE(dialog.passwordLabel->IsVisible());
    EXPECT_FALSE(dialog.removeButton->WantsClicks());
    EXPECT_EQ(dialog.table->GetNumRows(), 3);

    // A picture of the dialog as it runs, with the second user selected.
    dialog.table->SelectRow(1, false, true);
    DialogDriver driver(*app);
    driver.then([&] {
        test::saveRender(test::grabWindow(dialog.canvasWidget()), QStringLiteral("edit_user_dialog"));
        DialogDriver::pressEscape();
    });
    director->SetTopLevelWindow();
    EXPECT_EQ(director->ShowModal(kOkCommand), kCancelCommand);
}

// The working copy is sorted in the user's locale with case ignored.
TEST_F(EditUserDialogTest, NamesSortIgnoringCase)
{
    addStored("carl", "c1");
    addStored("bob", "b1");
    addStored("Alice", "a1");
    EditUserDialog& dialog = open();
    EXPECT_EQ(entries(dialog.workingUsers()), (std::vector<std::string>{"Alice/a1", "bob/b1", "carl/c1"}));
}

// Add, name, password, a rename that moves the row, removing the third, the first and the
// only user, then OK: the settings hold what the session left, and the file was saved.
TEST_F(EditUserDialogTest, AScriptedSessionStoresTheEditedList)
{
    addStored("bob", "b1");
    addStored("Alice", "a1");
    saveSettings();
    EditUserDialog& dialog = open();

    dialog.ExecuteCommand(kAddUserCommand);
    EXPECT_EQ(dialog.currentUser(), 2);
    EXPECT_EQ(dialog.table->GetSelectedRow(), 2);
    EXPECT_EQ(currentCommandTarget(), dialog.userNameField);
    EXPECT_TRUE(dialog.userNameField->IsVisible());
    EXPECT_TRUE(dialog.removeButton->WantsClicks());
    typeUser(dialog, "aaron", "p1");
    leaveNameField(dialog);
    EXPECT_EQ(dialog.currentUser(), 0) << "the new name sorts first";
    EXPECT_EQ(dialog.table->GetSelectedRow(), 0);

    dialog.table->SelectRow(2, false, true);
    EXPECT_EQ(entries(dialog.workingUsers()), (std::vector<std::string>{"aaron/p1", "Alice/a1", "bob/b1"}));
    EXPECT_EQ(utf8Of(dialog.passwordField->GetTextUString()), "b1");
    dialog.userNameField->BecomeTarget(true);
    dialog.userNameField->SetTextUString(UString("Abe"));
    leaveNameField(dialog);
    EXPECT_EQ(dialog.currentUser(), 1);
    EXPECT_EQ(dialog.table->GetSelectedRow(), 1);

    dialog.table->SelectRow(2, false, true);
    dialog.ExecuteCommand(kRemoveUserCommand);
    EXPECT_EQ(entries(dialog.workingUsers()), (std::vector<std::string>{"aaron/p1", "Abe/b1"}));
    EXPECT_EQ(dialog.currentUser(), 1) << "the last one left becomes current";
    EXPECT_EQ(dialog.table->GetSelectedRow(), 1);

    dialog.table->SelectRow(0, false, true);
    dialog.ExecuteCommand(kRemoveUserCommand);
    EXPECT_EQ(entries(dialog.workingUsers()), (std::vector<std::string>{"Abe/b1"}));
    EXPECT_EQ(dialog.currentUser(), 0);
    EXPECT_EQ(utf8Of(dialog.userNameField->GetTextUString()), "Abe");

    dialog.ExecuteCommand(kRemoveUserCommand);
    EXPECT_TRUE(dialog.workingUsers().isEmpty());
    EXPECT_EQ(dialog.currentUser(), -1);
    EXPECT_FALSE(dialog.userNameField->IsVisible());
    EXPECT_FALSE(dialog.removeButton->WantsClicks());

    // A name typed but never committed reaches the settings as it stands.
    dialog.ExecuteCommand(kAddUserCommand);
    typeUser(dialog, "carol", "c1");
    EXPECT_TRUE(settings->userList.count() == 2) << "nothing reaches the settings before OK";
    dialog.ExecuteCommand(kOkCommand);
    EXPECT_EQ(director->GetDismissCommand(), kOkCommand);
    EXPECT_EQ(entries(settings->userList), (std::vector<std::string>{"carol/c1"}));
    EXPECT_NE(settingsBytes(), savedBytes);
}

// Leaving a user without a name or password is refused: the alert, the focus in the empty
// field, the user's row selected again, nothing added.
TEST_F(EditUserDialogTest, AUserNeedsANameAndAPassword)
{
    addStored("Alice", "a1");
    EditUserDialog& dialog = open();
    dialog.ExecuteCommand(kAddUserCommand);
    const struct {
        const char* name;
        const char* password;
        const char* alert;
        bool focusOnName;
    } cases[] = {
        {"", "", "You need to enter a username", true},
        {"", "pw", "You need to enter a username", true},
        {"bob", "", "You need to enter a password", false},
    };
    for (const auto& c : cases) {
        typeUser(dialog, c.name, c.password);
        for (int leave = 0; leave < 3; ++leave) {
            alerts.clear();
            DialogDriver driver(*app);
            answerAlert(driver);
            if (leave == 0)
                dialog.ExecuteCommand(kAddUserCommand);
            else if (leave == 1)
                dialog.table->SelectRow(0, false, true);
            else
                dialog.ExecuteCommand(kOkCommand);
            EXPECT_EQ(alerts, std::vector<std::string>{c.alert})
                << c.name << "/" << c.password << " " << leave;
            EXPECT_EQ(dialog.workingUsers().count(), 2) << leave;
            EXPECT_EQ(dialog.currentUser(), 1) << leave;
            EXPECT_EQ(dialog.table->GetSelectedRow(), 1) << leave;
            EXPECT_EQ(currentCommandTarget(), c.focusOnName ? static_cast<CBureaucrat*>(dialog.userNameField)
                                                            : static_cast<CBureaucrat*>(dialog.passwordField))
                << leave;
        }
    }
    EXPECT_EQ(director->GetDismissCommand(), 0) << "OK was refused";
    EXPECT_EQ(entries(settings->userList), (std::vector<std::string>{"Alice/a1"}));
}

// The import replaces the working copy through the injected file dialog; a file that cannot
// be loaded keeps it and says so.
TEST_F(EditUserDialogTest, ImportReplacesTheWorkingCopy)
{
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> users;
        std::vector<std::string> alerts;
    } cases[] = {
        {"bom and accents",
         "\xEF\xBB\xBF"
         "Zoë,zpw\r\nJosé,pässwörd\r\n",
         {"José/pässwörd", "Zoë/zpw"},
         {}},
        {"two lines for one user", "ann,1\nbob,x\nann,2\n", {"ann/2", "bob/x"}, {}},
        {"only bad lines", "nocomma\n,\nx,\n", {}, {}},
        {"empty file", "", {"Alice/a1", "bob/b1"}, {"The file could not be loaded"}},
    };
    test::TempFolder files;
    std::string chosen;
    services.chooseImportFile = [&chosen](std::string& path) {
        path = chosen;
        return true;
    };
    addStored("bob", "b1");
    addStored("Alice", "a1");
    for (const auto& c : cases) {
        EditUserDialog& dialog = open();
        dialog.table->SelectRow(0, false, true);
        dialog.userNameField->SetTextUString(UString("edited"));
        chosen = files.file(std::string("users.csv"));
        test::writeWholeFile(chosen, c.bytes);
        alerts.clear();
        DialogDriver driver(*app);
        driver.then([] { DialogDriver::pressReturn(); });
        if (!c.alerts.empty())
            answerAlert(driver);
        dialog.ExecuteCommand(kImportUsersCommand);
        EXPECT_EQ(entries(dialog.workingUsers()), c.users) << c.name;
        EXPECT_EQ(alerts, c.alerts) << c.name;
        if (c.alerts.empty()) {
            EXPECT_EQ(dialog.currentUser(), -1) << c.name;
            EXPECT_EQ(dialog.table->GetSelectedRow(), -1) << c.name;
            EXPECT_FALSE(dialog.userNameField->IsVisible()) << c.name;
            EXPECT_EQ(dialog.table->GetNumRows(), static_cast<std::int16_t>(c.users.size())) << c.name;
        } else {
            EXPECT_EQ(dialog.currentUser(), 0) << c.name;
        }
        EXPECT_EQ(entries(settings->userList), (std::vector<std::string>{"bob/b1", "Alice/a1"})) << c.name;
        director.reset();
    }
}

// Cancel in the confirmation asks for no file; Cancel of the dialog after an import and edits
// leaves the settings' list and the settings file as they were.
TEST_F(EditUserDialogTest, CancelLeavesListAndFileAlone)
{
    addStored("bob", "b1");
    saveSettings();
    test::TempFolder files;
    const std::string csv = files.file("users.csv");
    test::writeWholeFile(csv, "zed,z\n");
    int asked = 0;
    services.chooseImportFile = [&](std::string& path) {
        ++asked;
        path = csv;
        return true;
    };
    EditUserDialog& dialog = open();
    {
        DialogDriver driver(*app);
        driver.then([] { DialogDriver::pressEscape(); });
        dialog.ExecuteCommand(kImportUsersCommand);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(entries(dialog.workingUsers()), (std::vector<std::string>{"bob/b1"}));
    {
        DialogDriver driver(*app);
        driver.then([] { DialogDriver::pressReturn(); });
        dialog.ExecuteCommand(kImportUsersCommand);
    }
    EXPECT_EQ(asked, 1);
    dialog.ExecuteCommand(kAddUserCommand);
    typeUser(dialog, "amy", "a");
    dialog.ExecuteCommand(kCancelCommand);
    EXPECT_EQ(director->GetDismissCommand(), kCancelCommand);
    director.reset();
    EXPECT_EQ(entries(settings->userList), (std::vector<std::string>{"bob/b1"}));
    EXPECT_EQ(settingsBytes(), savedBytes);
}

} // namespace
} // namespace pelrano
