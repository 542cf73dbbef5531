#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/printer_auth/printer_auth_services.h"
#include "core/text/app_language.h"
#include "core/threads/mev_thread.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_pane.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {

// The pane's place in its window.
inline Rect windowPlaceOf(const CPane& pane)
{
    Rect place;
    pane.GetFrame(place);
    pane.FrameToWindowRect(place);
    return place;
}

// The printer-authorisation dialogs' desktop: the pinned look in English, a menu bar (the
// popups read their menus through it), settings saved once in a private configuration folder,
// and the dialogs' services over them.
class AuthDialogTest : public DialogTest {
protected:
    void prepareApplication(DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }
    void SetUp() override
    {
        DialogTest::SetUp();
        pinLook();
        AppLanguage::shared().setLanguage("en-us");
        settings = std::make_unique<Preferences>();
        services.settings = settings.get();
    }
    void TearDown() override
    {
        endMevThreads();
        settings.reset();
        DialogTest::TearDown();
    }

    // Saves the settings and remembers the file's bytes.
    void saveSettings()
    {
        ASSERT_TRUE(settings->save());
        settings->getFilePath(settingsPath);
        savedBytes = settingsBytes();
    }
    std::string settingsBytes() const { return readWholeFile(utf8Of(settingsPath)); }

    // A step that waits until an alert is in front of `under` (the front dialog at the time
    // the step was queued when null), reads its first text (the message) into `alerts` and
    // presses Return.
    void answerAlert(DialogDriver& driver, CDialog* under = nullptr)
    {
        driver.then([this, &driver, under] { answerAlertStep(driver, under); });
    }
    void answerAlertStep(DialogDriver& driver, CDialog* under)
    {
        CDialog* dialog = DialogDriver::targetDialog();
        if (dialog == nullptr || dialog == under) {
            driver.retry([this, &driver, under] { answerAlertStep(driver, under); });
            return;
        }
        CView* text = dialog->FindSubviewWith(
            [](CView& view) { return dynamic_cast<CDialogTextFix*>(&view) != nullptr; });
        alerts.push_back(text != nullptr ? utf8Of(static_cast<CDialogTextFix*>(text)->GetTextUString()) : "");
        DialogDriver::pressReturn();
    }

    TempFolder folder;
    ScopedEnv configHome{"XDG_CONFIG_HOME", (folder.path() + "/config").c_str()};
    std::unique_ptr<Preferences> settings;
    PrinterAuthServices services;
    UString settingsPath;
    std::string savedBytes;
    std::vector<std::string> alerts;
};

} // namespace pelrano::test
