#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/streams/data_stream.h"
#include "core/system/file_utils.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "settings/preferences.h"
#include "settings/preferences_stream.h"
#include "support/settings_fixture.h"

namespace pelrano {
namespace {

std::vector<char> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const char* data, std::size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(n));
}

// The values an older settings file holds in the fixtures below.
struct Stored {
    std::uint32_t flags = 0x10;
    std::uint16_t port = 9100;
    double imageSize = 100.5;
    std::uint8_t paused = 1;
    double margins[4] = {10, 11, 12, 13};
    const char* password = "pw";
    const char* sharedFolder = "/srv/share";
    std::int16_t textFont = 10;
    std::int16_t contactFont = 9;
    std::int16_t proxyMins = 30;
    std::int32_t sender = 4242;
    const char* version = "3.2.0.7";
    const char* serverName = "desk";
    const char* language = "de";
    double imageMargins[4] = {1, 2, 3, 4};
    double scale = 90;
    const char* clipCode = "2020";
    double installTime = 1000.0;
    std::int32_t clipSequence = 5;
    std::int16_t authType = 1;
    std::uint16_t secondPort = 7000;
    double helloTime = 555.0;
    const char* relayId = "0123456789abcdef0123456789abcdef";
    double reservedDouble = 1.5;
};

// Writes a settings stream of object version v as the file format table lays it out: each
// item only from the version that added it, in the older encodings before that.
void writeStoredVersion(DataStream& s, int v, const Stored& d)
{
    if (v >= 11) {
        s.writeUInt32(d.flags);
    } else if (v >= 5) {
        s.writeUInt16(static_cast<std::uint16_t>(d.flags));
    } else {
        if (v <= 2)
            s.writeUInt8(0xEE); // the byte older writers put before the flags
        s.writeUInt8(static_cast<std::uint8_t>(d.flags));
    }
    s.writeUInt16(d.port);
    s.writeDouble(d.imageSize);
    s.writeUInt8(d.paused);
    for (const double m : d.margins)
        s.writeDouble(m);
    if (v >= 2) {
        s.writeProtectedString(UString(d.password));
        s.writeString(UString(d.sharedFolder));
    }
    if (v >= 4) {
        s.writeInt16(d.textFont);
        s.writeInt16(d.contactFont);
    }
    if (v >= 6)
        s.writeInt32(0); // printer settings
    if (v >= 7) {
        s.writeObjectVersion(EmailAccountInfo::kVersion);
        EmailAccountInfo().write(s);
        s.writeInt16(d.proxyMins);
    }
    if (v >= 9)
        s.writeInt32(d.sender);
    else if (v == 8)
        s.writeUInt8(0x77);
    if (v >= 7) {
        StringList queued;
        queued.append("q1.dat");
        s.writeStringList(queued);
        s.writeInt32(0); // invitations
        s.writeDouble(77.0);
        s.writeString(UString(d.version));
    }
    if (v >= 8)
        s.writeString(UString(d.serverName));
    if (v >= 18)
        s.writeInt32(0); // associated applications
    if (v >= 9) {
        s.writeString(UString(d.language));
        for (const double m : d.imageMargins)
            s.writeDouble(m);
    }
    if (v >= 10) {
        s.writeObjectVersion(NetworkServer::kVersion);
        NetworkServer(0, UString("relay.example"), 443, UString("/jobs")).write(s);
    }
    if (v >= 12)
        s.writeDouble(d.scale);
    if (v >= 13)
        s.writeString(UString(d.clipCode));
    if (v >= 14)
        s.writeDouble(d.installTime);
    if (v >= 15)
        s.writeString(UString("192.168.1.9:8081"));
    if (v >= 16)
        s.writeString(UString("ABC,1.0"));
    if (v >= 17) {
        s.writeInt32(d.clipSequence);
        s.writeInt32(99);
    }
    if (v >= 19) {
        StringList codes;
        codes.append("ABC");
        s.writeStringList(codes);
        StringList platforms;
        platforms.append("ios");
        s.writeStringList(platforms);
        s.writeDouble(88.0);
    }
    if (v >= 22) {
        s.writeString(UString("reserved"));
        s.writeInt32(0); // user list
        s.writeInt16(d.authType);
        if (v == 22) {
            // The directory's fields bare, in the layout of version 22: 16-bit flags and no
            // cache limit.
            s.writeString(UString("ldap.example"));
            s.writeString(UString("ou=people"));
            s.writeUInt16(389);
            s.writeProtectedString(UString());
            s.writeUInt8(0);
            s.writeInt32(7);
            s.writeString(UString("cn=reader"));
            s.writeInt16(0x21);
            s.writeString(UString("EXAMPLE"));
            s.writeInt8(0);
        } else {
            s.writeObjectVersion(NetworkServer::kVersion);
            NetworkServer(0, UString("ldap.example"), 389, UString()).write(s);
        }
    }
    if (v >= 23) {
        s.writeObjectVersion(1);
        s.writeInt32(0); // authorisation holders
    }
    if (v >= 24) {
        StringList warnings;
        warnings.append("warnA");
        s.writeStringList(warnings);
    }
    if (v >= 25)
        s.writeUInt16(d.secondPort);
    if (v >= 26)
        s.writeDouble(d.helloTime);
    if (v >= 27) {
        s.writeProtectedString(UString(d.relayId));
        s.writeProtectedString(UString("phrase"));
        s.writeDouble(d.reservedDouble);
    }
}

