// The style-sheet processors and the body's colours they serve.
#include "mail/html/html_css_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_dump.h"
#include "mail/html/html_attribute.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {
namespace {

// The last value of the selector's property over the style sheets of the page, in order.
std::string lastValueOf(const char* html, const char* selector, const char* property)
{
    // The style elements are reached by walking the parsed page, so parse has to come before
    // processStyleElements. Both helper objects live only inside this call, which lets each row
    // start without values left by an earlier one.
    MevHTMLTagElement page;
    page.parse(html);
    LastValueMevHTMLCSSElementStyleParameterProcessor processor(selector, property);
    EXPECT_TRUE(page.processStyleElements(processor, true));
    // Returning std::string copies the characters while the processor still exists, so callers
    // never hold a pointer into it.
    return processor.getLastValue().c_str();
}

// Two rules pull in different directions here. Within one sheet the first rule of the selector
// wins, so red then blue gives red, but inside that rule the last declaration wins, so the same
// pair gives blue. Across sheets a later value replaces an earlier one, except that an empty
// declaration such as "color: }" leaves red standing.
TEST(HtmlCssProcessor, LastValueTakesTheFirstRuleOfASelectorAndItsLastDeclaration)
{
    // An empty expected string means that no value was found. That covers a selector in other
    // letters (BODY), a sheet without rules and a rule with a different property. A body rule
    // nested in @media print does not count for the plain selector, so gray is passed over and
    // navy is returned.
    const struct {
        const char* html;
        const char* expected;
    } kRows[] = {
        {"<style>body { color: red } body { color: blue }</style>", "red"},
        {"<style>body { color: red; color: blue }</style>", "blue"},
        {"<style>body { color: red }</style><style>body { color: green }</style>", "green"},
        {"<style>body { color: red }</style><style>body { color: }</style>", "red"},
        {"<style>p { color: red } BODY { color: blue }</style>", ""},
        {"<style></style>", ""},
        {"<div><style>body { color: teal }</style></div>", "teal"},
        {"<style>@media print { body { color: gray } } body { color: navy }</style>", "navy"},
        {"<style>body { background: red }</style>", ""},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(lastValueOf(row.html, "body", "color"), row.expected) << row.html;
    // A nested rule of the selector inside a rule of the same selector counts after it.
    EXPECT_EQ(lastValueOf("<style>@media print { @media print { x: 1 } }</style>", "@media print", "x"), "1");
}

// Records every rule and parameter it is handed.
class RecordingStyles : public MevHTMLCSSElementStyleParameterProcessor {
public:
    // Two null names leave selector and property open, so no rule or declaration is filtered out
    // before it is recorded.
    RecordingStyles() : MevHTMLCSSElementStyleParameterProcessor(nullptr, nullptr) {}
    bool handleRule(MevHTMLElementAttribute* rule) override
    {
        // The rule is recorded before the base class handles it, which puts "rule p" ahead of
        // "a=1" in the list. The base result is passed on because a false would end the walk.
        seen.push_back(std::string("rule ") + rule->getName().c_str());
        return MevHTMLCSSElementStyleParameterProcessor::handleRule(rule);
    }
    bool handleParameter(MevHTMLElementAttributeParameter* parameter) override
    {
        seen.push_back(std::string(parameter->getName().c_str()) + "=" + parameter->getValue().c_str());
        // A declaration named "stop" is still recorded, and only then ends the walk, so it is the
        // last entry in seen.
        return !parameter->getName().equals("stop");
    }
    std::vector<std::string> seen;
};

TEST(HtmlCssProcessor, WithoutNamesEveryRuleAndDeclarationIsHandled)
{
    MevHTMLTagElement page;
    page.parse("<style>p { a: 1; b: 2 } @media x { q { c: 3 } } r { d: 4 }</style><style>s { e: 5 }</style>");
    RecordingStyles all;
    EXPECT_TRUE(page.applyProcessor(all, true));
    // The order is depth first: the rule q inside @media x and its c=3 come before the following
    // rule r, and the second sheet starts only after the first is finished.
    const std::vector<std::string> expected = {"rule p", "a=1",    "b=2", "rule @media x", "rule q",
                                               "c=3",    "rule r", "d=4", "rule s",        "e=5"};
    EXPECT_EQ(all.seen, expected);

    // A false ends the walk with false.
    MevHTMLTagElement other;
    other.parse("<style>p { stop: 1; a: 2 } q { b: 3 }</style>");
    RecordingStyles stopping;
    // The false comes from the first declaration, so neither a=2 in the same rule nor the rule q
    // is reached.
    EXPECT_FALSE(other.processStyleElements(stopping, true));
    EXPECT_EQ(stopping.seen, (std::vector<std::string>{"rule p", "stop=1"}));
}

std::string backgroundOf(MevHTMLDocumentElement& document)
{
    // The starting value shows that the getter always overwrites its argument in these rows: a
    // document without a colour gives an empty string, not "old".
    CharString colour("old");
    document.getBodyBackgroundColour(colour);
    return colour.c_str();
}

std::string textColourOf(MevHTMLDocumentElement& document)
{
    CharString colour("old");
    document.getBodyTextColour(colour);
    return colour.c_str();
}

// Each source is asked only when the one before gave nothing. In the first row bgcolor beats both
// the style attribute and the sheet, while the text colour, which has no attribute there, comes
// from the style. In the second row the empty bgcolor counts as missing, so the background value
// of the style is returned whole, with its url.
TEST(HtmlBodyColours, ComeFromTheBodyThenItsStyleThenTheSheets)
{
    const struct {
        const char* html;
        const char* background;
        const char* text;
    } kRows[] = {
        {"<head><style>body { background-color: blue; color: white }</style></head>"
         "<body bgcolor=\"#fff\" style=\"background: red url(x.png); color: black\">",
         "#fff", "black"},
        {"<head><style>body { background-color: blue; color: white }</style></head>"
         "<body bgcolor=\"\" style=\"background: red url(x.png)\">",
         "red url(x.png)", "white"},
        {"<head><style>body { background-color: blue }</style></head><body>", "blue", ""},
        {"<body style=\"background-color: green; color: \">", "", ""},
        {"<head><style>body { color: red }</style><style>body { color: }</style></head><body>", "", "red"},
        {"<head><style>body { color: red } body { color: blue }</style><style>body { color: olive }</style>"
         "</head><body text=\"pink\">",
         "", "olive"},
    };
    for (const auto& row : kRows) {
        MevHTMLDocumentElement document;
        document.parse(row.html);
        EXPECT_EQ(backgroundOf(document), row.background) << row.html;
        EXPECT_EQ(textColourOf(document), row.text) << row.html;
    }
}

TEST(HtmlBodyColours, AQueryMakesAMissingBodyAndHead)
{
    // Reading a colour can change the tree: on an empty document the query adds head and body.
    // When the body's own attribute already answers, as with bgcolor=red, no head is added.
    MevHTMLDocumentElement document;
    EXPECT_EQ(textColourOf(document), "");
    EXPECT_EQ(dumpHtmlTree(&document), "html[head,body]");
    MevHTMLDocumentElement coloured;
    coloured.parse("<body bgcolor=red>x</body>");
    EXPECT_EQ(backgroundOf(coloured), "red");
    EXPECT_EQ(dumpHtmlTree(&coloured), "html[body[\"x\"]]");
}

} // namespace
} // namespace pelrano
