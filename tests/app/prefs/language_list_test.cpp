// The settings dialog's language popup: its 14 items, the item a stored code shows, what saving
// stores and hands to the translation service, and a second filling.
#include <gtest/gtest.h>

#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/language_list.h"
#include "core/text/app_language.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/windows/c_bartender.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Fills a language popup from a stored code, saves it back, and checks the text shown, the code
// stored and the language of the shared translation service. The fixture supplies a window for the
// popups, fresh settings and a temporary configuration folder. The translation service is shared
// by the whole process, so the language is put back to "en-us" before and after a test. A popup
// has to be filled before its current text is read or its choice saved.
class LanguageListTest : public test::DesktopTest {
protected:
    void prepareApplication(test::DesktopApplication& application) override
    {
        application.makeMenuBar = [] { return std::make_unique<CBartender>(0); };
    }
    void SetUp() override
    {
        // The look is pinned before the base class sets up the application, so that the
        // application starts with it.
        test::pinLook();
        test::DesktopTest::SetUp();
        AppLanguage::shared().setLanguage("en-us");
        director = new test::WindowDirector(app.get(), {10, 10, 410, 310});
        settings = std::make_unique<Preferences>();
    }
    void TearDown() override
    {
        // Saving changes the shared language, and tests that run later in the same process would
        // otherwise get another language's texts.
        AppLanguage::shared().setLanguage("en-us");
        settings.reset();
        test::DesktopTest::TearDown();
    }

    CBroadcastPop* makePopup()
    {
        CWindow* window = director->GetWindow();
        return new CBroadcastPop(kLanguageMenuId, window, window, 150, 22, 10, 10, false, false, true);
    }
    static std::vector<std::string> itemTexts(const CBroadcastPop& popup)
    {
        std::vector<std::string> texts;
        CPopupMenu* menu = popup.GetPopupMenu();
        // Menu items count from 1, so the last index is the count itself.
        for (std::int32_t item = 1; item <= menu->GetItemCount(); ++item) {
            std::string text;
            menu->GetItemText(item, text);
            texts.push_back(text);
        }
        return texts;
    }
    static std::string currentText(const CBroadcastPop& popup)
    {
        std::string text;
        popup.GetItemText(text);
        return text;
    }

    // Declared before configHome, whose initialiser reads the folder's path. Members are built in
    // this order, and swapping the two would read a folder that is not yet constructed.
    test::TempFolder folder;
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", (folder.path() + "/config").c_str()};
    test::WindowDirector* director = nullptr;
    std::unique_ptr<Preferences> settings;
};

TEST_F(LanguageListTest, TheStoredCodeChoosesItsItemAndSavingStoresItAgain)
{
    struct Case {
        const char* stored;
        const char* shown;
        const char* saved;
    };
    // Exact codes only: the upper-case form, the ISO code and an empty text are English (USA).
    const Case cases[] = {{"de", "Deutsch", "de"},          {"DE", "English (USA)", "en-us"},
                          {"es", "English (USA)", "en-us"}, {"", "English (USA)", "en-us"},
                          {"sv", "Svenska", "sv"},          {"en-uk", "English (UK)", "en-uk"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CBroadcastPop* popup = makePopup();
        // The stored code is set before the filling, which takes it as the item to show.
        settings->language = c.stored;
        fillLanguagePopup(*popup, settings->language);
        EXPECT_EQ(currentText(*popup), c.shown);
        saveLanguage(*popup, *settings);
        EXPECT_EQ(settings->languageCode(), c.saved);
        // Saving has two results, the code in the settings and the language of the service. For
        // "DE" both become "en-us", so a code that is not in the table is replaced and not kept.
        EXPECT_EQ(AppLanguage::shared().languageCode(), UString(c.saved));
        // The next pass makes a popup with the same id at the same place in the window.
        delete popup;
    }
}

TEST_F(LanguageListTest, AChosenItemStoresTheProgramsOwnCode)
{
    CBroadcastPop* popup = makePopup();
    settings->language = "en-us";
    fillLanguagePopup(*popup, settings->language);
    // Spanish, Japanese and Chinese are stored as "sp", "jp" and "cn", which differ from the ISO
    // codes "es", "ja" and "zh". Changing them would turn settings already stored into English
    // (USA).
    const std::pair<const char*, const char*> choices[] = {
        {"Español", "sp"}, {"日本語", "jp"}, {"简体中文", "cn"}, {"русский", "ru"}};
    for (const auto& [name, code] : choices) {
        popup->GetPopupMenu()->SelectItemByText(name, 0);
        saveLanguage(*popup, *settings);
        EXPECT_EQ(settings->languageCode(), code) << name;
    }
    // The translation service follows the last choice: Russian texts from now on.
    EXPECT_EQ(AppLanguage::shared().languageCode(), UString("ru"));
}

TEST_F(LanguageListTest, FillingAgainKeepsFourteenItemsInTableOrder)
{
    // Taken from the table itself, so the popup is held to the table's order and names without a
    // second copy here.
    std::vector<std::string> expected;
    for (const LanguageChoice& choice : kLanguageChoices)
        expected.emplace_back(choice.name);
    // Twice on one popup, then once on the popup of a second opening.
    CBroadcastPop* first = makePopup();
    fillLanguagePopup(*first, UString("fr"));
    // A filling that appended to the items already there would end with 28 of them.
    fillLanguagePopup(*first, UString("fr"));
    EXPECT_EQ(itemTexts(*first), expected);
    EXPECT_EQ(currentText(*first), "Français");
    delete first;
    CBroadcastPop* second = makePopup();
    fillLanguagePopup(*second, UString("it"));
    EXPECT_EQ(itemTexts(*second), expected);
    EXPECT_EQ(currentText(*second), "Italiano");
}

TEST(LanguageItems, CodesAndItemsAnswerEachOtherAndNothingOutsideTheTable)
{
    // The round trip holds for an item only if no earlier one shares its code, so this also shows
    // that the 14 codes differ.
    for (int item = 1; item <= 14; ++item)
        EXPECT_EQ(languageItemOf(languageCodeOf(item)), item);
    // Items count from 1 to 14, so 0 and 15 are the nearest numbers outside and get a null
    // pointer, not a default code.
    EXPECT_EQ(languageCodeOf(0), nullptr);
    EXPECT_EQ(languageCodeOf(15), nullptr);
    // A code that is not in the table answers item 1, English (USA). The capital S is enough for
    // that, as case counts.
    EXPECT_EQ(languageItemOf("Sp"), 1);
}

} // namespace
} // namespace pelrano
