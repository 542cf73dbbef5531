#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/parsers/xml_text.h"
#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/support/text_helpers.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

using test::runTool;
using test::toolAvailable;

UString taggedWide(const std::u16string& s, int codePage)
{
    UString text;
    text.assignWide(s.data(), static_cast<std::int64_t>(s.size()));
    text.setCodePage(codePage);
    return text;
}

std::u16string xmlEscaped(const std::u16string& s, int codePage)
{
    UString out;
    return xmlEscape(taggedWide(s, codePage), out).text();
}

std::u16string decoded(const std::u16string& s)
{
    UString out;
    return xmlDecodeText(taggedWide(s, kCodePageUTF8), out).text();
}

// The text content of <r>xml</r> as libxml2 reads it, in UTF-8.
std::string xmllintText(const std::string& xml)
{
    std::string text = runTool("xmllint --xpath 'string(/r)' -", "<r>" + xml + "</r>");
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

const std::vector<std::string>& sampleTexts()
{
    static const std::vector<std::string> texts = {
        "plain",
        "a & b < c > d \" e ' f",
        "&amp; already",
        "&#65; looks like a reference",
        "caf\xC3\xA9 \xE2\x82\xAC 100",
        "emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E",
        "\xE4\xB8\xAD\xE6\x96\x87;#&",
    };
    return texts;
}

TEST(XmlTextTest, EscapeTable)
{
    EXPECT_EQ(xmlEscaped(u"&<>\"'", 0), u"&amp;&lt;&gt;&quot;&#39;");
    EXPECT_EQ(xmlEscaped(u"&amp;", 0), u"&amp;amp;");
    EXPECT_EQ(xmlEscaped(u"", 0), u"");
    // Above U+00FF only UTF-8 tagged text is written as references.
    EXPECT_EQ(xmlEscaped(u"\u20AC", kCodePageUTF8), u"&#8364;");
    EXPECT_EQ(xmlEscaped(u"\u20AC", 0), u"\u20AC");
    EXPECT_EQ(xmlEscaped(u"\u00E9", kCodePageUTF8), u"\u00E9");
    // Outside the BMP: one reference for the code point; a lone surrogate becomes U+FFFD.
    EXPECT_EQ(xmlEscaped(u"\U0001F600", kCodePageUTF8), u"&#128512;");
    EXPECT_EQ(xmlEscaped(std::u16string(1, char16_t(0xD83D)) + u"x", kCodePageUTF8), u"&#65533;x");
    EXPECT_EQ(xmlEscaped(std::u16string(1, char16_t(0xDE00)), kCodePageUTF8), u"&#65533;");
    UString out;
    EXPECT_EQ(xmlEscape("a<\xE2\x82\xAC", out).text(), u"a&lt;&#8364;"); // C text: detected UTF-8
}

TEST(XmlTextTest, EscapeMatchesPython)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 missing";
    std::string input;
    for (const std::string& text : sampleTexts())
        input += text + '\0';
    const std::string expected = runTool("python3 -c \"import sys; from xml.sax.saxutils import escape; "
                                         "texts=sys.stdin.buffer.read().decode().split(chr(0))[:-1]; "
                                         "out=[''.join(c if ord(c) <= 255 else '&#%d;' % ord(c) for c in "
                                         "escape(t, {chr(34): '&quot;', chr(39): "
                                         "'&#39;'})) for t in texts]; sys.stdout.write(chr(0).join(out))\"",
                                         input);
    std::string ours;
    for (const std::string& text : sampleTexts()) {
        UString out;
        ours += utf8(xmlEscape(fromUtf8(text), out)) + '\0';
    }
    ours.pop_back();
    EXPECT_EQ(ours, expected);
}

TEST(XmlTextTest, XmllintReadsBackWhatEscapeWrites)
{
    if (!toolAvailable("xmllint"))
        GTEST_SKIP() << "xmllint missing (libxml2-utils)";
    for (const std::string& text : sampleTexts()) {
        SCOPED_TRACE(text);
        UString out;
        EXPECT_EQ(xmllintText(utf8(xmlEscape(fromUtf8(text), out))), text);
    }
}

