#include "mail/html/html_attribute.h"

#include <gtest/gtest.h>

#include <string>

#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

std::string attributeList(MevHTMLTagElement& tag)
{
    std::string out;
    for (MevHTMLElementAttribute* attribute : tag.getAttributes()) {
        out += std::string("[") + attribute->getName().c_str();
        if (attribute->hasValue())
            out += std::string("=") + attribute->getValue().c_str();
        out += "]";
    }
    return out;
}

TEST(HtmlAttribute, ReadsTheAttributesOfAnOpenTag)
{
    struct Row {
        const char* openTag;
        const char* attributes;
        const char* rebuilt;
    };
    const Row rows[] = {
        {"<a href=\"a.html\" target=_blank>", "[href=a.html][target=_blank]",
         "<a href=\"a.html\" target=\"_blank\">"},
        {"<p STYLE=\"X\">", "[style=X]", "<p style=\"X\">"},
        {"<p title='say \"hi\"'>", "[title=say \"hi\"]", "<p title='say \"hi\"'>"},
        {"<p title=\"a\\\"b\">", "[title=a\\][b\"]", "<p title=\"a\\\" b\">"},
        {"<input disabled class=x>", "[disabled][class=x]", "<input disabled class=\"x\">"},
        {"<br/>", "", "<br>"},
        {"<img src = x.png alt=''>", "[src=x.png][alt=]", "<img src=\"x.png\" alt=\"\">"},
        {"<p =x a=b>", "[a=b]", "<p a=\"b\">"},
        {"<td width=10 ;>", "[width=10][;]", "<td width=\"10\" ;>"},
    };
    for (const Row& row : rows) {
        MevHTMLTagElement tag;
        tag.parse(row.openTag);
        ASSERT_EQ(tag.children().size(), 1U) << row.openTag;
        MevHTMLTagElement* element = tag.children()[0]->asTagElement();
        EXPECT_EQ(attributeList(*element), row.attributes) << row.openTag;
        EXPECT_STREQ(element->getOpenTag().c_str(), row.rebuilt) << row.openTag;
    }
}

TEST(HtmlAttribute, ChangesShowInTheRebuiltTag)
{
    MevHTMLTagElement tag("a");
    tag.setOpenTag("<a href=x>");
    EXPECT_STREQ(tag.getAttributeValue("href").c_str(), "x");
    EXPECT_TRUE(tag.getAttributeValue("missing").isEmpty());
    tag.getAttribute("href", false)->setValue("y");
    tag.getAttribute("rel", true)->setValue("no");
    EXPECT_STREQ(tag.getOpenTag().c_str(), "<a href=\"y\" rel=\"no\">");
    // Comments are never parsed into attributes.
    MevHTMLTagElement comment("!--");
    comment.setOpenTag("<!-- a=b -->");
    EXPECT_TRUE(comment.getAttributes().empty());
    EXPECT_STREQ(comment.getOpenTag().c_str(), "<!-- a=b -->");
}

TEST(HtmlAttribute, ReadsTheRulesOfAStyleSheet)
{
    MevHTMLTagElement style("style");
    style.setText(" p { color: red } }} h1{a:b} @media print { p {x:y} } tail");
    const auto& rules = style.getTextAttributes();
    ASSERT_EQ(rules.size(), 3U);
    EXPECT_STREQ(rules[0]->getName().c_str(), "p");
    EXPECT_STREQ(rules[0]->getValue().c_str(), " color: red ");
    EXPECT_STREQ(rules[1]->getName().c_str(), "h1");
    EXPECT_STREQ(rules[2]->getName().c_str(), "@media print");
    EXPECT_STREQ(rules[2]->getValue().c_str(), " p {x:y} ");
    EXPECT_TRUE(style.getText().isEmpty());
    CharString out;
    rules[1]->appendHTML(out);
    EXPECT_STREQ(out.c_str(), "h1 {\na:b}\n");
}

} // namespace
} // namespace pelrano
