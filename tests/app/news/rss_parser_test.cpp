// The news texts picked out of the RSS document, and their reduction for the news pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/news/news_text.h"
#include "app/news/rss_parser.h"

namespace pelrano::test {
namespace {

std::vector<std::string> newsOf(const std::string& document)
{
    std::vector<UString> messages;
    RSSParser parser(messages);
    parser.parse(UString(document.c_str()));
    std::vector<std::string> out;
    for (const UString& message : messages)
        out.push_back(utf8Of(message));
    return out;
}

std::string item(const std::string& description)
{
    return "<item><title>t</title><description>" + description + "</description></item>";
}

TEST(RSSParserTest, PrefixedItemDescriptionsInDocumentOrder)
{
    std::string document = "<?xml version=\"1.0\"?><rss><channel><description>Orvandelle: the channel's own"
                           "</description>";
    for (int i = 1; i <= 12; ++i)
        document += item("Orvandelle: news " + std::to_string(i));
    document += item("orvandelle: other case");
    document += item("News without the prefix");
    document += "</channel></rss>";
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back("news " + std::to_string(i));
    EXPECT_EQ(newsOf(document), expected) << "the channel's description and unprefixed items add nothing";
}

TEST(RSSParserTest, EdgeCasesOfThePrefixAndTheNames)
{
    struct Case {
        const char* document;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"<item><description>Orvandelle:</description></item>", {"Orvandelle:"}},
        {"<item><description>Orvandelle: </description></item>", {""}},
        {"<item><description>Orvandelle:xabc</description></item>", {"abc"}},
        {"<Item><description>Orvandelle: a</description></Item>", {}},
        {"<item><Description>Orvandelle: a</Description></item>", {}},
        {"<item><description>Orvandelle: a</description><description>Orvandelle: b</description></item>",
         {"a", "b"}},
        {"<item></item><description>Orvandelle: after the item</description>", {}},
        {"<item><description>Orvandelle: &lt;b&gt;bold&lt;/b&gt; &amp; more</description></item>",
         {"<b>bold</b> & more"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newsOf(c.document), c.expected) << c.document;
}

TEST(NewsTextTest, MarkupBecomesPlainTextWithItsLink)
{
    struct Case {
        const char* html;
        const char* text;
        const char* link;
    };
    const Case cases[] = {
        {"Plain news", "Plain news", ""},
        {"New <b>release</b>:<br/>see &quot;notes&quot; &#8220;now&#8221;&nbsp;!",
         "New release :\nsee \"notes\" \xE2\x80\x9Cnow\xE2\x80\x9D !", ""},
        {"<a href=\"https://twitter.example/x\">t</a> and <a href='https://news.example/a'>a</a>", "t and a",
         "https://news.example/a"},
        {"<a href=\"https://twitter.example/x\">only</a>", "only", "https://twitter.example/x"},
        {"Read https://news.example/b today", "Read https://news.example/b today", "https://news.example/b"},
        {"<a href=\"javascript:alert(1)\">x</a>", "x", ""},
        {"unclosed <b", "unclosed", ""},
    };
    for (const Case& c : cases) {
        const NewsText news = newsTextOf(UString(c.html));
        EXPECT_EQ(utf8Of(news.text), c.text) << c.html;
        EXPECT_EQ(news.link, c.link) << c.html;
    }
}

} // namespace
} // namespace pelrano::test
