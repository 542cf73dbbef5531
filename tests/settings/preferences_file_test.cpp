// The settings file: a new install, the service's own folder, what is never stored, the plain
// header, every field read back, each older version of the format, mended values, the service's
// and the desktop's reads and saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "settings/support/preferences_file_fixture.h"
#include "support/scoped_locale.h"

namespace pelrano::preferences_file {
namespace {

// With no file to read, load answers 0, sets newInstall and writes the settings at once, so a
// second start would find a file. No unreadable file was met, so nothing may be kept aside.
TEST_F(PreferencesFileTest, WithoutFileANewInstallIsSaved)
{
    Preferences prefs(context());
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_EQ(prefs.newInstall, 1);
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
    EXPECT_TRUE(logged("Preferences file: " + settingsFile().string()));
    EXPECT_TRUE(logged("Preferences newInstall"));
    EXPECT_TRUE(logged("Attrs=00180910"));
    EXPECT_TRUE(keptAside().empty());
}

// A save answers yes or no: no caller can take an error number for success.
static_assert(std::is_same_v<decltype(std::declval<Preferences&>().save()), bool>);

// The log quotes the system's reason in the log's English whatever the user's locale: under a
// Chinese or German one too, the line is the same valid UTF-8 (the C library answers strerror in
// the locale's language there).
TEST_F(PreferencesFileTest, ASaveThatCannotWriteAnswersFalseAndSaysWhy)
{
    // A folder stands where the settings file goes: nothing can be put in its place.
    std::filesystem::create_directories(settingsFile() / "taken");
    // The folder holds an entry, so a rename cannot replace it and a plain remove cannot clear it.
    // The line ends in the system's text for that case, spelled in English.
    const std::string said = "Preferences not saved: " + settingsFile().string() + ": Is a directory";
    for (const char* locale : {"C", "zh_CN.UTF-8", "de_DE.UTF-8"}) {
        // The locale is set for all categories, the one for messages included, since that is the
        // one strerror follows. The check after it stops the test when the locale is not there, as
        // a round run in another locale would prove nothing about this one.
        const test::ScopedLocale user(locale, LC_ALL);
        ASSERT_TRUE(user.ok()) << locale << " is not installed (scripts/deps.sh)";
        // Without this, the line logged in the round before would satisfy the search below.
        m_lines.clear();
        Preferences prefs(context());
        EXPECT_FALSE(prefs.save()) << locale;
        EXPECT_TRUE(std::find(m_lines.begin(), m_lines.end(), said) != m_lines.end())
            << locale << ": " << testing::PrintToString(m_lines);
    }
    // A failed save must leave what stands in its way as it was, contents included.
    EXPECT_TRUE(std::filesystem::is_directory(settingsFile() / "taken"));
}

// The service keeps its settings in its data folder, the desktop in its XDG configuration.
TEST_F(PreferencesFileTest, ServiceKeepsItsSettingsInItsDataFolder)
{
    const std::filesystem::path state = m_root / "state";
    std::filesystem::create_directories(state);
    PreferencesContext service = context();
    // The mode is held twice, in the context and in its folders, and both are set here so that the
    // settings and the choice of folder agree.
    service.serviceMode = true;
    service.folders.serviceMode = true;
    // The folder is handed over with its closing slash, yet the file checked below is found
    // directly inside it.
    service.folders.startupDataFolder = UString((state.string() + "/").c_str());
    {
        Preferences prefs(service);
        EXPECT_EQ(prefs.load(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(state / "Preferences"));
    // The file at the desktop's path must be missing, otherwise the service would have written to
    // both places.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_TRUE(logged("Preferences file: " + (state / "Preferences").string()));
}

// The server limits and the cutter program are the running program's: the file keeps none, so
// the file's layout stays as other versions read it, and neither a load nor the defaults change
// what the program set.
TEST_F(PreferencesFileTest, ServerLimitsAreNotStored)
{
    // This is the length to compare with: a save made before the limits below are set. If one of
    // them were stored, the file written later could grow past it.
    const std::vector<char> plain = savedFile();
    Preferences prefs(context());
    prefs.serverPort = 9700;
    prefs.password = "topsecret";
    prefs.serverLimits.pdfCutSeconds = 5;
    prefs.serverLimits.pdfCutBytes = 1 << 20;
    prefs.serverLimits.picturePixels = 1000;
    prefs.serverLimits.queueBytes = 2000;
    prefs.pdfCutterPath = "/opt/cutter";
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readBytes(settingsFile()).size(), plain.size());

    // A second object has only the file to go by. It must show its own defaults, 60 seconds and
    // 200000000 pixels, and not the 5 and 1000 set on the first object.
    Preferences fresh(context());
    EXPECT_EQ(fresh.load(), 1);
    EXPECT_EQ(fresh.serverLimits.pdfCutSeconds, 60);
    EXPECT_EQ(fresh.serverLimits.pdfCutBytes, std::int64_t{1} << 30);
    EXPECT_EQ(fresh.serverLimits.picturePixels, 200000000);
    // Ten shifted left by 30 is 10737418240, which does not fit in 32 bits, so the shift is made
    // on a 64-bit number.
    EXPECT_EQ(fresh.serverLimits.queueBytes, std::int64_t{10} << 30);
    EXPECT_TRUE(fresh.pdfCutterPath.empty());
    // The first object now goes through both steps that refill settings, a load and the defaults.
    // Its limits must come out as the program set them, 5 seconds and 1000 pixels.
    EXPECT_EQ(prefs.load(), 1);
    prefs.applyDefaults();
    EXPECT_EQ(prefs.serverLimits.pdfCutSeconds, 5);
    EXPECT_EQ(prefs.serverLimits.picturePixels, 1000);
    EXPECT_EQ(prefs.serverLimits.queueBytes, 2000);
}

// The file is read as four parts: 4 bytes in clear, the enciphered stream, a 4-byte tag and a
// 32-byte digest. The clear bytes 00 1b 80 04 are two big-endian numbers: 0x001b is 27, and 0x8004
// is format 4 with the top bit as the mark. The expected strings are built with a length of 4,
// because they begin with a zero byte at which a plain literal would end.
TEST_F(PreferencesFileTest, FileStartsWithThePlainHeader)
{
    Preferences prefs(context());
    ASSERT_TRUE(prefs.save());
    const std::vector<char> bytes = readBytes(settingsFile());
    // This must hold before the sums below: sizes are unsigned, so for a shorter file the
    // subtraction of 4 and 36 would wrap round, and end() - 36 would point before the first byte.
    ASSERT_GT(bytes.size(), 4u + 36u);
    // Object version 27, format 4 with the mark that a digest follows.
    EXPECT_EQ(std::string(bytes.data(), 4), std::string("\x00\x1b\x80\x04", 4));
    // Then the enciphered stream, whole cipher blocks, and the digest behind its tag.
    EXPECT_EQ((bytes.size() - 4 - 36) % 16, 0u);
    // The last 36 bytes are the 4 letters of the tag and 32 bytes of digest, so the tag lies
    // between end() - 36 and end() - 32.
    EXPECT_EQ(std::string(bytes.end() - 36, bytes.end() - 32), "S256");
    // The body is enciphered: the repeated header does not stand in clear after the first.
    EXPECT_NE(std::string(bytes.data() + 4, 4), std::string("\x00\x1b\x00\x04", 4));
}

// One object is filled and saved, a second one loads the file, and the fields are compared.
// Neighbouring fields get different values, so two fields read in the wrong order, or one left
// out, show up as a mismatch further down.
TEST_F(PreferencesFileTest, FullyPopulatedSettingsReadBackEqual)
{
    Preferences written(context());
    // Bits 0 to 14, 16 to 24 and 30 are set, less the upgraded mark, and the word must come back
    // bit for bit. This needs a desktop context, since a load in service mode clears the manual
    // and preview bits.
    written.flags = 0x41FF7FFF & ~PreferencesFlag::upgraded;
    written.serverPort = 9101;
    written.secondaryPort = 7001;
    written.imageSizeMM = 99.25;
    written.printingPaused = 1;
    // The margins differ from side to side: 5.5 to 8.5 for the default ones, -2.25 to 0.75 for
    // images. Negative image margins are valid as long as they stay in the range that load
    // accepts, otherwise all four would be replaced.
    for (int i = 0; i < 4; ++i) {
        written.defaultMarginsMM[i] = 5.5 + i;
        written.imageMarginsMM[i] = -2.25 + i;
    }
    written.imageScalePercent = 87.5;
    // The two letters outside ASCII show that the password passes through the file without loss of
    // its encoding.
    written.password = u"pässwörd";
    written.sharedFolder = "/home/u/Pelrano Files";
    written.textFontSize = 14;
    written.contactFontSize = 8;
    written.serverName = "Office-PC";
    written.lastUpdateCheckTime = 12345.5;
    written.installTime = 2345.25;
    written.language = "fr";
    written.clientAppCodes.append("PRA");
    written.clientAppCodes.append("PRB");
    written.clientPlatforms.append("android");
    written.nextInfoDownloadTime = 3456.0;
    written.lastKnownAppHelloTime = 4567.0;
    written.reservedText = "rt";
    written.queuedFileNames.append("doc1.q");
    written.proxyCheckMins = 45;
    written.relaySenderNumber = 123456;
    // This fills in relayIdentifier and relayPassPhrase. Their values are not known here, so the
    // checks below compare them with the written object and not with a literal.
    written.ensureRelayIdentity();
    written.reservedDouble = 6.75;
    written.clipIdentityCode = "4821";
    written.manualClipAddress = "10.0.0.5:9000";
    written.clipboardSequence = 17;
    written.reservedCount = 3;
    written.clientAppVersionList = "PRA,3.1,x\nPRB,2.0,y";
    written.authorisationType = 2;
    written.hiddenWarnings.append("firewall");
    // The objects made with new here and below are handed to their lists, and the test never
    // deletes them.
    auto* printer = new PrinterSettings();
    printer->setPrinterName("Laser");
    printer->setFlag(0x2, 1);
    written.printerSettingsList.append(printer);
    written.relayMailAccount.setServer("imap.example.org");
    written.relayMailAccount.setName("relay");
    auto* invite = new ProxyInvite();
    invite->generate();
    written.relayInvites.invitations().append(invite);
    written.cloudRelayServer.setAddress("cloud.example");
    written.cloudRelayServer.setPort(8443);
    written.helperApps.append(new HelperApp("pdf", "/usr/bin/okular"));
    written.userList.append(new UserAccess("anna", "pw-anna"));
    written.ldapServer.setAddress("ldap.example");
    written.ldapServer.setPort(636);
    // The manager starts without holders. Asking for this account creates one, and the single
    // holder found after the load carries the token set here.
    AuthorisationHolder* holder = written.authorisationManager.holderFor(
        AuthorisationInfo(1, UString("imap.gmail.com"), UString("a@b")));
    holder->setRefreshToken("refresh-token");
    ASSERT_TRUE(written.save());

    Preferences read(context());
    // The answer 1 means that a file was read. A 0 would mean defaults, and the checks below would
    // then fail one by one, so the test stops here.
    ASSERT_EQ(read.load(), 1);
    EXPECT_FALSE(read.readFailed());
    EXPECT_EQ(read.flags, written.flags);
    EXPECT_EQ(read.serverPort, 9101);
    EXPECT_EQ(read.secondaryPort, 7001);
    EXPECT_DOUBLE_EQ(read.imageSizeMM, 99.25);
    EXPECT_EQ(read.printingPaused, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(read.defaultMarginsMM[i], 5.5 + i);
        EXPECT_DOUBLE_EQ(read.imageMarginsMM[i], -2.25 + i);
    }
    EXPECT_DOUBLE_EQ(read.imageScalePercent, 87.5);
    EXPECT_TRUE(read.password.equals(written.password));
    EXPECT_TRUE(read.sharedFolder.equals(written.sharedFolder));
    EXPECT_EQ(read.textFontSize, 14);
    EXPECT_EQ(read.contactFontSize, 8);
    EXPECT_EQ(utf8(read.serverName), "Office-PC");
    // The test sets no storedVersion on either object: this value comes from the settings code and
    // its context.
    EXPECT_EQ(utf8(read.storedVersion), "3.2.0.7");
    EXPECT_DOUBLE_EQ(read.lastUpdateCheckTime, 12345.5);
    EXPECT_DOUBLE_EQ(read.installTime, 2345.25);
    EXPECT_EQ(utf8(read.language), "fr");
    EXPECT_TRUE(read.clientAppCodes.isEqual(written.clientAppCodes));
    EXPECT_TRUE(read.clientPlatforms.isEqual(written.clientPlatforms));
    EXPECT_DOUBLE_EQ(read.nextInfoDownloadTime, 3456.0);
    EXPECT_DOUBLE_EQ(read.lastKnownAppHelloTime, 4567.0);
    EXPECT_EQ(utf8(read.reservedText), "rt");
    EXPECT_TRUE(read.queuedFileNames.isEqual(written.queuedFileNames));
    EXPECT_EQ(read.proxyCheckMins, 45);
    EXPECT_EQ(read.relaySenderNumber, 123456);
    EXPECT_TRUE(read.relayIdentifier.equals(written.relayIdentifier));
    EXPECT_TRUE(read.relayPassPhrase.equals(written.relayPassPhrase));
    EXPECT_DOUBLE_EQ(read.reservedDouble, 6.75);
    EXPECT_EQ(utf8(read.clipIdentityCode), "4821");
    EXPECT_EQ(utf8(read.manualClipAddress), "10.0.0.5:9000");
    EXPECT_EQ(read.clipboardSequence, 17);
    EXPECT_EQ(read.reservedCount, 3);
    EXPECT_TRUE(read.clientAppVersionList.equals(written.clientAppVersionList));
    EXPECT_EQ(read.authorisationType, 2);
    EXPECT_TRUE(read.hiddenWarnings.isEqual(written.hiddenWarnings));
    // The object that saved and the object that loaded must agree on the time of the same file.
    EXPECT_EQ(read.fileTime, written.fileTime);
    // The counts are asserted before get(0), so that a lost entry ends the test instead of leading
    // to a read past the list.
    ASSERT_EQ(read.printerSettingsList.count(), 1);
    EXPECT_EQ(utf8(read.printerSettingsList.get(0)->printerName()), "Laser");
    EXPECT_EQ(read.printerSettingsList.get(0)->testFlag(0x2), 1);
    EXPECT_EQ(utf8(read.relayMailAccount.getServer()), "imap.example.org");
    EXPECT_EQ(utf8(read.relayMailAccount.getName()), "relay");
    ASSERT_EQ(read.relayInvites.invitations().count(), 1);
    EXPECT_EQ(read.relayInvites.invitations().get(0)->code(), invite->code());
    EXPECT_EQ(read.relayInvites.invitations().get(0)->randomBytes(), invite->randomBytes());
    EXPECT_EQ(utf8(read.cloudRelayServer.getAddress()), "cloud.example");
    EXPECT_EQ(read.cloudRelayServer.getPort(), 8443);
    ASSERT_EQ(read.helperApps.count(), 1);
    EXPECT_EQ(utf8(read.helperApps.get(0)->applicationPath()), "/usr/bin/okular");
    ASSERT_EQ(read.userList.count(), 1);
    EXPECT_EQ(utf8(read.userList.get(0)->password()), "pw-anna");
    EXPECT_EQ(utf8(read.ldapServer.getAddress()), "ldap.example");
    EXPECT_EQ(read.ldapServer.getPort(), 636);
    ASSERT_EQ(read.authorisationManager.holders().count(), 1);
    EXPECT_EQ(utf8(read.authorisationManager.holders().get(0)->refreshToken()), "refresh-token");
}

// A file one version older is read to its end, and the two identity fields it lacks stay empty;
// the load does not make up an identity. The other values are still the stored ones, among them
// secondary port 7000.
TEST_F(PreferencesFileTest, Version26LacksTheRelayIdentity)
{
    writeFixture(26);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_TRUE(prefs.relayIdentifier.isEmpty());
    EXPECT_TRUE(prefs.relayPassPhrase.isEmpty());
    EXPECT_DOUBLE_EQ(prefs.reservedDouble, 0.0);
    // The stored word keeps its bits and gains the upgraded mark, because the file's format is
    // older than 27.
    EXPECT_EQ(prefs.flags, 0x10u | PreferencesFlag::upgraded);
    EXPECT_EQ(prefs.secondaryPort, 7000);
    EXPECT_DOUBLE_EQ(prefs.lastKnownAppHelloTime, 555.0);
    EXPECT_EQ(prefs.authorisationType, 1);
    EXPECT_EQ(utf8(prefs.ldapServer.getAddress()), "ldap.example");
    EXPECT_EQ(utf8(prefs.cloudRelayServer.getAddress()), "relay.example");
}

// In this format the directory settings come without a version number in front. A reader that
// expected one would take the first bytes of the address for it, and the fields after it would be
// shifted.
TEST_F(PreferencesFileTest, Version22ReadsTheDirectoryWithoutItsOwnVersion)
{
    writeFixture(22);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_FALSE(prefs.readFailed());
    EXPECT_EQ(utf8(prefs.ldapServer.getAddress()), "ldap.example");
    EXPECT_EQ(utf8(prefs.ldapServer.getPath()), "ou=people");
    EXPECT_EQ(prefs.ldapServer.getPort(), 389);
    EXPECT_EQ(utf8(prefs.ldapServer.getUserName()), "cn=reader");
    EXPECT_EQ(prefs.ldapServer.getFlags(), 0x21u);
    EXPECT_EQ(prefs.authorisationType, 1);
    EXPECT_EQ(utf8(prefs.reservedText), "reserved");
    // Nothing of the later versions was read past the directory.
    EXPECT_TRUE(prefs.hiddenWarnings.isEmpty());
    // 6310 is what the port holds when the file has none. Version 26 does store it and gives 7000.
    EXPECT_EQ(prefs.secondaryPort, 6310);
    EXPECT_EQ(prefs.flags, 0x10u | PreferencesFlag::upgraded);
}

// Reading switches the interface to the stored language from version 20 on; an older file's
// language stays in the settings but is not applied.
TEST_F(PreferencesFileTest, StoredLanguageIsAppliedFromVersion20)
{
    const struct {
        int version;
        const char* language;
        // The interface language expected after the load. An empty stored language leaves the
        // interface at en-us.
        const char* interface;
    } cases[] = {{27, "de", "de"}, {20, "it", "it"}, {19, "de", "en-us"}, {27, "", "en-us"}};
    for (const auto& c : cases) {
        // The interface language is shared by the whole process, so it is put back for each round.
        // Otherwise the version 19 case would still see the it applied by the round before.
        AppLanguage::shared().setLanguage("en-us");
        Stored d;
        d.language = c.language;
        writeFixture(c.version, d);
        Preferences prefs(context());
        ASSERT_EQ(prefs.load(), 1) << c.version;
        EXPECT_EQ(utf8(prefs.language), c.language) << c.version;
        EXPECT_EQ(utf8(AppLanguage::shared().languageCode()), c.interface) << c.version;
    }
}

// What version 9 lacks is filled in: the image margins are copied from the default margins 1, 2, 3
// and 4, the image scale is 100 percent, and the lists of later versions stay empty.
TEST_F(PreferencesFileTest, Version9HasNoCloudRelayAndTakesDefaultMarginsForImages)
{
    Stored d;
    d.flags = 0x2010; // the cloud relay bit was not yet meaningful
    writeFixture(9, d);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::proxyCloud), 0);
    // The stored 0x2010 loses 0x2000, which leaves 0x10, and the upgraded mark is added.
    EXPECT_EQ(prefs.flags, 0x10u | PreferencesFlag::upgraded);
    EXPECT_EQ(prefs.relaySenderNumber, 4242);
    EXPECT_EQ(utf8(prefs.language), "de");
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], i + 1.0);
    EXPECT_DOUBLE_EQ(prefs.imageScalePercent, 100.0);
    EXPECT_TRUE(prefs.hiddenWarnings.isEmpty());
    EXPECT_TRUE(prefs.userList.isEmpty());
    EXPECT_TRUE(prefs.helperApps.isEmpty());
    EXPECT_TRUE(prefs.cloudRelayServer.getAddress().isEmpty());
}