class PreferencesFileTest : public SettingsTest {
protected:
    void writeFixture(int v, const Stored& d = {})
    {
        std::filesystem::create_directories(settingsFolder());
        DataStream stream(static_cast<std::int16_t>(v), true);
        writeStoredVersion(stream, v, d);
        ASSERT_TRUE(stream.saveToFile(UString(settingsFile().c_str())));
    }

    // The bytes of a settings file saved with port 9700 and a password; empty when saving failed.
    std::vector<char> savedFile()
    {
        Preferences prefs(context());
        prefs.serverPort = 9700;
        prefs.password = "topsecret";
        return prefs.save() != 0 ? readBytes(settingsFile()) : std::vector<char>();
    }

    void removeKeptAside()
    {
        for (const auto& old : keptAside())
            std::filesystem::remove(old);
    }
};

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

// The service keeps its settings in its data folder, the desktop in its XDG configuration.
TEST_F(PreferencesFileTest, ServiceKeepsItsSettingsInItsDataFolder)
{
    const std::filesystem::path state = m_root / "state";
    std::filesystem::create_directories(state);
    PreferencesContext service = context();
    service.serviceMode = true;
    service.folders.serviceMode = true;
    service.folders.startupDataFolder = UString((state.string() + "/").c_str());
    {
        Preferences prefs(service);
        EXPECT_EQ(prefs.load(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(state / "Preferences"));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_TRUE(logged("Preferences file: " + (state / "Preferences").string()));
}

// The server limits and the cutter program are the running program's: the file keeps none, so
// the file's layout stays as other versions read it, and neither a load nor the defaults change
// what the program set.
TEST_F(PreferencesFileTest, ServerLimitsAreNotStored)
{
    const std::vector<char> plain = savedFile();
    Preferences prefs(context());
    prefs.serverPort = 9700;
    prefs.password = "topsecret";
    prefs.serverLimits.pdfCutSeconds = 5;
    prefs.serverLimits.pdfCutBytes = 1 << 20;
    prefs.serverLimits.picturePixels = 1000;
    prefs.serverLimits.queueBytes = 2000;
    prefs.pdfCutterPath = "/opt/cutter";
    ASSERT_NE(prefs.save(), 0);
    EXPECT_EQ(readBytes(settingsFile()).size(), plain.size());

    Preferences fresh(context());
    EXPECT_EQ(fresh.load(), 1);
    EXPECT_EQ(fresh.serverLimits.pdfCutSeconds, 60);
    EXPECT_EQ(fresh.serverLimits.pdfCutBytes, std::int64_t{1} << 30);
    EXPECT_EQ(fresh.serverLimits.picturePixels, 200000000);
    EXPECT_EQ(fresh.serverLimits.queueBytes, std::int64_t{10} << 30);
    EXPECT_TRUE(fresh.pdfCutterPath.empty());
    EXPECT_EQ(prefs.load(), 1);
    prefs.applyDefaults();
    EXPECT_EQ(prefs.serverLimits.pdfCutSeconds, 5);
    EXPECT_EQ(prefs.serverLimits.picturePixels, 1000);
    EXPECT_EQ(prefs.serverLimits.queueBytes, 2000);
}

TEST_F(PreferencesFileTest, FileStartsWithThePlainHeader)
{
    Preferences prefs(context());
    ASSERT_NE(prefs.save(), 0);
    const std::vector<char> bytes = readBytes(settingsFile());
    ASSERT_GT(bytes.size(), 4u + 36u);
    // Object version 27, format 4 with the mark that a digest follows.
    EXPECT_EQ(std::string(bytes.data(), 4), std::string("\x00\x1b\x80\x04", 4));
    // Then the enciphered stream, whole cipher blocks, and the digest behind its tag.
    EXPECT_EQ((bytes.size() - 4 - 36) % 16, 0u);
    EXPECT_EQ(std::string(bytes.end() - 36, bytes.end() - 32), "S256");
    // The body is enciphered: the repeated header does not stand in clear after the first.
    EXPECT_NE(std::string(bytes.data() + 4, 4), std::string("\x00\x1b\x00\x04", 4));
}

TEST_F(PreferencesFileTest, FullyPopulatedSettingsReadBackEqual)
{
    Preferences written(context());
    written.flags = 0x41FF7FFF & ~PreferencesFlag::upgraded;
    written.serverPort = 9101;
    written.secondaryPort = 7001;
    written.imageSizeMM = 99.25;
    written.printingPaused = 1;
    for (int i = 0; i < 4; ++i) {
        written.defaultMarginsMM[i] = 5.5 + i;
        written.imageMarginsMM[i] = -2.25 + i;
    }
    written.imageScalePercent = 87.5;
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
    written.ensureRelayIdentity();
    written.reservedDouble = 6.75;
    written.clipIdentityCode = "4821";
    written.manualClipAddress = "10.0.0.5:9000";
    written.clipboardSequence = 17;
    written.reservedCount = 3;
    written.clientAppVersionList = "PRA,3.1,x\nPRB,2.0,y";
    written.authorisationType = 2;
    written.hiddenWarnings.append("firewall");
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
    AuthorisationHolder* holder = written.authorisationManager.holderFor(
        AuthorisationInfo(1, UString("imap.gmail.com"), UString("a@b")));
    holder->setRefreshToken("refresh-token");
    ASSERT_NE(written.save(), 0);

    Preferences read(context());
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
    EXPECT_EQ(read.fileTime, written.fileTime);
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

TEST_F(PreferencesFileTest, Version26LacksTheRelayIdentity)
{
    writeFixture(26);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_TRUE(prefs.relayIdentifier.isEmpty());
    EXPECT_TRUE(prefs.relayPassPhrase.isEmpty());
    EXPECT_DOUBLE_EQ(prefs.reservedDouble, 0.0);
    EXPECT_EQ(prefs.flags, 0x10u | PreferencesFlag::upgraded);
    EXPECT_EQ(prefs.secondaryPort, 7000);
    EXPECT_DOUBLE_EQ(prefs.lastKnownAppHelloTime, 555.0);
    EXPECT_EQ(prefs.authorisationType, 1);
    EXPECT_EQ(utf8(prefs.ldapServer.getAddress()), "ldap.example");
    EXPECT_EQ(utf8(prefs.cloudRelayServer.getAddress()), "relay.example");
}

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
        const char* interface;
    } cases[] = {{27, "de", "de"}, {20, "it", "it"}, {19, "de", "en-us"}, {27, "", "en-us"}};
    for (const auto& c : cases) {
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

TEST_F(PreferencesFileTest, Version9HasNoCloudRelayAndTakesDefaultMarginsForImages)
{
    Stored d;
    d.flags = 0x2010; // the cloud relay bit was not yet meaningful
    writeFixture(9, d);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::proxyCloud), 0);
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

TEST_F(PreferencesFileTest, Version8SkipsItsSenderByteAndCopiesMargins)
{
    writeFixture(8);
    Preferences prefs(context());
    const std::int32_t sender = prefs.relaySenderNumber;
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.relaySenderNumber, sender);
    EXPECT_EQ(utf8(prefs.serverName), "desk");
    EXPECT_EQ(utf8(prefs.language), "en-us");
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], 10.0 + i);
}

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
        EXPECT_EQ(utf8(prefs.password), c.version >= 2 ? "pw" : "") << c.version;
        EXPECT_EQ(prefs.textFontSize, c.version >= 4 ? 10 : 12) << c.version;
    }
}

