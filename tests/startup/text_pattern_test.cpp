// The tests' regular expressions (tests/support/text_pattern.h): whole-text match against search,
// the groups of a match (an optional group that took no part among them), replacing the first
// match or every one, and every match of a text with its place.
#include "support/text_pattern.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pelrano {
namespace {

using test::TextMatch;
using test::TextPattern;

// Stands for a group that took no part in the match.
constexpr const char* kUnmatched = "(unmatched)";

// The texts of a match's groups, whole match first; none when nothing matched.
std::vector<std::string> groupTexts(const TextMatch& match)
{
    std::vector<std::string> texts;
    for (std::size_t group = 0; group < match.size(); ++group)
        texts.push_back(match.matched(group) ? match[group] : kUnmatched);
    return texts;
}

TEST(TextPattern, MatchTakesTheWholeTextAndSearchAnyPart)
{
    struct Case {
        const char* pattern;
        const char* text;
        std::vector<std::string> whole; // the groups of match(), none when the text does not match
        std::vector<std::string> found; // the groups of search(), none when nothing is found
        std::size_t foundAt;
    };
    const std::vector<Case> cases = {
        {R"(\d+)", "12", {"12"}, {"12"}, 0},
        {R"(\d+)", "a12b34", {}, {"12"}, 1},
        {"^b", "ab", {}, {}, 0},
        // ECMAScript takes the first alternative that matches: a search stops at "a", a whole
        // match goes on to "ab".
        {"a|ab", "ab", {"ab"}, {"a"}, 0},
        {R"((\w+)( \d+)?)", "line", {"line", "line", kUnmatched}, {"line", "line", kUnmatched}, 0},
        {R"((\w+)( \d+)?)", "line 7", {"line 7", "line", " 7"}, {"line 7", "line", " 7"}, 0},
        {R"(([a-h])\1{3})", "xcccc", {}, {"cccc", "c"}, 1},
        {R"(([a-h])\1{3})", "ccdc", {}, {}, 0},
        // An empty match is a match.
        {"x*", "", {""}, {""}, 0},
        {"x*", "ab", {}, {""}, 0},
    };
    for (const Case& c : cases) {
        const TextPattern pattern(c.pattern);
        const std::string where = std::string(c.pattern) + " in \"" + c.text + "\"";
        EXPECT_EQ(pattern.matches(c.text), !c.whole.empty()) << where;
        EXPECT_EQ(groupTexts(pattern.match(c.text)), c.whole) << where;
        EXPECT_EQ(pattern.foundIn(c.text), !c.found.empty()) << where;
        const TextMatch found = pattern.search(c.text);
        EXPECT_EQ(groupTexts(found), c.found) << where;
        EXPECT_EQ(found.empty(), c.found.empty()) << where;
        if (!found.empty()) {
            EXPECT_EQ(found.position(), c.foundAt) << where;
        }
    }
}

TEST(TextPattern, GroupsPastTheLastAndOfNoMatchAreEmpty)
{
    const TextMatch match = TextPattern(R"((\w+)( \d+)?)").match("line");
    ASSERT_EQ(match.size(), 3u);
    EXPECT_FALSE(match.empty());
    EXPECT_TRUE(match.matched(1));
    EXPECT_FALSE(match.matched(2));
    EXPECT_EQ(match[2], "");
    EXPECT_FALSE(match.matched(3));
    EXPECT_EQ(match[3], "");

    const TextMatch none = TextPattern("x").search("abc");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.matched(0));
    EXPECT_EQ(none[0], "");
}

TEST(TextPattern, ReplacesTheFirstMatchOrEveryOne)
{
    struct Case {
        const char* pattern;
        const char* text;
        const char* format;
        const char* first;
        const char* all;
    };
    const Case cases[] = {
        {R"(\.)", "a.b.c", R"(\.)", R"(a\.b.c)", R"(a\.b\.c)"},
        {R"((\d+))", "x1 y22", "<$1>", "x<1> y22", "x<1> y<22>"},
        {"b", "abcb", "[$&$$]", "a[b$]cb", "a[b$]c[b$]"},
        // An anchored pattern matches at the start only, however often replaced.
        {R"(^\d{1,2}:\d\d:\d\d (\d+ )?)", "9:05:07 12 text 9:05:07 x", "", "text 9:05:07 x",
         "text 9:05:07 x"},
        {"z", "abc", "-", "abc", "abc"},
        {"z", "", "-", "", ""},
    };
    for (const Case& c : cases) {
        const TextPattern pattern(c.pattern);
        EXPECT_EQ(pattern.replaceFirst(c.text, c.format), c.first) << c.pattern << " in " << c.text;
        EXPECT_EQ(pattern.replaceAll(c.text, c.format), c.all) << c.pattern << " in " << c.text;
    }
}

TEST(TextPattern, AllMatchesComeInOrderWithTheirPlaceAndGroups)
{
    struct Found {
        std::size_t at;
        std::vector<std::string> groups;
        bool operator==(const Found&) const = default;
    };
    struct Case {
        const char* pattern;
        const char* text;
        std::vector<Found> expected;
    };
    const std::vector<Case> cases = {
        {"<([A-Za-z0-9]+)>", "<a><bc>x</a><d>", {{0, {"<a>", "a"}}, {3, {"<bc>", "bc"}}, {12, {"<d>", "d"}}}},
        {R"re("([A-Z]+)"( or)?)re",
         R"(say "PDF" or "JPG", not "x")",
         {{4, {"\"PDF\" or", "PDF", " or"}}, {13, {"\"JPG\"", "JPG", kUnmatched}}}},
        {"z", "abc", {}},
        // Empty matches: one at each place, none skipped and none repeated.
        {"x*", "ab", {{0, {""}}, {1, {""}}, {2, {""}}}},
    };
    for (const Case& c : cases) {
        std::vector<Found> found;
        for (const TextMatch& match : TextPattern(c.pattern).allMatches(c.text))
            found.push_back({match.position(), groupTexts(match)});
        EXPECT_EQ(found, c.expected) << c.pattern << " in " << c.text;
    }
}

TEST(TextPattern, AnInvalidPatternThrowsWhenMade)
{
    EXPECT_THROW(TextPattern("(unclosed"), std::runtime_error);
}

} // namespace
} // namespace pelrano
