/*
 * Checks prefix, suffix and index searches over UTF-16 text, exact and ignoring case, with the
 * needle given either as UTF-16 units or as 8-bit text. Positions are counted in 16-bit units, so
 * a surrogate pair takes two, and -1 means not found. Null pointers and empty needles are accepted
 * inputs that find nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/wide_text.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::exactCopy;

TEST(WideTextTest, PrefixAndSuffixTests)
{
    const auto text = exactCopy(std::u16string(u"\u00E9t\u00E9 \U0001F600"));
    EXPECT_TRUE(wideStartsWithText(text.get(), "\xE9t"));
    EXPECT_FALSE(wideStartsWithText(text.get(), "\xC3\xA9")); // bytes are characters, not UTF-8
    EXPECT_TRUE(wideStartsWith(text.get(), u"\u00E9t\u00E9"));
    EXPECT_TRUE(wideEndsWith(text.get(), u" \U0001F600"));
    EXPECT_TRUE(wideEndsWith(text.get(), u"\xDE00")); // the low half of the pair, unit for unit
    EXPECT_FALSE(wideEndsWith(text.get(), u"\U0001F600 "));

    const auto shortText = exactCopy(std::u16string(u"ab"));
    EXPECT_FALSE(wideStartsWithText(shortText.get(), "abc"));
    EXPECT_FALSE(wideStartsWith(shortText.get(), u"abc"));
    // A needle longer than the text has to be refused before comparing: lining up the ends of "ab"
    // and "xab" would start one unit before the text.
    EXPECT_FALSE(wideEndsWith(shortText.get(), u"xab"));
    EXPECT_TRUE(wideEndsWith(shortText.get(), u"ab"));
    // An empty needle counts as no match, unlike the standard string functions, where every text
    // starts and ends with it.
    EXPECT_FALSE(wideStartsWithText(shortText.get(), ""));
    EXPECT_FALSE(wideStartsWith(shortText.get(), u""));
    EXPECT_FALSE(wideEndsWith(shortText.get(), u""));
    EXPECT_FALSE(wideStartsWithText(u"", "a"));
    EXPECT_FALSE(wideStartsWith(nullptr, u"a"));
    EXPECT_FALSE(wideEndsWith(nullptr, u"a"));
    EXPECT_FALSE(wideStartsWithText(shortText.get(), nullptr));
}

struct IndexCase {
    const char* name;
    std::u16string text;
    std::u16string needle;
    std::int64_t start;
    std::int64_t expected;
};

TEST(WideTextTest, IndexOfFromAStartIndex)
{
    // The result is counted from the beginning of the text, not from the start index: searching
    // "abcabc" from 1 skips the match at 0 and gives 3. In the last surrogate case the pair fills
    // units 1 and 2, so "b" is at 3.
    const IndexCase cases[] = {
        {"second occurrence", u"abcabc", u"abc", 1, 3},
        {"at the start", u"abcabc", u"abc", 0, 0},
        {"start at the length", u"abcabc", u"c", 6, -1},
        {"start beyond the length", u"abc", u"a", 7, -1},
        {"negative start", u"abc", u"a", -1, -1},
        {"empty needle", u"abc", u"", 0, -1},
        {"empty text", u"", u"a", 0, -1},
        {"needle longer than the rest", u"abc", u"bcd", 0, -1},
        {"surrogate pair", u"a\U0001F600b", u"\U0001F600", 0, 1},
        {"after a surrogate pair", u"a\U0001F600b", u"b", 0, 3},
        {"no case folding", u"ABC", u"b", 0, -1},
    };
    for (const IndexCase& c : cases) {
        const auto text = exactCopy(c.text);
        EXPECT_EQ(wideIndexOf(text.get(), c.needle.c_str(), c.start), c.expected) << c.name;
        // The same needle as 8-bit text, where every unit fits in a byte.
        if (c.needle.find_first_not_of(std::u16string(u"abcd")) == std::u16string::npos) {
            // The filter leaves only units from a to d, so narrowing each to a char loses nothing.
            // An empty needle passes the filter too and is tried in both forms.
            const std::string bytes(c.needle.begin(), c.needle.end());
            EXPECT_EQ(wideIndexOfText(text.get(), bytes.c_str(), c.start), c.expected) << c.name;
        }
    }
    // Where char is signed this byte is negative, and widening it with its sign would give 0xFFE9
    // instead of 0x00E9 and miss the match.
    EXPECT_EQ(wideIndexOfText(u"caf\u00E9", "\xE9", 0), 3);
    EXPECT_EQ(wideIndexOf(nullptr, u"a", 0), -1);
    EXPECT_EQ(wideIndexOfText(u"abc", nullptr, 0), -1);
}

TEST(WideTextTest, IndexOfIgnoringCase)
{
    const auto text = exactCopy(std::u16string(u"Stra\u00DFe \u00C4PFEL \u0391\u0392\u0393 \U00010400"));
    // Folding reaches beyond ASCII: the byte E4 matches the capital at unit 7, after the six units
    // of the first word and a space.
    EXPECT_EQ(wideIndexOfTextIgnoreCase(text.get(), "\xE4pfel"), 7);
    EXPECT_EQ(wideIndexOfTextIgnoreCase(text.get(), "\xC4Pfel"), 7);
    EXPECT_EQ(wideIndexOfTextIgnoreCase(text.get(), "STRA\xDF"), 0);
    EXPECT_EQ(wideIndexOfIgnoreCase(text.get(), u"\u03B2\u03B3"), 14);
    EXPECT_EQ(wideIndexOfIgnoreCase(text.get(), u"\u00E4pFeL"), 7);
    EXPECT_EQ(wideIndexOfIgnoreCase(text.get(), u"\U00010400"), 17); // a pair matches itself
    // Only case is ignored. A plain "a" does not match the letter with the umlaut.
    EXPECT_EQ(wideIndexOfIgnoreCase(text.get(), u"apfel"), -1);
    EXPECT_EQ(wideIndexOfTextIgnoreCase(text.get(), ""), -1);
    EXPECT_EQ(wideIndexOfIgnoreCase(u"", u"a"), -1);
    EXPECT_EQ(wideIndexOfIgnoreCase(nullptr, u"a"), -1);
    EXPECT_EQ(wideIndexOfTextIgnoreCase(u"ab", "abc"), -1);
}

} // namespace
} // namespace pelrano