// The byte must be consumed although its value is not used, as otherwise the fields behind it
// would be read one byte off. The image margins again come from the default ones, here 10 to 13.
TEST_F(PreferencesFileTest, Version8SkipsItsSenderByteAndCopiesMargins)
{
    writeFixture(8);
    Preferences prefs(context());
    // The number is taken from the object before the load, so the test can show that it is
    // unchanged without knowing what it starts as.
    const std::int32_t sender = prefs.relaySenderNumber;
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.relaySenderNumber, sender);
    EXPECT_EQ(utf8(prefs.serverName), "desk");
    EXPECT_EQ(utf8(prefs.language), "en-us");
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], 10.0 + i);
}

// For versions 1, 2 and 4 the word gains 0x100 and 0x400000, so 0x10 becomes 0x400110. From
// version 5 on only 0x400000 is added: 0x1010 becomes 0x401010, and 0x80000 becomes 0x480000.
TEST_F(PreferencesFileTest, OlderFlagWordsGainDefaultPortrait)
{
    const struct {
        int version;
        std::uint32_t stored;
        std::uint32_t expected;
    } cases[] = {
        {1, 0x10, 0x400110},   {2, 0x10, 0x400110},   {4, 0x10, 0x400110},
        {5, 0x1010, 0x401010}, {10, 0x810, 0x400810}, {11, 0x80000, 0x480000},
    };
    for (const auto& c : cases) {
        Stored d;
        d.flags = c.stored;
        writeFixture(c.version, d);
        Preferences prefs(context());
        ASSERT_EQ(prefs.load(), 1) << c.version;
        EXPECT_EQ(prefs.flags, c.expected) << c.version;
        EXPECT_EQ(prefs.serverPort, 9100) << c.version;
        // The password is read from version 2 on, so it is empty for version 1. In the same way
        // the font size in the next line is the stored 10 from version 4 on and the default 12
        // before.
        EXPECT_EQ(utf8(prefs.password), c.version >= 2 ? "pw" : "") << c.version;
        EXPECT_EQ(prefs.textFontSize, c.version >= 4 ? 10 : 12) << c.version;
    }
}

