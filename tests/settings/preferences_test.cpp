/*
 * Checks a Preferences object by itself: its defaults, flag word, validators, relay identity,
 * install age and autostart entry. The tests build it from a context the fixture supplies, change
 * public fields or call a method, and read the result from the fields, the fixture's folders or
 * its captured log lines. The object becomes the shared one when it is made, and the translation
 * setup follows the settings in existence, so the order in which objects are made matters. Locale
 * variables are set before construction, since the default language is chosen then.
 */
#include "settings/preferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/system/system_utils.h"
#include "core/system/version.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "settings/program_folders.h"
#include "support/settings_fixture.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano {
namespace {

using PreferencesObjectTest = SettingsTest;

TEST_F(PreferencesObjectTest, NewObjectHoldsTheDefaults)
{
    // Pins the locale, or the language checked below would be that of the machine running the
    // test.
    const test::ScopedEnv englishLocale("LC_ALL", "C.UTF-8");
    // The install time comes from the clock during construction, so it can only be checked to lie
    // between two readings.
    const double before = nowAbsoluteTime();
    Preferences prefs(context());
    EXPECT_EQ(Preferences::shared(), &prefs);
    EXPECT_EQ(prefs.flags, 0x00180910u);
    EXPECT_EQ(prefs.newInstall, 0);
    EXPECT_EQ(prefs.serverPort, 8080);
    EXPECT_EQ(prefs.secondaryPort, 6310);
    // The lengths are whole inches in millimetres: 6 * 25.4 = 152.4 here, and one inch for each
    // default margin below.
    EXPECT_DOUBLE_EQ(prefs.imageSizeMM, 152.4);
    EXPECT_EQ(prefs.printingPaused, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(prefs.defaultMarginsMM[i], 25.4);
        EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], 0.0);
    }
    EXPECT_DOUBLE_EQ(prefs.imageScalePercent, 100.0);
    EXPECT_EQ(prefs.textFontSize, 12);
    EXPECT_EQ(prefs.contactFontSize, 12);
    EXPECT_EQ(prefs.proxyCheckMins, 15);
    EXPECT_EQ(utf8(prefs.language), "en-us");
    EXPECT_GE(prefs.installTime, before);
    EXPECT_LE(prefs.installTime, nowAbsoluteTime());
    EXPECT_EQ(prefs.clipIdentityCode.length(), 4);
    EXPECT_TRUE(prefs.clipIdentityCode.isAllDigits());
    EXPECT_EQ(prefs.reservedCount, 100);
    EXPECT_EQ(prefs.clipboardSequence, 0);
    EXPECT_GE(prefs.relaySenderNumber, 0);
    EXPECT_TRUE(prefs.password.isEmpty());
    EXPECT_TRUE(prefs.storedVersion.isEmpty());
    EXPECT_EQ(prefs.authorisationType, 0);
    // The stored version is empty on a new object, and an empty one counts as no change.
    EXPECT_EQ(prefs.versionChanged(), 0);
    EXPECT_EQ(prefs.daysSinceInstall(), 0);
}

// Every line of the built-in list is a rule the version gate reads: a three-letter app code, a
// version number, flags, a day count, then a 32-digit hexadecimal value.
TEST_F(PreferencesObjectTest, DefaultsTakeTheBuiltInClientAppVersionList)
{
    Preferences prefs(context());
    const std::string text = utf8(prefs.clientAppVersionList);
    ASSERT_FALSE(text.empty());
    // Four commas separate the fields, and the flags and the day count may be empty. The value set
    // further down, "pip,1.0,,0", has only three commas and would fail this rule.
    const test::TextPattern rule("[a-z]{3},[0-9]+(\\.[0-9]+)*,[<bjnwx]*,-?[0-9]*,[0-9a-f]{32}");
    std::istringstream lines(text);
    std::string line;
    int rules = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(rule.matches(line)) << line;
        ++rules;
    }
    // The loop checks nothing if it reads no line, so without this the test could pass without
    // having seen a rule.
    EXPECT_GT(rules, 0);

    prefs.clientAppVersionList = "pip,1.0,,0";
    prefs.applyDefaults();
    EXPECT_EQ(utf8(prefs.clientAppVersionList), text);
}

