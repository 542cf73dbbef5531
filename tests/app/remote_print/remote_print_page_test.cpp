// The print-remotely page: its golden dumps with the relays off, on, and on while the program's
// service is installed, as the settings and the status display leave it; the status line the
// relay manager writes; and where the check-now button's command goes.
#include "app/remote_print/remote_print_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QPlainTextEdit>

#include "app/rounded_panel.h"
#include "app/server_status.h"
#include "app/support/shell_director.h"
#include "app/window_settings.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::placeOf;

// Reads the text from the Qt widget under the field, so it is what the user would see and not a
// copy kept by the wrapper.
std::string fieldText(const RemotePrintPanes& panes)
{
    return panes.remotePrintStatusField->PlainTextEdit()->toPlainText().toStdString();
}

// Puts the page, the settings panes and the status display on the same views, as they share them
// in the window. A test sets flags and serviceInstalled, calls applySettings and then looks at the
// views.
class RemotePrintPageTest : public test::StatusPageWindowTest {
protected:
    void SetUp() override
    {
        // Runs first because the lines below already use the director and the page.
        StatusPageWindowTest::SetUp();
        remote = std::make_unique<RemotePrintPage>(director->templ.remotePrintPanes());
        page->setRemotePrintPanes(remote->panes().checkNowButton, remote->panes().relayDisabledNotice);
        settingsPanes.remotePrintPanel = remote->panes().remotePrintPanel;
        // The button and the notice are also handed to the page above, so both the settings and
        // the status display can reach them.
        settingsPanes.checkNowButton = remote->panes().checkNowButton;
        settingsPanes.relayDisabledNotice = remote->panes().relayDisabledNotice;
        settingsPanes.serviceNotice = panes().serviceNotice;
        ServerStatus::Environment e;
        // Read at each call, so a test can install or remove the service without building a new
        // status object. The service always counts as running here.
        e.hasService = [this] { return serviceInstalled; };
        e.isServiceRunning = [] { return true; };
        // A temporary folder stands in for the service's data, which keeps the test off the
        // machine's real files.
        e.serviceDataFolder = [this](UString& out) {
            out = UString(folder.path().c_str());
            return true;
        };
        // Tests the same flags that applySettings passes to the panes, so the two cannot disagree
        // about which relays are on.
        e.testFlag = [this](std::uint32_t mask) { return (flags & mask) != 0; };
        e.log = [](const UString&) {};
        status = std::make_unique<ServerStatus>(std::move(e));
        status->setPanes(page.get());
    }
    void TearDown() override
    {
        // The status object goes first because it was given the page, and the base fixture goes
        // last because the panes came from its director.
        status.reset();
        remote.reset();
        StatusPageWindowTest::TearDown();
    }
    // What the main document does when the settings are applied, and the status display's update.
    void applySettings()
    {
        status->refreshServerStatus();
        applySettingsToPanes(settingsPanes, flags);
        // Runs after the settings, so what the status display does to the shared views stands.
        status->updateServerStatus();
    }
    std::string dump() const { return dumpViewTree(*director->templ.pages().printRemotelyPage); }

    test::TempFolder folder;
    std::unique_ptr<RemotePrintPage> remote;
    std::unique_ptr<ServerStatus> status;
    SettingsPanes settingsPanes;
    std::uint32_t flags = 0;
    bool serviceInstalled = false;
};

