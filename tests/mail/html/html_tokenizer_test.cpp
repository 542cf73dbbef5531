#include "mail/html/html_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "html_dump.h"
#include "mail/html/html_element_processor.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

struct TreeCase {
    const char* html;
    const char* tree;
};

// Parsed into a plain tag element, which files nothing into a head or body.
std::string parsedTree(const std::string& html)
{
    MevHTMLTagElement root;
    root.parse(html.c_str(), static_cast<std::int64_t>(html.size()));
    return dumpHtmlTree(&root);
}

TEST(HtmlTokenizer, BuildsTheTreeOfTolerantInput)
{
    const TreeCase cases[] = {
        {"just text", "html[\"just text\"]"},
        {"<p>a<div>b</div>", "html[p[\"a\"],div[\"b\"]]"},
        {"<p>a<p>b", "html[p[\"a\"],p[\"b\"]]"},
        {"<table><tr><td>1<td>2<tr><td>3</table>", "html[table[tr[td[\"1\"],td[\"2\"]],tr[td[\"3\"]]]]"},
        // An end tag that closes nothing stays where it stands, under a name of its own.
        {"<b>x</i>y</b>", "html[b[\"x\",/i,\"y\"]]"},
        {"<b>x</br>y</b>", "html[b[\"x\",/br,\"y\"]]"},
        {"<div><span>t</div>after", "html[div[span[\"t\"]],\"after\"]"},
        {"<p a=\"x>y\">z</p>", "html[p[\"y\">z\"]]"},
        {"a < b", "html[\"a < b\"]"},
        // White space between tags is kept: a browser shows it between words.
        {"<pre> <b>x</b> </pre>", "html[pre[\" \",b[\"x\"],\" \"]]"},
        {"<div> <b>x</b> </div>", "html[div[\" \",b[\"x\"],\" \"]]"},
        {"<b>a</b> <i>b</i>", "html[b[\"a\"],\" \",i[\"b\"]]"},
        {"<script>if (a<b) x();</script>", "html[script[\"if (a<b) x();\"]]"},
        {"<SCRIPT>a<b</ScRiPt>", "html[script[\"a<b\"]]"},
        {"<style>p { color: red }</style>", "html[style{p { color: red }}]"},
        {"<style=x>p</style>", "html[style,\"p\",/style]"},
        {"<style><!-- a{b:c} --><![CDATA[x]]></style>", "html[style{ a{b:c} <![CDATA[x]]>}]"},
        {"a<!-- c -->b", "html[\"a\",!--,\"b\"]"},
        {"a<!-- c", "html[\"a<!-- c\"]"},
        {"<!DOCTYPE html>x", "html[\"x\"]"},
        {"<?xml version=1?>x", "html[,\"x\"]"},
        // A void element closes nothing and holds nothing, also when it closes a "p".
        {"<p>a<hr>b", "html[p[\"a\"],hr,\"b\"]"},
        {"<br/>x", "html[br,\"x\"]"},
    };
    for (const TreeCase& row : cases) {
        EXPECT_EQ(parsedTree(row.html), row.tree) << row.html;
    }
    // A NUL byte becomes U+FFFD, and what follows it is kept.
    EXPECT_EQ(parsedTree(std::string("a\0b", 3)), "html[\"a\xEF\xBF\xBD"
                                                  "b\"]");
}

