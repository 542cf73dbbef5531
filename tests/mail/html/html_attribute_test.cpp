/*
 * Checks how open tags, style sheets and style values are cut into attribute, rule and declaration
 * objects, and how these are written back as HTML. Some tests parse text under an empty root tag
 * and look at its first child; others fill a tag directly through setOpenTag, setText or setValue.
 * Asking a value for its declarations splits it and empties its text, and later output is written
 * from the pieces, so the order of reads and checks matters. Two helpers flatten attributes and
 * declarations into bracketed strings, so one comparison covers names, values, count and order.
 */
#include "mail/html/html_attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

// Writes "[name]" for an attribute without a value and "[name=value]" for one with a value. An
// empty value still counts as one: disabled gives "[disabled]" while alt='' gives "[alt=]".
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
    // A backslash doesn't escape a quote: in title="a\"b" the value ends at the second quote as
    // a\, and the remaining b" becomes an attribute with only a name. Values with no name in
    // front, as in "=x a=b", are dropped without disturbing the attribute that follows. Blanks
    // around "=" belong to neither side.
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
        {"<p =x ='y' a=b>", "[a=b]", "<p a=\"b\">"},
        {"<td width=10 ;>", "[width=10][;]", "<td width=\"10\" ;>"},
    };
    for (const Row& row : rows) {
        MevHTMLTagElement tag;
        tag.parse(row.openTag);
        // ASSERT leaves the test on a mismatch, so the index into children() below can't run past
        // an empty list. A failure here also skips the remaining rows, unlike the EXPECT checks.
        ASSERT_EQ(tag.children().size(), 1U) << row.openTag;
        MevHTMLTagElement* element = tag.children()[0]->asTagElement();
        EXPECT_EQ(attributeList(*element), row.attributes) << row.openTag;
        // The rebuilt tag is normalized, not a copy: names are lower case, values get double
        // quotes, and the slash of "<br/>" is gone. Single quotes are used where the value itself
        // holds a double quote, as in 'say "hi"'.
        EXPECT_STREQ(element->getOpenTag().c_str(), row.rebuilt) << row.openTag;
    }
}

// One open tag with 200,000 attributes, or as many values that nothing names: each attribute
// is read from its own bytes, and the unnamed values are passed over one after another.
TEST(HtmlAttribute, ATagOfManyAttributesIsReadWhole)
{
    constexpr int kCount = 200000;
    std::string named = "<p";
    std::string unnamed = "<p";
    for (int i = 0; i < kCount; ++i) {
        // Name and value carry the same number, as in a7="7", so a value attached to the wrong
        // name shows up in the spot checks.
        named += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        unnamed += " =x";
    }
    named += ">";
    unnamed += " last=1>";

    MevHTMLTagElement namedRoot;
    namedRoot.parse(named.c_str());
    ASSERT_EQ(namedRoot.children().size(), 1U);
    const std::vector<MevHTMLElementAttribute*>& attributes =
        namedRoot.children()[0]->asTagElement()->getAttributes();
    ASSERT_EQ(attributes.size(), static_cast<std::size_t>(kCount));
    // Samples the first, middle and last attribute, 0, 100000 and 199999; an offset that drifts
    // along the tag would show at the later ones.
    for (const int i : {0, kCount / 2, kCount - 1}) {
        EXPECT_EQ(attributes[static_cast<std::size_t>(i)]->getName().c_str(), "a" + std::to_string(i));
        EXPECT_EQ(attributes[static_cast<std::size_t>(i)]->getValue().c_str(), std::to_string(i));
    }

    MevHTMLTagElement unnamedRoot;
    unnamedRoot.parse(unnamed.c_str());
    ASSERT_EQ(unnamedRoot.children().size(), 1U);
    EXPECT_EQ(attributeList(*unnamedRoot.children()[0]->asTagElement()), "[last=1]");

    // Only unnamed values up to the tag's end: nothing is read and the position stays.
    MevHTMLElementAttribute none;
    // Index 2 is just past "<p", where the attributes begin.
    std::int32_t position = 2;
    EXPECT_FALSE(none.parseAttribute("<p =x ='y' =>", position));
    EXPECT_EQ(position, 2);
}

