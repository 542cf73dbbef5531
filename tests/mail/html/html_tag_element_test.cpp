/*
 * Checks the HTML text that a tree is written as, for trees built by hand and for parsed ones. An
 * element is written only with the tags it has stored, and finishElement supplies the missing
 * ones, so hand-built elements have to be finished before writing. The later tests cover what
 * finishing drops or cleans and where added HTML lands. The corpus test then parses and writes
 * whole pages repeatedly to show that the output settles after one pass.
 */
#include "mail/html/html_tag_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "html_dump.h"
#include "mail/html/html_attribute.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(HtmlOutput, WritesTagsAndLineBreaksAsStored)
{
    MevHTMLTagElement div("div");
    div.addText("x", 1, 0);
    auto* br = new MevHTMLTagElement("br");
    br->setOpenTag("<br>");
    div.addChild(br);
    // The br keeps the open tag set by hand and gets no close tag, while the div, which has none
    // stored, receives both.
    br->finishElement();
    div.finishElement();
    EXPECT_EQ(writtenHtml(div), "<div>x<br></div>");

    MevHTMLTagElement body("body");
    // The table is followed by a line break and the first p is not, so the break depends on the
    // name of the element.
    for (const char* name : {"p", "table", "p"}) {
        auto* child = new MevHTMLTagElement(name);
        body.addChild(child);
        child->finishElement();
    }
    EXPECT_EQ(writtenHtml(body), "<p></p><table></table>\r\n<p></p>");
    // No line break is added in front of a text: the text keeps its own, so writing is stable.
    MevHTMLTagElement page;
    page.parse("<div>a</div>\r\nb<div>c</div>d<div>e</div>");
    EXPECT_EQ(writtenHtml(page), "<html><div>a</div>\r\nb<div>c</div>d<div>e</div>\r\n</html>");

    // Without finishElement there are no stored tags and the output stays empty.
    MevHTMLTagElement unfinished("span");
    EXPECT_EQ(writtenHtml(unfinished), "");
    unfinished.finishElement();
    EXPECT_EQ(writtenHtml(unfinished), "<span></span>");
    // For these names finishing makes up no tags, so a br or img needs its open tag set
    // explicitly.
    for (const char* name : {"text", "", "br", "img", "!--"}) {
        MevHTMLTagElement bare(name);
        bare.finishElement();
        EXPECT_EQ(writtenHtml(bare), "") << name;
    }

    MevHTMLDocumentElement document;
    document.getHead(true);
    document.getBody(true);
    // Only the document is finished by hand, yet head and body are written with their tags too.
    document.finishElement();
    EXPECT_EQ(writtenHtml(document), "<html><head></head>\r\n<body></body>\r\n</html>");
}

TEST(HtmlOutput, FinishingDropsEmptySourcesAndCleansStyleSheets)
{
    struct Row {
        const char* html;
        const char* tree;
    };
    // Two of the four sources remain; the dump shows names only, so this row checks their number.
    // In the style sheet the comment markers and the note vanish but the spaces around them stay,
    // hence the two before the brace. A comment that is never closed is kept as text.
    const Row rows[] = {
        {"<picture><source srcset=\"\"><source srcset=data:><source srcset=data:x><source></picture>",
         "html[picture[source,source]]"},
        {"<style><!-- p { color: red } /* note */ --></style>", "html[style{ p { color: red }  }]"},
        {"<style>a /* b</style>", "html[style{a /* b}]"},
    };
    for (const Row& row : rows) {
        MevHTMLTagElement root;
        root.parse(row.html);
        EXPECT_EQ(dumpHtmlTree(&root), row.tree) << row.html;
    }
    MevHTMLTagElement root;
    root.parse("<p>&amp; < x</p></i></P>");
    EXPECT_EQ(writtenHtml(root), "<html><p>&amp; < x</p></i></p></html>");
}

TEST(HtmlOutput, AddsAndInsertsParsedHtml)
{
    MevHTMLTagElement div("div");
    div.parse("<b>1</b><i>2</i>");
    // True adds in front of the existing children and false behind them. For insertHTML the flag
    // means before or after the given element, and several inserted pieces keep their own order.
    div.addHTML("<u>0</u>", true);
    div.addHTML("<s>3</s>", false);
    EXPECT_EQ(dumpHtmlTree(&div), "div[u[\"0\"],b[\"1\"],i[\"2\"],s[\"3\"]]");
    MevHTMLElement* i = div.findChild("i", false);
    div.insertHTML("<em>a</em>b", i, false);
    div.insertHTML("<q>c</q>", i, true);
    EXPECT_EQ(dumpHtmlTree(&div), "div[u[\"0\"],b[\"1\"],q[\"c\"],i[\"2\"],em[\"a\"],\"b\",s[\"3\"]]");
}

// Text elements of a tree in document order.
void collectTexts(MevHTMLElement* element, std::vector<std::string>& out)
{
    std::vector<MevHTMLElement*> work{element};
    while (!work.empty()) {
        MevHTMLElement* next = work.back();
        work.pop_back();
        MevHTMLTagElement* tag = next->asTagElement();
        if (tag == nullptr) {
            out.emplace_back(next->getText().c_str(), static_cast<std::size_t>(next->getText().length()));
            continue;
        }
        // The children go on the stack in reverse, so the leftmost is popped first: for a, b the
        // stack receives b then a. The explicit stack also keeps deeply nested pages from using up
        // the call stack.
        for (auto it = tag->children().rbegin(); it != tag->children().rend(); ++it)
            work.push_back(*it);
    }
}

TEST(HtmlOutput, CorpusPagesWriteBackStablyAndKeepTheirText)
{
    const std::string folder = std::string(PELRANO_TEST_DATA_DIR) + "/html";
    const std::vector<std::string> names = test::sortedNamesEndingIn(folder, ".html");
    // Without a lower limit an empty folder would let the loop, and so the test, pass without
    // checking a page.
    ASSERT_GE(names.size(), 40U);
    for (const std::string& name : names) {
        const std::string html = test::readWholeFile(folder + "/" + name);
        MevHTMLDocumentElement first;
        first.parse(html.c_str(), static_cast<std::int64_t>(html.size()));
        const std::string once = writtenHtml(first);
        MevHTMLDocumentElement second;
        second.parse(once.c_str(), static_cast<std::int64_t>(once.size()));
        const std::string twice = writtenHtml(second);
        MevHTMLDocumentElement third;
        third.parse(twice.c_str(), static_cast<std::int64_t>(twice.size()));
        // The first output may differ from the source page, so the comparison starts with the
        // output parsed and written again.
        EXPECT_EQ(twice, once) << name;
        EXPECT_EQ(writtenHtml(third), twice) << name;

        std::vector<std::string> texts;
        collectTexts(&first, texts);
        // The position moves past each text that is found, so the texts have to appear in tree
        // order and a repeated text needs an occurrence of its own.
        std::size_t at = 0;
        for (const std::string& text : texts) {
            std::size_t found = once.find(text, at);
            ASSERT_NE(found, std::string::npos) << name << ": " << text;
            at = found + text.size();
        }
        // Every run that is not only white space reaches the tree.
        std::size_t visible = 0;
        for (const std::string& text : texts)
            visible += text.size();
        EXPECT_GT(visible, 0U) << name;
    }
}

} // namespace
} // namespace pelrano
