#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/preferences_dialog.h"
#include "core/text/app_language.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/shell_helpers.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {

// The dump equals tests/app/data/<name>; with PELRANO_UPDATE_GOLDEN=1 it is written there first.
inline void expectGolden(const std::string& name, const std::string& dump)
{
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/" + name;
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        writeWholeFile(path, dump);
    EXPECT_EQ(dump, readWholeFile(path)) << path;
}

// What a field or label shows (UTF-8), and an entry put into a field.
inline std::string textOf(CDialogText* field)
{
    UString text;
    field->GetTextString(text);
    return utf8Of(text);
}

inline std::string textOf(const CTextPane* label)
{
    UString text;
    label->GetText(text);
    return utf8Of(text);
}

inline void typeInto(CDialogText* field, const char* text)
{
    field->SetTextString(UString(text));
}

// A settings dialog's world: pinned fonts, English texts, a saved settings file of new
// settings in a private configuration folder, a private data folder, and services that record alerts and the
// lifts of the relays' hold-off.
class PreferencesDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        pinLook();
        AppLanguage::shared().setLanguage("en-us");
        settings = std::make_unique<Preferences>();
        ASSERT_TRUE(settings->save());
        settings->getFilePath(settingsPath);
        savedBytes = readWholeFile(utf8Of(settingsPath));
        services.settings = settings.get();
        services.alert = [this](const char* text) { alerts.emplace_back(text); };
        services.openFile = [](const std::string& path) { return shellOpenFile(path); };
        services.resetCheckTimer = [this] { ++holdOffsLifted; };
        services.holdOffRelayChecks = [this] { ++holdOffsSet; };
    }
    void TearDown() override
    {
        settings.reset();
        DialogTest::TearDown();
    }
    // The language popup's menu comes from the menu bar.
    void prepareApplication(DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }

    std::string settingsBytes() const { return readWholeFile(utf8Of(settingsPath)); }
    std::filesystem::file_time_type settingsTime() const
    {
        return std::filesystem::last_write_time(utf8Of(settingsPath));
    }

    // What loading the settings would put into the pages' fields, so that the dialog's check
    // passes.
    static void enterValidValues(PreferencesDialog& dialog)
    {
        const std::pair<CDialogText*, const char*> entries[] = {
            {dialog.textFontSizeField, "12"},       {dialog.contactFontSizeField, "12"},
            {dialog.defaultMarginTopField, "25"},   {dialog.defaultMarginLeftField, "25"},
            {dialog.defaultMarginRightField, "25"}, {dialog.defaultMarginBottomField, "25"},
            {dialog.imagePrintSizeField, "152"},    {dialog.imageScalingField, "100.0"},
            {dialog.imageMarginTopField, "0"},      {dialog.imageMarginLeftField, "0"},
            {dialog.imageMarginRightField, "0"},    {dialog.imageMarginBottomField, "0"},
            {dialog.serverPortField, "8080"},       {dialog.relayCheckIntervalField, "15"},
        };
        for (const auto& [field, text] : entries)
            field->SetTextString(UString(text));
    }

    TempFolder folder;
    ScopedEnv configHome{"XDG_CONFIG_HOME", (folder.path() + "/config").c_str()};
    // Loading shows the default shared folder, which is made in the data folder.
    ScopedEnv dataHome{"XDG_DATA_HOME", (folder.path() + "/data").c_str()};
    bool dataFolderMade = std::filesystem::create_directories(folder.path() + "/data/pelrano");
    std::unique_ptr<Preferences> settings;
    UString settingsPath;
    std::string savedBytes;
    PreferencesServices services;
    std::vector<std::string> alerts;
    int holdOffsLifted = 0;
    int holdOffsSet = 0;
};

} // namespace pelrano::test
