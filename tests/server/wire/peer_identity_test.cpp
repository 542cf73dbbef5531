// Peer app identity: version numbers, model texts, the capability table and the digests.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/crypto/digest.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_identity.h"
#include "server/wire/peer_records.h"
#include "server/wire/protocol_constants.h"

namespace pelrano::testing {
namespace {

class RecordingPeers : public PeerRecorder {
public:
    void appCodeSeen(const UString& code) override { apps.push_back(code.toMultiByte(kCodePageUTF8)); }
    void platformSeen(const UString& platform) override
    {
        platforms.push_back(platform.toMultiByte(kCodePageUTF8));
    }
    void updateCheckWanted() override { ++updateChecks; }
    std::vector<std::string> apps;
    std::vector<std::string> platforms;
    int updateChecks = 0;
};

class PeerIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPeerRecorder(&recorder);
        resetUpgradeCheckAsked();
    }
    void TearDown() override { setPeerRecorder(nullptr); }

    // A code of the table whose row has the given rules for compression.
    static std::string codeWith(CapabilityRule::Kind enciphered, CapabilityRule::Kind compressed,
                                CapabilityRule::Kind allTypes)
    {
        for (const AppCapabilities& row : protocolConstants().capabilities()) {
            if (row.enciphered.kind == enciphered && row.compressed.kind == compressed &&
                row.allAttributeTypes.kind == allTypes && !(row.code == protocolConstants().altKeyAppCode()))
                return row.code.toMultiByte(kCodePageUTF8);
        }
        return {};
    }

    RecordingPeers recorder;
};

TEST_F(PeerIdentityTest, VersionTextsNormalise)
{
    struct Case {
        const char* text;
        bool dropLetter;
        const char* normalised;
    };
    const Case cases[] = {
        {"3.2.0.7", false, "3.207"},
        {"2.2.4.1", false, "2.241"},
        {"3.2.1", false, "3.21"},
        {"3.10", false, "3.10"},
        {"1.2.3.4.5", false, "1.2.3.4.5"},
        {"3.2.0.7b", true, "3.207"},
        {"3.2.0.7b", false, "3.207b"},
        {"2.5a", true, "2.5"},
        {"", true, ""},
        {"7", false, "7"},
    };
    for (const Case& c : cases) {
        UString text(c.text);
        normaliseVersionString(text, c.dropLetter);
        EXPECT_EQ(text, UString(c.normalised)) << c.text;
    }
    EXPECT_DOUBLE_EQ(versionNumber(UString("3.2.0.7")), 3.207);
    EXPECT_DOUBLE_EQ(versionNumber(UString("3.10")), 3.1);
    EXPECT_LT(versionNumber(UString("3.10")), versionNumber(UString("3.9")));
    EXPECT_DOUBLE_EQ(versionNumber(UString("2.5b")), 2.5);
}