// The language-setup hook loads the four modules in order and takes the settings' language;
// without a settings object it takes the default, "en-us".
TEST_F(PreferencesObjectTest, TranslationSetupFollowsTheSettingsLanguage)
{
    {
        // This part must come before the Preferences object below is made, since the hook would
        // otherwise take that object's language.
        AppLanguage language(initTranslations);
        language.ensureLoaded();
        EXPECT_EQ(utf8(language.languageCode()), "en-us");
        ASSERT_EQ(language.modules().count(), 4);
        const char* expected[] = {"common", "print", "email", "pelrano"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(utf8(*language.modules().get(i)), expected[i]);
    }
    Preferences prefs(context());
    // Set before the second AppLanguage loads. A fresh one is needed because the first has already
    // settled on its language.
    prefs.language = "fr";
    AppLanguage language(initTranslations);
    language.ensureLoaded();
    EXPECT_EQ(utf8(language.languageCode()), "fr");
}

// A new install takes the language of the user's locale; English where the locale has no tables.
TEST_F(PreferencesObjectTest, NewSettingsFollowTheUsersLocale)
{
    // The codes are the program's own and differ from the locale's in places: ja gives jp, zh
    // gives cn, es gives sp, and both nb and nn give no. Turkish, the C locale and an empty LANG
    // fall back to English.
    const struct {
        const char* lang;
        const char* code;
    } cases[] = {{"de_DE.UTF-8", "de"}, {"ja_JP.UTF-8", "jp"}, {"zh_CN.UTF-8", "cn"},
                 {"es_ES.UTF-8", "sp"}, {"pt_BR.UTF-8", "pt"}, {"nb_NO.UTF-8", "no"},
                 {"nn_NO.UTF-8", "no"}, {"C.UTF-8", "en-us"},  {"tr_TR.UTF-8", "en-us"},
                 {"", "en-us"}};
    // LC_ALL and LC_MESSAGES outrank LANG, so a value from the surrounding environment would hide
    // the cases of the table.
    test::ScopedEnv noAll("LC_ALL", nullptr);
    test::ScopedEnv noMessages("LC_MESSAGES", nullptr);
    for (const auto& c : cases) {
        test::ScopedEnv lang("LANG", c.lang);
        // The language is chosen at construction, so each case needs an object of its own.
        Preferences prefs(context());
        EXPECT_EQ(utf8(prefs.language), c.code) << c.lang;
    }
}

TEST_F(PreferencesObjectTest, DefaultsKeepListsAndRelayIdentity)
{
    Preferences prefs(context());
    // The list entry and the relay identity must outlive applyDefaults, while the port and the
    // password set below go back to their defaults.
    prefs.hiddenWarnings.append("w1");
    prefs.ensureRelayIdentity();
    const UString id = prefs.relayIdentifier;
    prefs.serverPort = 9000;
    prefs.password = "secret";
    prefs.applyDefaults();
    EXPECT_EQ(prefs.serverPort, 8080);
    EXPECT_TRUE(prefs.password.isEmpty());
    EXPECT_EQ(prefs.hiddenWarnings.count(), 1);
    EXPECT_TRUE(prefs.relayIdentifier.equals(id));
}

TEST_F(PreferencesObjectTest, SetFlagChangesExactlyItsBit)
{
    Preferences prefs(context());
    // The expected words are built from this starting one, so a change to another bit fails the
    // comparison too, not just a wrong state of the named flag.
    const std::uint32_t word = prefs.flags;
    prefs.setFlag(PreferencesFlag::printPreview, 0); // already clear
    EXPECT_EQ(prefs.flags, word);
    prefs.setFlag(PreferencesFlag::autoStart, 1); // already set
    EXPECT_EQ(prefs.flags, word);
    prefs.setFlag(PreferencesFlag::dontOpenReceivedClips, 1);
    EXPECT_EQ(prefs.flags, word | 0x40000000u);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::dontOpenReceivedClips), 1);
    // Clearing 0x10 must leave the bit set just before: the default 0x00180910 became 0x40180910
    // and now becomes 0x40180900.
    prefs.setFlag(PreferencesFlag::autoStart, 0);
    EXPECT_EQ(prefs.flags, (word | 0x40000000u) & ~0x10u);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::autoStart), 0);
}

