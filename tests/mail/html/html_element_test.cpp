/*
 * Checks single elements and the trees built from them: names and texts, parent links, ownership,
 * searching, renaming and moving children. Most trees are built by hand, with a parent on the
 * stack and children from new that belong to the parent once added. The list of visible children
 * and the list of owned elements are checked separately, since some calls change only one of them.
 * The last test runs the operations together and uses the counter of CountedElement to show that
 * each element is destroyed once.
 */
#include "mail/html/html_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_dump.h"
#include "mail/html/html_attribute.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

// The parent takes ownership in addChild, so the returned pointer is only borrowed and is valid
// until the parent deletes the tag.
MevHTMLTagElement* addTag(MevHTMLTagElement& parent, const char* name)
{
    auto* tag = new MevHTMLTagElement(name);
    parent.addChild(tag);
    return tag;
}

// The constructor keeps the spaces of " p " while setName trims them. In a range the last argument
// is an end position, not a length: 3, 3 gives an empty text where a length would give "def". An
// end of -1 means up to the end of the string, and a negative start gives an empty text.
TEST(HtmlElement, NamesAndTextsTakeRanges)
{
    MevHTMLElement element(" p ");
    EXPECT_STREQ(element.getName().c_str(), " p ");
    element.setName(" p ", 0, -1);
    EXPECT_STREQ(element.getName().c_str(), "p");
    // A no-break space is trimmed whole, never half of it.
    element.setName("\xC2\xA0x\xC2\xA0");
    EXPECT_STREQ(element.getName().c_str(), "x");
    element.setText("abcdef", 3, 3);
    EXPECT_TRUE(element.getText().isEmpty());
    element.setText("abcdef", -1, 4);
    EXPECT_TRUE(element.getText().isEmpty());
    element.setText("abcdef", 2, -1);
    EXPECT_STREQ(element.getText().c_str(), "cdef");
    element.setText("x line-height:1 y line-height:2");
    element.neutraliseLineHeight();
    EXPECT_STREQ(element.getText().c_str(), "x Mevline-height:1 y Mevline-height:2");
    // The call is not idempotent: the marked text still contains "line-height", so each further
    // call adds another prefix.
    element.neutraliseLineHeight();
    EXPECT_STREQ(element.getText().c_str(), "x MevMevline-height:1 y MevMevline-height:2");
}

TEST(HtmlElement, ParentsOwnAndReleaseTheirElements)
{
    MevHTMLTagElement first("div");
    MevHTMLTagElement second("div");
    auto* child = new MevHTMLElement("text");
    EXPECT_TRUE(child->isRoot());
    first.addChild(child);
    EXPECT_FALSE(child->isRoot());
    EXPECT_TRUE(first.ownsElement(child));
    // Setting the parent it already has must neither drop the child nor list it twice.
    child->setParent(&first);
    EXPECT_EQ(first.children().size(), 1U);
    // Another parent: the old one lets go; the new one lists it only once it is added.
    child->setParent(&second);
    EXPECT_FALSE(first.ownsElement(child));
    EXPECT_TRUE(first.children().empty());
    EXPECT_FALSE(second.ownsElement(child));
    second.addChild(child);
    // Added twice, owned once.
    second.addOwnedElement(child);
    EXPECT_EQ(second.ownedCount(), 1);
    // A parent that does not own the element refuses with false and leaves it alone, which the
    // later use of child depends on.
    EXPECT_FALSE(first.deleteOwnedElement(child));
    EXPECT_FALSE(first.detachOwnedElement(child));

    auto* next = new MevHTMLElement("text");
    second.addChild(next);
    // With a parent, remove deletes the element, so child must not be used after this line.
    EXPECT_TRUE(child->remove());
    ASSERT_EQ(second.children().size(), 1U);
    EXPECT_EQ(second.children()[0], next);

    // Without a parent, remove empties the element and leaves it usable.
    MevHTMLTagElement lone("b");
    lone.setOpenTag("<b>");
    addTag(lone, "i");
    // False tells the caller that no parent deleted the element. Here that matters because lone is
    // on the stack and is still read below.
    EXPECT_FALSE(lone.remove());
    EXPECT_TRUE(lone.getName().isEmpty());
    EXPECT_TRUE(lone.getOpenTag().isEmpty());
    EXPECT_EQ(lone.ownedCount(), 0);
}