TEST(HtmlAttribute, ChangesShowInTheRebuiltTag)
{
    MevHTMLTagElement tag("a");
    tag.setOpenTag("<a href=x>");
    EXPECT_STREQ(tag.getAttributeValue("href").c_str(), "x");
    EXPECT_TRUE(tag.getAttributeValue("missing").isEmpty());
    // With false the lookup doesn't add an attribute, so the result is used without a null check
    // only because href was set above. With true the missing rel is created, and it is written
    // after href.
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
    // The surplus "}}" before h1 is skipped instead of joining its selector, and "tail" has no
    // block, so three rules remain.
    style.setText(" p { color: red } }} h1{a:b} @media print { p {x:y} } tail");
    const auto& rules = style.getTextAttributes();
    ASSERT_EQ(rules.size(), 3U);
    EXPECT_STREQ(rules[0]->getName().c_str(), "p");
    EXPECT_STREQ(rules[0]->getValue().c_str(), " color: red ");
    EXPECT_STREQ(rules[1]->getName().c_str(), "h1");
    EXPECT_STREQ(rules[2]->getName().c_str(), "@media print");
    // The at-rule's body became its own rules.
    EXPECT_TRUE(rules[2]->getValue().isEmpty());
    ASSERT_EQ(rules[2]->getAttributes().size(), 1U);
    EXPECT_STREQ(rules[2]->getAttributes()[0]->getName().c_str(), "p");
    // Once split, the sheet lives only in the rules; the style tag's own text is empty.
    EXPECT_TRUE(style.getText().isEmpty());
    CharString out;
    rules[1]->appendHTML(out);
    EXPECT_STREQ(out.c_str(), "h1 {\na:b}\n");
    // appendHTML adds to what the string already holds, so it is emptied before the next rule is
    // written.
    out.clear();
    rules[2]->appendHTML(out);
    // The nested rule is written in the same form as a top-level one, so its "}" and line break
    // come before the closing brace of the at-rule.
    EXPECT_STREQ(out.c_str(), "@media print {\np {\nx:y}\n}\n");
}

TEST(HtmlAttribute, StyleSheetsSplitIntoRules)
{
    struct Row {
        const char* sheet;
        const char* rules; // [selector] per rule, nested rules inside the braces of their at-rule
    };
    // An at-rule whose brace is never closed yields nothing, not even the complete rule inside it:
    // "@media x { p { a: b }" opens two blocks and closes one. The body of @font-face holds
    // declarations rather than rules, so it has no nested entries.
    const Row rows[] = {
        {"p { color: red } div { margin: 0 }", "[p][div]"},
        {"} p { x:y }", "[p]"},
        {"@media screen { p { color: red } } a { b: c }", "[@media screen{[p]}][a]"},
        {"p { color: red } @media print { p { color: black } }", "[p][@media print{[p]}]"},
        {"@media x { p { a: b }", ""},
        {"p color: red", ""},
        {"p { color: red", ""},
        {"@font-face { font-family: x }", "[@font-face]"},
    };
    for (const Row& row : rows) {
        MevHTMLTagElement style("style");
        style.setText(row.sheet);
        std::string got;
        for (MevHTMLElementAttribute* rule : style.getTextAttributes()) {
            got += std::string("[") + rule->getName().c_str();
            // Braces appear only for a rule with nested rules, which keeps "[@font-face]" apart
            // from "[@media screen{[p]}]".
            if (!rule->getAttributes().empty()) {
                got += "{";
                for (MevHTMLElementAttribute* inner : rule->getAttributes())
                    got += std::string("[") + inner->getName().c_str() + "]";
                got += "}";
            }
            got += "]";
        }
        EXPECT_EQ(got, row.rules) << row.sheet;
    }
}