TEST_F(PreferencesFileTest, LaterVersionIsKeptAsideAndDefaultsUsed)
{
    Stored d;
    d.port = 9999;
    writeFixture(28, d);
    const std::vector<char> original = readBytes(settingsFile());
    Preferences prefs(context());
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_EQ(prefs.serverPort, 8080);
    EXPECT_EQ(prefs.flags, Preferences::kDefaultFlags);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::upgraded), 0);
    const auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readBytes(aside[0]), original);
    EXPECT_TRUE(logged("Preferences file unreadable (reading failed: 133 " +
                       utf8(AppLanguage::lookup("ERR_STREAM_VERSION_LATER")) + "), kept as " +
                       aside[0].string()));
}

TEST_F(PreferencesFileTest, BadValuesAreMended)
{
    // Port 0 is mended; 65535 is a valid port and survives.
    const struct {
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
        d.margins[2] = c.margin;
        d.imageMargins[1] = c.imageMargin;
        writeFixture(27, d);
        Preferences prefs(context());
        ASSERT_EQ(prefs.load(), 1);
        EXPECT_EQ(prefs.serverPort, c.portRead);
        EXPECT_DOUBLE_EQ(prefs.imageSizeMM, 152.4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(prefs.defaultMarginsMM[i], 25.4);
            EXPECT_DOUBLE_EQ(prefs.imageMarginsMM[i], 25.4);
        }
    }
}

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
    ASSERT_NE(desktop.save(), 0);
    std::filesystem::last_write_time(settingsFile(), std::filesystem::last_write_time(settingsFile()) +
                                                         std::chrono::seconds(2));
    prefs.reloadIfChanged();
    EXPECT_EQ(prefs.serverPort, 9300);
    EXPECT_EQ(prefs.testFlag(PreferencesFlag::printManually), 0);
    EXPECT_TRUE(logged("Auto loading preferences"));
    EXPECT_TRUE(logged("\r\n+:Preferences:+"));
}