TEST(HtmlElement, FindsAncestorsAndChildren)
{
    MevHTMLTagElement body("body");
    MevHTMLTagElement* tr = addTag(body, "tr");
    MevHTMLTagElement* td = addTag(*tr, "td");
    MevHTMLElement* text = td->addText("x", 1, 0);
    // The search starts at the element itself and moves up through the parents, comparing names
    // with exact case. findChild goes the other way and looks below the direct children only when
    // its flag is true.
    EXPECT_EQ(text->findSelfOrAncestor("td"), td);
    EXPECT_EQ(text->findSelfOrAncestor("TD"), nullptr);
    EXPECT_EQ(body.findChild("text", true), text);
    EXPECT_EQ(body.findChild("text", false), nullptr);
    EXPECT_EQ(body.findChild("tr", true), tr);
    // A text run's shared name gives way to one of its own, and goes with the rest on removal.
    EXPECT_EQ(text->findSelfOrAncestor("text"), text);
    text->setName("note");
    EXPECT_STREQ(text->getName().c_str(), "note");
    EXPECT_EQ(body.findChild("note", true), text);
    EXPECT_EQ(body.findChild("text", true), nullptr);
    MevHTMLElement* loose = MevHTMLElement::newTextRun();
    EXPECT_STREQ(loose->getName().c_str(), "text");
    EXPECT_FALSE(loose->remove());
    EXPECT_TRUE(loose->getName().isEmpty());
    // The run has no parent and remove returned false, so it still belongs to the test.
    delete loose;

    MevHTMLTagElement page("body");
    MevHTMLTagElement* outer = addTag(page, "p");
    MevHTMLTagElement* inner = addTag(*outer, "p");
    MevHTMLTagElement* div = addTag(page, "div");
    MevHTMLTagElement* third = addTag(*div, "p");
    std::vector<MevHTMLTagElement*> found;
    // Matches come in document order, and a match is searched for further ones: inner is found
    // although outer, its parent, already matched.
    page.getChildrenNamed(found, "p", true);
    EXPECT_EQ(found, (std::vector<MevHTMLTagElement*>{outer, inner, third}));
    // The vector is refilled, not appended to, so the three earlier results are gone.
    page.getChildrenNamed(found, "p", false);
    EXPECT_EQ(found, (std::vector<MevHTMLTagElement*>{outer}));
}

TEST(HtmlElement, RemovesChildrenByName)
{
    MevHTMLTagElement body("body");
    addTag(body, "script");
    addTag(body, "script");
    MevHTMLTagElement* p = addTag(body, "p");
    addTag(*p, "script");
    // The two scripts stand side by side, so the removal must not skip the second after taking the
    // first. The one inside p goes only when the flag asks for all levels.
    body.removeChildrenNamed("script", false);
    EXPECT_EQ(dumpHtmlTree(&body), "body[p[script]]");
    body.removeChildrenNamed("script", true);
    EXPECT_EQ(dumpHtmlTree(&body), "body[p]");
}

