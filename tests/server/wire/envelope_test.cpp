// The envelope header: element order, feature letters, the run id and the encoded text form.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes/data_buffer.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_flags.h"
#include "server/wire/protocol_constants.h"
#include "support/text_pattern.h"

namespace pelrano::testing {
namespace {

// The element names of an XML part, in order.
std::vector<std::string> elementNames(const std::string& xml)
{
    std::vector<std::string> names;
    static const test::TextPattern tag("<([A-Za-z0-9]+)>");
    for (const test::TextMatch& element : tag.allMatches(xml))
        names.push_back(element[1]);
    return names;
}

std::string headerXml(Envelope& envelope, const PeerFlags& peer)
{
    DataBuffer out;
    envelope.writeHeader(out, peer);
    return bytesOf(out);
}

class EnvelopeTest : public ::testing::Test {
protected:
    void TearDown() override { encryptionAvailable = 1; }
    PeerFlags peer;
};

TEST_F(EnvelopeTest, HeaderElementsComeInTheProtocolsOrder)
{
    struct Case {
        const char* what;
        bool alwaysFeatures;
        const char* seq;
        bool cipherWorks;
        std::vector<std::string> names;
        const char* features;
    };
    const std::vector<std::string> plain = {"header", "type",   "version", "envVersion", "seq", "info",
                                            "model",  "model2", "os",      "plat",       "id"};
    std::vector<std::string> withFeatures = plain;
    withFeatures.insert(withFeatures.begin() + 10, "fet");
    const Case cases[] = {
        {"plain reply", false, "", true, plain, nullptr},
        {"always announcing", true, "", true, withFeatures, "UZPRIC"},
        {"with a seq", false, "abc", true, withFeatures, "UZPRIC"},
        {"cipher gone", true, "", false, withFeatures, "UZPRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        encryptionAvailable = 1;
        if (!c.cipherWorks)
            encryptionAvailable = 0;
        Envelope envelope("success");
        envelope.setAlwaysSendFeatures(c.alwaysFeatures);
        envelope.setSeq(UString(c.seq));
        const std::string xml = headerXml(envelope, peer);
        EXPECT_EQ(elementNames(xml), c.names);
        if (c.features != nullptr) {
            EXPECT_NE(xml.find(std::string("<fet>") + c.features + "</fet>"), std::string::npos);
        }
        EXPECT_NE(xml.find(std::string("<seq>") + c.seq + "</seq>"), std::string::npos);
        EXPECT_NE(xml.find("<model>pel/3.2.0.7</model><model2>pel/3.2.0.7</model2>"), std::string::npos);
        EXPECT_NE(xml.find("<plat>Windows</plat>"), std::string::npos);
        EXPECT_NE(xml.find(std::string("<info>") + protocolConstants().infoLine().toMultiByte(kCodePageUTF8) +
                           "</info>"),
                  std::string::npos);
    }
}

TEST_F(EnvelopeTest, PasswordDigestAndLanguageOnlyWhenSet)
{
    Envelope envelope("success");
    envelope.setTs(UString("digest"));
    envelope.setLang("de");
    const std::vector<std::string> names = elementNames(headerXml(envelope, peer));
    const std::vector<std::string> expected = {"header", "type", "version", "envVersion", "seq",
                                               "info",   "ts",   "model",   "model2",     "os",
                                               "plat",   "lang", "id"};
    EXPECT_EQ(names, expected);
}

TEST_F(EnvelopeTest, EveryEnvelopeOfARunCarriesTheSameId)
{
    Envelope first("success");
    Envelope second("error");
    EXPECT_EQ(first.getId(), second.getId());
    EXPECT_TRUE(test::TextPattern("[0-9a-f]{32}").matches(first.getId().toMultiByte(kCodePageUTF8)));
}

TEST_F(EnvelopeTest, HeaderElementsAreReadIntoTheirFields)
{
    Envelope envelope("success");
    struct Row {
        const char* name;
        const char* text;
        bool taken;
    };
    const Row rows[] = {
        {"id", "peer-id", true},      {"plat", "iOS", true}, {"os", "17.1", true},
        {"info", "their info", true}, {"ts", "tsv", true},   {"model", "pel/2.7", true},
        {"model2", "pel/2.8", true},  {"bnm", "b1", true},   {"afh", "a1", true},
        {"ipl", " -42x", true},       {"lang", "de", false}, {"envVersion", "2", true},
        {"unknown", "x", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(envelope.readElement(UString(row.name), UString(row.text)), row.taken) << row.name;
    EXPECT_EQ(envelope.getId(), UString("peer-id"));
    EXPECT_EQ(envelope.getPlatform(), UString("iOS"));
    EXPECT_EQ(envelope.getOS(), UString("17.1"));
    EXPECT_EQ(envelope.getInfo(), UString("their info"));
    EXPECT_EQ(envelope.getTs(), UString("tsv"));
    EXPECT_EQ(envelope.getModel(), UString("pel/2.8"));
    EXPECT_EQ(envelope.getBnm(), UString("b1"));
    EXPECT_EQ(envelope.getAfh(), UString("a1"));
    EXPECT_EQ(envelope.getIpl(), -42);
    EXPECT_TRUE(envelope.getLang().isEmpty());
    EXPECT_EQ(envelope.getVersion(), 2);
}

TEST_F(EnvelopeTest, FeatureLettersSetTheReadingPeersFlags)
{
    struct Case {
        const char* letters;
        bool utf8, compressed, enciphered, allTypes, requests;
    };
    const Case cases[] = {
        {"UZPRIC", true, true, true, true, true}, {"ZC", false, true, true, false, false},
        {"I", false, false, false, false, false}, {"czpru", false, false, false, false, false},
        {"CRU", true, false, true, false, true},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        PeerFlags flags;
        flags.peerAcceptsCompressed = !c.compressed;
        Envelope envelope("success");
        envelope.setReadingPeer(&flags);
        EXPECT_TRUE(envelope.readElement(UString("fet"), UString(c.letters)));
        EXPECT_EQ(flags.peerUsesUTF8, c.utf8);
        EXPECT_EQ(flags.peerAcceptsCompressed, c.compressed);
        EXPECT_EQ(flags.peerAcceptsEnciphered, c.enciphered);
        EXPECT_EQ(flags.peerAllAttributeTypes, c.allTypes);
        EXPECT_EQ(flags.peerRequestsFeatures, c.requests);
        EXPECT_TRUE(flags.peerSentFeatures);
    }
    EXPECT_EQ(log.count("Features: "), std::size(cases));
    EXPECT_EQ(log.lines()[1], "Features: ZC");
}

TEST_F(EnvelopeTest, ASeqWithTextForgetsEarlierFeatureLetters)
{
    PeerFlags flags;
    flags.peerSentFeatures = true;
    Envelope envelope("success");
    envelope.setReadingPeer(&flags);
    envelope.readElement(UString("seq"), UString("challenge"));
    EXPECT_FALSE(flags.peerSentFeatures);
    envelope.readElement(UString("fet"), UString("UZ"));
    EXPECT_TRUE(flags.peerSentFeatures);
}

TEST_F(EnvelopeTest, FeatureTestIsCaseSensitive)
{
    Envelope envelope("success");
    EXPECT_FALSE(envelope.hasFeature("A"));
    envelope.readElement(UString("fet"), UString("a"));
    EXPECT_FALSE(envelope.hasFeature("A"));
    envelope.readElement(UString("fet"), UString("UAZ"));
    EXPECT_TRUE(envelope.hasFeature("A"));
}

TEST_F(EnvelopeTest, OneBytePeersGetLowBytesUnlessTheTextIsUtf8)
{
    PeerFlags oneByte;
    oneByte.peerUsesUTF8 = false;
    DataBuffer out;
    UString latin;
    latin.assignBytes("caf\xE9", 4, kCodePageBytes);
    Envelope::writeString(out, "a", latin, oneByte);
    EXPECT_EQ(bytesOf(out), "<a>caf\xE9</a>");

    out.clear();
    UString wide(u"\u0141od\u017A");
    wide.setCodePage(kCodePageUTF8);
    Envelope::writeString(out, "b", wide, oneByte);
    EXPECT_EQ(bytesOf(out), "<b>&#321;od&#378;</b>");

    out.clear();
    Envelope::writeString(out, "c", latin, peer);
    EXPECT_EQ(bytesOf(out), "<c>caf\xC3\xA9</c>");
}

// Encoded texts: what goes out for a name, and what comes back.
TEST_F(EnvelopeTest, EncodedTextsWrittenForEachKindOfPeer)
{
    UString utf8Name(u"\u00E9t\u00E9.txt");
    utf8Name.setCodePage(kCodePageUTF8);
    UString byteName("plain.txt");
    struct Case {
        const char* what;
        bool peerUtf8;
        std::int32_t envelopeVersion;
        const UString& name;
        std::string written;
    };
    const Case cases[] = {
        {"utf-8 peer", true, 2, utf8Name, "<f>\xC3\xA9t\xC3\xA9.txt</f>"},
        {"text tagged 0", false, 2, byteName, "<f>plain.txt</f>"},
        {"version 2 peer", false, 2, utf8Name, "<f>UTF-8$base64$77u/w6l0w6kudHh0</f>"},
        {"version 1 peer", false, 1, utf8Name, "<f>UTF-8$\xE9t\xE9.txt</f>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerFlags flags;
        flags.peerUsesUTF8 = c.peerUtf8;
        flags.lastPeerEnvelopeVersion = c.envelopeVersion;
        DataBuffer out;
        Envelope::writeBase64Element(out, "f", c.name, flags);
        EXPECT_EQ(bytesOf(out), c.written);
    }
}

TEST_F(EnvelopeTest, EncodedTextsReadInEveryForm)
{
    struct Case {
        const char* what;
        bool peerUtf8;
        const char* received;
        std::u16string text;
        std::int32_t codePage;
    };
    const Case cases[] = {
        {"plain, utf-8 peer", true, "name.txt", u"name.txt", -1},
        {"prefixed forms are literal for a utf-8 peer", true, "UTF-8$base64$w6k=", u"UTF-8$base64$w6k=", -1},
        {"bare base64 prefix is always decoded", true, "base64$aGk=", u"hi", -1},
        {"charset and base64", false, "UTF-8$base64$77u/w6l0w6kudHh0", u"\u00E9t\u00E9.txt", -1},
        {"charset and text", false, "a$b", u"b", 0},
        {"charset utf-8 and text", false, "utf8$name", u"name", kCodePageUTF8},
        {"no separator", false, "name.txt", u"name.txt", -1},
        {"any second field means base64", false, "us-ascii$whatever$aGk=", u"hi", -1},
        {"malformed base64 still decodes", false, "us-ascii$x$a*k=", u"h\t", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerFlags flags;
        flags.peerUsesUTF8 = c.peerUtf8;
        UString out;
        UString received;
        received.assignBytes(c.received, static_cast<std::int64_t>(std::strlen(c.received)), kCodePageBytes);
        Envelope::readEncodedText(out, received, flags);
        EXPECT_EQ(out.text(), c.text);
        if (c.codePage >= 0) {
            EXPECT_EQ(out.getCodePage(), c.codePage);
        }
    }
}

TEST_F(EnvelopeTest, EncodedTextsRoundTrip)
{
    const std::u16string names[] = {u"report.pdf", u"\u00E9t\u00E9 \u0141\u00F3d\u017A.docx", u"a$b$c.txt"};
    for (std::int32_t version : {1, 2}) {
        for (const std::u16string& name : names) {
            PeerFlags flags;
            flags.peerUsesUTF8 = false;
            flags.lastPeerEnvelopeVersion = version;
            UString text(name.c_str());
            text.setCodePage(kCodePageUTF8);
            DataBuffer out;
            Envelope::writeBase64Element(out, "f", text, flags);
            std::string xml = bytesOf(out);
            xml = xml.substr(3, xml.size() - 7);
            UString received;
            received.assignBytes(xml.data(), static_cast<std::int64_t>(xml.size()), kCodePageNoDetect);
            UString back;
            Envelope::readEncodedText(back, received, flags);
            if (version == 2) {
                EXPECT_EQ(back.text(), name);
            } else if (name.find(u'$') == std::u16string::npos &&
                       name.find(u'\u0141') == std::u16string::npos) {
                EXPECT_EQ(back.text(), name); // a version 1 peer only gets the low bytes
            }
        }
    }
}

TEST_F(EnvelopeTest, CharsetNames)
{
    EXPECT_STREQ(charsetNameForCodePage(kCodePageUTF8), "UTF-8");
    EXPECT_STREQ(charsetNameForCodePage(0), "us-ascii");
    EXPECT_STREQ(charsetNameForCodePage(1252), "us-ascii");
    EXPECT_EQ(codePageForCharset(UString("utf8")), kCodePageUTF8);
    EXPECT_EQ(codePageForCharset(UString("UTF-8")), kCodePageUTF8);
    EXPECT_EQ(codePageForCharset(UString("ISO-8859-1")), 0);
    EXPECT_EQ(codePageForCharset(UString("iso-8859-15")), 28605);
    EXPECT_EQ(codePageForCharset(UString("")), 0);
    EXPECT_EQ(codePageForCharset(UString("koi8-r")), 20866);
}

} // namespace
} // namespace pelrano::testing