TEST_F(PreferencesFileTest, ReloadIgnoresOwnSaveAndDesktopMode)
{
    PreferencesContext serviceContext = context();
    serviceContext.serviceMode = true;
    Preferences prefs(serviceContext);
    prefs.load();
    prefs.serverPort = 9400;
    ASSERT_NE(prefs.save(), 0);
    m_lines.clear();
    prefs.reloadIfChanged();
    EXPECT_TRUE(m_lines.empty());

    Preferences desktop(context());
    desktop.serverPort = 9500;
    std::filesystem::remove(settingsFile());
    writeFixture(27);
    desktop.reloadIfChanged();
    EXPECT_EQ(desktop.serverPort, 9500);
}

TEST_F(PreferencesFileTest, DesktopSaveWritesTheServiceCopy)
{
    const std::filesystem::path serviceFolder = m_root / "service";
    std::filesystem::create_directories(serviceFolder);
    PreferencesContext withService = context();
    withService.hasService = [] { return true; };
    withService.serviceDataFolder = [&] { return UString(serviceFolder.c_str()); };
    Preferences prefs(withService);
    prefs.serverPort = 9600;
    ASSERT_NE(prefs.save(), 0);
    EXPECT_EQ(readBytes(serviceFolder / "Preferences"), readBytes(settingsFile()));
    // The service's previous good copy is kept for it too, readable by its group.
    const std::vector<char> first = readBytes(serviceFolder / "Preferences");
    prefs.serverPort = 9601;
    ASSERT_NE(prefs.save(), 0);
    EXPECT_EQ(readBytes(serviceFolder / "Preferences.bak"), first);
    // The service's group reads the copy; the desktop's own file stays private.
    const auto bits = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    EXPECT_EQ(bits(serviceFolder / "Preferences"),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(bits(serviceFolder / "Preferences.bak"),
              perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(bits(settingsFile()), perms::owner_read | perms::owner_write);

    withService.serviceMode = true;
    std::filesystem::remove(serviceFolder / "Preferences");
    Preferences service(withService);
    ASSERT_NE(service.save(), 0);
    EXPECT_FALSE(std::filesystem::exists(serviceFolder / "Preferences"));
}

TEST_F(PreferencesFileTest, QueuedFileNamesComeFromThePrinterManagerOnSave)
{
    PreferencesContext withQueue = context();
    withQueue.queuedFileNames = [](StringList& names) {
        names.append("a.q");
        names.append("b.q");
    };
    Preferences prefs(withQueue);
    prefs.queuedFileNames.append("stale.q");
    ASSERT_NE(prefs.save(), 0);
    Preferences read(context());
    ASSERT_EQ(read.load(), 1);
    ASSERT_EQ(read.queuedFileNames.count(), 2);
    EXPECT_EQ(utf8(*read.queuedFileNames.get(1)), "b.q");
}

TEST_F(PreferencesFileTest, EveryTruncationIsKeptAsideAndGivesDefaults)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    // The header says that a digest follows, so no cut passes for a whole file, not even one
    // right before the digest (which would be whole as a file of an older program).
    const std::size_t beforeDigest = whole.size() - PreferencesStream::kDigestTrailerSize;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        removeKeptAside();
        writeBytes(settingsFile(), whole.data(), cut);
        m_lines.clear();
        Preferences prefs(context());
        EXPECT_EQ(prefs.load(), 0) << cut;
        if (cut == beforeDigest) {
            bool missing = false;
            for (const std::string& line : m_lines)
                missing = missing || line.rfind("Preferences file unreadable (digest missing)", 0) == 0;
            EXPECT_TRUE(missing);
        }
        EXPECT_EQ(prefs.serverPort, 8080) << cut;
        EXPECT_TRUE(prefs.password.isEmpty()) << cut;
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u) << cut;
        EXPECT_EQ(readBytes(aside[0]),
                  std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)))
            << cut;
        // A fresh file of the defaults stands in its place.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1) << cut;
    }
}

