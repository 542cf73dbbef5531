// The processor walk and the attribute and element-removing processors.
#include "mail/html/html_element_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_dump.h"
#include "mail/html/html_attribute.h"
#include "mail/html/html_attribute_processor.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

// Records what the walk hands over: "e:" for handleElement, "t:" for handleTagElement; can
// remove the tags of one name, or end the walk at one.
class RecordingProcessor : public MevHTMLElementProcessor {
public:
    using MevHTMLElementProcessor::MevHTMLElementProcessor;

    // Returning true lets the walk go on to handleTagElement for the same element. That is why a
    // tag shows up as "e:p t:p" while a text run leaves only "e:text".
    bool handleElement(MevHTMLElement* element) override
    {
        seen.push_back("e:" + std::string(element->getName().c_str()));
        return true;
    }
    bool handleTagElement(MevHTMLTagElement* tag) override
    {
        seen.push_back("t:" + std::string(tag->getName().c_str()));
        // The tag's name is read again after removeElement, so a handler relies on the tag staying
        // usable until it returns.
        if (tag->getName().equals(removeName.c_str()))
            removeElement(tag);
        return !tag->getName().equals(stopName.c_str());
    }

    std::vector<std::string> seen;
    // No tag in these pages is called "-", so by default nothing is removed and nothing stops the
    // walk.
    std::string removeName = "-";
    std::string stopName = "-";
};

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

TEST(HtmlElementProcessor, WalksParentsFirstAndSelectsByName)
{
    MevHTMLTagElement page;
    page.parse("<div><p>a<img src=x></p><span>b</span></div><IMG src=y>");
    MevHTMLTagElement* div = page.children()[0]->asTagElement();

    // A processor without names accepts every element, text runs included, and each parent is
    // recorded before its children.
    RecordingProcessor all;
    EXPECT_TRUE(page.applyProcessor(all, true));
    EXPECT_EQ(joined(all.seen),
              "e:html t:html e:div t:div e:p t:p e:text e:img t:img e:span t:span e:text e:img t:img");

    // Refused elements are still descended into; an upper-case name never matches.
    RecordingProcessor images("img");
    // Neither of the next two calls adds a usable name: the null and the empty string leave the
    // selection at img alone.
    images.addElementName("DIV");
    images.addElementName(nullptr);
    images.addElementName("");
    EXPECT_TRUE(page.applyProcessor(images, true));
    EXPECT_EQ(joined(images.seen), "e:img t:img e:img t:img");

    // Depth counts levels below the starting element: 0 is the div alone, 1 adds p and span, 2
    // reaches the img inside p, and -1 sets no limit.
    const struct {
        std::int32_t depth;
        const char* expected;
    } kDepths[] = {
        {0, "t:div"},
        {1, "t:div t:p t:span"},
        {2, "t:div t:p t:img t:span"},
        {-1, "t:div t:p t:img t:span"},
    };
    for (const auto& row : kDepths) {
        RecordingProcessor tags;
        for (const char* name : {"div", "p", "img", "span"})
            tags.addElementName(name);
        tags.process(div, row.depth);
        std::vector<std::string> tagsOnly;
        // rfind with position 0 is a prefix test, so only the handleTagElement entries are
        // compared.
        for (const std::string& item : tags.seen) {
            if (item.rfind("t:", 0) == 0)
                tagsOnly.push_back(item);
        }
        EXPECT_EQ(joined(tagsOnly), row.expected) << row.depth;
    }
    // applyProcessor without recursion: the element and its direct children.
    RecordingProcessor shallow("p");
    shallow.addElementName("div");
    div->applyProcessor(shallow, false);
    EXPECT_EQ(joined(shallow.seen), "e:div t:div e:p t:p");
}