TEST(HtmlTokenizer, KeepsTagTextsAsRead)
{
    MevHTMLTagElement root;
    root.parse("<DIV Class=X title='a&amp;b'>t</DIV>");
    ASSERT_EQ(root.children().size(), 1U);
    auto* div = root.children()[0]->asTagElement();
    EXPECT_STREQ(div->getName().c_str(), "div");
    EXPECT_STREQ(div->getOpenTag().c_str(), "<div Class=X title='a&b'>");
    EXPECT_STREQ(div->getCloseTag().c_str(), "</div>");

    // Tags that are only their name, written, missing or closed implicitly, read the same.
    MevHTMLTagElement plain;
    plain.parse("<p>a</p><b>b<br><I>c");
    ASSERT_EQ(plain.children().size(), 2U);
    struct TagTexts {
        MevHTMLTagElement* tag;
        const char* open;
        const char* close;
    };
    MevHTMLTagElement* b = plain.children()[1]->asTagElement();
    ASSERT_EQ(b->children().size(), 3U);
    const TagTexts rows[] = {
        {plain.children()[0]->asTagElement(), "<p>", "</p>"},
        {b, "<b>", "</b>"},
        {b->children()[1]->asTagElement(), "<br>", ""},
        {b->children()[2]->asTagElement(), "<i>", "</i>"},
    };
    for (const TagTexts& row : rows) {
        EXPECT_STREQ(row.tag->getOpenTag().c_str(), row.open) << row.open;
        EXPECT_STREQ(row.tag->getCloseTag().c_str(), row.close) << row.open;
    }
    // End tags that closed nothing and names no list knows keep their texts as well; elements
    // of one such name part ways when one is renamed.
    MevHTMLTagElement odd;
    odd.parse("<x-note>a</X-Note></span></SPAN ><x-note>b</x-note>");
    ASSERT_EQ(odd.children().size(), 4U);
    const TagTexts oddRows[] = {
        {odd.children()[0]->asTagElement(), "<x-note>", "</x-note>"},
        {odd.children()[1]->asTagElement(), "", "</span>"},
        {odd.children()[2]->asTagElement(), "", "</span >"},
        {odd.children()[3]->asTagElement(), "<x-note>", "</x-note>"},
    };
    EXPECT_EQ(writtenHtml(odd), "<html><x-note>a</x-note></span></span ><x-note>b</x-note></html>");
    for (const TagTexts& row : oddRows) {
        EXPECT_STREQ(row.tag->getOpenTag().c_str(), row.open) << row.close;
        EXPECT_STREQ(row.tag->getCloseTag().c_str(), row.close) << row.close;
    }
    EXPECT_STREQ(odd.children()[1]->getName().c_str(), "/span");
    oddRows[3].tag->rename("y-note");
    EXPECT_STREQ(oddRows[0].tag->getName().c_str(), "x-note");
    EXPECT_EQ(writtenHtml(odd), "<html><x-note>a</x-note></span></span ><y-note>b</y-note></html>");

    // A new name changes the tag texts through rename only.
    MevHTMLTagElement renamed;
    renamed.parse("<b>x</b><i>y");
    renamed.children()[0]->asTagElement()->rename("strong");
    renamed.children()[1]->setName("em");
    EXPECT_EQ(writtenHtml(renamed), "<html><strong>x</strong><i>y</i></html>");
}

