// The flat-text HTML helpers: charset declaration, plain text as HTML, insertion before the
// body's end, style declarations and tag collection.
#include "core/parsers/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/code_page.h"
#include "core/text/string_list.h"

namespace pelrano {
namespace {

// Shared by the expected texts below, so it has to match the inserted tag byte for byte, quotes
// and letter case included.
const char kUtf8Declaration[] = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">";

// The place of insertion depends on what the page has. An existing head takes the declaration
// right behind its opening tag, a page with only a body gets a head in front, and bare text is
// wrapped in both. A Content-Type meta inside the head stops the insertion even if it names no
// charset; one in the body does not. A head tag that is never closed by ">" counts as text and is
// wrapped.
TEST(HtmlText, EnsureHTMLCharsetDeclaresTheCharsetOnce)
{
    const struct {
        const char* html;
        std::int32_t codePage;
        bool inserted;
        std::string expected;
    } kRows[] = {
        {"x", kCodePageUTF8, true,
         std::string("<head>\n") + kUtf8Declaration + "\n</head>\n<body>\nx\n</body>"},
        {"<html><HEAD lang=en><title>t</title></head><body>x", kCodePageUTF8, true,
         std::string("<html><HEAD lang=en>") + kUtf8Declaration + "<title>t</title></head><body>x"},
        {"<body>x</body>", 1252, true,
         "<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=us-ascii\">\n</head>\n<body>x</body>"},
        {"<head><meta http-equiv=\"content-type\" content=\"text/html\"></head><body>", kCodePageUTF8, false,
         "<head><meta http-equiv=\"content-type\" content=\"text/html\"></head><body>"},
        {"<head><meta HTTP-EQUIV=Content-Type content=x></head>", kCodePageUTF8, false,
         "<head><meta HTTP-EQUIV=Content-Type content=x></head>"},
        {"<head></head><body><meta http-equiv=\"Content-Type\">", kCodePageUTF8, true,
         std::string("<head>") + kUtf8Declaration + "</head><body><meta http-equiv=\"Content-Type\">"},
        {"<head", kCodePageUTF8, true,
         std::string("<head>\n") + kUtf8Declaration + "\n</head>\n<body>\n<head\n</body>"},
    };
    for (const auto& row : kRows) {
        UString html(row.html);
        // The result tells whether the page was changed, so the rows that expect false also expect
        // their input back.
        EXPECT_EQ(ensureHTMLCharset(html, row.codePage), row.inserted) << row.html;
        EXPECT_EQ(utf8Of(html), row.expected) << row.html;
    }
    // Code page 0 takes the page's own tag; a page tagged 0 is left alone.
    UString untagged("x");
    // With 0 both as argument and as the string's own tag there is no charset to declare.
    untagged.setCodePage(0);
    EXPECT_FALSE(ensureHTMLCharset(untagged, 0));
    EXPECT_EQ(utf8Of(untagged), "x");
    UString tagged("<head></head>");
    tagged.setCodePage(kCodePageUTF8);
    // The argument is 0 again, but the string's tag says UTF-8, so that is the charset declared.
    EXPECT_TRUE(ensureHTMLCharset(tagged, 0));
    EXPECT_EQ(utf8Of(tagged), std::string("<head>") + kUtf8Declaration + "</head>");
}

// CR, LF and CRLF each count as one line end and come out as CRLF followed by a br tag. Each pair
// of blanks becomes one &nbsp; and a blank left over stays, so four blanks give two and three give
// one plus a blank. Existing references are escaped again, and empty or all-blank text gets no
// opening p tag.
TEST(HtmlText, PlainTextToHTMLEscapesAndBreaksLines)
{
    const struct {
        const char* text;
        const char* expected;
    } kRows[] = {
        {"a<b\r\nc", "<p>a&lt;b\r\n<br>c"},
        {"   ", "&nbsp; "},
        {"", ""},
        {"x & y > z", "<p>x &amp; y &gt; z"},
        {"1\r2\n3\r\n\r\n4", "<p>1\r\n<br>2\r\n<br>3\r\n<br>\r\n<br>4"},
        {"a    b", "<p>a&nbsp;&nbsp;b"},
        {"&amp;", "<p>&amp;amp;"},
    };
    for (const auto& row : kRows) {
        // The old content must be replaced, not added to, even when the text is empty.
        UString out("old");
        plainTextToHTML(out, UString(row.text));
        EXPECT_EQ(utf8Of(out), row.expected) << row.text;
    }
}

// The closing body tag is preferred, then the closing html tag, and without either the text goes
// at the end; case is ignored.
TEST(HtmlText, InsertBeforeBodyEndFindsTheEnd)
{
    const struct {
        const char* html;
        const char* expected;
    } kRows[] = {
        {"<body>a</BODY></html>", "<body>a<hr></BODY></html>"},
        {"<body>a</HTML>", "<body>a<hr></HTML>"},
        {"<body>a", "<body>a<hr>"},
        {"", "<hr>"},
    };
    for (const auto& row : kRows) {
        UString html(row.html);
        insertBeforeBodyEnd(html, UString("<hr>"));
        EXPECT_EQ(utf8Of(html), row.expected) << row.html;
    }
}

// A match must be a whole property name, so the width inside max-width and the one in widths are
// passed over. The declaration needs an end, either ";" or a quote, and that character is returned
// with it, along with blanks that follow the ";". Hence "width: 5px" alone gives -1, while
// style="width:3px" gives position 7 and keeps the closing quote.
TEST(HtmlText, FindStyleDeclarationTakesAWholeDeclaration)
{
    const struct {
        const char* style;
        const char* name;
        std::int64_t position;
        const char* declaration;
    } kRows[] = {
        {"max-width:10px; width: 5px;", "width", 16, "width: 5px;"},
        {"width: 5px", "width", -1, ""},
        {"WIDTH:1px;  height:2px", "width", 0, "WIDTH:1px;  "},
        {"style=\"width:3px\"", "width", 7, "width:3px\""},
        {"a:1;'width:4px'", "width", 5, "width:4px'"},
        {"widths; width:6px;", "width", 8, "width:6px;"},
        {"color:red;", "width", -1, ""},
        {"", "width", -1, ""},
    };
    for (const auto& row : kRows) {
        UString out("old");
        // On -1 the output must come back empty, which the old text put in above makes visible.
        EXPECT_EQ(findStyleDeclaration(out, UString(row.style), row.name), row.position) << row.style;
        EXPECT_EQ(utf8Of(out), row.declaration) << row.style;
    }
}

// The tag is matched by its beginning only, so basefont is collected for a search for base. A tag
// without its ">" is left out, and the limit stops the collection after that many tags.
TEST(HtmlText, CollectTagsTakesTagsThroughTheirEnd)
{
    const struct {
        const char* html;
        std::int32_t limit;
        std::vector<std::string> expected;
    } kRows[] = {
        {"<BASE href=a><p><base href=b>", 10, {"<BASE href=a>", "<base href=b>"}},
        {"<base href=a><base href=b>", 1, {"<base href=a>"}},
        {"<base href=a><base href=b", 10, {"<base href=a>"}},
        {"<basefont><p>", 10, {"<basefont>"}},
        {"none", 10, {}},
    };
    for (const auto& row : kRows) {
        StringList out;
        // The list starts with an entry that must be gone afterwards, also when no tag is found.
        out.append(new UString("old"));
        collectTags(out, UString(row.html), "<base", row.limit);
        std::vector<std::string> tags;
        for (std::int32_t i = 0; i < out.count(); ++i)
            tags.push_back(utf8Of(*out.get(i)));
        EXPECT_EQ(tags, row.expected) << row.html;
    }
}

} // namespace
} // namespace pelrano
