// The conversion of HTML to text, whole and stopped at a length, on tables of cases and on the
// mail pages of tests/mail/data/html against their checked-in texts.
#include "mail/html/html_text_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"
#include "mail/html/html_element_processor.h"
#include "mail/html/html_tag_element.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Runs one table row through htmlToText and hands back the result as UTF-8 bytes. The code page is
// checked here, so each row checks it too, the empty input included. The check is an EXPECT
// because ASSERT macros cannot be used in a function that returns a value.
std::string convertedText(const char* html, bool collapse = false, std::int32_t maxLen = -1)
{
    UString out;
    htmlToText(out, UString(html, static_cast<std::int64_t>(std::char_traits<char>::length(html))), collapse,
               maxLen);
    EXPECT_EQ(out.getCodePage(), kCodePageUTF8);
    return utf8Of(out);
}

TEST(HtmlTextConversion, GathersTheTextOfTheBody)
{
    // A limit ends the gathering between pieces of text and does not cut one, so the result may be
    // longer than maxLen. "\n Hello" is 7 characters: with a limit of 0 or 3 it comes out whole
    // and ends the text, while with 8 it is still short and "\n World" follows, giving 14. With
    // collapse on, line breaks and runs of white space become single spaces and none is left at
    // the end. The euro row splits its literal because the "5" would otherwise be read as part of
    // the hex escape.
    const struct {
        const char* html;
        bool collapse;
        std::int32_t maxLen;
        const char* expected;
    } kRows[] = {
        {"", false, -1, ""},
        {"x &amp; y", false, -1, "x & y"},
        {"<html><head><title>T</title></head><BODY><div>Hi</div></BODY></html>", false, -1, "\n Hi"},
        {"<body><p>One</p><p>Two</p></body>", false, -1, "\n One\n Two"},
        {"<body><p>One</p>\r\n  <p>Two</p></body>", false, -1, "\n One\n Two"},
        {"<body><p>One</p><p>Two</p></body>", true, -1, "One Two"},
        {"<body><p> One \t\n  more </p><p>Two&nbsp;</p></body>", true, -1, "One more Two"},
        {"a<br>b", false, -1, "a\n b"},
        {"<script>var a;</script>Text", false, -1, "Text"},
        {"<style>p {}</style>Text", false, -1, "Text"},
        {"<!-- note -->Text", false, -1, "Text"},
        {"<body><img src=x alt=Pic><meta name=a>x<hr>y<video>v</video><xml>m</xml></body>", false, -1, "x y"},
        {"<body><ul><li>a</li><li>b</li></ul></body>", false, -1, "\n a\n b"},
        {"<body><b>bold</b><i>it</i> <u>under</u></body>", false, -1, "bold it under"},
        {"<body><table><tr><td>Name</td><td>Age</td><td></td></tr><tr><td>Ann</td><td>7</td></tr></table>",
         false, -1, "\n Name   Age   \n Ann   7   "},
        {"<body><table><tr><td>Name</td><td>Age</td></tr></table>", true, -1, "Name Age"},
        {"<body>caf&eacute; &#x20AC;5 &lt;b&gt;</body>", false, -1,
         "caf\xC3\xA9 \xE2\x82\xAC"
         "5 <b>"},
        {"<body><pre>a\n  b</pre></body>", false, -1, "a\n  b"},
        {"<body><div>Hello</div><div>World</div></body>", false, 0, "\n Hello"},
        {"<body><div>Hello</div><div>World</div></body>", false, 8, "\n Hello\n World"},
        {"<body><div>Hello</div><div>World</div></body>", false, 100, "\n Hello\n World"},
        {"<div>Hello</div><div>World</div>", false, 3, "\n Hello"},
        {"<body><div>Hello</div></body><body><div>World</div></body>", false, 8, "\n Hello\n World"},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(convertedText(row.html, row.collapse, row.maxLen), row.expected)
            << row.html << " " << row.maxLen;
}

// Counts the elements a parse builds, as the body's children finish.
class ElementCounter : public MevHTMLElementProcessor {
public:
    bool handleElement(MevHTMLElement* /*element*/) override
    {
        ++count;
        return true;
    }
    int count = 0;
};

TEST(HtmlTextConversion, LimitedModeStopsTheParse)
{
    std::string html = "<body>";
    // Each of the first ten paragraphs adds 13 characters, a line break, a space and "paragraph
    // N", so three of them make exactly the limit of 39 used below. Reaching the limit is enough
    // to stop; it need not be passed.
    for (int i = 0; i < 1000; ++i)
        html += "<p>paragraph " + std::to_string(i) + "</p>";
    html += "</body>";
    const UString page(html.c_str());

    MevHTMLDocumentElement whole;
    UString all;
    whole.convertToText(all, page, false, -1);
    MevHTMLDocumentElement limited;
    UString start;
    limited.convertToText(start, page, false, 39);
    EXPECT_EQ(utf8Of(start), "\n paragraph 0\n paragraph 1\n paragraph 2");
    // The text is plain ASCII, so byte 39 is also character 39, and the limited text must be an
    // exact prefix of the whole one.
    EXPECT_EQ(utf8Of(all).substr(0, 39), utf8Of(start));

    // The counters walk the two trees after the conversions are done, so they measure how much was
    // built and not how much text came out.
    ElementCounter wholeCount;
    ElementCounter limitedCount;
    whole.applyProcessor(wholeCount, true);
    limited.applyProcessor(limitedCount, true);
    // Fails if the limited mode parses the whole page and merely shortens the text. With 2000
    // elements in the whole tree, the limited one may have at most 39.
    EXPECT_LT(limitedCount.count * 50, wholeCount.count);
    // The processor is off the body once the conversion returned.
    EXPECT_EQ(limited.getBody(false)->childProcessor(), nullptr);
}

// Raises from inside the parse, as a failing parser would.
class FailingElement : public MevHTMLElementProcessor {
public:
    bool handleElement(MevHTMLElement* /*element*/) override
    {
        throwAppException(AppException(kErrUnexpected, UString("parse failed")));
    }
};

// A document whose tree fails when a "fail" element reaches it.
class FailingDocument : public MevHTMLDocumentElement {
public:
    MevHTMLElement* addChild(MevHTMLElement* element) override
    {
        // The base class files the element first, so the exception comes out of a tree that has
        // already changed.
        MevHTMLElement* added = MevHTMLDocumentElement::addChild(element);
        if (added->getName().equals("fail"))
            throwAppException(AppException(kErrUnexpected, UString("parse failed")));
        return added;
    }
};

TEST(HtmlTextConversion, AFailureLeavesTheOutputAsItWas)
{
    MevHTMLDocumentElement document;
    FailingElement failing;
    // A known text that each failed conversion below must leave in place.
    UString out("before");
    // A failure of the tree while the body's children finish passes through unchanged.
    document.getBody(true)->setChildProcessor(&failing);
    EXPECT_THROW(document.parse("<body><p>x</p></body>"), AppException);
    // Locals are destroyed in reverse order, so the processor goes before the document; without
    // this the body would keep a pointer to a dead object.
    document.getBody(false)->setChildProcessor(nullptr);
    // Both the unlimited and the limited mode are tried. The text before the failing element is
    // far shorter than 100, so the limit cannot end the parse before the failure.
    for (std::int32_t maxLen : {-1, 100}) {
        FailingDocument failingDocument;
        EXPECT_THROW(failingDocument.convertToText(out, UString("<p>x</p><fail></fail>"), false, maxLen),
                     AppException);
        EXPECT_EQ(utf8Of(out), "before");
        // The body is looked up without creating it, so it may be null, and then there is no
        // processor to check.
        if (MevHTMLTagElement* body = failingDocument.getBody(false)) {
            EXPECT_EQ(body->childProcessor(), nullptr);
        }
    }
}

TEST(HtmlTextConversion, MailPagesGiveTheirCheckedInTexts)
{
    const std::string pages = std::string(PELRANO_TEST_DATA_DIR) + "/html/";
    const std::string texts = std::string(PELRANO_TEST_DATA_DIR) + "/html-text/";
    for (int n = 1; n <= 25; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "mail-%02d", n);
        const std::string html = test::readWholeFile(pages + name + ".html");
        // An empty page would convert to an empty text and could match an empty expected file, so
        // it ends the test instead.
        ASSERT_FALSE(html.empty()) << name;
        UString out;
        // The size is passed along so that a NUL byte in a page does not shorten the input.
        htmlToText(out, UString(html.data(), static_cast<std::int64_t>(html.size())));
        const std::string text = utf8Of(out);
        const std::string expected = test::readWholeFile(texts + name + ".txt");
        EXPECT_EQ(text, expected) << name;
        // On a mismatch the actual text is written to the output directory under the expected
        // file's name, ready to be compared; the checked-in file is not touched, and the loop goes
        // on to the next page.
        if (text != expected)
            test::writeWholeFile(std::string(PELRANO_TEST_OUTPUT_DIR) + "/" + name + ".txt", text);
    }
}

} // namespace
} // namespace pelrano