// A file of an older program has no digest, so a cut one is read until the stream runs out. What
// was read before the failure must not outlive it: the file is kept aside and the defaults, lists
// and records included, are what is saved in its place.
TEST_F(PreferencesFileTest, AnOlderFileCutShortLeavesNothingOfItBehind)
{
    writeFixture(26);
    const std::vector<char> whole = readBytes(settingsFile());
    ASSERT_FALSE(whole.empty());
    int keptAsideCount = 0;
    for (std::size_t cut = 16; cut < whole.size(); ++cut) {
        removeKeptAside();
        writeBytes(settingsFile(), whole.data(), cut);
        Preferences prefs(context());
        if (prefs.load() != 0)
            continue; // the cut fell where the older format may end
        ++keptAsideCount;
        EXPECT_EQ(prefs.serverPort, 8080) << cut;
        EXPECT_EQ(prefs.queuedFileNames.count(), 0) << cut;
        EXPECT_TRUE(prefs.serverName.isEmpty()) << cut;
        EXPECT_TRUE(prefs.cloudRelayServer.getAddress().isEmpty()) << cut;
        EXPECT_TRUE(prefs.ldapServer.getAddress().isEmpty()) << cut;
        EXPECT_TRUE(prefs.relayMailAccount.getServer().isEmpty()) << cut;
        EXPECT_EQ(prefs.userList.count(), 0) << cut;
        // What was saved in its place reads back as the same defaults.
        Preferences again(context());
        ASSERT_EQ(again.load(), 1) << cut;
        EXPECT_EQ(again.queuedFileNames.count(), 0) << cut;
        EXPECT_TRUE(again.cloudRelayServer.getAddress().isEmpty()) << cut;
    }
    EXPECT_GT(keptAsideCount, 100);
}

TEST_F(PreferencesFileTest, BodyUnderAnotherKeyIsKeptAside)
{
    std::filesystem::create_directories(settingsFolder());
    std::vector<char> bytes(4 + 64, '\x5a');
    bytes[0] = 0;
    bytes[1] = 27;
    bytes[2] = 0;
    bytes[3] = 4;
    writeBytes(settingsFile(), bytes.data(), bytes.size());
    Preferences prefs(context());
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_EQ(keptAside().size(), 1u);
}