TEST(XmlTextTest, DecodingAgreesWithXmllint)
{
    if (!toolAvailable("xmllint"))
        GTEST_SKIP() << "xmllint missing (libxml2-utils)";
    for (const char* xml : {"&#65;&#x41;&#x9;", "&amp;#65;", "&amp;lt;", "&#x1F600;&#128512;",
                            "&#x20AC; &#8364;", "a&#x0041;b", "&quot;&apos;&#39;", "&#x10FFFF;"}) {
        SCOPED_TRACE(xml);
        UString out;
        // &apos; is not one of the decoded names; leave it out of the comparison.
        std::string expected = xmllintText(xml);
        std::string ours = utf8(xmlDecodeText(fromUtf8(xml), out));
        if (std::string(xml).find("&apos;") != std::string::npos) {
            EXPECT_EQ(ours, "\"&apos;'");
            continue;
        }
        EXPECT_EQ(ours, expected);
    }
}

TEST(XmlTextTest, DecodesInOnePass)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"&amp;#65;", u"&#65;"},
        {u"&amp;lt;", u"&lt;"},
        {u"&#38;#65;", u"&#65;"},
        {u"&#38;lt;", u"&lt;"},
        {u"&LT;&Gt;&QUOT;&AmP;", u"<>\"&"},
        {u"&#65;&#x41;&#x9;", u"AA\t"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&#128512;", u"\U0001F600"},
        {u"&#55357;&#56832;", u"\U0001F600"},
        {u"&#xD83D;&#xDE00;", u"\U0001F600"},
        {u"&#x20AC;", u"\u20AC"},
        {u"&#x000041;", u"A"},
        // Not references: left as written.
        {u"&#x", u"&#x"},
        {u"&#x41", u"&#x41"},
        {u"&#xZZ;", u"&#xZZ;"},
        {u"&#X41;", u"&#X41;"},
        {u"&#;", u"&#;"},
        {u"&# 12; keep", u"&# 12; keep"},
        {u"&#0;", u"&#0;"},
        {u"&#x110000;", u"&#x110000;"},
        {u"&#99999999999999999999;", u"&#99999999999999999999;"},
        {u"&apos;&#39;", u"&apos;'"},
        {u"a & b", u"a & b"},
        {u"&", u"&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        EXPECT_EQ(decoded(c.in), c.out);
    }
}

TEST(XmlTextTest, DecodeReversesEscape)
{
    for (const std::u16string& text :
         {std::u16string(u"a & b < c > d \" e ' f"), std::u16string(u"&#65; &amp; &lt;"),
          std::u16string(u"\u20AC"), std::u16string(u"\U0001F600 x"), std::u16string(u"&#x41;")}) {
        for (const int codePage : {0, kCodePageUTF8}) {
            UString escapedText, back;
            xmlEscape(taggedWide(text, codePage), escapedText);
            EXPECT_EQ(xmlDecodeText(escapedText, back).text(), text);
        }
    }
}

TEST(XmlTextTest, UnescapeAndNumericPassesAlone)
{
    UString out;
    EXPECT_EQ(xmlUnescape(taggedWide(u"&LT;a&gt;&#39;&amp;amp;", 0), out).text(), u"<a>&#39;&amp;");
    UString text = taggedWide(u"x&#65;&amp;&#x42;", 0);
    decodeNumericCharRefs(text);
    EXPECT_EQ(text.text(), u"xA&amp;B");
    // A decoded character above U+00FF makes the text UTF-8 tagged so it survives conversion.
    UString euro = taggedWide(u"&#8364;", 0);
    decodeNumericCharRefs(euro);
    EXPECT_EQ(euro.getCodePage(), kCodePageUTF8);
}