TEST(PreferencesValidators, PortEdges)
{
    // Both ends of the range are valid: 1 and 65535 pass, 0 and 65536 do not.
    const struct {
        int port;
        int valid;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {8080, 1}, {65534, 1}, {65535, 1}, {65536, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Preferences::isValidPort(c.port), c.valid) << c.port;
}

TEST(PreferencesValidators, MarginEdges)
{
    // The range is half open: -100 is allowed, 1000 is not.
    const struct {
        double margin;
        int valid;
    } cases[] = {{-100.1, 0}, {-100.0, 1}, {0.0, 1}, {999.9, 1}, {1000.0, 0}, {1e308, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Preferences::isValidMargin(c.margin), c.valid) << c.margin;
}

TEST_F(PreferencesObjectTest, VersionChangedOnlyForAnotherStoredVersion)
{
    Preferences prefs(context());
    EXPECT_EQ(prefs.versionChanged(), 0);
    prefs.storedVersion = kProgramVersion;
    EXPECT_EQ(prefs.versionChanged(), 0);
    // A later version that starts with this one's text is another version all the same.
    prefs.storedVersion = (std::string(kProgramVersion) + ".1").c_str();
    EXPECT_EQ(prefs.versionChanged(), 1);
    // An older version, as a settings file of an earlier install holds.
    prefs.storedVersion = "0.0.0.1";
    EXPECT_EQ(prefs.versionChanged(), 1);
}

TEST_F(PreferencesObjectTest, DaysSinceInstallTruncates)
{
    Preferences prefs(context());
    // 86399 seconds is one short of a day and gives 0. Below, 3 * 86400 + 10 = 259210 seconds is a
    // little over three days and gives 3; the ten spare seconds keep it clear of the boundary.
    prefs.installTime = nowAbsoluteTime() - 86399;
    EXPECT_EQ(prefs.daysSinceInstall(), 0);
    prefs.installTime = nowAbsoluteTime() - 86400 * 3 - 10;
    EXPECT_EQ(prefs.daysSinceInstall(), 3);
}

TEST_F(PreferencesObjectTest, RelayIdentityIsMadeOnceAndReset)
{
    Preferences prefs(context());
    prefs.ensureRelayIdentity();
    const UString id = prefs.relayIdentifier;
    const UString phrase = prefs.relayPassPhrase;
    ASSERT_EQ(id.length(), 32);
    for (const char16_t c : id.text())
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
    EXPECT_EQ(phrase.length(), 32);
    // The second call finds an identity in place and must leave both of its parts alone.
    prefs.ensureRelayIdentity();
    EXPECT_TRUE(prefs.relayIdentifier.equals(id));
    EXPECT_TRUE(prefs.relayPassPhrase.equals(phrase));

    prefs.setFlag(PreferencesFlag::proxyEmail, 1);
    prefs.setFlag(PreferencesFlag::proxyCloud, 1);
    // The reset clears the identifier and turns off both proxy flags, but makes no new identity.
    // That waits for the next ensureRelayIdentity, whose values must differ from the old ones.
    prefs.resetRelayIdentity();
    EXPECT_TRUE(prefs.relayIdentifier.isEmpty());
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud), 0);
    prefs.ensureRelayIdentity();
    EXPECT_FALSE(prefs.relayIdentifier.equals(id));
    EXPECT_FALSE(prefs.relayPassPhrase.equals(phrase));
}

TEST_F(PreferencesObjectTest, ServerNameIsTheHostNameUntilSet)
{
    Preferences prefs(context());
    UString host;
    localHostName(host);
    EXPECT_TRUE(prefs.getServerName().equals(host));
    // Until here getServerName answered with the host name in place of a set one; an assigned name
    // wins over it.
    prefs.serverName = "Office";
    EXPECT_EQ(utf8(prefs.getServerName()), "Office");
}

TEST(PreferencesRandomCode, FourDigitsWithoutTheRefusedRuns)
{
    // The code is random, so one draw would prove little. A refused run counts at any position:
    // "0130" and "2694" would both fail.
    for (int i = 0; i < 500; ++i) {
        const std::string code = utf8(makeRandomCode());
        ASSERT_EQ(code.size(), 4u);
        for (const char c : code)
            ASSERT_TRUE(c >= '0' && c <= '9') << code;
        EXPECT_EQ(code.find("69"), std::string::npos);
        EXPECT_EQ(code.find("666"), std::string::npos);
        EXPECT_EQ(code.find("13"), std::string::npos);
    }
}