// Version 28 is beyond the 27 this program writes. The load gives up, answers 0 as if there were
// no file, and keeps the user's file under another name, so its settings are not lost.
TEST_F(PreferencesFileTest, LaterVersionIsKeptAsideAndDefaultsUsed)
{
    Stored d;
    d.port = 9999;
    writeFixture(28, d);
    // The bytes are taken before the load, because the load moves on from this file and the copy
    // kept aside must match what was there.
    const std::vector<char> original = readBytes(settingsFile());
    Preferences prefs(context());
    EXPECT_EQ(prefs.load(), 0);
    // The default port, and not the stored 9999, shows that nothing of the unreadable file leaked
    // into the settings.
    EXPECT_EQ(prefs.serverPort, 8080);
    EXPECT_EQ(prefs.flags, Preferences::kDefaultFlags);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::upgraded), 0);
    const auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(aside[0]), original);
    // The reason is looked up in the language table and not spelled out, so the check does not
    // depend on the wording.
    EXPECT_TRUE(logged("Preferences file unreadable (reading failed: 133 " +
                       utf8(AppLanguage::lookup("ERR_STREAM_VERSION_LATER")) + "), kept as " +
                       aside[0].string()));
}

TEST_F(PreferencesFileTest, BadValuesAreMended)
{
    // Port 0 is mended; 65535 is a valid port and survives.
    const struct {
        // Each case sets one bad default margin and one bad image margin, next to an image size
        // just outside its range: 9.99 is too small and 10000.01 too large.
        std::uint16_t port;
        double imageSize;
        double margin;
        double imageMargin;
        std::uint16_t portRead;
    } cases[] = {
        {0, 9.99, 1000.0, -100.5, 8080},
        {65535, 10000.01, -100.1, 1000.0, 65535},
    };
    for (const auto& c : cases) {
        Stored d;
        d.port = c.port;
        d.imageSize = c.imageSize;
        // Only one of the four margins is bad, yet all four are expected to be replaced by 25.4
        // mm, which is one inch. The good ones are not kept beside a mended one.
        d.margins[2] = c.margin;
        d.imageMargins[1] = c.imageMargin;
        writeFixture(27, d);
        Preferences prefs(context());
        ASSERT_EQ(prefs.load(), 1);
        EXPECT_EQ(prefs.serverPort, c.portRead);
        // 152.4 mm is six inches, the size used in place of one outside the range.
        EXPECT_DOUBLE_EQ(prefs.imageSizeMM, 152.4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(prefs.defaultMarginsMM[i], 25.4);
            EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], 25.4);
        }
    }
}

