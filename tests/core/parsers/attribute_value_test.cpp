/*
 * Runs tables of small texts through the attribute readers and compares the result, the value and
 * the reported offsets with written answers. getAttributeValue searches for a name and reads what
 * follows its "=", findAttributeName does the name search alone, and readAttributeValue starts at
 * an index and needs no name. Outputs are mostly filled with stale data before a call, so one that
 * is left unwritten on failure shows up. The last test has no answers to compare: it cuts awkward
 * texts at each length and checks that the walk ends inside them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/parsers/attribute_value.h"
#include "core/text/char_string.h"
#include "core/text/ustring.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::exactCopy;
using test::utf8;

// Offsets count from 0 and ends are exclusive. In the first row the name covers 11 to 18, the
// value 22 to 27 and the raw span 21 to 28, because the raw span takes in both quotes.
struct NamedCase {
    const char* name;
    std::string text;
    const char* attribute;
    bool singleQuotesOff;
    bool found;
    std::string value;
    // The raw span also takes in an ending ";": us-ascii has its value at 20 to 28 and its raw
    // span at 20 to 29. An ending ">", blank or line end stays outside.
    AttributeRange range; // value start, value end, name start, name end, raw start, raw end
};

// The rows pin how a name is matched. It needs at least one character before it, so a name at
// index 0 is not found, but that character may be a letter: xcharset matches charset from index 4.
// Only blanks may stand between the name and "=", so in "x; charset x=1; charset=2" the search
// passes the first charset and settles on the one at 16.
TEST(AttributeValueTest, GetAttributeValueByName)
{
    // Rows that find nothing expect the offsets of a default-constructed range.
    const AttributeRange none;
    const NamedCase cases[] = {
        {"quoted, spaces around =",
         "text/html; charset = \"utf-8\"",
         "charset",
         false,
         true,
         "utf-8",
         {22, 27, 11, 18, 21, 28}},
        {"name case ignored, ended by ;",
         "text/plain; CHARSET=us-ascii; format=flowed",
         "charset",
         false,
         true,
         "us-ascii",
         {20, 28, 12, 19, 20, 29}},
        {"runs to the end", "a; format=flowed", "format", false, true, "flowed", {10, 16, 3, 9, 10, 16}},
        {"name at index 0 is not found", "charset=utf-8", "charset", false, false, "", none},
        {"missing attribute", "text/plain; format=flowed", "charset", false, false, "", none},
        {"name without =", "text/plain; charset", "charset", false, false, "", none},
        {"empty name", "a; b=c", "", false, false, "", none},
        {"other word before =",
         "x; charset x=1; charset=2",
         "charset",
         false,
         true,
         "2",
         {24, 25, 16, 23, 24, 25}},
        {"longer name ending with it", "x; xcharset=1", "charset", false, true, "1", {12, 13, 4, 11, 12, 13}},
        {"single quotes",
         "<meta content='a b' name=x>",
         "content",
         false,
         true,
         "a b",
         {15, 18, 6, 13, 14, 19}},
        {"single quotes off",
         "<meta content='a b' name=x>",
         "content",
         true,
         true,
         "'a",
         {14, 16, 6, 13, 14, 16}},
        {"other quote inside",
         "<img alt=\"say 'hi', ok; \">",
         "alt",
         false,
         true,
         "say 'hi', ok; ",
         {10, 24, 5, 8, 9, 25}},
        {"empty value", "x; q=", "q", false, true, "", {5, 5, 3, 4, 5, 5}},
        {"empty quoted value", "x; q=\"\"", "q", false, true, "", {6, 6, 3, 4, 5, 7}},
        {"unterminated quote", "x; q=\"open", "q", false, true, "open", {6, 10, 3, 4, 5, 10}},
        {"ends at >", "<x q=a>b", "q", false, true, "a", {5, 6, 3, 4, 5, 6}},
        {"ends at a line end", "x; q=a\r\nb=c", "q", false, true, "a", {5, 6, 3, 4, 5, 6}},
        {"leading spaces are not part of the value",
         "x; q=   one two",
         "q",
         false,
         true,
         "one",
         {8, 11, 3, 4, 8, 11}},
    };
    for (const NamedCase& c : cases) {
        const UString text(c.text.c_str());
        UString value("stale");
        AttributeRange range;
        // An offset that cannot occur in these short texts; a failed search has to overwrite it
        // too.
        range.valueStart = 99;
        EXPECT_EQ(getAttributeValue(value, text, c.attribute, c.singleQuotesOff, &range), c.found) << c.name;
        EXPECT_EQ(utf8(value), c.value) << c.name;
        EXPECT_EQ(range.valueStart, c.range.valueStart) << c.name;
        EXPECT_EQ(range.valueEnd, c.range.valueEnd) << c.name;
        EXPECT_EQ(range.nameStart, c.range.nameStart) << c.name;
        EXPECT_EQ(range.nameEnd, c.range.nameEnd) << c.name;
        EXPECT_EQ(range.rawStart, c.range.rawStart) << c.name;
        EXPECT_EQ(range.rawEnd, c.range.rawEnd) << c.name;
        // The range argument is optional, and leaving it out must not change the result.
        EXPECT_EQ(getAttributeValue(value, text, c.attribute, c.singleQuotesOff), c.found) << c.name;
    }
    UString value("stale");
    // A null name counts as not found, and the value is still emptied.
    EXPECT_FALSE(getAttributeValue(value, UString("a; b=c"), nullptr, false));
    EXPECT_TRUE(value.isEmpty());
}

TEST(AttributeValueTest, FindAttributeNameWithinARange)
{
    const UString text("x; a=1; b = 2; a=3");
    // An end of -1 means up to the end of the text.
    EXPECT_EQ(findAttributeName(text, "a", 0, -1), 3);
    // Starting at 4 passes the "a" at index 3, so the one at 15 is found; the upper-case name
    // shows that case is ignored.
    EXPECT_EQ(findAttributeName(text, "A", 4, -1), 15);
    // An end past the 18 characters of the text is accepted and acts like the text's own end.
    EXPECT_EQ(findAttributeName(text, "b", 0, 100), 8);
    EXPECT_EQ(findAttributeName(text, "b", 0, 10), -1); // the "=" lies outside the range
    EXPECT_EQ(findAttributeName(text, "c", 0, -1), -1);
    EXPECT_EQ(findAttributeName(UString(), "a", 0, -1), -1);
}

// Two expected values are needed because the forms part ways at a line end before the content: the
// UString form stops there with an empty value and still reports success, while the C-string form
// reads on.
struct ReadCase {
    const char* name;
    std::string text;
    // Where the search for "=" begins. In "q=1 r=2" an index of 2 lies behind the first "=", so
    // the value is 2; an index that is negative or past the text finds nothing.
    int from;
    // When set, a single quote is ordinary content, so 'x' keeps its quotes; double quotes go on
    // delimiting.
    bool singleQuotesOff;
    bool found;
    std::string wideValue;  // what the UString form gives
    std::string bytesValue; // what the C-string form gives
};

TEST(AttributeValueTest, ReadAttributeValueInBothForms)
{
    const ReadCase cases[] = {
        {"unquoted ends at a space", "q=one two", 0, false, true, "one", "one"},
        {"second single quote ends", "q= 'it''s'", 0, false, true, "it", "it"},
        {"single quotes off", "q='x'", 0, true, true, "'x'", "'x'"},
        {"double quotes with single quotes off", "q=\"x y\"", 0, true, true, "x y", "x y"},
        {"ended by ;", "q=a;b", 0, false, true, "a", "a"},
        {"; at the start is content", "q=;", 0, false, true, ";", ";"},
        {"separators before the content", "q=, \tx", 0, false, true, "x", "x"},
        {"quote after content ends it", "q=ab\"cd\"", 0, false, true, "ab", "ab"},
        {"> before =", "<a>q=x", 0, false, false, "", ""},
        {"no =", "abc", 0, false, false, "", ""},
        {"from after the =", "q=1 r=2", 2, false, true, "2", "2"},
        {"from beyond the text", "q=1", 10, false, false, "", ""},
        {"negative from", "q=1", -1, false, false, "", ""},
        {"empty text", "", 0, false, false, "", ""},
        {"line end after content", "q=ab\r\ncd", 0, false, true, "ab", "ab"},
        {"folded line before content", "q=\r\n value; x", 0, false, true, "", "value"},
        {"LF inside quotes is kept in the 8-bit form", "q=\"\nv\"", 0, false, true, "", "\nv"},
    };
    for (const ReadCase& c : cases) {
        UString wide("stale");
        AttributeRange wideRange;
        // This reader looks for no name, so the name offsets belong to the caller and must survive
        // both success and failure.
        wideRange.nameStart = 42;
        EXPECT_EQ(readAttributeValue(wide, UString(c.text.c_str()), c.from, c.singleQuotesOff, &wideRange),
                  c.found)
            << c.name;
        EXPECT_EQ(utf8(wide), c.wideValue) << c.name;
        EXPECT_EQ(wideRange.nameStart, 42) << c.name;

        const auto text = exactCopy(c.text);
        CharString bytes("stale");
        AttributeRange bytesRange;
        EXPECT_EQ(readAttributeValue(bytes, text.get(), c.from, c.singleQuotesOff, &bytesRange), c.found)
            << c.name;
        EXPECT_STREQ(bytes.c_str(), c.bytesValue.c_str()) << c.name;
        // Offsets can be compared only where both forms stop at the same place, which the rows
        // with differing values do not.
        if (c.wideValue == c.bytesValue) {
            EXPECT_EQ(bytesRange.valueStart, wideRange.valueStart) << c.name;
            EXPECT_EQ(bytesRange.valueEnd, wideRange.valueEnd) << c.name;
            EXPECT_EQ(bytesRange.rawStart, wideRange.rawStart) << c.name;
            EXPECT_EQ(bytesRange.rawEnd, wideRange.rawEnd) << c.name;
        }
        // Failing rows expect an empty value from both forms, so the comparison above carries this
        // check over to the C-string range.
        if (!c.found) {
            EXPECT_EQ(wideRange.valueStart, -1) << c.name;
        }
    }
    CharString bytes("stale");
    // A null text is a failed read, not an error, and it empties the output as well.
    EXPECT_FALSE(readAttributeValue(bytes, nullptr, 0, false));
    EXPECT_TRUE(bytes.isEmpty());
    // The C-string form keeps the bytes as they are.
    EXPECT_TRUE(readAttributeValue(bytes, "n=caf\xC3\xA9 x", 0, false));
    EXPECT_STREQ(bytes.c_str(), "caf\xC3\xA9");
}

TEST(AttributeValueTest, EveryPrefixOfHostileTextsStaysInBounds)
{
    // Cut anywhere, including inside quotes and line ends: the walk must end inside the text.
    const std::string hostile[] = {
        "a; q=\"'\"'\";;,,\r\n=\r=\n", "=====",     "x='''''\"\"\"", "<a b=\"c>d\" e='f>g'>",
        "h; n=  \t,\r\n ; n=\"",       "\"=\"=;=>",
    };
    for (const std::string& whole : hostile) {
        // Both the empty prefix and the whole text are included.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            const std::string part = whole.substr(0, n);
            const auto text = exactCopy(part);
            // The start index goes up to n itself, where only the terminator is left to read.
            for (int from = 0; from <= static_cast<int>(n); ++from) {
                CharString bytes;
                AttributeRange range;
                readAttributeValue(bytes, text.get(), from, false, &range);
                EXPECT_LE(range.rawEnd, static_cast<std::int64_t>(n));
                UString wide;
                // The second read treats single quotes as content, so the same cut text is walked
                // along another path.
                readAttributeValue(wide, UString(part.c_str()), from, true, &range);
                EXPECT_LE(range.rawEnd, static_cast<std::int64_t>(n));
            }
            UString value;
            getAttributeValue(value, UString(part.c_str()), "n", false);
            // A name that is itself the separator makes the name search and the search for "="
            // meet on the same character. The results of these two calls are not compared; they
            // only have to return.
            getAttributeValue(value, UString(part.c_str()), "=", false);
        }
    }
}

} // namespace
} // namespace pelrano
