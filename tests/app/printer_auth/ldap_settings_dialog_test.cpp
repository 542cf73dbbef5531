// The LDAP settings dialog: its frame, the record loaded into the fields and stored back, the
// server field's forms, validation, and the test login on its worker thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QComboBox>

#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/support/auth_dialog_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/views/view_dump.h"
#include "settings/account_checker.h"
#include "settings/network_server.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// A directory that answers what the test sets, once the test lets it; it keeps what it was asked.
class ScriptedDirectory : public AccountChecker {
public:
    int checkWindowsLogon(const UString&, const UString&, int, UString&) override { return 0; }
    int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                       UString& reason, const CheckLog& log) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        asked.push_back(utf8Of(userName) + "/" + utf8Of(password) + " " + utf8Of(server.getAddress()) + ":" +
                        std::to_string(server.getPort()) + " " + utf8Of(server.getRealm()) + " kind " +
                        std::to_string(server.getKind()));
        released.wait(lock, [this] { return open; });
        log(UString("LDAP: scripted"));
        reason = UString(answerReason.c_str());
        return answerResult;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        released.notify_all();
    }

    std::mutex mutex;
    std::condition_variable released;
    bool open = true;
    int answerResult = 1;
    std::string answerReason;
    std::vector<std::string> asked;
};

std::string popupText(const LDAPSettingsDialog& dialog)
{
    std::string text;
    dialog.userTypePopup->GetPopupMenu()->GetCurrentText(text);
    return text;
}

class LDAPSettingsDialogTest : public test::AuthDialogTest {
protected:
    void SetUp() override
    {
        test::AuthDialogTest::SetUp();
        services.checker = directory;
    }
    // Builds the dialog over the settings, not yet running.
    LDAPSettingsDialog& open()
    {
        windowTemplate = std::make_unique<LDAPSettingsTemplate>(services);
        director = std::make_unique<CDLOGExtraDir>(*windowTemplate);
        return *windowTemplate->dialog;
    }
    void TearDown() override
    {
        directory->release();
        director.reset();
        test::AuthDialogTest::TearDown();
    }

    std::shared_ptr<ScriptedDirectory> directory = std::make_shared<ScriptedDirectory>();
    std::unique_ptr<LDAPSettingsTemplate> windowTemplate;
    std::unique_ptr<CDLOGExtraDir> director;
};

TEST_F(LDAPSettingsDialogTest, TheFrameDumpMatchesTheGoldenOne)
{
    LDAPSettingsDialog& dialog = open();
    const std::string dump = dumpViewTree(dialog);
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/ldap_settings_frame.txt";
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, dump);
    EXPECT_EQ(dump, test::readWholeFile(path)) << path;

    // The places the layout promises, checked on their own so a rewritten golden file cannot
    // hide a fault.
    Rect content;
    dialog.GetContentPane()->GetFrame(content);
    EXPECT_EQ(content.width(), LDAPSettingsTemplate::kWidth);
    EXPECT_EQ(content.height(), LDAPSettingsTemplate::kHeight);
    const struct {
        std::int32_t command;
        std::int32_t left;
        const char* title;
    } buttons[] = {{kOkCommand, content.right - 90, "OK"},
                   {kLDAPTestCommand, content.right - 180, "Test"},
                   {kCancelCommand, content.left + 10, "Cancel"}};
    for (const auto& b : buttons) {
        C3DButton* button = dialog.FindButton(b.command);
        ASSERT_NE(button, nullptr) << b.title;
        EXPECT_EQ(test::windowPlaceOf(*button),
                  (Rect{b.left, content.bottom - 35, b.left + 80, content.bottom - 7}))
            << b.title;
        EXPECT_EQ(utf8Of(button->GetTitle()), b.title);
    }
    EXPECT_EQ(test::windowPlaceOf(*dialog.hostNameField), (Rect{10, 52, 160, 70}));
    EXPECT_EQ(test::windowPlaceOf(*dialog.baseDNField), (Rect{105, 102, content.right - 10, 120}));
    EXPECT_EQ(test::windowPlaceOf(*dialog.userTypePopup), (Rect{10, 102, 90, 124}));
    CPopupMenu* menu = dialog.userTypePopup->GetPopupMenu();
    ASSERT_EQ(menu->GetItemCount(), 3);
    std::vector<std::string> items;
    for (std::int32_t item = 1; item <= 3; ++item) {
        std::string text;
        menu->GetItemText(item, text);
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"uid", "CN", " "}));

    // A picture of the dialog as it runs, with a record loaded.
    DialogDriver driver(*app);
    driver.then([&] {
        test::saveRender(test::grabWindow(dialog.canvasWidget()), QStringLiteral("ldap_settings_dialog"));
        DialogDriver::pressEscape();
    });
    dialog.hostNameField->SetTextUString(UString("ldaps://dir.lab.test"));
    dialog.baseDNField->SetTextUString(UString("ou=people,dc=lab,dc=test"));
    director->SetTopLevelWindow();
    EXPECT_EQ(director->ShowModal(kOkCommand), kCancelCommand);
}