// "[name=value]" for each declaration of the value.
std::string parameterList(MevHTMLElementAttribute& attribute)
{
    std::string out;
    for (MevHTMLElementAttributeParameter* parameter : attribute.getParameters())
        out += std::string("[") + parameter->getName().c_str() + "=" + parameter->getValue().c_str() + "]";
    return out;
}

TEST(HtmlAttribute, StyleValuesSplitIntoDeclarations)
{
    struct Row {
        const char* style;
        const char* parameters;
        const char* rebuilt; // the open tag written from the declarations
    };
    // Of several words before the colon only the last is the name, so "x y: 1" gives y. A
    // declaration without a name is dropped, but one without a value is kept: "color:" gives
    // "[color=]". Each declaration is written back with a closing ";", even if the source had
    // none.
    const Row rows[] = {
        {"color: red; background: url(a.png)", "[color=red][background=url(a.png)]",
         "<p style=\"color:red;background:url(a.png);\">"},
        // A ";" after an "&" in the same stretch ends a character reference, not the value.
        {"font-family: &quot;Arial&quot;; color: red", "[font-family=&quot;Arial&quot;][color=red]",
         "<p style=\"font-family:&quot;Arial&quot;;color:red;\">"},
        {"background: url(x?a=1&b=2); color: red", "[background=url(x?a=1&b=2); color: red]",
         "<p style=\"background:url(x?a=1&b=2); color: red;\">"},
        {"Color : Red", "[color=Red]", "<p style=\"color:Red;\">"},
        {"x y: 1", "[y=1]", "<p style=\"y:1;\">"},
        {":red", "", "<p style=\"\">"},
        {"color:", "[color=]", "<p style=\"color:;\">"},
        {"color: red; garbage", "[color=red]", "<p style=\"color:red;\">"},
        // A selector in front of a block is stepped over; a "}" before the "{" stops that.
        {"a:hover { color: red }", "[color=red }]", "<p style=\"color:red };\">"},
        {"a:b} c{d:e}", "[a=b} c{d:e}]", "<p style=\"a:b} c{d:e};\">"},
        // A no-break space after a ";" is stepped over whole, not left half in the next name.
        {"color:red;\xC2\xA0margin:0", "[color=red][margin=0]", "<p style=\"color:red;margin:0;\">"},
        {"font-family: \"A B\";;\n\tmargin:0", "[font-family=\"A B\"][margin=0]",
         "<p style='font-family:\"A B\";margin:0;'>"},
    };
    for (const Row& row : rows) {
        MevHTMLTagElement tag("p");
        tag.getAttribute("style", true)->setValue(row.style);
        MevHTMLElementAttribute* style = tag.getAttribute("style", false);
        // This call does the splitting, so it has to come before the check that the value is empty
        // and before the tag is written from the declarations.
        EXPECT_EQ(parameterList(*style), row.parameters) << row.style;
        EXPECT_TRUE(style->getValue().isEmpty()) << row.style;
        EXPECT_STREQ(tag.getOpenTag().c_str(), row.rebuilt) << row.style;
    }
}