TEST_F(PeerIdentityTest, ModelTextsSplitIntoCodeVersionAndLetterSuffix)
{
    struct Case {
        const char* model;
        const char* code;
        double version;
        bool letter;
    };
    const Case cases[] = {
        {"pel/3.2.0.7", "pel", 3.207, false}, {"pel/1.2.3.4.5", "pel", 1.2, false},
        {"pel/2.5B", "pel", 2.5, true},       {"pel/2.5Bb", "pel", 2.5, true},
        {"pel/2.5b", "pel", 2.5, false},      {"pel/2.5", "pel", 2.5, false},
        {"pel/b", "pel", 0, false},           {"pel/2.7/extra", "pel", 2.7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Envelope envelope("print");
        UString code;
        double version = -1;
        bool letter = true;
        envelope.parseModel(code, version, letter, UString(c.model));
        EXPECT_EQ(code, UString(c.code));
        EXPECT_DOUBLE_EQ(version, c.version);
        EXPECT_EQ(letter, c.letter);
    }
}

TEST_F(PeerIdentityTest, ParsingRecordsTheAppAndThePlatform)
{
    Envelope envelope("print");
    envelope.readElement(UString("plat"), UString("Android"));
    UString code;
    double version = 0;
    bool letter = false;
    envelope.parseModel(code, version, letter, UString("pip/3.4"));
    EXPECT_EQ(recorder.apps, std::vector<std::string>{"pip"});
    EXPECT_EQ(recorder.platforms, std::vector<std::string>{"Android"});
}

TEST_F(PeerIdentityTest, BadModelsAreRefusedInTheirOrder)
{
    struct Case {
        const char* model;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"pel", 114, nullptr},
        {"pel/", 114, nullptr},
        {"pel/abc", 105, "unknown vers"},
        {"pel/0", 105, "unknown vers"},
        {"zzz/0", 105, "unknown vers"},
        {"zzz/1.0", 105, "unknown app. Pelrano upgrade required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        recorder.apps.clear();
        PeerFlags peer;
        const PeerFlags before = peer;
        Envelope fresh("");
        DataCollection body;
        std::string message;
        const std::int32_t code = errorCodeOf([&] {
            try {
                fresh.checkPeerApp(UString(c.model), UString("challenge"), body, peer);
            } catch (const AppException& e) {
                message = e.message.toMultiByte(kCodePageUTF8);
                throw;
            }
        });
        EXPECT_EQ(code, c.code);
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
        if (c.code == 114) {
            EXPECT_TRUE(recorder.apps.empty());
        }
        EXPECT_EQ(peer.peerAcceptsCompressed, before.peerAcceptsCompressed);
        EXPECT_EQ(peer.peerUsesUTF8, before.peerUsesUTF8);
    }
    // Only the unlisted app with a version asked for an update check, and only once per run.
    EXPECT_EQ(recorder.updateChecks, 1);
    Envelope again("");
    DataCollection body;
    PeerFlags peer;
    EXPECT_EQ(errorCodeOf([&] { again.checkPeerApp(UString("zzz/2.0"), UString("c"), body, peer); }), 105);
    EXPECT_EQ(recorder.updateChecks, 1);
}

TEST_F(PeerIdentityTest, CapabilityTableSetsTheFlagsOfPeersWithoutFeatureLetters)
{
    using K = CapabilityRule::Kind;
    const std::string fixedOn = codeWith(K::Off, K::On, K::On);
    const std::string sixth = codeWith(K::Off, K::On, K::Above);
    const std::string enciphering = codeWith(K::On, K::On, K::On);
    ASSERT_FALSE(fixedOn.empty());
    ASSERT_FALSE(sixth.empty());
    ASSERT_FALSE(enciphering.empty());
    struct Case {
        std::string model;
        bool enciphered, compressed, allTypes;
    };
    const Case cases[] = {
        {"pel/2.2.4.1", false, true, false},   {"pel/2.7", true, true, true},
        {"pel/2.6.9", false, true, true},      {"pel/2.2.2.4", false, false, false},
        {"pip/3.3", false, false, false},      {"pip/3.3.1", false, true, false},
        {"pip/3.3.5", false, true, true},      {"pad/3.1", false, true, false},
        {"pan/1.5", false, true, false},       {"pan/1.6", false, true, true},
        {fixedOn + "/1.0", false, true, true}, {sixth + "/1.4.2", false, true, false},
        {sixth + "/1.4.3", false, true, true}, {enciphering + "/0.1", true, true, true},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        PeerFlags peer;
        Envelope fresh("");
        DataCollection body;
        fresh.checkPeerApp(UString(c.model.c_str()), UString("challenge"), body, peer);
        EXPECT_EQ(peer.peerAcceptsEnciphered, c.enciphered);
        EXPECT_EQ(peer.peerAcceptsCompressed, c.compressed);
        EXPECT_EQ(peer.peerAllAttributeTypes, c.allTypes);
        EXPECT_FALSE(peer.peerUsesUTF8);
    }
    EXPECT_EQ(log.lines().front(), "Model:pel version:2.24 z:Y");
}

TEST_F(PeerIdentityTest, FeatureLettersWinOverTheTable)
{
    PeerFlags peer;
    Envelope request("print");
    request.setReadingPeer(&peer);
    request.readElement(UString("seq"), UString("digest"));
    request.readElement(UString("fet"), UString("UC"));
    Envelope fresh("");
    DataCollection body;
    fresh.checkPeerApp(UString("pel/2.2.4.1"), UString("challenge"), body, peer);
    EXPECT_TRUE(peer.peerUsesUTF8);
    EXPECT_TRUE(peer.peerAcceptsEnciphered);
    EXPECT_FALSE(peer.peerAcceptsCompressed);
    EXPECT_FALSE(peer.peerAllAttributeTypes);
}

// The digest the app computes, by the formula, independently of the code under test.
std::string expectedDigest(const std::string& id, const std::string& key, const std::string& challenge,
                           const std::string& body, const std::string& version)
{
    std::string text = id + key + challenge + std::to_string(body.size()) + version;
    if (!body.empty()) {
        UString bodyDigest;
        MD5HexOfBytes(bodyDigest, body.data(),
                      static_cast<std::int64_t>(std::min<std::size_t>(body.size(), 30)));
        text += bodyDigest.toMultiByte(kCodePageUTF8);
    }
    UString digest;
    MD5HexOfBytes(digest, text.data(), static_cast<std::int64_t>(text.size()));
    return digest.toMultiByte(kCodePageUTF8);
}

TEST_F(PeerIdentityTest, RequestDigestFollowsTheFormula)
{
    const std::string key = protocolConstants().authKeyText().toMultiByte(kCodePageUTF8);
    const std::string altKey = protocolConstants().altAuthKeyText().toMultiByte(kCodePageUTF8);
    const std::string altApp = protocolConstants().altKeyAppCode().toMultiByte(kCodePageUTF8);
    struct Case {
        std::string model;
        std::string body;
        std::string key;
        std::string version;
    };
    const Case cases[] = {
        {"pel/3.2.0.7", "", key, ""},
        {"pel/3.2.0.7", "0123456789", key, ""},
        {"pel/3.2.0.7", std::string(1000000, 'b') + "tail", key, ""},
        {altApp + "/2.5", "abc", altKey, "2.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " body " + std::to_string(c.body.size()));
        Envelope fresh("");
        fresh.setId(UString("0123456789abcdef0123456789abcdef"));
        DataCollection body;
        body.appendBytes(c.body.data(), static_cast<std::int64_t>(c.body.size()));
        PeerFlags peer;
        fresh.checkPeerApp(UString(c.model.c_str()), UString("hello-challenge"), body, peer);
        EXPECT_EQ(
            fresh.getSeq().toMultiByte(kCodePageUTF8),
            expectedDigest("0123456789abcdef0123456789abcdef", c.key, "hello-challenge", c.body, c.version));
    }
}

// What the peer check compares: a request whose digest was built by the formula matches the
// fresh envelope's, one with another challenge, id or body does not.
TEST_F(PeerIdentityTest, DigestsTellGoodRequestsFromBadOnes)
{
    const std::string key = protocolConstants().authKeyText().toMultiByte(kCodePageUTF8);
    const std::string id = "feedfacefeedfacefeedfacefeedface";
    const std::string good = expectedDigest(id, key, "challenge", "body", "");
    auto check = [&](const std::string& requestId, const std::string& challenge,
                     const std::string& bodyText) -> std::string {
        Envelope fresh("");
        fresh.setId(UString(requestId.c_str()));
        DataCollection body;
        body.appendBytes(bodyText.data(), static_cast<std::int64_t>(bodyText.size()));
        PeerFlags peer;
        fresh.checkPeerApp(UString("pel/3.2.0.7"), UString(challenge.c_str()), body, peer);
        return fresh.getSeq().toMultiByte(kCodePageUTF8);
    };
    EXPECT_EQ(check(id, "challenge", "body"), good);
    EXPECT_NE(check(id, "other challenge", "body"), good);
    EXPECT_NE(check("0" + id.substr(1), "challenge", "body"), good);
    EXPECT_NE(check(id, "challenge", "bodz"), good);

    Envelope noId("");
    noId.setId(UString(""));
    DataCollection body;
    PeerFlags peer;
    EXPECT_EQ(errorCodeOf([&] { noId.checkPeerApp(UString("pel/3.2.0.7"), UString("c"), body, peer); }), 105);
}

TEST_F(PeerIdentityTest, PasswordDigest)
{
    const std::string key = protocolConstants().authKeyText().toMultiByte(kCodePageUTF8);
    const std::string altKey = protocolConstants().altAuthKeyText().toMultiByte(kCodePageUTF8);
    const std::string altApp = protocolConstants().altKeyAppCode().toMultiByte(kCodePageUTF8);
    auto md5 = [](const std::string& text) -> std::string {
        UString out;
        MD5HexOfBytes(out, text.data(), static_cast<std::int64_t>(text.size()));
        return out.toMultiByte(kCodePageUTF8);
    };
    Envelope fresh("");
    fresh.makeAuthDigest(UString("challenge"), UString("secret"), UString("pel/3.2.0.7"));
    EXPECT_EQ(fresh.getTs().toMultiByte(kCodePageUTF8), md5("secret" + key + "challenge"));
    fresh.makeAuthDigest(UString("challenge"), UString("secret"), UString((altApp + "/1.0").c_str()));
    EXPECT_EQ(fresh.getTs().toMultiByte(kCodePageUTF8), md5("secret" + altKey + "challenge"));
    fresh.makeAuthDigest(UString("challenge"), UString("wrong"), UString("pel/3.2.0.7"));
    EXPECT_NE(fresh.getTs().toMultiByte(kCodePageUTF8), md5("secret" + key + "challenge"));

    const UString before = fresh.getTs();
    EXPECT_EQ(errorCodeOf([&] { fresh.makeAuthDigest(UString("c"), UString(""), UString("pel/1.0")); }), 105);
    EXPECT_EQ(fresh.getTs(), before);
}

TEST_F(PeerIdentityTest, IconsAndElapsedTime)
{
    EXPECT_EQ(appIconResourceId(UString("pel")), 6020);
    EXPECT_EQ(appIconResourceId(UString("PEL")), 0);
    EXPECT_EQ(appIconResourceId(UString("nosuch")), 0);
    EXPECT_FALSE(elapsedMoreThan50ms(1000, 1050));
    EXPECT_TRUE(elapsedMoreThan50ms(1000, 1051));
    EXPECT_FALSE(elapsedMoreThan50ms(2000, 1000));
}

} // namespace
} // namespace pelrano::testing
