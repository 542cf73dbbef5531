/*
 * These tests call logSettings on settings prepared in memory and look at the lines the fixture
 * collects in m_lines. One test compares the whole dump, line by line and in order; the others
 * look for single lines or count back from the end. The context's callbacks stand in for the
 * service and the printers, so they are set before the Preferences object is made from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/preferences.h"
#include "support/settings_fixture.h"

namespace pelrano {
namespace {

using PreferencesLogTest = SettingsTest;

// The whole list is compared, so an added, missing or moved line fails. The default margins of
// 25.4 are printed as 25, and there is no serviceIsRunning line while hasService is NO.
TEST_F(PreferencesLogTest, DefaultsDumpInOrder)
{
    Preferences prefs(context());
    prefs.logSettings();
    const std::vector<std::string> expected = {
        "\r\n+:Preferences:+",
        "autoStart YES",
        "runHidden NO",
        "hasService NO",
        "printPreview NO",
        "compatibilityPrinting NO",
        "askedUserForCompatMode NO",
        "imagePortrait NO",
        "imageFillPageUsesMargins NO",
        "imageMarginsMM=0,0,0,0",
        "printManually NO",
        "printExtManual NO",
        "keepManualAfterPrint NO",
        "defaultPortrait YES",
        "proxyEmail NO",
        "proxyCloud NO",
        "proxyCheckMins 15",
        "autoUpdate YES",
        "autoDownloadUpdate NO",
        "showTwitterNews YES",
        "contactPrintNote YES",
        "allowClipReceive YES",
        "fileSharingCanDelete YES",
        // New settings keep the shared folder closed (the bit set) until the user opens it.
        "allowFileSharing NO",
        "upgraded NO",
        "defaultMarginsMM=25,25,25,25",
        "hasPassword NO",
        "savePassword YES",
        "serverPort=8080",
        "language=en-us",
        "pFeat=",
        "Apps tab Settings: [none]",
        "-:Preferences:-\r\n",
    };
    EXPECT_EQ(m_lines, expected);
}

// The settings keep file sharing as a bit set while it is off: the dump says what the user set.
TEST_F(PreferencesLogTest, FileSharingReadsAsTheUserSetIt)
{
    const struct {
        int bit;
        const char* line;
    } cases[] = {{1, "allowFileSharing NO"}, {0, "allowFileSharing YES"}};
    for (const auto& c : cases) {
        Preferences prefs(context());
        prefs.setFlag(PreferencesFlag::allowFileSharing, c.bit);
        // Only lines from the dump below may count, so earlier ones are dropped.
        m_lines.clear();
        prefs.logSettings();
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
}

TEST_F(PreferencesLogTest, SecretsAreNeverWritten)
{
    PreferencesContext withService = context();
    withService.hasService = [] { return true; };
    withService.serviceIsRunning = [] { return false; };
    withService.printerFeatures = [] { return std::uint32_t{0x3}; };
    Preferences prefs(withService);
    prefs.password = "Hunter2Secret";
    prefs.ensureRelayIdentity();
    // Fractions are cut towards zero, not rounded: 25.9 gives 25, -0.5 gives 0 and -7.9 gives -7.
    // The fourth margin keeps its default 0.
    prefs.imageMarginsMM[0] = 25.9;
    prefs.imageMarginsMM[1] = -0.5;
    prefs.imageMarginsMM[2] = -7.9;
    // This bit and the next are stored the other way round: set, they are logged as NO.
    prefs.setFlag(PreferencesFlag::savePassword, 1);
    prefs.setFlag(PreferencesFlag::showTwitterNews, 1);
    prefs.logSettings();

    // The identity must have been made by now. An empty string is found at position 0 of any line,
    // so an empty secret would fail the search below.
    const std::vector<std::string> secrets = {"Hunter2Secret", utf8(prefs.relayIdentifier),
                                              utf8(prefs.relayPassPhrase)};
    for (const std::string& line : m_lines)
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_TRUE(logged("hasService YES"));
    EXPECT_TRUE(logged("serviceIsRunning NO"));
    EXPECT_TRUE(logged("hasPassword YES"));
    // The length of the password is logged, but not its text: Hunter2Secret has 13 characters.
    EXPECT_TRUE(logged("passLen=13"));
    EXPECT_TRUE(logged("savePassword NO"));
    EXPECT_TRUE(logged("showTwitterNews NO"));
    EXPECT_TRUE(logged("imageMarginsMM=25,0,-7,0"));
    EXPECT_TRUE(logged("pFeat=p e"));
}

TEST_F(PreferencesLogTest, AssociatedApplicationsShowTheProgramNameOnly)
{
    Preferences prefs(context());
    // An empty path means that no program was chosen, which the dump shows as [DEFAULT].
    prefs.helperApps.append(new HelperApp("docx", ""));
    prefs.helperApps.append(new HelperApp("pdf", "/usr/bin/okular"));
    prefs.logSettings();
    // Sizes are unsigned, so n - 4 would wrap round for a shorter log. The closing line of the
    // dump is the last one, at n - 1.
    ASSERT_GE(m_lines.size(), 4u);
    const std::size_t n = m_lines.size();
    EXPECT_EQ(m_lines[n - 4], "Apps tab Settings:");
    EXPECT_EQ(m_lines[n - 3], "docx=[DEFAULT]");
    EXPECT_EQ(m_lines[n - 2], "pdf=okular");
    EXPECT_FALSE(logged("Apps tab Settings: [none]"));
}

// Bit 0x2 gives the letter p and bit 0x1 the letter e. With neither set the line is still written,
// with nothing after the equals sign.
TEST_F(PreferencesLogTest, FeatureLettersAlone)
{
    const struct {
        std::uint32_t bits;
        const char* line;
    } cases[] = {{0x2, "pFeat=p"}, {0x1, "pFeat=e"}, {0x0, "pFeat="}};
    for (const auto& c : cases) {
        PreferencesContext withPrinters = context();
        // The callback holds its own copy of the bits and does not refer back to the table.
        withPrinters.printerFeatures = [bits = c.bits] { return bits; };
        Preferences prefs(withPrinters);
        m_lines.clear();
        prefs.logSettings();
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
}

} // namespace
} // namespace pelrano