TEST(HtmlAttribute, DeclarationsAreEditedByName)
{
    MevHTMLTagElement tag("p");
    tag.setOpenTag("<p style=\"color: red; color: blue\" title=x>");
    // The last declaration of a name wins; names compare exactly.
    EXPECT_STREQ(tag.getAttributeParameterValue("color", "style").c_str(), "blue");
    EXPECT_TRUE(tag.getAttributeParameterValue("color", "missing").isEmpty());
    EXPECT_TRUE(tag.getAttributeParameterValue("margin", "style").isEmpty());
    MevHTMLElementAttribute* style = tag.getAttribute("style", false);
    // Index 1 is the second color declaration, blue, which the lookup by name also returns.
    EXPECT_EQ(style->getParameter("color", false), style->getParameters()[1]);
    EXPECT_EQ(style->getParameter("Color", false), nullptr);
    // "Color" differs from "color" in case, so a new declaration is created and the blue one stays
    // untouched.
    style->getParameter("Color", true)->setValue("green");
    // The blanks around the name are trimmed, as the written "font-size:9pt;" shows.
    style->createParameter("  font-size ")->setValue("9pt");
    // Removes color: red, the first entry, which leaves blue as the only "color".
    style->getParameters()[0]->remove();
    EXPECT_STREQ(tag.getOpenTag().c_str(), "<p style=\"color:blue;Color:green;font-size:9pt;\" title=\"x\">");

    // A declaration moved to another attribute leaves the first one's list; each is deleted once.
    MevHTMLElementAttribute* title = tag.getAttribute("title", false);
    title->addParameter(style->getParameters()[0]);
    EXPECT_EQ(parameterList(*style), "[Color=green][font-size=9pt]");
    EXPECT_EQ(parameterList(*title), "[color=blue]");
    // Color and font-size remain; the moved declaration no longer counts as owned by style.
    EXPECT_EQ(style->ownedCount(), 2);

    // Emptied, the attribute keeps its name and finds nothing to split.
    style->clear();
    EXPECT_TRUE(style->getParameters().empty());
    // The title was "x" before the move; now that it holds a declaration, only "color:blue;" is
    // written for it.
    EXPECT_STREQ(tag.getOpenTag().c_str(), "<p style=\"\" title=\"color:blue;\">");
}

TEST(HtmlAttribute, RulesAreWrittenFromTheirDeclarations)
{
    MevHTMLTagElement style("style");
    style.setText("p { color: red; margin: 0 } h1 { a: b }");
    const auto& rules = style.getTextAttributes();
    ASSERT_EQ(rules.size(), 2U);
    // Splits the first rule only. The h1 rule is never asked for its declarations, and that is why
    // the two are written differently below.
    EXPECT_EQ(parameterList(*rules[0]), "[color=red][margin=0]");
    CharString out;
    style.writeHTML(out);
    // The split rule: one indented declaration a line; the other: its body as it stood.
    EXPECT_STREQ(out.c_str(), "p {\n   color:red;\n   margin:0;\n}\nh1 {\n a: b }\n");
}

TEST(HtmlAttribute, ReadsPercentAndPixelValues)
{
    struct Row {
        const char* value;
        std::int32_t percent; // 0: no percentage
        std::int32_t pixels;  // 0: no pixel value
    };
    // A number counts as pixels whatever unit follows, so 12em gives 12, and a fraction is cut
    // off, so 1.5px gives 1. A percentage is never a pixel value, and zero or negative numbers
    // count as no value.
    const Row rows[] = {
        {"50%", 50, 0},  {"50 %", 50, 0}, {"0%", 0, 0},    {"-5%", 0, 0}, {"50", 0, 50}, {"12px", 0, 12},
        {"12em", 0, 12}, {"1.5px", 0, 1}, {" 7 px", 0, 7}, {"px", 0, 0},  {"", 0, 0},    {"-3px", 0, 0},
    };
    for (const Row& row : rows) {
        MevHTMLElementAttribute attribute;
        attribute.setValue(row.value);
        // Starting from -1 shows that both getters store 0 when they find nothing, instead of
        // leaving the variable as it was.
        std::int32_t percent = -1;
        std::int32_t pixels = -1;
        EXPECT_EQ(attribute.getPercentValue(percent), row.percent > 0) << row.value;
        EXPECT_EQ(percent, row.percent) << row.value;
        EXPECT_EQ(attribute.getPixelValue(pixels), row.pixels > 0) << row.value;
        EXPECT_EQ(pixels, row.pixels) << row.value;
    }
}

} // namespace
} // namespace pelrano