// The stored record loads into the fields and, unchanged, stores back.
TEST_F(LDAPSettingsDialogTest, TheRecordLoadsIntoTheFieldsAndStoresBack)
{
    const struct {
        const char* address;
        std::uint16_t port;
        const char* realm;
        const char* server;
        const char* userType;
        const char* baseDN;
        const char* storedRealm;
    } cases[] = {
        {"dir.lan", 0, "uid=<USER>,ou=people,dc=lab", "dir.lan", "uid", "ou=people,dc=lab",
         "uid=<USER>,ou=people,dc=lab"},
        {"dir.lan", 0, "CN=<USER>,ou=a\\,b,dc=lab", "dir.lan", "CN", "ou=a\\,b,dc=lab",
         "CN=<USER>,ou=a\\,b,dc=lab"},
        {"dir.lan", 0, "<USER>@corp.lan", "dir.lan", " ", "", ""},
        {"dir.lan", 0, "dc=lab", "dir.lan", " ", "", ""},
        {"dir.lan", 0, "uid=<USER>,", "dir.lan", "uid", "", "uid=<USER>,"},
        {"", 0, "", "", " ", "", ""},
        {"dir.lan", 1389, "uid=<USER>,dc=lab", "dir.lan:1389", "uid", "dc=lab", "uid=<USER>,dc=lab"},
        {"::1", 389, "uid=<USER>,dc=lab", "[::1]:389", "uid", "dc=lab", "uid=<USER>,dc=lab"},
        {"ldaps://dir.lan", 636, "uid=<USER>,dc=lab", "ldaps://dir.lan:636", "uid", "dc=lab",
         "uid=<USER>,dc=lab"},
    };
    for (const auto& c : cases) {
        settings->ldapServer.setAddress(UString(c.address));
        settings->ldapServer.setPort(c.port);
        settings->ldapServer.setRealm(UString(c.realm));
        LDAPSettingsDialog& dialog = open();
        EXPECT_EQ(utf8Of(dialog.hostNameField->GetTextUString()), c.server) << c.realm;
        EXPECT_EQ(popupText(dialog), c.userType) << c.realm;
        EXPECT_EQ(utf8Of(dialog.baseDNField->GetTextUString()), c.baseDN) << c.realm;
        NetworkServer record(0);
        dialog.storeSettings(record);
        EXPECT_EQ(utf8Of(record.getAddress()), c.address) << c.realm;
        EXPECT_EQ(record.getPort(), c.port) << c.realm;
        EXPECT_EQ(utf8Of(record.getRealm()), c.storedRealm) << c.realm;
        EXPECT_EQ(record.getKind(), 27) << c.realm;
        director.reset();
    }
}