TEST_F(RemotePrintPageTest, DumpsOfTheRelaysOffOnAndLeftToTheService)
{
    const RemotePrintPanes& p = remote->panes();
    const struct {
        const char* file;
        std::uint32_t flags;
        bool service;
        const char* statusKey; // null: no status line yet
        bool notice;
        bool panel;
        bool button;
        bool field;
    } rows[] = {
        {"print_remotely_page_off.txt", 0, false, nullptr, true, false, true, false},
        {"print_remotely_page_on.txt", PreferencesFlag::proxyEmail, false, nullptr, false, true, true, false},
        {"print_remotely_page_service.txt", PreferencesFlag::proxyCloud, true, "RUNNNG_AS_SERVICE", false,
         true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        flags = row.flags;
        serviceInstalled = row.service;
        applySettings();
        if (row.statusKey != nullptr)
            remote->setStatus(AppLanguage::lookup(row.statusKey));
        const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/" + row.file;
        // A value beginning with 1 rewrites the golden file before it is read back, so the
        // comparison that follows then passes by construction.
        if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
            test::writeWholeFile(path, dump());
        EXPECT_EQ(dump(), test::readWholeFile(path)) << path;

        // What the dump must show, checked on its own so a rewrite cannot hide a fault.
        EXPECT_EQ(p.relayDisabledNotice->IsVisible(), row.notice);
        EXPECT_EQ(p.remotePrintPanel->IsVisible(), row.panel);
        // The button's visibility is its own and does not follow the panel's: in the first row the
        // panel is hidden and the button still reports true.
        EXPECT_EQ(p.checkNowButton->IsVisible(), row.button);
        EXPECT_EQ(p.remotePrintStatusField->IsVisible(), row.field);
    }
    // The text the key gave in the last row; a key the language table did not know would show up
    // here.
    EXPECT_EQ(fieldText(p), "Running as service");
    EXPECT_EQ(placeOf(p.relayDisabledNotice), (std::vector<std::int32_t>{369, 29, 200, 20}));
    EXPECT_EQ(p.relayDisabledNotice->GetAlignment(), 3);
    EXPECT_EQ(p.relayDisabledNotice->GetColorValue(), makeRGB(128, 0, 0));
    EXPECT_EQ(p.relayDisabledNotice->GetFontSize(), 14);
    UString notice;
    p.relayDisabledNotice->GetText(notice);
    EXPECT_EQ(utf8Of(notice), "Disabled");
    EXPECT_EQ(placeOf(p.remotePrintPanel), (std::vector<std::int32_t>{13, 60, 400, 120}));
    EXPECT_EQ(placeOf(p.checkNowButton), (std::vector<std::int32_t>{5, 5, 140, 28}));
    EXPECT_EQ(placeOf(p.remotePrintStatusField), (std::vector<std::int32_t>{5, 43, 400, 77}));
    EXPECT_EQ(utf8Of(p.checkNowButton->GetTitle()), "Check now");
    EXPECT_TRUE(p.remotePrintPanel->WantsClicks());
    // Read only: neither editable, nor selectable, nor ever the target.
    EXPECT_FALSE(p.remotePrintStatusField->WantsClicks());
    EXPECT_FALSE(p.remotePrintStatusField->IsEditable());
    // Checked on the Qt widget as well, since the wrapper's flag and the widget's read-only state
    // are set separately.
    EXPECT_TRUE(p.remotePrintStatusField->PlainTextEdit()->isReadOnly());

    // Off again: the panel goes and "Disabled" comes back; the service's absence brings the
    // button back.
    flags = 0;
    serviceInstalled = false;
    applySettings();
    EXPECT_TRUE(p.relayDisabledNotice->IsVisible());
    EXPECT_FALSE(p.remotePrintPanel->IsVisible());
    EXPECT_TRUE(p.checkNowButton->IsVisible());
}

TEST_F(RemotePrintPageTest, EachStatusLineReplacesTheWholeTextAndShowsTheField)
{
    flags = PreferencesFlag::proxyEmail;
    applySettings();
    const RemotePrintPanes& p = remote->panes();
    EXPECT_FALSE(p.remotePrintStatusField->IsVisible());
    // Being busy has no display of its own: switching it on and off must leave the whole dump as
    // it was, with the field still hidden.
    const std::string before = dump();
    remote->setBusy(true);
    remote->setBusy(false);
    EXPECT_EQ(dump(), before);

    for (const char* line : {"Checking in 5 minute(s)", "Logging in...", "", "Manual checking"}) {
        SCOPED_TRACE(line);
        remote->setStatus(UString(line));
        // Compared as a whole, so a line appended to the one before it would fail, as in "Checking
        // in 5 minute(s)Logging in...".
        EXPECT_EQ(fieldText(p), line);
        EXPECT_TRUE(p.remotePrintStatusField->IsVisible());
    }
    // Going busy must not wipe or replace the last status line either.
    remote->setBusy(true);
    EXPECT_EQ(fieldText(p), "Manual checking");
}

TEST_F(RemotePrintPageTest, CheckNowGoesToTheDocument)
{
    const RemotePrintPanes& p = remote->panes();
    EXPECT_EQ(p.checkNowButton->GetCommand(), kCheckRelayNowCommand);
    // Drops whatever was recorded before, because the whole list is compared below.
    director->commands.clear();
    // Sends the button's command to its next handler by hand, so the test covers where the command
    // goes and not the mouse click.
    p.checkNowButton->GetNextHandler()->ExecuteCommand(p.checkNowButton->GetCommand());
    // The number is written out instead of the constant, so a change to kCheckRelayNowCommand
    // fails here.
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{5006});
}

} // namespace
} // namespace pelrano