TEST(HtmlTokenizer, NamePredicates)
{
    for (const char* name : {"area", "br", "hr", "img", "meta", "wbr", "!--", "!doctype"}) {
        EXPECT_TRUE(isVoidElementName(name)) << name;
    }
    for (const char* name : {"p", "div", "BR", ""})
        EXPECT_FALSE(isVoidElementName(name)) << name;
    EXPECT_TRUE(closesParagraph("ul"));
    EXPECT_FALSE(closesParagraph("span"));
    EXPECT_FALSE(canContain("td", "tr"));
    EXPECT_FALSE(canContain("tr", "table"));
    EXPECT_TRUE(canContain("table", "tr"));
    EXPECT_TRUE(isVoidElementName("!x"));
    EXPECT_TRUE(canContain("td", "TR"));

    // An element reads its name's traits again whenever the name changes.
    struct NameCase {
        const char* name;
        std::uint32_t traits;
    };
    const NameCase cases[] = {
        {"p", kHtmlNameP | kHtmlClosesParagraph},
        {"td", kHtmlNameTd | kHtmlBreaksLine},
        {"meta", kHtmlNameMeta | kHtmlVoidName | kHtmlBreaksLine},
        {"!doctype", kHtmlNameDoctype | kHtmlVoidName},
        {"!custom", kHtmlVoidName},
        {"style", kHtmlNameStyle | kHtmlBreaksLine},
        {"Style", 0},
        {"o:p", 0},
        {"", 0},
    };
    for (const NameCase& row : cases) {
        EXPECT_EQ(htmlNameTraits(row.name, static_cast<std::int32_t>(std::strlen(row.name))), row.traits)
            << row.name;
        MevHTMLTagElement made(row.name);
        EXPECT_EQ(made.nameTraits(), row.traits) << row.name;
        MevHTMLTagElement renamed("span");
        renamed.rename(row.name);
        EXPECT_EQ(renamed.nameTraits(), row.traits) << row.name;
        MevHTMLTagElement named("div");
        named.setName(row.name);
        EXPECT_EQ(named.nameTraits(), row.traits) << row.name;
    }
    // A tag renamed to "style" keeps text runs as its own text from then on.
    MevHTMLTagElement sheet("div");
    sheet.rename("style");
    EXPECT_EQ(sheet.addText("a{}", 3, kKeepAnyRun), nullptr);
    EXPECT_STREQ(sheet.getText().c_str(), "a{}");
    MevHTMLTagElement removed("p");
    removed.remove();
    EXPECT_EQ(removed.nameTraits(), 0U);
}

TEST(HtmlTokenizer, DocumentFilesContentUnderHeadAndBody)
{
    const TreeCase cases[] = {
        {"text only", "html[body[\"text only\"]]"},
        {"<html><head><title>t</title></head><body>b</body></html>", "html[head[title[\"t\"]],body[\"b\"]]"},
        {"<meta charset=x><p>a", "html[head[meta],body[p[\"a\"]]]"},
        // What follows "</body>" stays in the body, and "</html>" closes nothing.
        {"<body><p>a</p></body>tail<b>x</b></html>end", "html[body[p[\"a\"],\"tail\",b[\"x\"],\"end\"]]"},
        // A second body merges into the open one.
        {"<body>a<body>b</body>", "html[body[\"a\",\"b\"]]"},
        // The run before a doctype, "<html>" or "</html>" is kept.
        {"lead<!doctype html>in<html>x</html>", "html[body[\"lead\",\"in\",\"x\"]]"},
        // White space outside head and body, and after "</body>", shows nowhere and is dropped.
        {"<html>\n<head>\n<title>t</title></head>\n<body>b</body>\n</html>\n",
         "html[head[\"\n\",title[\"t\"]],body[\"b\"]]"},
    };
    for (const TreeCase& row : cases) {
        MevHTMLDocumentElement document;
        document.parse(row.html);
        EXPECT_EQ(dumpHtmlTree(&document), row.tree) << row.html;
    }
}

TEST(HtmlTokenizer, WrapsTheLoneTextOfABodyInAParagraph)
{
    std::string html = "<body>hello</body>" + std::string(200, ' ');
    MevHTMLDocumentElement document;
    document.parse(html.c_str());
    EXPECT_EQ(dumpHtmlTree(&document), "html[body[p[\"hello\"]]]");
    EXPECT_EQ(writtenHtml(document), "<html><body><p>hello</p></body>\r\n</html>");
}

// Parses and writes back; returns the written bytes.
std::string parsedAndWritten(const std::string& html)
{
    MevHTMLDocumentElement document;
    document.parse(html.c_str(), static_cast<std::int64_t>(html.size()));
    return writtenHtml(document);
}

std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

