// The protocol's shared constants and the run-time envelope keys built from them.
#include <gtest/gtest.h>

#include <set>

#include "server/support/server_test_support.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/protocol_constants.h"
#include "support/scoped_locale.h"

namespace pelrano::testing {
namespace {

TEST(ProtocolConstantsTest, BuiltInTablesHaveTheProtocolsShape)
{
    const ProtocolConstants& constants = protocolConstants();
    const std::string info = constants.infoLine().toMultiByte(kCodePageUTF8);
    EXPECT_EQ(info.size(), 73u);
    for (char c : info)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    EXPECT_EQ(constants.envelopeKeySource().length(), 195);
    EXPECT_EQ(constants.requestCheckSuffix().length(), 4);
    EXPECT_EQ(constants.idSeedSuffix().length(), 4);
    EXPECT_FALSE(constants.authKeyText().isEmpty());
    EXPECT_FALSE(constants.altAuthKeyText().isEmpty());

    std::set<std::string> codes;
    for (const AppCapabilities& row : constants.capabilities())
        codes.insert(row.code.toMultiByte(kCodePageUTF8));
    EXPECT_EQ(codes.size(), 64u);
    EXPECT_EQ(constants.capabilities().size(), 64u);
    const AppCapabilities* own = constants.findApp(UString("pel"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->enciphered.kind, CapabilityRule::Kind::From);
    EXPECT_DOUBLE_EQ(own->enciphered.threshold, 2.7);
    const AppCapabilities* alt = constants.findApp(constants.altKeyAppCode());
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->enciphered.kind, CapabilityRule::Kind::On);

    std::set<std::string> iconCodes;
    std::set<std::int32_t> pictures;
    for (const AppIconEntry& icon : constants.icons()) {
        iconCodes.insert(icon.code.toMultiByte(kCodePageUTF8));
        pictures.insert(icon.resourceId);
    }
    EXPECT_EQ(iconCodes.size(), 23u);
    EXPECT_EQ(pictures,
              (std::set<std::int32_t>{6010, 6012, 6013, 6014, 6015, 6016, 6017, 6019, 6020, 6022, 6023}));
}

TEST(ProtocolConstantsTest, RulesHoldAboveAndFromTheirThresholds)
{
    const CapabilityRule above{CapabilityRule::Kind::Above, 2.224};
    const CapabilityRule from{CapabilityRule::Kind::From, 2.7};
    EXPECT_FALSE(above.holdsFor(2.224));
    EXPECT_TRUE(above.holdsFor(2.241));
    EXPECT_TRUE(from.holdsFor(2.7));
    EXPECT_FALSE(from.holdsFor(2.69));
    EXPECT_TRUE((CapabilityRule{CapabilityRule::Kind::On, 0}).holdsFor(0));
    EXPECT_FALSE((CapabilityRule{CapabilityRule::Kind::Off, 0}).holdsFor(99));
}

TEST(ProtocolConstantsTest, OverrideFileReplacesEntriesAndWholeTables)
{
    test::TempFolder folder;
    ProtocolConstants constants = ProtocolConstants::builtIn();
    const UString builtInAuth = constants.authKeyText();
    EXPECT_FALSE(constants.loadOverrideFile(folder.ufile("missing.txt")));

    test::writeWholeFile(
        folder.file("override.txt"),
        "# site keys\r\ninfo\tAnother info line\r\ncap\tnew\ton\toff\t>=1.5\n\nicon\tnew\t6010\n");
    EXPECT_TRUE(constants.loadOverrideFile(folder.ufile("override.txt")));
    EXPECT_EQ(constants.infoLine(), UString("Another info line"));
    EXPECT_EQ(constants.authKeyText(), builtInAuth);
    ASSERT_EQ(constants.capabilities().size(), 1u);
    EXPECT_EQ(constants.capabilities()[0].allAttributeTypes.kind, CapabilityRule::Kind::From);
    EXPECT_EQ(constants.findApp(UString("pel")), nullptr);
    EXPECT_EQ(constants.iconResourceId(UString("new")), 6010);
    EXPECT_EQ(constants.iconResourceId(UString("pel")), 0);
}

TEST(ProtocolConstantsTest, MalformedLinesAreRefusedWithoutChange)
{
    const char* bad[] = {
        "cap\tx\ton\toff\n", "cap\tx\tmaybe\toff\ton\n", "cap\tx\t>abc\toff\ton\n", "icon\tx\t0\n", "info\n",
        "info\t\n",          "unknown\tvalue\n",         "cap\t\ton\ton\ton\n",
    };
    for (const char* text : bad) {
        ProtocolConstants constants = ProtocolConstants::builtIn();
        const UString info = constants.infoLine();
        const std::size_t rows = constants.capabilities().size();
        EXPECT_EQ(errorCodeOf([&] { constants.load(text, true); }), 105) << text;
        EXPECT_EQ(constants.infoLine(), info);
        EXPECT_EQ(constants.capabilities().size(), rows);
    }
}

TEST(ProtocolConstantsTest, NumbersReadWithAPointUnderACommaLocale)
{
    for (const char* name : test::kCommaLocales) {
        SCOPED_TRACE(name);
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        const ProtocolConstants constants = ProtocolConstants::builtIn();
        EXPECT_DOUBLE_EQ(constants.cloudTimeFactor(), 0.73195);
        ProtocolConstants site = constants;
        site.load("cap\tnew\t>2.224\t>=2.7\ton\ncloudTimeFactor\t1.5\n", true);
        ASSERT_EQ(site.capabilities().size(), 1u);
        EXPECT_DOUBLE_EQ(site.capabilities()[0].enciphered.threshold, 2.224);
        EXPECT_DOUBLE_EQ(site.cloudTimeFactor(), 1.5);
        // A comma is no decimal point in the file, whatever the locale.
        EXPECT_EQ(errorCodeOf([&] { site.load("cloudTimeFactor\t0,5\n", true); }), 105);
    }
}

TEST(EnvelopeKeysTest, KeysAreBuiltOnceFromTheStoredText)
{
    forgetEnvelopeKeys();
    const std::int32_t builds = envelopeKeyBuildCount();
    const UString first = buildEnvelopeKey(0);
    const UString again = buildEnvelopeKey(0);
    EXPECT_EQ(first, again);
    EXPECT_EQ(envelopeKeyBuildCount(), builds + 1);
    for (std::int32_t index = 0; index < 5; ++index)
        EXPECT_FALSE(buildEnvelopeKey(index).isEmpty()) << index;
    EXPECT_EQ(errorCodeOf([] { buildEnvelopeKey(5); }), 114);
    EXPECT_EQ(errorCodeOf([] { buildEnvelopeKey(-1); }), 114);
    UString keyed;
    envelopeKeyToUString(keyed, 3);
    EXPECT_TRUE(keyed.isKeyMode());
    EXPECT_EQ(keyed, buildEnvelopeKey(3));
}

TEST(EnvelopeKeysTest, StoredTextRoundTripsAndTrimsLines)
{
    const std::vector<UString> keys = {UString("alpha"), UString("  beta \t"), UString("gamma")};
    const UString stored = encodeEnvelopeKeys(keys);
    const std::vector<UString> back = decodeEnvelopeKeys(stored);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], UString("alpha"));
    EXPECT_EQ(back[1], UString("beta"));
    EXPECT_EQ(back[2], UString("gamma"));
    EXPECT_EQ(encodeEnvelopeKeys(decodeEnvelopeKeys(protocolConstants().envelopeKeySource())),
              protocolConstants().envelopeKeySource());
}

TEST(EnvelopeKeysTest, InstallingConstantsRebuildsTheKeys)
{
    const ProtocolConstants original = protocolConstants();
    ProtocolConstants site = original;
    const std::string stored =
        encodeEnvelopeKeys({UString("k0"), UString("k1"), UString("k2"), UString("k3"), UString("k4")})
            .toMultiByte(kCodePageUTF8);
    site.load("envelopeKeys\t" + stored + "\n", true);
    installProtocolConstants(site);
    EXPECT_EQ(buildEnvelopeKey(0), UString("k0"));
    installProtocolConstants(original);
    EXPECT_EQ(buildEnvelopeKey(0), decodeEnvelopeKeys(original.envelopeKeySource())[0]);
}

} // namespace
} // namespace pelrano::testing