TEST(XmlTextTest, PercentDecode)
{
    const struct {
        const char* in;
        int codePage;
        std::u16string out;
    } cases[] = {
        {"%C3%A9", kCodePageUTF8, u"\u00E9"}, {"%c3%a9", 0, u"\u00E9"},         {"%E9", 0, u"\u00E9"},
        {"a+b", kCodePageUTF8, u"a+b"},       {"100%", kCodePageUTF8, u"100%"}, {"%4", kCodePageUTF8, u"%4"},
        {"%zz%41", kCodePageUTF8, u"%zzA"},   {"plain", 0, u"plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        UString out;
        percentDecode(out, UString(c.in), c.codePage);
        EXPECT_EQ(out.text(), c.out);
    }
    UString text("a%20b");
    percentDecodeInPlace(text, kCodePageUTF8);
    EXPECT_EQ(text.text(), u"a b");
}

TEST(XmlTextTest, JsonUnescape)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"no escapes", u"no escapes"},
        {u"a\\\"b\\/c\\\\d", u"a\"b/c\\d"},
        {u"\\b\\f\\n\\r\\t", u"\b\f\n\r\t"},
        {u"caf\\u00e9", u"caf\u00E9"},
        {u"\\u00E9\\u20ac", u"\u00E9\u20AC"},
        {u"\\ud83d\\ude00!", u"\U0001F600!"},
        {u"a\\u0000b", u"ab"}, // a zero character is dropped, the rest kept
        {u"\u00E9t\u00E9 \\n \u4E2D", u"\u00E9t\u00E9 \n \u4E2D"}, // non-ASCII passes unchanged
        // Bad escapes end the output where they stand.
        {u"ab\\qcd", u"ab"},
        {u"ab\\", u"ab"},
        {u"ab\\u12", u"ab"},
        {u"ab\\u12G4cd", u"ab"},
        {u"ab\\ude00cd", u"ab"},
        {u"ab\\ud83dcd", u"ab"},
        {u"ab\\ud83d\\u0041", u"ab"},
        {u"ab\n\\n", u"ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        UString out;
        EXPECT_EQ(jsonUnescape(out, taggedWide(c.in, kCodePageUTF8)).text(), c.out);
        // The appending forms: after what out held, telling whether a unit above U+00FF came;
        // the bytes form reads a byte per character, so it takes the inputs that fit in bytes.
        const bool wide = std::any_of(c.out.begin(), c.out.end(), [](char16_t unit) { return unit > 0xFF; });
        std::u16string units = u"kept";
        EXPECT_EQ(appendJSONUnescaped(units, c.in), wide);
        EXPECT_EQ(units, u"kept" + c.out);
        if (std::all_of(c.in.begin(), c.in.end(), [](char16_t unit) { return unit <= 0xFF; })) {
            const std::basic_string<unsigned char> bytes(c.in.begin(), c.in.end());
            units = u"kept";
            EXPECT_EQ(appendJSONUnescaped(units, bytes.data(), bytes.size()), wide);
            EXPECT_EQ(units, u"kept" + c.out);
        }
    }
    UString out;
    EXPECT_EQ(jsonUnescape(out, taggedWide(u"\\u20ac", 0)).getCodePage(), kCodePageUTF8);
}

TEST(XmlWriterTest, ElementFormsAreByteExact)
{
    DataBuffer out;
    writeXMLStartTag(out, "envelope");
    writeXMLElement(out, "name", fromUtf8("a<b & \"c\" 'd' \xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9"),
                    kCodePageUTF8);
    writeXMLElement(out, "plain", "x>y \xC3\xA9");
    writeXMLElement(out, "empty", "");
    writeXMLIntElement(out, "int", -5);
    writeXMLInt64Element(out, "big", 9007199254740993LL);
    writeXMLBoolElement(out, "yes", 2);
    writeXMLBoolElement(out, "no", 0);
    writeXMLEndTag(out, "envelope");
    const std::string expected =
        "<envelope><name>a&lt;b &amp; &quot;c&quot; &#39;d&#39; &#8364;&#128512; \xC3\xA9</name>"
        "<plain>x&gt;y \xC3\xA9</plain><empty></empty><int>-5</int>"
        "<big>9007199254740993</big><yes>true</yes><no>false</no></envelope>";
    EXPECT_EQ(test::bytesOf(out), expected);

    // A Latin-1 text written with code page 0 keeps its one byte per character.
    DataBuffer latin;
    UString text;
    text.assignWide(u"\u00E9&", 2);
    writeXMLElement(latin, "t", text, 0);
    EXPECT_EQ(test::bytesOf(latin), "<t>\xE9&amp;</t>");
}

TEST(XmlWriterTest, XmllintReadsTheWrittenDocument)
{
    if (!toolAvailable("xmllint"))
        GTEST_SKIP() << "xmllint missing (libxml2-utils)";
    const std::string text = "a<b & \"c\" 'd' \xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9 &amp;#65;";
    DataBuffer out;
    writeXMLStartTag(out, "r");
    writeXMLElement(out, "n", fromUtf8(text), kCodePageUTF8);
    writeXMLIntElement(out, "i", -5);
    writeXMLEndTag(out, "r");
    const std::string document = test::bytesOf(out);
    EXPECT_EQ(runTool("(xmllint --noout - 2>&1; echo $?)", document), "0\n");
    std::string value = runTool("xmllint --xpath 'string(/r/n)' -", document);
    ASSERT_FALSE(value.empty());
    value.pop_back();
    EXPECT_EQ(value, text);
    EXPECT_EQ(runTool("xmllint --xpath 'string(/r/i)' -", document), "-5\n");
}

} // namespace
} // namespace pelrano
