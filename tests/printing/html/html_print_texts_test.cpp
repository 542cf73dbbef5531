#include "printing/html/html_print_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/code_page.h"

namespace pelrano {
namespace {

TEST(HtmlPrintTextsTest, RouteTable)
{
    struct Case {
        const char* format;
        const char* fileName;
        HtmlRoute route;
    };
    const Case cases[] = {
        {"URL", "anything.html", HtmlRoute::webAddress},
        {"DOC", "letter.mime", HtmlRoute::mail},
        {"DOC", "Letter.MIME", HtmlRoute::mail},
        {"DOC", "mail.eml", HtmlRoute::mailHeaders},
        {"DOC", "MAIL.EML", HtmlRoute::mailHeaders},
        {"HTMLDOC", "page.htme", HtmlRoute::htmlDocument},
        {"HTMLDOC", "mail.eml", HtmlRoute::htmlDocument},
        {"HTML", "x", HtmlRoute::htmlText},
        {"DOC", "page.htm", HtmlRoute::htmlText},
        {"DOC", "link.url", HtmlRoute::htmlText},
        {"url", "x", HtmlRoute::htmlText},
        {"htmldoc", "x", HtmlRoute::htmlText},
        {"HTML", "mail.eml", HtmlRoute::htmlText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlRouteFor(UString(c.format), UString(c.fileName)), c.route)
            << c.format << " " << c.fileName;
}

TEST(HtmlPrintTextsTest, WebAddressesFetchedAndLogged)
{
    struct Case {
        const char* address;
        const char* full;
        bool pdf;
        const char* logged;
    };
    const Case cases[] = {
        {"http://example.org/a", "http://example.org/a", false, "http://example.org/a"},
        {"https://example.org/", "https://example.org/", false, "https://example.org/"},
        {"example.org/doc.pdf", "http://example.org/doc.pdf", true, "example.org/doc.pdf"},
        {"HTTP://example.org/X.PDF", "http://HTTP://example.org/X.PDF", true, "HTTP://example.org/X.PDF"},
        {"https://example.org/get.pdf?id=7", "https://example.org/get.pdf?id=7", false,
         "https://example.org/get.pdf"},
        {"https://u:secret@example.org/p#frag", "https://u:secret@example.org/p#frag", false,
         "https://example.org/p"},
        {"http://a@b@example.org:8080/x?token=s", "http://a@b@example.org:8080/x?token=s", false,
         "http://example.org:8080/x"},
        {"http://example.org/say\"hi\"", "http://example.org/say%22hi%22", false,
         "http://example.org/say\"hi\""},
        {"http://example.org/a@b", "http://example.org/a@b", false, "http://example.org/a@b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const UString full = fullWebAddress(UString(c.address));
        EXPECT_EQ(utf8Of(full), c.full);
        EXPECT_EQ(isPdfAddress(full), c.pdf);
        EXPECT_EQ(utf8Of(webAddressForLog(UString(c.address))), c.logged);
    }
}

TEST(HtmlPrintTextsTest, PageSizeComesFirstAfterTheDoctype)
{
    const std::string style = "<style>@page{size:210.00mm 297.00mm}</style>";
    struct Case {
        std::string html;
        std::string expected;
    };
    const Case cases[] = {
        {"<html><p>x</p></html>", style + "<html><p>x</p></html>"},
        {"<!DOCTYPE html>\n<html>", "<!DOCTYPE html>" + style + "\n<html>"},
        {"\xef\xbb\xbf  <!doctype HTML PUBLIC \"-\"><p>",
         "\xef\xbb\xbf  <!doctype HTML PUBLIC \"-\">" + style + "<p>"},
        {"<!DOCTYPE html", style + "<!DOCTYPE html"},
        {"", style},
        {"<style>@page{size:A5}</style>", style + "<style>@page{size:A5}</style>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withPageSize(c.html, 210, 297), c.expected) << c.html;
    EXPECT_EQ(withPageSize("<p>", 0, 297), "<p>");
    const std::string utf16("\xff\xfe<\0p\0", 6);
    EXPECT_EQ(withPageSize(utf16, 210, 297), utf16);
    EXPECT_EQ(withPageSize("<p>", 215.9, 279.4), "<style>@page{size:215.90mm 279.40mm}</style><p>");
}

} // namespace
} // namespace pelrano