// One flipped bit, or a cut, anywhere in a file with a digest: the file is kept aside with the
// check that failed in the log line, the defaults stand in its place, and the log claims no new
// install.
TEST_F(PreferencesFileTest, DamagedFileIsKeptAsideWithTheFailedCheck)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    const std::size_t tag = whole.size() - PreferencesStream::kDigestTrailerSize;
    ASSERT_GT(tag, 4u + 3 * 16u);
    struct Case {
        const char* what;
        std::size_t offset; // the byte whose lowest bit flips
        std::size_t keep;   // bytes kept of the file (after the flip)
        const char* reason;
    };
    const Case cases[] = {
        {"object version in the plain header", 1, whole.size(), "header check failed"},
        {"the mark's byte in the plain header", 2, whole.size(), "header check failed: 133 "},
        {"format version in the plain header", 3, whole.size(), "header check failed: 133 "},
        {"first enciphered byte", 4, whole.size(), "digest check failed"},
        {"middle of the body", 4 + (tag - 4) / 2, whole.size(), "digest check failed"},
        // The last byte of the second-to-last block flips the padding count of the last.
        {"padding", tag - 17, whole.size(), "body cannot be deciphered: error "},
        {"digest tag", tag, whole.size(), "digest missing"},
        {"last digest byte", whole.size() - 1, whole.size(), "digest check failed"},
        {"cut inside the digest", std::string::npos, whole.size() - 20, "digest missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside();
        std::vector<char> damaged = whole;
        if (c.offset != std::string::npos)
            damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 1);
        damaged.resize(c.keep);
        writeBytes(settingsFile(), damaged.data(), damaged.size());
        m_lines.clear();

        Preferences prefs(context());
        EXPECT_EQ(prefs.load(), 0);
        EXPECT_EQ(prefs.serverPort, 8080);
        EXPECT_TRUE(prefs.password.isEmpty());
        EXPECT_EQ(prefs.newInstall, 0);
        EXPECT_FALSE(logged("Preferences newInstall"));
        EXPECT_FALSE(logged("New install"));
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), damaged);
        const std::string start = std::string("Preferences file unreadable (") + c.reason;
        const std::string end = "), kept as " + aside[0].string();
        bool found = false;
        for (const std::string& line : m_lines)
            found = found || (line.rfind(start, 0) == 0 && line.size() > end.size() &&
                              line.compare(line.size() - end.size(), end.size(), end) == 0);
        EXPECT_TRUE(found) << start << " ... " << end;

        // The defaults were saved in its place, whole.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1);
    }
}

// Files of older programs have no digest and are read; the next save adds it.
TEST_F(PreferencesFileTest, FileWithoutDigestIsReadAndGainsOneOnSave)
{
    writeFixture(27);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.serverPort, 9100);
    ASSERT_NE(prefs.save(), 0);
    const std::vector<char> bytes = readBytes(settingsFile());
    EXPECT_EQ(std::string(bytes.end() - 36, bytes.end() - 32), "S256");
    Preferences again(context());
    ASSERT_EQ(again.load(), 1);
    EXPECT_EQ(again.serverPort, 9100);
}

// A crash during a save leaves the save's temporary file beside the settings file; the next
// start removes those that are clearly stale, and nothing else.
TEST_F(PreferencesFileTest, StaleSaveFilesAreRemovedAtStart)
{
    const double now = 800000000.0;
    PreferencesContext clocked = context();
    clocked.absoluteTime = [now] { return now; };
    std::filesystem::create_directories(settingsFolder());
    const auto file = [&](const std::filesystem::path& path, double age) {
        std::ofstream(path) << "partial";
        setFileModificationTime(UString(path.c_str()), now - age);
        return path;
    };
    const std::filesystem::path folder = settingsFolder();
    const auto stale = file(folder / ".Preferences.tmp-Ab3xY9", 3600);
    const auto staleToo = file(folder / ".Preferences.tmp-000000", Preferences::kStaleSaveSeconds + 1);
    const std::vector<std::filesystem::path> kept = {
        file(folder / ".Preferences.tmp-Zz9Zz9", 5),                   // a save running now
        file(folder / ".Preferences.tmp-Ab3xY", 3600),                 // not the save's pattern
        file(folder / ".Preferences.tmp-Ab3xY9.bak", 3600),            // not the save's pattern
        file(folder / ".Other.tmp-Ab3xY9", 3600),                      // another file's save
        file(m_root / ".Preferences.tmp-Ab3xY9", 3600),                // another folder
        file(folder / "Preferences.unreadable-20250101-000000", 3600), // kept aside on purpose
    };
    const auto target = file(m_root / "target", 3600);
    std::filesystem::create_symlink(target, folder / ".Preferences.tmp-Link00");
    std::filesystem::create_directory(folder / ".Preferences.tmp-Dir000");

    Preferences prefs(clocked);
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(staleToo));
    for (const auto& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".Preferences.tmp-Link00"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".Preferences.tmp-Dir000"));
    EXPECT_TRUE(logged("Removed the temporary file of an interrupted settings save: " + stale.string()));
    EXPECT_EQ(prefs.removeStaleSaveFiles(), 0);
}