TEST(HtmlElement, RenamesAndAdopts)
{
    MevHTMLTagElement b("b");
    b.setOpenTag("<b class=x>");
    b.setCloseTag("</b>");
    // Only the name inside the stored tags is replaced, so the class attribute survives. In the
    // second case the stored "<B>" does not match the name "b" and is left as it is, while the
    // element's name still changes.
    b.rename("strong");
    EXPECT_STREQ(b.getOpenTag().c_str(), "<strong class=x>");
    EXPECT_STREQ(b.getCloseTag().c_str(), "</strong>");
    MevHTMLTagElement upper("b");
    upper.setOpenTag("<B>");
    upper.rename("i");
    EXPECT_STREQ(upper.getOpenTag().c_str(), "<B>");
    EXPECT_STREQ(upper.getName().c_str(), "i");

    MevHTMLTagElement from("div");
    MevHTMLTagElement into("div");
    from.addText("X", 1, 0);
    from.addText("Y", 1, 0);
    into.addText("Z", 1, 0);
    // The adopted children are placed in front of the ones already there, in their old order.
    // Ownership and parent links move with them, so deleting from afterwards cannot touch them.
    into.adoptChildren(&from);
    EXPECT_EQ(dumpHtmlTree(&into), "div[\"X\",\"Y\",\"Z\"]");
    EXPECT_TRUE(from.children().empty());
    EXPECT_EQ(from.ownedCount(), 0);
    EXPECT_EQ(into.children()[0]->getParent(), &into);
}

TEST(HtmlElement, SetTextHidesChildrenButKeepsThemOwned)
{
    MevHTMLTagElement div("div");
    div.addText("a", 1, 0);
    // The child disappears from children() but not from the owned elements, so it still lives
    // until the div is destroyed.
    div.setText("plain");
    EXPECT_TRUE(div.children().empty());
    EXPECT_EQ(div.ownedCount(), 1);
}

TEST(HtmlElement, ElementListsFindByName)
{
    MevHTMLTagElement tag("p");
    tag.setOpenTag("<p class=a Class=b class=c>");
    const auto& attributes = tag.getAttributes();
    ASSERT_EQ(attributes.size(), 3U);
    // The last argument chooses the direction: false returns the first match, "a", and true the
    // last one, "c".
    EXPECT_STREQ(findElementByName(attributes, "class", false)->getValue().c_str(), "a");
    EXPECT_STREQ(findElementByName(attributes, "class", true)->getValue().c_str(), "c");
    EXPECT_EQ(tag.getAttribute("style", false), nullptr);
    EXPECT_EQ(attributes.size(), 3U);
    // With true a missing attribute is created and owned by the tag. attributes is a reference to
    // the live list, so its size grows from 3 to 4.
    MevHTMLElementAttribute* made = tag.getAttribute("style", true);
    EXPECT_EQ(attributes.size(), 4U);
    EXPECT_EQ(made->getParent(), &tag);
    EXPECT_TRUE(tag.ownsElement(made));
    std::vector<MevHTMLElement*> empty;
    EXPECT_EQ(findElementByName(empty, "x", false), nullptr);
}

TEST(HtmlElement, DeletesEveryElementOnce)
{
    g_liveCountedElements = 0;
    {
        MevHTMLDocumentElement document;
        document.parse("<div><p>a</p></div>");
        MevHTMLTagElement* body = document.getBody(false);
        ASSERT_NE(body, nullptr);
        body->addChild(new CountedElement("text"));
        auto* div = body->findChild("div", false)->asTagElement();
        div->addChild(new CountedElement("text"));
        div->rename("section");
        div->insertHTML("<b>x</b><i>y</i>", nullptr, true);
        // The div's counted element moves up to the body here, so the body now has to delete it
        // and the former div must not.
        body->adoptChildren(div);
        auto* detached = new CountedElement("text");
        body->addChild(detached);
        // Between detaching and adding again nobody owns the element. The second addChild gives it
        // back to the body, which brings the number of live ones to three.
        body->detachOwnedElement(detached);
        detached->setParent(nullptr);
        body->addChild(detached);
        EXPECT_EQ(g_liveCountedElements, 3);
    }
    // A leaked element would leave the counter above zero and a double delete would take it below.
    EXPECT_EQ(g_liveCountedElements, 0);
}

} // namespace
} // namespace pelrano
