/*
 * Compares the output of the two text helpers behind a mail page with exact expected strings:
 * wrapPlainTextAsHTML, which makes a page from plain text, and appendHeaderLine, which adds a
 * label and value as text or HTML.
 */
#include "mail/page/mail_page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/ustring.h"

namespace pelrano {
namespace {

// The start shared by the pages in the normal font. The large font has a different body style, so
// its row writes the start out in full.
const std::string kPageStart =
    "<html>\n<head>\n</head>\n<body style=\"font-family:Helvetica; font-size:16px; color:#000;\">";

TEST(MailPageText, PlainTextPages)
{
    // Two special characters and 99,998 letters make exactly 100,000, the longest text still
    // converted. One more letter, added in the last row, switches to the preformatted form.
    const std::string longText = "<&" + std::string(99998, 'a'); // 100,000 characters
    const struct {
        const char* name;
        std::string text;
        bool large;
        std::string page;
    } cases[] = {
        {"empty", "", false, kPageStart + "\n</body>\n</html>"},
        {"large font", "", true,
         "<html>\n<head>\n</head>\n<body style=\"font-size:18px;\">\n</body>\n</html>"},
        {"converted", "a<b\nc", false, kPageStart + "<p>a&lt;b\r\n<br>c\n</body>\n</html>"},
        {"exactly 100,000 characters are converted", longText, false,
         kPageStart + "<p>&lt;&amp;" + std::string(99998, 'a') + "\n</body>\n</html>"},
        {"longer goes preformatted", longText + "b", false,
         kPageStart +
             "<pre style=\"white-space:pre-wrap;font-family:Helvetica; font-size:16px; "
             "color:#000;\">&lt;&amp;" +
             std::string(99998, 'a') + "b</pre>\n</body>\n</html>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UString out;
        wrapPlainTextAsHTML(out, UString(row.text.c_str()), row.large);
        const std::string page = utf8Of(out);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 100,000 characters. The
        // message shows the size, the first 160 and the last 40 instead.
        EXPECT_TRUE(page == row.page) << page.size() << " " << page.substr(0, 160) << " ... "
                                      << page.substr(page.size() > 40 ? page.size() - 40 : 0);
        // The same object serves as input and output, so the text must not be overwritten before
        // it has been read.
        UString same(row.text.c_str());
        wrapPlainTextAsHTML(same, same, row.large);
        EXPECT_TRUE(utf8Of(same) == row.page);
    }
}

TEST(MailPageText, HeaderLines)
{
    UString plain;
    appendHeaderLine(plain, UString("A"), UString("1"), false, false);
    // With the last argument true, the plain line ends without a line break.
    appendHeaderLine(plain, UString("B"), UString("<2>"), false, true);
    EXPECT_EQ(utf8Of(plain), "A: 1\nB: <2>");
    UString html;
    appendHeaderLine(html, UString("A"), UString("1"), true, false);
    appendHeaderLine(html, UString("Subject"), UString("x<y&z"), true, true);
    // The label goes in as markup while values are escaped, and an empty value still gives a line.
    appendHeaderLine(html, UString("<i>L</i>"), UString(""), true, false);
    EXPECT_EQ(utf8Of(html),
              "<b>A: </b>1<br>\n<b>Subject: </b><b>x&lt;y&amp;z</b><br>\n<b><i>L</i>: </b><br>\n");
}

} // namespace
} // namespace pelrano
