/*
 * Checks how a MIME mail becomes an HTML page: which part is taken as the body, how the header
 * block is put in, how pictures named by "cid:" become files beside the page, and how the total
 * size is bounded. Most tests build mails as strings, render them and search the page for text
 * that must or must not be there. renderEmailAsHTML gives the body page alone, while
 * makeMailPrintPage fills a MailPage with the HTML and its picture files, and adds the header
 * block when its flag is true. The last test compares whole pages with files on disk.
 */
#include "mail/page/mail_html_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "mail/mime/email_summary.h"
#include "mail/support/sample_mail.h"
#include "printing/html/preview_html.h"
#include "support/scoped_language.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::mailOf;

// The pages' header labels ("From: ", "Subject: "...) follow the program's language; the cases
// compare the English ones.
class MailHtmlPage : public ::testing::Test {
    // GoogleTest builds a new fixture for each test, so the language is set before a test body
    // runs and is held until it ends.
    test::ScopedLanguage m_english;
};

// The renderer's budget the pages are made within.
constexpr std::int64_t kBudget = std::int64_t{1} << 30;

// The plain part comes first and says "plain words", so finding that text in a page shows that the
// HTML part was passed over.
std::string alternativeMail(const std::string& html)
{
    return mailOf("Content-Type: multipart/alternative; boundary=\"b\"",
                  "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain words\r\n"
                  "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                      html + "\r\n--b--\r\n");
}

// An alternative mail whose HTML part has the given head fields and body.
std::string brokenHtmlMail(const std::string& fields, const std::string& html)
{
    // The blank line that ends the part's head is added here, so the given fields must not end
    // with a line break of their own.
    return mailOf("Content-Type: multipart/alternative; boundary=\"b\"",
                  "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain words\r\n--b\r\n" + fields +
                      "\r\n\r\n" + html + "\r\n--b--\r\n");
}

// The page is returned whether or not rendering succeeded. A caller that cares about the result
// passes a flag for it.
std::string bodyPage(const std::string& mime, bool* made = nullptr)
{
    DataBuffer data;
    data.appendBytes(mime.data(), static_cast<std::int64_t>(mime.size()));
    UString page;
    const bool result = renderEmailAsHTML(page, data);
    if (made != nullptr)
        *made = result;
    return utf8Of(page);
}

TEST_F(MailHtmlPage, BodyChoiceAndConversion)
{
    // Text in "present" must be in the page and text in "absent" must not. "<body style=" marks a
    // page made from plain text. The UTF-16 row passes its length, 7, because the literal holds
    // zero bytes, and that odd count leaves the last character half finished. In the row kept in
    // part, "PGI+aGk8L2I" has 11 characters rather than a multiple of four and still decodes to
    // "<b>hi</b", which is enough for the HTML part to win over the plain text.
    const struct {
        const char* name;
        std::string mime;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"alternative takes the HTML part",
         alternativeMail("<p>rich <b>words</b></p>"),
         {"<p>rich <b>words</b></p>"},
         {"plain words"}},
        {"plain text is wrapped",
         mailOf("Content-Type: text/plain; charset=us-ascii", "a < b\r\n"),
         {"<body style=", "a &lt; b"},
         {"charset"}},
        {"text beyond Latin-1 declares UTF-8",
         mailOf("Content-Type: text/plain; charset=utf-8",
                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n"),
         {"charset=UTF-8", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
         {}},
        {"HTML without a tag end is text",
         mailOf("Content-Type: text/html", "just < words"),
         {"<body style=", "just &lt; words"},
         {}},
        {"every base tag goes, basefont stays",
         alternativeMail("<base href=\"http://a/\"><BASE href=\"http://b/\"><basefont size=3><p>x</p>"),
         {"<basefont size=3>"},
         {"<base ", "<BASE "}},
        // An HTML part that decodes to nothing gives way to the plain text.
        {"HTML part of broken Base64 falls back to the plain text",
         brokenHtmlMail("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64",
                        "!!!! not base64 @@@@"),
         {"plain words"},
         {"@@@@"}},
        {"HTML part uuencoded to nothing falls back to the plain text",
         brokenHtmlMail("Content-Type: text/html\r\nContent-Transfer-Encoding: x-uuencode", "begin 644 x\n"),
         {"plain words"},
         {"begin 644"}},
        {"HTML part in broken UTF-16 falls back to the plain text",
         brokenHtmlMail("Content-Type: text/html; charset=utf-16", std::string("<\0p\0>\0x", 7)),
         {"plain words"},
         {}},
        {"HTML part that decodes in part is kept",
         brokenHtmlMail("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64",
                        "PGI+aGk8L2I"),
         {"<b>hi</b"},
         {"plain words"}},
        {"mixed takes the body part",
         mailOf("Content-Type: multipart/mixed; boundary=\"m\"",
                "--m\r\nContent-Type: text/plain\r\n\r\nbody text\r\n--m\r\nContent-Type: application/pdf\r\n"
                "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n--m--\r\n"),
         {"body text"},
         {"%PDF"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool made = false;
        const std::string page = bodyPage(row.mime, &made);
        // Falling back to the plain text counts as success too, so this holds for the broken HTML
        // parts as well.
        EXPECT_TRUE(made);
        for (const std::string& part : row.present)
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
        for (const std::string& part : row.absent)
            EXPECT_EQ(page.find(part), std::string::npos) << part << "\n" << page;
    }
}

// The block is added to a page written out here instead of a rendered one, so its place relative
// to the body tag can be checked exactly.
TEST_F(MailHtmlPage, HeaderBlockEscapesAndLeadsTheBody)
{
    const std::string mime =
        mailOf("Content-Type: text/html", "<html><body bgcolor=red><p>x</p></body></html>");
    DataBuffer data;
    data.appendBytes(mime.data(), static_cast<std::int64_t>(mime.size()));
    EmailSummary summary;
    summary.readMIMEMessage(data, EmailSummary::kLevelMessage, nullptr);
    // The subject is replaced by one with characters HTML must escape, and the CC list is emptied
    // so that its line has to be left out. The sender stays as read from the mail.
    summary.subject = UString("a<b & c");
    summary.cc.clear();
    UString page("<html><body bgcolor=red><p>x</p></body></html>");
    addEmailHeaderBlock(page, summary);
    const std::string text = utf8Of(page);
    // The block has to follow the opening body tag directly, with that tag's own attributes kept.
    // Put before the tag, it would stand outside the body.
    const std::size_t block =
        text.find("<body bgcolor=red><div style=\"background-color:white; width:100%\">");
    EXPECT_NE(block, std::string::npos) << text;
    EXPECT_NE(text.find("<b>Subject: </b><b>a&lt;b &amp; c</b><br>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<b>From: </b>Ann &lt;ann@example.test&gt;<br>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("CC: "), std::string::npos);
    // The block closes right before the page's first element, so the old content follows it
    // unchanged.
    EXPECT_NE(text.find("\n\n<br></div><p>x</p>"), std::string::npos) << text;
    // The page given had no charset, so the declaration comes from adding the block.
    EXPECT_NE(text.find("charset=UTF-8"), std::string::npos) << text;

    // Text without a body tag offers no place for the block, so a complete page is built around
    // it, with the block first and the text after it.
    UString bare("no body here");
    addEmailHeaderBlock(bare, summary);
    const std::string wrapped = utf8Of(bare);
    EXPECT_EQ(wrapped.find("<html>\n<head>"), 0U) << wrapped;
    EXPECT_NE(wrapped.find("<body><div style="), std::string::npos) << wrapped;
    EXPECT_NE(wrapped.find("</div>\nno body here\n</body>\n</html>"), std::string::npos) << wrapped;
}

// One related mail holds a picture the HTML names by Content-ID along with a script, a frame, an
// event attribute and a javascript link. The picture must be turned into a file, and the active
// content must be gone from the page.
TEST_F(MailHtmlPage, PrintPageInlinesPicturesAndDropsActiveContent)
{
    const std::string mime = mailOf(
        "Content-Type: multipart/related; boundary=\"r\"",
        "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p onclick=\"x()\">Hi</p><img src=\"cid:pic1@lab\"><img src=\"http://remote.test/a.png\">"
        "<script>alert(1)</script><iframe src=\"http://x\"></iframe><a href=\"javascript:evil()\">l</a>\r\n"
        "--r\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-ID: <pic1@lab>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--r--\r\n");
    MailPage made;
    ASSERT_TRUE(makeMailPrintPage(mime, true, made, kBudget));
    const std::string& page = made.html;
    EXPECT_NE(page.find("<img src=\"pelrano-cid-0.png\">"), std::string::npos) << page;
    EXPECT_EQ(page.find("cid:pic1@lab"), std::string::npos) << page;
    ASSERT_EQ(made.files.size(), 1U);
    EXPECT_EQ(made.files[0].name, "pelrano-cid-0.png");
    // The part's Base64 text decodes to the eight bytes of the PNG signature, so this compares the
    // file with the decoded data, not with the text in the mail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.files[0].data.data()),
                          static_cast<std::size_t>(made.files[0].data.length())),
              "\x89PNG\r\n\x1a\n");
    // The script's content is looked for as well as its tag, since dropping the tag alone would
    // print "alert(1)" as text.
    for (const char* gone : {"onclick", "<script", "alert(1)", "<iframe", "javascript:"})
        EXPECT_EQ(page.find(gone), std::string::npos) << gone << "\n" << page;
    // The label comes from the header block, which the true flag asked for.
    EXPECT_NE(page.find("Subject: "), std::string::npos);
    EXPECT_NE(page.find("Hi"), std::string::npos);
}

// The mail is read from the caller's text as it stands: an empty text gives a page with an
// empty body, and a text led by a UTF-8 byte order mark prints as the same text without it.
TEST_F(MailHtmlPage, PrintPageReadsTheMailTextAsItStands)
{
    MailPage none;
    // With the flag false there is no header block, so nothing but line breaks stands between the
    // body tags.
    ASSERT_TRUE(makeMailPrintPage(std::string(), false, none, kBudget));
    EXPECT_NE(none.html.find("<body>\n\n</body>"), std::string::npos) << none.html;
    EXPECT_TRUE(none.files.empty());
    const std::string mime = mailOf("Content-Type: multipart/related; boundary=\"r\"",
                                    "--r\r\nContent-Type: text/html; "
                                    "charset=utf-8\r\n\r\n<p>Gr\xC3\xBC\xC3\x9F</p><img src=\"cid:a@x\">\r\n"
                                    "--r\r\nContent-Type: image/png\r\nContent-ID: <a@x>\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--r--\r\n");
    MailPage plain;
    ASSERT_TRUE(makeMailPrintPage(mime, true, plain, kBudget));
    MailPage marked;
    // The mark's three bytes sit in front of the first header field. Taken as part of its name,
    // they would change how the mail is read, and the two pages would differ.
    ASSERT_TRUE(makeMailPrintPage("\xEF\xBB\xBF" + mime, true, marked, kBudget));
    EXPECT_EQ(marked.html, plain.html);
    // The two-byte letters must pass through as they are, neither decoded as Latin-1 nor written
    // as entities.
    EXPECT_NE(plain.html.find("<p>Gr\xC3\xBC\xC3\x9F</p><img src=\"pelrano-cid-0.png\">"), std::string::npos)
        << plain.html;
    ASSERT_EQ(marked.files.size(), 1U);
    EXPECT_EQ(marked.files[0].name, "pelrano-cid-0.png");
}

// A picture part, its Content-ID "<id>", of the given type.
std::string picturePart(const std::string& id, const std::string& type)
{
    // "AAEC" decodes to the three bytes 0, 1 and 2, the length the tests expect of a written file.
    // The part opens with the boundary "r", so the mail around it must declare that one and add
    // the closing line itself.
    return "--r\r\nContent-Type: " + type + "\r\nContent-ID: <" + id +
           ">\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n";
}

// Every place a picture can be named names its file: the browser lays it out as any picture.
TEST_F(MailHtmlPage, EveryPlaceThatNamesAPictureNamesItsFile)
{
    // The file's extension follows the declared type in any letter case: "IMAGE/JPEG" gives ".jpg"
    // and "image/svg+xml" gives ".svg". The octet-stream part gives ".bin" even though its name
    // says "c.gif".
    const std::string parts = picturePart("a@x", "image/png") + picturePart("b@x", "image/svg+xml") +
                              picturePart("c@x", "application/octet-stream; name=\"c.gif\"") +
                              picturePart("d@x", "IMAGE/JPEG");
    // Files are numbered by the first mention in the HTML, not by the order of the parts: where
    // b@x is named before a@x, it gets number 0 although its part comes second. A picture named
    // twice keeps one file, and a part the HTML doesn't name gets none. An address with no
    // matching part, such as cid:zz@x, stays as written. Changed values come out in double quotes,
    // even where the mail used single ones.
    const struct {
        const char* name;
        std::string html;
        std::vector<std::string> shown; // in the page
        std::size_t files;              // written beside it
    } cases[] = {
        {"src with alt and size",
         "<img src=\"cid:a@x\" alt=\"A\" width=\"120\" height=\"60\">",
         {"<img src=\"pelrano-cid-0.png\" alt=\"A\" width=\"120\" height=\"60\">"},
         1},
        {"srcset",
         "<img srcset=\"cid:a@x 1x, cid:b@x 2x\">",
         {"srcset=\"pelrano-cid-0.png 1x, pelrano-cid-1.svg 2x\""},
         2},
        {"srcset of widths, other addresses first",
         "<img srcset=\"http://remote.test/p.png 100w,cid:b@x 200w,cid:a@x,, cid:zz@x 3x\" sizes=\"50vw\">",
         {"srcset=\"http://remote.test/p.png 100w,pelrano-cid-0.svg 200w,pelrano-cid-1.png,, cid:zz@x 3x\""},
         2},
        {"unquoted srcset in capitals", "<img SRCSET = cid:c@x alt=x>", {"pelrano-cid-0.bin"}, 1},
        {"picture source",
         "<picture><source srcset=\"cid:d@x\" type=\"image/jpeg\"><img src=\"cid:a@x\"></picture>",
         {"<source srcset=\"pelrano-cid-0.jpg\" type=\"image/jpeg\"><img src=\"pelrano-cid-1.png\">"},
         2},
        {"video poster",
         "<video poster=\"cid:a@x\" width=\"160\"></video>",
         {"poster=\"pelrano-cid-0.png\""},
         1},
        {"link around it",
         "<a href=\"cid:a@x\"><img src=\"cid:a@x\"></a>",
         {"<a href=\"pelrano-cid-0.png\"><img src=\"pelrano-cid-0.png\"></a>"},
         1},
        {"backgrounds",
         "<td background='cid:b@x'>x</td><p style=\"background:URL(cid:a@x)\">y</p>",
         {"background=\"pelrano-cid-0.svg\">x</td>", "<p style=\"background:URL(pelrano-cid-1.png)\">"},
         2},
        {"a name of no part",
         "<img src=\"cid:none@x\" srcset=\"cid:none@x 2x\">",
         {"<img src=\"cid:none@x\" srcset=\"cid:none@x 2x\">"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailPage page;
        ASSERT_TRUE(makeMailPrintPage(mailOf("Content-Type: multipart/related; boundary=\"r\"",
                                             "--r\r\nContent-Type: text/html\r\n\r\n<html><body>" + c.html +
                                                 "</body></html>\r\n" + parts + "--r--\r\n"),
                                      false, page, kBudget));
        for (const std::string& shown : c.shown)
            EXPECT_NE(page.html.find(shown), std::string::npos) << shown << "\n" << page.html;
        // This holds for the rows that don't name a@x too, so it needs no exception.
        EXPECT_EQ(page.html.find("cid:a@x"), std::string::npos) << page.html;
        ASSERT_EQ(page.files.size(), c.files);
        // The position in the list and the number in the name must agree, since the page refers to
        // a file by name alone.
        for (std::size_t i = 0; i < page.files.size(); ++i) {
            EXPECT_EQ(page.files[i].name.rfind("pelrano-cid-" + std::to_string(i) + ".", 0), 0U);
            EXPECT_EQ(page.files[i].data.length(), 3);
        }
    }
}

// A "cid:" address as mail programs write it: the scheme in any case, the id percent-encoded.
TEST_F(MailHtmlPage, CidAddressesAsMailWritesThem)
{
    const std::string parts = picturePart("x", "image/png") + picturePart("small@lab", "image/gif");
    // "%40" stands for "@" and "%78" for "x", so the encoded and the plain spelling of one id lead
    // to the same file, as the row with two pictures and one file shows. "%4" is an escape cut
    // short: that address matches no part and stays as it is, without keeping the next picture
    // from being found.
    const struct {
        const char* html;
        const char* shown; // in the page
        std::size_t files; // written beside it
    } cases[] = {
        {"<img src=\"cid:x\">", "<img src=\"pelrano-cid-0.png\">", 1},
        {"<img src=\"CID:x\">", "<img src=\"pelrano-cid-0.png\">", 1},
        {"<img src=\"Cid:x\">", "<img src=\"pelrano-cid-0.png\">", 1},
        {"<img src=\"cid:small%40lab\">", "<img src=\"pelrano-cid-0.gif\">", 1},
        {"<img src=\"CID:small%40lab\"><img src=\"cid:small@lab\">",
         "<img src=\"pelrano-cid-0.gif\"><img src=\"pelrano-cid-0.gif\">", 1},
        {"<img srcset=\"CID:small%40lab 2x\">", "srcset=\"pelrano-cid-0.gif 2x\"", 1},
        {"<p style=\"background:url(cId:%78)\">y</p>", "url(pelrano-cid-0.png)", 1},
        {"<img src=\"cid:%4\"><img src=\"cid:x\">", "<img src=\"cid:%4\"><img src=\"pelrano-cid-0.png\">", 1},
        {"<img src=\"cid:%4\">", "<img src=\"cid:%4\">", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        MailPage page;
        ASSERT_TRUE(
            makeMailPrintPage(mailOf("Content-Type: multipart/related; boundary=\"r\"",
                                     "--r\r\nContent-Type: text/html\r\n\r\n<html><body>" +
                                         std::string(c.html) + "</body></html>\r\n" + parts + "--r--\r\n"),
                              false, page, kBudget));
        EXPECT_NE(page.html.find(c.shown), std::string::npos) << page.html;
        EXPECT_EQ(page.files.size(), c.files);
    }
}

// Counts matches that don't overlap, as the search goes on behind the last match: "aa" is found
// once in "aaa". The needle must not be empty, or the position would not move and the loop would
// not end.
std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The full length is reserved before appending, so the text is not copied again as it grows. The
// count must not be negative, as it is cast to an unsigned size.
std::string repeated(const std::string& unit, int count)
{
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Mails a sender can make large in one dimension print whole: many parts, a megabyte of "<",
// one tag with many attributes (some needing quotes), many base tags and many "cid:" pictures.
TEST_F(MailHtmlPage, HostileMailsPrintWhole)
{
    constexpr int kMany = 20000;
    // 262,144 copies of the four characters "1 < " make exactly 1 MiB of text.
    const int lessThans = 1 << 18;
    std::string manyParts;
    for (int i = 0; i < kMany; ++i)
        manyParts += "--m\r\nContent-Type: text/html\r\n\r\n<p>part" + std::to_string(i) + "</p>\r\n";
    // The values are in single quotes and hold double quotes. Since the page writes them in double
    // quotes, the inner ones must become "&quot;".
    std::string attributes;
    for (int i = 0; i < kMany; ++i)
        attributes += " t" + std::to_string(i) + "='say \"" + std::to_string(i) + "\"'";
    // These 5000 pictures have a part each, so looking up an id by walking through the parts would
    // take millions of steps.
    std::string pictures;
    std::string pictureParts;
    std::string srcsets;
    for (int i = 0; i < kMany / 4; ++i) {
        pictures += "<img src=\"cid:p" + std::to_string(i) + "@x\">";
        pictureParts += picturePart("p" + std::to_string(i) + "@x", "image/png");
    }
    // Pictures of srcset values without a comma, and values left open at the end.
    for (int i = 0; i < kMany; ++i)
        srcsets += "<img srcset=\"cid:p0@x 1x cid:p0@x 2x\">srcset=";
    // Exact counts show that nothing was lost or doubled. Of the 20,000 text parts just the first
    // becomes the body, so "part1<" must not appear. A srcset value without a comma is a single
    // candidate: its first address is replaced, and the second "cid:p0@x" stays, being part of
    // what follows that address. That gives 20,000 changed values but one file, although 5000
    // picture parts are in the mail. The closing fragment adds a quote that is left open.
    const struct {
        const char* name;
        std::string mime;
        std::vector<std::pair<std::string, std::size_t>> counts; // text, times in the page
        std::size_t files;
    } cases[] = {
        {"parts",
         mailOf("Content-Type: multipart/mixed; boundary=\"m\"", manyParts + "--m--\r\n"),
         {{"<p>part0</p>", 1}, {"part1<", 0}},
         0},
        {"less-than signs",
         mailOf("Content-Type: text/html; charset=utf-8", "<p>" + repeated("1 < ", lessThans) + "</p>"),
         {{"1 &lt; ", lessThans}, {"1 < ", 0}},
         0},
        {"attributes",
         mailOf("Content-Type: text/html; charset=utf-8", "<p" + attributes + ">x</p>"),
         {{"=\"say &quot;", kMany}, {"t19999=\"say &quot;19999&quot;\"", 1}},
         0},
        {"base tags",
         mailOf("Content-Type: text/html; charset=utf-8", repeated("<base href=\"http://x/\">qq", kMany)),
         {{"<base", 0}, {"qq", kMany}},
         0},
        {"pictures",
         mailOf("Content-Type: multipart/related; boundary=\"r\"",
                "--r\r\nContent-Type: text/html\r\n\r\n" + pictures + "\r\n" + pictureParts + "--r--\r\n"),
         {{"<img src=\"pelrano-cid-", kMany / 4}, {"@x", 0}},
         kMany / 4},
        {"srcsets",
         mailOf("Content-Type: multipart/related; boundary=\"r\"", "--r\r\nContent-Type: text/html\r\n\r\n" +
                                                                       srcsets + "\"cid:p0@x\r\n" +
                                                                       pictureParts + "--r--\r\n"),
         {{"\"pelrano-cid-0.png 1x cid:p0@x 2x\"", kMany}, {"pelrano-cid-1", 0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailPage page;
        ASSERT_TRUE(makeMailPrintPage(c.mime, true, page, kBudget));
        for (const auto& [text, times] : c.counts)
            EXPECT_EQ(occurrences(page.html, text), times) << text;
        EXPECT_EQ(page.files.size(), c.files);
    }
}

// The Base64 form of `size` bytes of a pattern, in lines of 76 characters.
std::string base64Lines(std::size_t size)
{
    // The fixed seed gives the same bytes on each run, and bytes this irregular don't repeat from
    // line to line.
    std::mt19937 random(107);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    // The capacity is an upper size for the buffer, which is then cut to the count the encoder
    // reports as written.
    std::string encoded(
        static_cast<std::size_t>(base64EncodeCapacity(static_cast<std::int64_t>(size), false)), '\0');
    encoded.resize(static_cast<std::size_t>(base64EncodeInto(
        reinterpret_cast<std::uint8_t*>(encoded.data()), static_cast<std::int64_t>(encoded.size()),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(size), false,
        nullptr)));
    std::string lines;
    // The last line may be shorter than 76 characters, and it ends with a line break like the
    // others. 64 KiB of data gives 1150 lines.
    for (std::size_t at = 0; at < encoded.size(); at += 76)
        lines += encoded.substr(at, 76) + "\r\n";
    return lines;
}

// A mail whose one picture of 64 KiB its HTML names `references` times: as pictures, as table
// backgrounds and in style sheets.
std::string mailWithOnePicture(int references)
{
    std::string html = "<html><body><table>";
    // Of four rows in a run, the first and third hold a picture, the second a background attribute
    // and the fourth a style. With 4000 references that makes 2000, 1000 and 1000, the counts the
    // test below expects.
    for (int i = 0; i < references; ++i) {
        if (i % 4 == 1)
            html += "<tr><td background=\"cid:pic@lab\">x</td></tr>";
        else if (i % 4 == 3)
            html += "<tr><td style=\"background:url('cid:pic@lab') no-repeat\">y</td></tr>";
        else
            html += "<tr><td><img src=\"cid:pic@lab\"></td></tr>";
    }
    html += "</table></body></html>";
    return mailOf("Content-Type: multipart/related; boundary=\"r\"",
                  "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html +
                      "\r\n--r\r\nContent-Type: image/png\r\nContent-ID: <pic@lab>\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                      base64Lines(64 * 1024) + "--r--\r\n");
}

TEST_F(MailHtmlPage, APictureNamedManyTimesIsInTheMailPageOnce)
{
    // Were the picture's data put in at each place, 4000 copies of 64 KiB would make a page of
    // 262,144,000 bytes.
    const std::string mime = mailWithOnePicture(4000);
    MailPage page;
    ASSERT_TRUE(makeMailPrintPage(mime, true, page, std::int64_t{1} << 30));
    ASSERT_EQ(page.files.size(), 1U);
    EXPECT_EQ(page.files[0].data.length(), 64 * 1024);
    // An address grows from 11 characters, "cid:pic@lab", to the 17 of "pelrano-cid-0.png", 24,000
    // more over 4000 places. That is far less than the nearly 90,000 characters the encoded
    // picture takes in the mail, so the page comes out smaller as long as it holds no picture
    // data.
    EXPECT_LT(page.html.size(), mime.size()) << "the page holds no picture's data";
    // Every place still names it.
    EXPECT_EQ(occurrences(page.html, "<img src=\"pelrano-cid-0.png\">"), 2000U);
    EXPECT_EQ(occurrences(page.html, "<td background=\"pelrano-cid-0.png\">"), 1000U);
    EXPECT_EQ(occurrences(page.html, "background:url('pelrano-cid-0.png')"), 1000U);
    EXPECT_EQ(occurrences(page.html, "cid:pic@lab"), 0U);

    // The page and its files are bounded by what the renderer may take: one byte past their
    // size is refused.
    const std::int64_t size = static_cast<std::int64_t>(page.html.size()) + 64 * 1024;
    MailPage again;
    // A bound equal to the size still passes, and the page is the same as under the wide one.
    ASSERT_TRUE(makeMailPrintPage(mime, true, again, size));
    EXPECT_EQ(again.html, page.html);
    // The exception is caught by hand because its code, its message and the state of the output
    // are all checked.
    try {
        static_cast<void>(makeMailPrintPage(mime, true, again, size - 1));
        ADD_FAILURE() << "a page past its bound was made";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrRange);
        EXPECT_NE(std::string(error.message.text8()).find("larger than"), std::string::npos)
            << error.message.text8();
        // The object still held the whole page from the call before. A refusal must empty it, so
        // that a caller who catches the error isn't left with an old page.
        EXPECT_TRUE(again.html.empty());
        EXPECT_TRUE(again.files.empty());
    }
    // A mail whose picture alone passes the bound is refused before its page is made.
    EXPECT_THROW(static_cast<void>(makeMailPrintPage(mime, true, again, 64 * 1024 - 1)), AppException);

    // Pictures of a few bytes each count as the file each of them takes: 300 of them go past a
    // bound of 1 MiB, 200 stay within it.
    for (const int count : {200, 300}) {
        std::string pictures;
        std::string parts;
        for (int i = 0; i < count; ++i) {
            pictures += "<img src=\"cid:t" + std::to_string(i) + "@x\">";
            parts += picturePart("t" + std::to_string(i) + "@x", "image/png");
        }
        // The pictures hold three bytes each, 900 in all for 300 of them, so counting contents
        // alone would not come near 1 MiB. For 200 to pass and 300 to fail, a picture with its
        // share of the page must count for more than 3495 bytes and at most 5242.
        const std::string tiny =
            mailOf("Content-Type: multipart/related; boundary=\"r\"",
                   "--r\r\nContent-Type: text/html\r\n\r\n" + pictures + "\r\n" + parts + "--r--\r\n");
        if (count == 200) {
            EXPECT_TRUE(makeMailPrintPage(tiny, false, again, 1 << 20));
            EXPECT_EQ(again.files.size(), 200U);
        } else {
            EXPECT_THROW(static_cast<void>(makeMailPrintPage(tiny, false, again, 1 << 20)), AppException);
        }
    }
}

// The mails of tests/mail/data/page, each printed as a page with its header block, equal the
// page beside it (the same name, ".html"); PELRANO_UPDATE_GOLDEN=1 writes the pages first.
TEST_F(MailHtmlPage, CheckedInMailsPrintAsTheirPages)
{
    // The header block shows the date in local time, in the form of the locale.
    test::ScopedEnv zone("TZ", "UTC");
    test::ScopedEnv locale("LC_ALL", "C.UTF-8");
    // The C library keeps the zone it has read, so it must be told to read TZ again after the
    // change and before a date is formatted.
    tzset();
    const std::string folder = std::string(PELRANO_TEST_DATA_DIR) + "/page";
    const std::vector<std::string> names = test::sortedNamesEndingIn(folder, ".eml");
    // Without this, an empty or misplaced folder would pass, as the loop would compare nothing.
    ASSERT_FALSE(names.empty());
    const char* update = std::getenv("PELRANO_UPDATE_GOLDEN");
    for (const std::string& name : names) {
        // Takes off the four characters of ".eml", so "a.eml" is compared with "a.html" in the
        // same folder.
        const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
        MailPage page;
        EXPECT_TRUE(makeMailPrintPage(test::readWholeFile(folder + "/" + name), true, page, kBudget)) << name;
        // A value that starts with "1" turns writing on, and other values leave the files alone.
        // The comparison below then reads back the page just written, so an updating run tells
        // nothing about changes; they show up as differences in the files.
        if (update != nullptr && *update == '1')
            test::writeWholeFile(stem + ".html", page.html);
        EXPECT_EQ(page.html, test::readWholeFile(stem + ".html")) << name;
    }
}

} // namespace
} // namespace pelrano