// The file has the current format but was written by another program version. That sets
// versionChanged, while the upgraded mark, which goes with an older format, stays clear. The
// compatibility question counts as already asked, and the last hello time starts again from 0.
TEST_F(PreferencesFileTest, AnotherProgramVersionAsksNoCompatibilityQuestion)
{
    Stored d;
    d.version = "3.1.9.0";
    writeFixture(27, d);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.versionChanged(), 1);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::askedUserForCompatMode), 1);
    EXPECT_DOUBLE_EQ(prefs.lastKnownAppHelloTime, 0.0);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::upgraded), 0);
}

TEST_F(PreferencesFileTest, ServiceModeClearsManualAndPreviewAfterEveryRead)
{
    Stored d;
    // runHidden is set along with the four switches to show that the clearing takes out those four
    // and leaves the rest of the word alone.
    d.flags = 0x10 | PreferencesFlag::printManually | PreferencesFlag::printPreview |
              PreferencesFlag::printExtManual | PreferencesFlag::keepManualAfterPrint |
              PreferencesFlag::runHidden;
    writeFixture(27, d);
    PreferencesContext serviceContext = context();
    serviceContext.serviceMode = true;
    Preferences prefs(serviceContext);
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.flags, 0x10u | PreferencesFlag::runHidden);

    // A desktop save of the manual switches reaches the service by reload, cleared again.
    Preferences desktop(context());
    ASSERT_EQ(desktop.load(), 1);
    desktop.setFlag(PreferencesFlag::printManually, 1);
    desktop.serverPort = 9300;
    ASSERT_TRUE(desktop.save());
    // Both writes can fall within the same tick of the file clock, and the service would then see
    // no change. Moving the time 2 seconds on makes the file newer for certain.
    std::filesystem::last_write_time(settingsFile(), std::filesystem::last_write_time(settingsFile()) +
                                                         std::chrono::seconds(2));
    prefs.reloadIfChanged();
    EXPECT_EQ(prefs.serverPort, 9300);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::printManually), 0);
    EXPECT_TRUE(logged("Auto loading preferences"));
    // A reload also writes the settings dump to the log, and this is its first line.
    EXPECT_TRUE(logged("\r\n+:Preferences:+"));
}