TEST_F(PreferencesObjectTest, StartupEntryFollowsAutoStart)
{
    const std::filesystem::path entry = m_root / "config" / "autostart" / "pelrano.desktop";
    EXPECT_EQ(utf8(startupEntryPath()), entry.string());
    {
        // autoStart is on by default, so what holds the entry back here is the missing program
        // name, and that still counts as success.
        Preferences untouched(context());
        EXPECT_TRUE(untouched.updateStartupShortcut().ok());
        EXPECT_FALSE(std::filesystem::exists(entry)) << "no program named: no entry";
    }
    PreferencesContext installed = context();
    installed.startupEntryProgram = "/opt/pelrano/bin/pelrano";
    Preferences prefs(std::move(installed));
    EXPECT_TRUE(prefs.updateStartupShortcut().ok());
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Desktop Entry]"), std::string::npos);
    // The path stands in double quotes, which an Exec line needs if a path has spaces.
    EXPECT_NE(text.str().find("Exec=\"/opt/pelrano/bin/pelrano\""), std::string::npos);

    // With the flag off the same call deletes the entry. The last part of the test relies on it
    // being gone.
    prefs.setFlag(PreferencesFlag::autoStart, 0);
    EXPECT_TRUE(prefs.updateStartupShortcut().ok());
    EXPECT_FALSE(std::filesystem::exists(entry));

    // A program run from its build tree: a new install leaves the entry to the user's choice.
    PreferencesContext developer = context();
    developer.startupEntryProgram = "/src/pelrano/build/app/pelrano";
    developer.startupEntryOnRequest = true;
    Preferences fresh(std::move(developer));
    // autoStart is on after this load, yet with startupEntryOnRequest set load() does not write
    // the entry. The explicit call further down does.
    EXPECT_EQ(fresh.load(), 0) << "no settings file: a new install";
    EXPECT_NE(fresh.newInstall, 0);
    EXPECT_NE(fresh.testFlag(PreferencesFlag::autoStart), 0);
    EXPECT_FALSE(std::filesystem::exists(entry)) << "written before the user chose";
    EXPECT_TRUE(fresh.updateStartupShortcut().ok());
    std::ifstream chosen(entry);
    std::stringstream chosenText;
    chosenText << chosen.rdbuf();
    EXPECT_NE(chosenText.str().find("Exec=\"/src/pelrano/build/app/pelrano\""), std::string::npos)
        << chosenText.str();
}

// While the autostart folder cannot be made (a file stands in its place) every save fails to write
// the entry: the user is told at the first failure only, and again once it failed anew after it
// was written well.
TEST_F(PreferencesObjectTest, AnUnwritableAutostartFolderIsNewsOnlyAtItsFirstFailure)
{
    PreferencesContext installed = context();
    installed.startupEntryProgram = "/opt/pelrano/bin/pelrano";
    Preferences prefs(std::move(installed));
    const std::filesystem::path folder = m_root / "config" / "autostart";
    // Puts a plain file where the folder should be. remove_all comes first because a folder or an
    // earlier file may stand there. The temporary stream closes at the end of its statement, so
    // the file is in place before the next update.
    const auto blockFolder = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder.parent_path());
        std::ofstream(folder) << "not a folder";
    };
    blockFolder();
    std::vector<bool> news;
    for (int save = 0; save < 3; ++save) {
        EXPECT_FALSE(prefs.updateStartupShortcut().ok());
        // Asked after each failed update, so the list shows the answer for every failure in turn.
        news.push_back(prefs.startupEntryFailureIsNews());
    }
    EXPECT_EQ(news, (std::vector<bool>{true, false, false}));

    // With the file gone the folder can be made again. The good write in between is what makes the
    // next failure news: without it the last check would get false, as the second and third saves
    // did.
    std::filesystem::remove(folder);
    EXPECT_TRUE(prefs.updateStartupShortcut().ok());
    blockFolder();
    EXPECT_FALSE(prefs.updateStartupShortcut().ok());
    EXPECT_TRUE(prefs.startupEntryFailureIsNews()) << "a new failure after a good write";
}

TEST_F(PreferencesObjectTest, FlagWordIsLoggedAsEightHexDigits)
{
    Preferences prefs(context());
    prefs.logFlagWord();
    prefs.flags = 0x40000001;
    prefs.logFlagWord();
    // The size is asserted first, as the lines below index the vector. Two lines also mean that
    // making the object logged nothing here.
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0], "Attrs=00180910");
    EXPECT_EQ(m_lines[1], "Attrs=40000001");
}

} // namespace
} // namespace pelrano
