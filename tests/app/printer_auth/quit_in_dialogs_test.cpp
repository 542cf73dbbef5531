// A user's Quit while one of the program's dialogs is up (the framework's alerts and questions,
// the user list, the LDAP settings): the dialog ends, the handler that showed it goes on with
// the objects of its window and returns, and only then, at the run loop's own step, does the quit
// close the windows and end the loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/support/auth_dialog_fixture.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/window_template.h"
#include "framework/support/application_fixture.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// The main window: its director notes whether the handler that showed the dialog was still
// running when the quit closed it.
class MainWindowDirector : public test::WindowDirector {
public:
    MainWindowDirector(CDirectorOwner* supervisor, const bool& inHandler, std::vector<bool>& closes)
        : test::WindowDirector(supervisor, {10, 10, 410, 310}), m_inHandler(inHandler), m_closes(closes)
    {
    }
    bool Close(bool quitting) override
    {
        m_closes.push_back(m_inHandler);
        return test::WindowDirector::Close(quitting);
    }

private:
    const bool& m_inHandler;
    std::vector<bool>& m_closes;
};

enum class Route { closeBox, trayMenu };

struct QuitCase {
    const char* name;
    // Shows the dialog and returns when it ended.
    std::function<void(const PrinterAuthServices&)> show;
    Route route;
};

void showTwoValues()
{
    Ask2Template windowTemplate(kAskSecondHidden);
    // Both fields filled: a required field left empty would refuse the quit.
    UString name("alice");
    UString password("secret");
    askTwoValues(windowTemplate, UString("User name"), name, UString("Password"), password, nullptr, nullptr);
}

const std::vector<QuitCase>& quitCases()
{
    static const std::vector<QuitCase> cases = [] {
        const std::vector<std::pair<const char*, std::function<void(const PrinterAuthServices&)>>> dialogs = {
            {"alert",
             [](const PrinterAuthServices&) { showAlert(UString("Error starting search for devices")); }},
            {"confirm",
             [](const PrinterAuthServices&) { showConfirm(u"Send the file?", u"Later", nullptr, nullptr); }},
            {"checkBoxAlert",
             [](const PrinterAuthServices&) {
                 alertWithCheckBox(
                     u"Accept the sender?", nullptr, nullptr, u"Always", [](bool) {}, 0);
             }},
            {"twoValues", [](const PrinterAuthServices&) { showTwoValues(); }},
            {"userList", [](const PrinterAuthServices& services) { showEditUserDialog(services); }},
            {"ldap", [](const PrinterAuthServices& services) { showLDAPSettingsDialog(services); }},
        };
        std::vector<QuitCase> all;
        for (const auto& [name, show] : dialogs) {
            all.push_back({name, show, Route::closeBox});
            all.push_back({name, show, Route::trayMenu});
        }
        return all;
    }();
    return cases;
}

class QuitInDialogsTest : public test::AuthDialogTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(QuitInDialogsTest, TheDialogEndsAndTheWindowsCloseAfterItsHandler)
{
    const QuitCase& c = quitCases()[GetParam()];
    // A record whose fields the LDAP dialog accepts.
    settings->ldapServer.setAddress(UString("dir.lan"));
    settings->ldapServer.setRealm(UString("uid=<USER>,dc=lab"));
    app->runCommands = true;
    bool inHandler = false;
    std::vector<bool> closes;
    new MainWindowDirector(app.get(), inHandler, closes);
    bool shown = false;
    bool runningAfterDialog = true;
    test::FunctionChore handler([&](std::int32_t* sleep) {
        *sleep = 0;
        if (shown)
            return;
        shown = true;
        inHandler = true;
        DialogDriver driver(*app);
        driver.then([&c, this] {
            ASSERT_NE(DialogDriver::targetDialog(), nullptr) << "the dialog is up";
            if (c.route == Route::closeBox) {
                // The main frame window's close box sends the quit to the command target.
                currentCommandTarget()->ExecuteCommand(1);
            } else {
                app->ExecuteCommand(1);
            }
        });
        c.show(services);
        runningAfterDialog = app->IsRunning();
        EXPECT_EQ(driver.pending(), 0U);
        inHandler = false;
    });
    app->AddIdleChore(&handler);
    app->Run();
    app->RemoveIdleChore(&handler);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.empty()) << "no field refused the quit: " << messages.front();
    EXPECT_FALSE(runningAfterDialog) << "the quit ended the dialog's run";
    EXPECT_EQ(closes, std::vector<bool>{false}) << "the main window closed once, after the handler";
    EXPECT_EQ(app->GetPhase(), CApplication::kAfterRun);
    EXPECT_FALSE(app->QuitPending());
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, QuitInDialogsTest, ::testing::Range<std::size_t>(0, quitCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             const QuitCase& c = quitCases()[info.param];
                             return std::string(c.name) +
                                    (c.route == Route::closeBox ? "CloseBox" : "TrayMenu");
                         });

} // namespace
} // namespace pelrano