TEST(HtmlTokenizer, HostileInputsEndAndLoseNothing)
{
    const std::string lessThans(1 << 20, '<');
    EXPECT_EQ(countOf(parsedAndWritten(lessThans), "<"), lessThans.size() + 4);

    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<div>x";
    const std::string deep = parsedAndWritten(nested);
    EXPECT_EQ(countOf(deep, "x"), 100000U);
    EXPECT_EQ(countOf(deep, "<div>"), 100000U);

    std::string paragraphs;
    for (int i = 0; i < 100000; ++i)
        paragraphs += "<p>y";
    EXPECT_EQ(countOf(parsedAndWritten(paragraphs), "<p>y</p>"), 100000U);

    const std::string run(10 << 20, 'z');
    const std::string written = parsedAndWritten(run);
    EXPECT_EQ(static_cast<std::size_t>(std::count(written.begin(), written.end(), 'z')), run.size());

    for (const char* open : {"<!-- never closed", "<script>never closed <b>", "<style>p{"}) {
        const std::string html = std::string("a") + open + std::string(100000, 'q');
        EXPECT_EQ(countOf(parsedAndWritten(html), "q"), 100000U) << open;
    }
}

// A "<" no name follows is a tag without a name, written as text. Such tags one right after
// another are one element holding their texts, so a page of "< " costs no element per "<";
// text between them, another tag, a processing instruction or an open element that hands each
// finished child to a processor keeps them apart.
TEST(HtmlTokenizer, TagsWithoutANameInARowAreOneElement)
{
    const TreeCase cases[] = {
        {"<p>a < b < c <  < d</p>", "html[p[\"a \",]]"},
        {"<p>< < </p><i>< </i>", "html[p[],i[]]"},
        {"<p>x < <b>y</b>< z</p>", "html[p[\"x \",,b[\"y\"],]]"},
        {"<p>< <?pi?>< <?pi?><?pi?> < </p>", "html[p[,,,,,\" \",]]"},
    };
    for (const TreeCase& row : cases) {
        EXPECT_EQ(parsedTree(row.html), row.tree) << row.html;
        MevHTMLTagElement root;
        root.parse(row.html);
        EXPECT_EQ(writtenHtml(root), std::string("<html>") + row.html + "</html>") << row.html;
    }
    MevHTMLTagElement root;
    root.parse("<p>< < < <b>x</b></p>");
    auto* joinedTag = root.children()[0]->asTagElement()->children()[0]->asTagElement();
    ASSERT_NE(joinedTag, nullptr);
    EXPECT_STREQ(joinedTag->getOpenTag().c_str(), "< < < ");

    std::string many = "<p>";
    for (int i = 0; i < 100000; ++i)
        many += "< ";
    many += "</p>";
    MevHTMLTagElement large;
    large.parse(many.c_str(), static_cast<std::int64_t>(many.size()));
    EXPECT_EQ(large.children()[0]->asTagElement()->children().size(), 1U);
    EXPECT_EQ(writtenHtml(large), "<html>" + many + "</html>");

    // Each one reaches a processor of finished children on its own.
    MevHTMLDocumentElement document;
    int seen = 0;
    struct Counter : MevHTMLElementProcessor {
        explicit Counter(int& count) : count(count) {}
        bool handleTagElement(MevHTMLTagElement* tag) override
        {
            count += tag->getName().isEmpty() ? 1 : 0;
            return true;
        }
        int& count;
    } counter(seen);
    document.getBody(true)->setChildProcessor(&counter);
    document.parse("<body>< < < </body>");
    EXPECT_EQ(seen, 3);
    document.getBody(false)->setChildProcessor(nullptr);
}

TEST(HtmlTokenizer, NestingStopsAtTheLimit)
{
    std::string nested;
    for (int i = 0; i < kMaxHtmlNesting + 10; ++i)
        nested += "<b>";
    MevHTMLTagElement root;
    root.parse(nested.c_str());
    int depth = 0;
    MevHTMLTagElement* element = &root;
    while (!element->children().empty()) {
        element = element->children().back()->asTagElement();
        ++depth;
    }
    // The open elements, the root among them, stop at the limit; the next start tags stay
    // childless at the deepest level.
    EXPECT_EQ(depth, kMaxHtmlNesting);
    EXPECT_EQ(countOf(writtenHtml(root), "<b>"), static_cast<std::size_t>(kMaxHtmlNesting + 10));
}

} // namespace
} // namespace pelrano
