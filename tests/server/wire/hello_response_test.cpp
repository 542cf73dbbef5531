// The hello and features replies: exact layout, attribute filtering, reading back.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/hello_response.h"
#include "server/wire/protocol_constants.h"

namespace pelrano::testing {
namespace {

std::unique_ptr<FormatAttribute> attribute(const char* name, const char* type,
                                           std::vector<const char*> options, bool ts)
{
    auto a = std::make_unique<FormatAttribute>();
    a->name = name;
    a->type = type;
    for (const char* option : options)
        a->options.emplace_back(option);
    a->flags = ts ? FormatAttribute::kTSFlag : 0;
    return a;
}

FormatAttributesList sampleFormats()
{
    FormatAttributesList list;
    auto photo = std::make_unique<FormatAttributes>();
    photo->name = "IMG";
    photo->attributes.push_back(attribute("Size", "attrOption", {"A4", "Letter"}, true));
    photo->attributes.push_back(attribute("Copies", "attrNumber", {}, false));
    list.push_back(std::move(photo));
    auto text = std::make_unique<FormatAttributes>();
    text->name = "TXT";
    text->attributes.push_back(attribute("Margin", "attrNumber", {}, false));
    text->attributes.push_back(attribute("Bold", "attrBool", {}, false));
    list.push_back(std::move(text));
    return list;
}

std::string elementsAfterHeader(HelloResponse& hello, const PeerFlags& peer)
{
    DataBuffer xml;
    hello.writeHeader(xml, peer);
    std::string text = bytesOf(xml);
    const std::size_t start = text.find("</id>") + 5;
    return text.substr(start, text.size() - start - 9);
}

TEST(HelloResponseTest, HelloReplyLayout)
{
    HelloResponse hello;
    hello.setSeq(UString("0123456789abcdef0123456789abcdef"));
    hello.needsPwd = true;
    DataBuffer xml;
    hello.writeHeader(xml, PeerFlags());
    const std::string expected =
        std::string("<header><type>hello</type><version>1</version><envVersion>2</envVersion>"
                    "<seq>0123456789abcdef0123456789abcdef</seq><info>") +
        protocolConstants().infoLine().toMultiByte(kCodePageUTF8) +
        "</info><model>pel/3.2.0.7</model><model2>pel/3.2.0.7</model2><os>";
    const std::string text = bytesOf(xml);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    const std::size_t plat = text.find("</os><plat>Windows</plat><fet>UZPRIC</fet><id>");
    EXPECT_NE(plat, std::string::npos);
    EXPECT_EQ(text.substr(text.find("</id>")),
              "</id><needsPwd>true</needsPwd><canSavePwd>false</canSavePwd></header>");
}

TEST(HelloResponseTest, FeaturesReplyWithoutSeqSendsNoLetters)
{
    HelloResponse features("features");
    features.serverName = "Office";
    DataBuffer xml;
    features.writeHeader(xml, PeerFlags());
    const std::string text = bytesOf(xml);
    EXPECT_EQ(text.find("<fet>"), std::string::npos);
    EXPECT_NE(text.find("<serverName>Office</serverName><needsPwd>false</needsPwd>"), std::string::npos);
}

TEST(HelloResponseTest, OnlyOptionAttributesUnlessThePeerTakesAll)
{
    HelloResponse features("features");
    features.setFormatAttributes(sampleFormats());
    PeerFlags optionsOnly;
    EXPECT_EQ(
        elementsAfterHeader(features, optionsOnly),
        "<needsPwd>false</needsPwd><canSavePwd>false</canSavePwd>"
        "<formatAttrs><formatName>IMG</formatName><formatAttr><formatAttrType>attrOption</formatAttrType>"
        "<formatAttrName>Size</formatAttrName><formatAttrTS>true</formatAttrTS>"
        "<formatAttrOption>A4</formatAttrOption><formatAttrOption>Letter</formatAttrOption></formatAttr>"
        "</formatAttrs>");
    PeerFlags all;
    all.peerAllAttributeTypes = true;
    const std::string text = elementsAfterHeader(features, all);
    EXPECT_NE(
        text.find("<formatName>TXT</formatName><formatAttr><formatAttrType>attrNumber</formatAttrType>"
                  "<formatAttrName>Margin</formatAttrName><formatAttrTS>false</formatAttrTS></formatAttr>"),
        std::string::npos);
    EXPECT_NE(text.find("<formatAttrName>Copies</formatAttrName>"), std::string::npos);
}

TEST(HelloResponseTest, CopiesAreIndependentOfTheSettings)
{
    FormatAttributesList settings = sampleFormats();
    HelloResponse features("features");
    features.setFormatAttributes(settings);
    settings[0]->name = "changed";
    settings[0]->attributes[0]->options.clear();
    EXPECT_EQ(features.getFormatAttributes()[0]->name, UString("IMG"));
    EXPECT_EQ(features.getFormatAttributes()[0]->attributes[0]->options.size(), 2u);
}

std::unique_ptr<HelloResponse> parseHello(const std::string& elements)
{
    const EnvelopeFactory factory = EnvelopeFactory::withReplies();
    EnvelopeParser parser(factory, nullptr);
    const std::string xml = "<header><type>hello</type><version>1</version>" + elements + "</header>";
    auto envelope = parser.parseEnvelope(xml.data(), static_cast<std::int64_t>(xml.size()));
    return std::unique_ptr<HelloResponse>(dynamic_cast<HelloResponse*>(envelope.release()));
}

TEST(HelloResponseTest, ReadingAttachesValuesToTheLastEntries)
{
    auto hello = parseHello(
        "<serverName>Desk</serverName><needsPwd>True</needsPwd><canSavePwd>0</canSavePwd>"
        "<formatAttrs><formatName>IMG</formatName><formatAttr><formatAttrName>Size</formatAttrName>"
        "<formatAttrTS>1</formatAttrTS><formatAttrOption>B</formatAttrOption>"
        "<formatAttrOption>A</formatAttrOption></formatAttr><formatAttr><formatAttrType>attrBool"
        "</formatAttrType><formatAttrTS>yes</formatAttrTS></formatAttr><formatName>PHOTO</formatName>"
        "</formatAttrs>");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->serverName, UString("Desk"));
    EXPECT_TRUE(hello->needsPwd);
    EXPECT_FALSE(hello->canSavePwd);
    const auto& formats = hello->getFormatAttributes();
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0]->name, UString("PHOTO"));
    ASSERT_EQ(formats[0]->attributes.size(), 2u);
    const FormatAttribute& size = *formats[0]->attributes[0];
    EXPECT_EQ(size.type, UString("attrOption"));
    EXPECT_EQ(size.flags & FormatAttribute::kTSFlag, FormatAttribute::kTSFlag);
    ASSERT_EQ(size.options.size(), 2u);
    EXPECT_EQ(size.options[0], UString("B"));
    EXPECT_EQ(size.options[1], UString("A"));
    EXPECT_EQ(formats[0]->attributes[1]->type, UString("attrBool"));
    EXPECT_EQ(formats[0]->attributes[1]->flags & FormatAttribute::kTSFlag, 0);
}

TEST(HelloResponseTest, FormatElementsBeforeTheirEntryAreRefused)
{
    const char* cases[] = {
        "<formatAttrName>x</formatAttrName>",
        "<formatAttr></formatAttr>",
        "<formatAttrs><formatName>IMG</formatName></formatAttrs><formatAttrOption>A</formatAttrOption>",
        "<formatName>IMG</formatName>",
    };
    for (const char* elements : cases)
        EXPECT_EQ(errorCodeOf([&] { parseHello(elements); }), 110) << elements;
}

} // namespace
} // namespace pelrano::testing