// The second div contains a p, yet no "e:p" is recorded although p is a selected name, because a
// removed element is not descended into. All four divs and the span are seen once each, so
// removing one does not make the walk jump over its neighbour.
TEST(HtmlElementProcessor, RemovedElementsAreNotEnteredAndSkipNoSibling)
{
    MevHTMLTagElement page;
    page.parse("<div>1</div><div><p>x</p></div><div>2</div><span>3</span><div>4</div>");
    RecordingProcessor remover("div");
    remover.addElementName("p");
    remover.addElementName("span");
    remover.removeName = "div";
    EXPECT_TRUE(page.applyProcessor(remover, true));
    EXPECT_EQ(joined(remover.seen), "e:div t:div e:div t:div e:div t:div e:span t:span e:div t:div");
    EXPECT_EQ(dumpHtmlTree(&page), "html[span[\"3\"]]");
    EXPECT_EQ(writtenHtml(page), "<html><span>3</span></html>");

    // A false from a handler ends the walk at once; removals made before it stay.
    MevHTMLTagElement other;
    other.parse("<b>1</b><i>2</i><u>3</u><b>4</b>");
    RecordingProcessor stopper;
    stopper.removeName = "b";
    stopper.stopName = "i";
    // The first b is removed, then the i returns false. The u and the second b are never visited,
    // so that b stays in the tree although its name would have been removed.
    EXPECT_FALSE(other.applyProcessor(stopper, true));
    EXPECT_EQ(dumpHtmlTree(&other), "html[i[\"2\"],u[\"3\"],b[\"4\"]]");
}

// Every even index adds a matching div and every odd one a p, so 1000 of the 2000 children have to
// go and only paragraphs may be left.
TEST(HtmlElementProcessor, RemovesManyElementsInOnePass)
{
    std::string html;
    for (int i = 0; i < 2000; ++i)
        html += i % 2 == 0 ? "<div name=trackingimg>x</div>" : "<p>k</p>";
    MevHTMLTagElement page;
    page.parse(html.c_str());
    DeleteElementWhenAttributeContainsValue markers("div", "name", "trackingimg");
    EXPECT_TRUE(page.applyProcessor(markers, true));
    ASSERT_EQ(page.children().size(), 1000u);
    for (MevHTMLElement* child : page.children())
        EXPECT_TRUE(child->getName().equals("p"));
}

TEST(DeleteMevHTMLElementAttributeProcessor, DeletesUnderItsConditions)
{
    // An empty pair of braces leaves both pointers null, which the loop below takes as no
    // condition.
    struct Row {
        const char* html;
        const char* attribute; // null: every attribute
        std::int32_t minimum;
        const char* keep[2];   // name, text
        const char* remove[2]; // name, text
        const char* expected;
    };
    // One listed name deletes one attribute, so the first onclick goes and the second stays. A
    // delete condition limits deletion to values with its text, and a keep condition overrides it,
    // as "data:keep" shows. With a minimum of 10 the smaller numbers 5, -3 and 5px are kept, 10
    // and 25 are deleted, and so are values without a number such as abc or an empty one. An empty
    // src does not meet the "data" condition and stays.
    const Row kRows[] = {
        {"<a x=1 y=2 z=3>", nullptr, 0, {}, {}, "<a>"},
        {"<a onclick=1 onclick=2>", "onclick", 0, {}, {}, "<a onclick=\"2\">"},
        {"<a src=\"http://h/x\">", "src", 0, {}, {"src", "data"}, "<a src=\"http://h/x\">"},
        {"<a src=\"data:x\">", "src", 0, {}, {"src", "data"}, "<a>"},
        {"<a src=\"data:keep\">", "src", 0, {"src", "keep"}, {"src", "data"}, "<a src=\"data:keep\">"},
        {"<a w=5>", "w", 10, {}, {}, "<a w=\"5\">"},
        {"<a w=-3>", "w", 10, {}, {}, "<a w=\"-3\">"},
        {"<a w=5px>", "w", 10, {}, {}, "<a w=\"5px\">"},
        {"<a w=10>", "w", 10, {}, {}, "<a>"},
        {"<a w=25>", "w", 10, {}, {}, "<a>"},
        {"<a w=abc>", "w", 10, {}, {}, "<a>"},
        {"<a w=\"\">", "w", 10, {}, {}, "<a>"},
        {"<a src=\"\">", "src", 0, {}, {"src", "data"}, "<a src=\"\">"},
    };
    for (const Row& row : kRows) {
        MevHTMLTagElement page;
        page.parse(row.html);
        DeleteMevHTMLElementAttributeProcessor processor("a", row.attribute);
        processor.setMinimumNumber(row.minimum);
        if (row.keep[0] != nullptr)
            processor.addKeepCondition(row.keep[0], row.keep[1]);
        if (row.remove[0] != nullptr)
            processor.addDeleteCondition(row.remove[0], row.remove[1]);
        // The conditions have to be set before this call, since the attributes are deleted during
        // the walk.
        page.applyProcessor(processor, true);
        EXPECT_EQ(page.children()[0]->asTagElement()->getOpenTag().c_str(), std::string(row.expected))
            << row.html;
    }

    // Listing a name twice handles both of a doubled attribute; a later condition replaces one.
    MevHTMLTagElement page;
    page.parse("<a onclick=1 onclick=2 src=\"data:1\">");
    DeleteMevHTMLElementAttributeProcessor twice("a", "onclick");
    twice.addAttributeName("onclick");
    twice.addAttributeName("src");
    twice.addDeleteCondition("src", "data");
    // This replaces the "data" condition for src. The value data:1 does not contain "http", so src
    // survives, while it would have been deleted under the earlier condition.
    twice.addDeleteCondition("src", "http");
    page.applyProcessor(twice, true);
    EXPECT_EQ(page.children()[0]->asTagElement()->getOpenTag().c_str(), std::string("<a src=\"data:1\">"));
}