// Each save keeps the file it replaces as the previous good file; a damaged settings file gives
// way to it, so the password and the printer authorisation survive. With neither readable,
// printing starts paused and the log says why.
TEST_F(PreferencesFileTest, DamagedFileGivesWayToThePreviousGoodFile)
{
    const std::filesystem::path backup = settingsFolder() / "Preferences.bak";
    {
        Preferences first(context());
        first.serverPort = 9700;
        first.password = "topsecret";
        first.authorisationType = Preferences::kAuthoriseLDAP;
        ASSERT_NE(first.save(), 0);
        EXPECT_FALSE(std::filesystem::exists(backup));
        first.serverPort = 9701;
        ASSERT_NE(first.save(), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(backup));

    struct Case {
        const char* what;
        bool damageBackup;
        bool removeBackup;
    };
    const Case cases[] = {
        {"previous good file read", false, false},
        {"previous good file damaged", true, false},
        {"no previous good file", false, true},
    };
    const std::vector<char> good = readBytes(backup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside();
        m_lines.clear();
        writeBytes(backup, good.data(), good.size());
        std::vector<char> damaged = good;
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
        writeBytes(settingsFile(), damaged.data(), damaged.size());
        if (c.damageBackup)
            writeBytes(backup, damaged.data(), damaged.size());
        if (c.removeBackup)
            std::filesystem::remove(backup);

        Preferences prefs(context());
        const bool usable = !c.damageBackup && !c.removeBackup;
        EXPECT_EQ(prefs.load(), usable ? 1 : 0);
        EXPECT_EQ(keptAside().size(), 1u);
        EXPECT_EQ(prefs.settingsLost(), !usable);
        if (usable) {
            EXPECT_EQ(prefs.serverPort, 9700);
            EXPECT_EQ(utf8(prefs.password), "topsecret");
            EXPECT_EQ(prefs.authorisationType, Preferences::kAuthoriseLDAP);
            EXPECT_EQ(prefs.printingPaused, 0);
            EXPECT_TRUE(logged("Preferences read from the previous good file " + backup.string()));
        } else {
            EXPECT_EQ(prefs.serverPort, 8080);
            EXPECT_TRUE(prefs.password.isEmpty());
            EXPECT_EQ(prefs.printingPaused, 1);
            bool found = false;
            for (const std::string& line : m_lines)
                found = found || line.rfind("Printing paused: the settings file and its previous good copy " +
                                                backup.string() + " cannot be read (" +
                                                (c.removeBackup ? "missing" : "digest check failed"),
                                            0) == 0;
            EXPECT_TRUE(found);
        }
        // What stood in was saved whole; a damaged previous good file is never copied over.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1);
        EXPECT_EQ(again.serverPort, usable ? 9700 : 8080);
        EXPECT_EQ(again.printingPaused, usable ? 0 : 1);
        if (c.damageBackup) {
            EXPECT_EQ(readBytes(backup), damaged);
        }
    }
}

// A settings file that fails its checks is never kept as the previous good file.
TEST_F(PreferencesFileTest, DamagedFileIsNotKeptAsThePreviousGoodFile)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    std::vector<char> damaged = whole;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
    writeBytes(settingsFile(), damaged.data(), damaged.size());
    Preferences prefs(context());
    ASSERT_NE(prefs.save(), 0);
    EXPECT_FALSE(std::filesystem::exists(settingsFolder() / "Preferences.bak"));
    ASSERT_NE(prefs.save(), 0);
    EXPECT_TRUE(std::filesystem::exists(settingsFolder() / "Preferences.bak"));
}

} // namespace
} // namespace pelrano