// A reload is for the service when somebody else has changed the file. After its own save nothing
// may be read or logged, and in desktop mode even a replaced file leaves the settings in memory
// alone.
TEST_F(PreferencesFileTest, ReloadIgnoresOwnSaveAndDesktopMode)
{
    PreferencesContext serviceContext = context();
    serviceContext.serviceMode = true;
    Preferences prefs(serviceContext);
    prefs.load();
    prefs.serverPort = 9400;
    ASSERT_TRUE(prefs.save());
    // After this, a line in the log can only come from the reload.
    m_lines.clear();
    prefs.reloadIfChanged();
    EXPECT_TRUE(m_lines.empty());

    Preferences desktop(context());
    desktop.serverPort = 9500;
    // The file is replaced by one this object has never read. Its port must stay 9500 all the
    // same.
    std::filesystem::remove(settingsFile());
    writeFixture(27);
    desktop.reloadIfChanged();
    EXPECT_EQ(desktop.serverPort, 9500);
}

// When a service is installed, a desktop save writes the same bytes to two places, the user's own
// file and the service's data folder.
TEST_F(PreferencesFileTest, DesktopSaveWritesTheServiceCopy)
{
    const std::filesystem::path serviceFolder = m_root / "service";
    std::filesystem::create_directories(serviceFolder);
    PreferencesContext withService = context();
    withService.hasService = [] { return true; };
    withService.serviceDataFolder = [&] { return UString(serviceFolder.c_str()); };
    Preferences prefs(withService);
    prefs.serverPort = 9600;
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readBytes(serviceFolder / "Preferences"), readBytes(settingsFile()));
    // The service's previous good copy is kept for it too, readable by its group.
    const std::vector<char> first = readBytes(serviceFolder / "Preferences");
    // The changed port makes the second file differ from the first, so the backup can be told from
    // the new copy.
    prefs.serverPort = 9601;
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(readBytes(serviceFolder / "Preferences.bak"), first);
    // The service's group reads the copy; the desktop's own file stays private.
    const auto bits = [](const std::filesystem::path& path) {
        // The mask keeps the nine read, write and execute bits and drops set-user, set-group and
        // sticky, so the comparisons below are exact: 0640 for the service's files and 0600 for
        // the user's.
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    EXPECT_EQ(bits(serviceFolder / "Preferences"),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(bits(serviceFolder / "Preferences.bak"),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(bits(settingsFile()), perms::owner_read | perms::owner_write);

    withService.serviceMode = true;
    // The copy of the earlier saves is removed first. If the file exists afterwards, the service's
    // save must have written it, and in service mode it may not, although hasService still answers
    // true.
    std::filesystem::remove(serviceFolder / "Preferences");
    Preferences service(withService);
    ASSERT_TRUE(service.save());
    EXPECT_FALSE(std::filesystem::exists(serviceFolder / "Preferences"));
}

// The save asks the callback for the names of the queue. They replace the list held in memory:
// stale.q is gone, and two names are read back, not three, in the order they were given.
TEST_F(PreferencesFileTest, QueuedFileNamesComeFromThePrinterManagerOnSave)
{
    PreferencesContext withQueue = context();
    withQueue.queuedFileNames = [](StringList& names) {
        names.append("a.q");
        names.append("b.q");
    };
    Preferences prefs(withQueue);
    prefs.queuedFileNames.append("stale.q");
    ASSERT_TRUE(prefs.save());
    Preferences read(context());
    ASSERT_EQ(read.load(), 1);
    ASSERT_EQ(read.queuedFileNames.count(), 2);
    EXPECT_EQ(utf8(*read.queuedFileNames.get(1)), "b.q");
}

} // namespace
} // namespace pelrano::preferences_file