// The server field's forms, valid and not.
TEST(LDAPServerText, SplitsHostPortAndScheme)
{
    const struct {
        const char* text;
        bool valid;
        const char* address;
        std::uint16_t port;
    } cases[] = {
        {"dir.lan", true, "dir.lan", 0},
        {"dir.lan:1389", true, "dir.lan", 1389},
        {"[::1]:389", true, "::1", 389},
        {"[fe80::1]", true, "fe80::1", 0},
        {"::1", true, "::1", 0},
        {"ldaps://dir.lan", true, "ldaps://dir.lan", 0},
        {"LDAPS://dir.lan:6360", true, "ldaps://dir.lan", 6360},
        {"ldap://dir.lan:389", true, "dir.lan", 389},
        {"   ", true, "   ", 0},
        {"dir.lan:", false, "", 0},
        {"dir.lan:0", false, "", 0},
        {"dir.lan:65536", false, "", 0},
        {"dir.lan:38x", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
        {":389", false, "", 0},
        {"ldaps://", false, "", 0},
    };
    for (const auto& c : cases) {
        UString address;
        std::uint16_t port = 7;
        EXPECT_EQ(splitLDAPServerText(UString(c.text), address, port), c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(utf8Of(address), c.address) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        UString again;
        std::uint16_t portAgain = 0;
        ASSERT_TRUE(splitLDAPServerText(ldapServerText(address, port), again, portAgain)) << c.text;
        EXPECT_EQ(utf8Of(again), c.address) << "shown and read again: " << c.text;
        EXPECT_EQ(portAgain, c.port) << c.text;
    }
}

// OK stores the fields with kind 27 and saves the settings; bad fields keep the dialog open
// with the alert, the focus in the field, and the record and file as they were.
TEST_F(LDAPSettingsDialogTest, OkValidatesStoresAndSaves)
{
    settings->ldapServer.setAddress(UString("old.lan"));
    settings->ldapServer.setRealm(UString("uid=<USER>,dc=old"));
    saveSettings();
    LDAPSettingsDialog& dialog = open();
    const struct {
        const char* server;
        const char* baseDN;
        const char* alert;
        CDialogTextFix* focus;
    } refused[] = {
        {"", "dc=lab", "Please enter a valid server name or IP address", dialog.hostNameField},
        {"dir.lan:99999", "dc=lab", "Please enter a valid server name or IP address", dialog.hostNameField},
        {"dir.lan", "", "Invalid base DN", dialog.baseDNField},
    };
    for (const auto& r : refused) {
        alerts.clear();
        dialog.hostNameField->SetTextUString(UString(r.server));
        dialog.baseDNField->SetTextUString(UString(r.baseDN));
        DialogDriver driver(*app);
        answerAlert(driver);
        dialog.ExecuteCommand(kOkCommand);
        EXPECT_EQ(alerts, std::vector<std::string>{r.alert}) << r.server;
        EXPECT_EQ(currentCommandTarget(), r.focus) << r.server;
        EXPECT_EQ(utf8Of(settings->ldapServer.getAddress()), "old.lan");
        EXPECT_EQ(settingsBytes(), savedBytes) << r.server;
    }

    alerts.clear();
    dialog.hostNameField->SetTextUString(UString("[::1]:1389"));
    dialog.baseDNField->SetTextUString(UString("ou=people,dc=lab"));
    dialog.userTypePopup->GetPopupMenu()->SelectItem(2, 0, true);
    dialog.ExecuteCommand(kOkCommand);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(director->GetDismissCommand(), kOkCommand);
    EXPECT_EQ(utf8Of(settings->ldapServer.getAddress()), "::1");
    EXPECT_EQ(settings->ldapServer.getPort(), 1389);
    EXPECT_EQ(utf8Of(settings->ldapServer.getRealm()), "CN=<USER>,ou=people,dc=lab");
    EXPECT_EQ(settings->ldapServer.getKind(), 27);
    EXPECT_NE(settingsBytes(), savedBytes) << "the settings file was saved";
}

// A test login binds with the fields as they stand (kind 0, the typed port) on a worker: Test
// takes no clicks until the answer comes; the alert tells the outcome; nothing is stored.
TEST_F(LDAPSettingsDialogTest, TestLoginRunsOffTheLoopAndReportsItsAnswer)
{
    saveSettings();
    LDAPSettingsDialog& dialog = open();
    director->SetTopLevelWindow();
    dialog.hostNameField->SetTextUString(UString("127.0.0.1:1389"));
    dialog.baseDNField->SetTextUString(UString("ou=people,dc=lab"));
    dialog.userTypePopup->GetPopupMenu()->SelectItem(1, 0, true);
    const struct {
        int result;
        const char* reason;
        const char* alert;
    } cases[] = {
        {1, "", "Login successful"},
        {0, "Invalid username or password", "Invalid username or password"},
        {0, "Can't contact LDAP server", "Invalid username or password\nCan't contact LDAP server"},
    };
    for (const auto& c : cases) {
        alerts.clear();
        directory->open = false;
        directory->answerResult = c.result;
        directory->answerReason = c.reason;
        DialogDriver driver(*app);
        bool waiting = false;
        driver.then([&] {
            waiting = dialog.testRunning();
            EXPECT_FALSE(dialog.FindButton(kLDAPTestCommand)->WantsClicks()) << "Test waits for the answer";
            directory->release();
        });
        answerAlert(driver, &dialog);
        driver.then([&] { dialog.ExecuteCommand(kCancelCommand); });
        dialog.runTestLogin(UString("alice"), UString("alicepw1"));
        director->ShowModal(kOkCommand);
        EXPECT_TRUE(waiting) << c.alert;
        EXPECT_EQ(alerts, std::vector<std::string>{c.alert});
        EXPECT_TRUE(dialog.FindButton(kLDAPTestCommand)->WantsClicks());
    }
    EXPECT_EQ(directory->asked, std::vector<std::string>(
                                    3, "alice/alicepw1 127.0.0.1:1389 uid=<USER>,ou=people,dc=lab kind 0"));
    EXPECT_EQ(settingsBytes(), savedBytes) << "a test stores nothing";
}

// The answer of a test whose dialog has closed is dropped: no alert, nothing touched.
TEST_F(LDAPSettingsDialogTest, AnAnswerAfterTheDialogClosedIsDropped)
{
    LDAPSettingsDialog& dialog = open();
    dialog.hostNameField->SetTextUString(UString("dir.lan"));
    dialog.baseDNField->SetTextUString(UString("dc=lab"));
    directory->open = false;
    dialog.runTestLogin(UString("alice"), UString("pw"));
    director.reset();
    directory->release();
    endMevThreads();
    QCoreApplication::processEvents();
    EXPECT_EQ(DialogDriver::targetDialog(), nullptr);
    EXPECT_EQ(directory->asked.size(), 1u);
}

// Test checks the fields first: with one empty the alert comes and no prompt.
TEST_F(LDAPSettingsDialogTest, TestWithAnEmptyFieldShowsTheAlertAndNoPrompt)
{
    LDAPSettingsDialog& dialog = open();
    dialog.hostNameField->SetTextUString(UString("dir.lan"));
    DialogDriver driver(*app);
    answerAlert(driver);
    dialog.ExecuteCommand(kLDAPTestCommand);
    EXPECT_EQ(alerts, std::vector<std::string>{"Invalid base DN"});
    EXPECT_FALSE(dialog.testRunning());
    EXPECT_TRUE(directory->asked.empty());
}

} // namespace
} // namespace pelrano
