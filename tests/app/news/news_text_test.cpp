// A news item's HTML reduced for the news pane: its text, the link a click opens and the web
// addresses the pane shows as links.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/news/news_text.h"

namespace pelrano::test {
namespace {

using Ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

Ranges rangesOf(const NewsText& news)
{
    Ranges out;
    for (const NewsText::Address& address : news.addresses)
        out.emplace_back(address.start, address.end);
    return out;
}

TEST(NewsItemTextTest, TextLinkAndAddressesOfAnItem)
{
    struct Case {
        const char* html;
        const char* text;
        const char* link;
        Ranges addresses;
    };
    const Case cases[] = {
        // No anchor, no address: no link.
        {"Version 7 is out", "Version 7 is out", "", {}},
        // The first anchor that does not contain "twitter" (as written), else the first.
        {"<a href=\"https://twitter.example/a\">a</a> <a href=\"https://news.example/b\">b</a>",
         "a b",
         "https://news.example/b",
         {}},
        {"<a href=\"https://twitter.example/a\">a</a> <a href=\"https://twitter.example/b\">b</a>",
         "a b",
         "https://twitter.example/a",
         {}},
        {"<A HREF = 'https://Twitter.example/a'>a</A> <a title=x href=https://news.example/c>c</a>",
         "a c",
         "https://Twitter.example/a",
         {}},
        // Addresses in the text: each one a link, the last one is the item's link, also over an
        // anchor; one at the very end runs to the end.
        {"see https://a.example/x then http://b.example/y", "see https://a.example/x then http://b.example/y",
         "http://b.example/y", Ranges{{4, 23}, {29, 47}}},
        {"<a href=\"https://news.example/n\">n</a> https://c.example/z", "n https://c.example/z",
         "https://c.example/z", Ranges{{2, 21}}},
        // Escaped twice by the feed: the leftovers become plain characters, "&amp;" last, so an
        // entity whose ampersand was escaped ends as entity text.
        {"&amp;#8220;Hello&amp;#8221; Tom &amp;amp; Ann", "\"Hello\" Tom & Ann", "", {}},
        {"&amp;quot;a&amp;quot; it&amp;#8217;s 1&amp;#8212;2 5&amp;#162; &amp;amp;quot;",
         "\"a\" it's 1-2 5c &quot;",
         "",
         {}},
        // Escaped once: the entity is its character.
        {"&#8220;Hi&#8221; &amp; more", "\xE2\x80\x9CHi\xE2\x80\x9D & more", "", {}},
        // Every named reference of HTML; a no-break space is a blank.
        {"caf&eacute;&nbsp;&nbsp;x &apos;y&apos; &hellip; &bogus;",
         "caf\xC3\xA9 x 'y' \xE2\x80\xA6 &bogus;",
         "",
         {}},
        // Two lines keep their break; three become one line.
        {"first<br>second", "first\nsecond", "", {}},
        {"first\nsecond\nthird", "first second third", "", {}},
        {"<p>one</p><p>two</p><p>three</p>", "one two three", "", {}},
        // An address before a kept line break ends at the break.
        {"http://d.example/q\nnext", "http://d.example/q\nnext", "http://d.example/q", Ranges{{0, 18}}},
        // Only web addresses become the link; the text still shows what was written.
        {"<a href=\"javascript:alert(1)\">x</a> file://etc", "x file://etc", "", {}},
        {"", "", "", {}},
    };
    for (const Case& c : cases) {
        const NewsText news = newsTextOf(UString(c.html));
        EXPECT_EQ(utf8Of(news.text), c.text) << c.html;
        EXPECT_EQ(news.link, c.link) << c.html;
        EXPECT_EQ(rangesOf(news), c.addresses) << c.html;
    }
}

} // namespace
} // namespace pelrano::test