TEST(DeleteElementWhenAttributeContainsValue, RemovesMatchingElementsWithTheirContent)
{
    // The value is searched as a substring and with exact case, so "x trackingimg y" matches and
    // TrackingImg does not. Element name and attribute name have to match as well. In the last row
    // the div closes the open p, which leaves the stray end tag in the tree as an element named
    // "/p".
    const struct {
        const char* html;
        const char* expected;
    } kRows[] = {
        {"<div name=\"x trackingimg y\"><img src=a>t</div>k", "html[\"k\"]"},
        {"<div name=TrackingImg>t</div>", "html[div[\"t\"]]"},
        {"<div id=trackingimg>t</div>", "html[div[\"t\"]]"},
        {"<span name=trackingimg>t</span>", "html[span[\"t\"]]"},
        {"<div>t</div>", "html[div[\"t\"]]"},
        {"<div name=readReceiptContent><div name=trackingimg>in</div></div>k", "html[\"k\"]"},
        {"<p><div name=trackingimg>in</div>k</p>", "html[p,\"k\",/p]"},
    };
    for (const auto& row : kRows) {
        MevHTMLTagElement page;
        page.parse(row.html);
        DeleteElementWhenAttributeContainsValue markers("div", "name", "trackingimg");
        markers.addValue("readReceiptContent");
        page.applyProcessor(markers, true);
        EXPECT_EQ(dumpHtmlTree(&page), row.expected) << row.html;
    }
    MevHTMLTagElement page;
    page.parse("<div name=trackingimg>t</div>");
    // With a null value there is nothing to search for, so the element stays even though its name
    // and attribute fit.
    DeleteElementWhenAttributeContainsValue none("div", "name", nullptr);
    page.applyProcessor(none, true);
    EXPECT_EQ(dumpHtmlTree(&page), "html[div[\"t\"]]");
}

TEST(HtmlElementProcessor, ChildProcessorSeesEachChildOnceItIsFinished)
{
    MevHTMLDocumentElement document;
    RecordingProcessor recorder("b");
    // The processor is attached before the parse, because children are handed over while the
    // parser finishes them. The parse goes on with this same body, as the later check of
    // childProcessor shows.
    document.getBody(true)->setChildProcessor(&recorder);
    document.parse("<body><div><b>1</b></div>x<b>2</b></body>");
    EXPECT_EQ(joined(recorder.seen), "e:b t:b e:b t:b");
    EXPECT_EQ(document.getBody(false)->childProcessor(), &recorder);
    // The recorder is declared after the document and so is destroyed first. Clearing the pointer
    // keeps the body from referring to it while the document goes away.
    document.getBody(false)->setChildProcessor(nullptr);
}

} // namespace
} // namespace pelrano
