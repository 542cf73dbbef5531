#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/text_scan.h"
#include "core/text/ustring.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::exactCopy;
using test::utf8;

struct LineWalkCase {
    const char* name;
    std::string text;
    int limit;
    std::vector<int> positions; // after each call that answered true
};

TEST(TextScanTest, NextTextLineWalksEveryLineEnd)
{
    const LineWalkCase cases[] = {
        {"CR LF then LF", "a\r\nb\nc", -1, {3, 5, 6}},
        {"CR, CR LF, LF and an empty line", "a\rb\r\nc\n\nd", -1, {2, 5, 7, 8, 9}},
        {"no line end", "abc", -1, {3}},
        {"ends with a line end", "abc\n", -1, {4}},
        {"empty text", "", -1, {}},
        {"limit 0", "a\nb", 0, {}},
        {"limit cuts the second line", "ab\ncd\nef", 4, {3, 4}},
        {"limit splits CR LF", "a\r\nb", 2, {2}},
        {"limit beyond the text", "a\nb", 50, {2, 3}},
    };
    for (const LineWalkCase& c : cases) {
        const auto text = exactCopy(c.text);
        std::vector<int> seen;
        int position = 0;
        while (nextTextLine(text.get(), position, c.limit) && seen.size() <= c.text.size())
            seen.push_back(position);
        EXPECT_EQ(seen, c.positions) << c.name;
    }
    int position = 0;
    EXPECT_FALSE(nextTextLine(nullptr, position, -1));
    position = -1;
    EXPECT_FALSE(nextTextLine("abc", position, -1));
    EXPECT_EQ(position, -1);
}

struct SkipLinesCase {
    const char* name;
    std::string text;
    int n;
    int limit;
    long expected; // offset of the result from the text
};

TEST(TextScanTest, SkipLinesStopsAtLineTextEndOrLimit)
{
    const SkipLinesCase cases[] = {
        {"third line", "one\ntwo\nthree", 3, -1, 8},
        {"mixed ends", "a\r\nb\rc\nd", 4, -1, 7},
        {"past the last line stays on it", "a\nb\nc", 10, -1, 4},
        {"empty last line", "a\n", 2, -1, 2},
        {"line 1", "a\nb", 1, -1, 0},
        {"line 0", "a\nb", 0, -1, 0},
        {"limit before the second line end", "a\nb\nc", 3, 3, 2},
        {"limit 0", "a\nb", 2, 0, 0},
        {"empty text", "", 5, -1, 0},
    };
    for (const SkipLinesCase& c : cases) {
        const auto text = exactCopy(c.text);
        EXPECT_EQ(skipLines(text.get(), c.n, c.limit) - text.get(), c.expected) << c.name;
    }
    EXPECT_EQ(skipLines(nullptr, 3, -1), nullptr);

    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "line\r\n";
    many += "last";
    EXPECT_STREQ(skipLines(many.c_str(), 5001, -1), "last");
}

struct CopyLinesCase {
    const char* name;
    std::string text;
    int first;
    int last;
    int limit;
    std::string expected;
};

TEST(TextScanTest, CopyLinesLeavesOutTheLastTerminator)
{
    const std::string four = "one\r\ntwo\r\nthree\r\nfour";
    const CopyLinesCase cases[] = {
        {"two middle lines", four, 2, 3, -1, "two\r\nthree"},
        {"first line", four, 1, 1, -1, "one"},
        {"final line without terminator", four, 4, 4, -1, "four"},
        {"up to the final line", four, 3, 4, -1, "three\r\nfour"},
        {"last beyond the text", four, 3, 9, -1, "three\r\nfour"},
        {"first beyond the text", four, 5, 6, -1, ""},
        {"reversed range", four, 3, 2, -1, ""},
        {"CR only", "a\rb\rc", 1, 2, -1, "a\rb"},
        {"LF only, trailing end", "a\nb\n", 1, 2, -1, "a\nb"},
        {"LF then CR is two line ends", "a\n\rb", 1, 2, -1, "a\n"},
        {"empty line at the end", "a\n", 2, 2, -1, ""},
        {"empty text", "", 1, 1, -1, ""},
        {"one line", "abc", 1, 1, -1, "abc"},
        {"limit ends inside a line", "one\ntwo\nthree", 1, 3, 9, "one\ntwo\nt"},
        {"limit beyond the text", "one\ntwo", 1, 2, 100, "one\ntwo"},
    };
    for (const CopyLinesCase& c : cases) {
        const auto text = exactCopy(c.text);
        UString out("stale");
        EXPECT_EQ(utf8(copyLines(out, text.get(), c.first, c.last, c.limit)), c.expected) << c.name;
    }
    UString out("stale");
    EXPECT_TRUE(copyLines(out, nullptr, 1, 2, -1).isEmpty());

    // The bytes are decoded with detection: valid UTF-8 becomes UTF-8.
    copyLines(out, "x\ncaf\xC3\xA9\ny", 2, 2, -1);
    EXPECT_EQ(out.text(), u"caf\u00E9");
}

TEST(TextScanTest, FieldsOccurrencesAndCharacters)
{
    const std::string text = "a,b,c";
    EXPECT_EQ(skipOccurrences(text.c_str(), ',', 1) - text.c_str(), 2);
    EXPECT_EQ(skipOccurrences(text.c_str(), ',', 2) - text.c_str(), 4);
    EXPECT_EQ(skipOccurrences(text.c_str(), ',', 3) - text.c_str(), 5);
    EXPECT_EQ(skipOccurrences(text.c_str(), ',', 0) - text.c_str(), 0);
    EXPECT_EQ(skipOccurrences(nullptr, ',', 1), nullptr);

    struct FieldCase {
        const char* text;
        char separator;
        int expected;
    };
    const FieldCase fields[] = {
        {"a,b,,c", ',', 4}, {"", ',', 0}, {nullptr, ',', 0}, {"abc", ',', 1}, {",", ',', 2},
    };
    for (const FieldCase& c : fields)
        EXPECT_EQ(countFields(c.text, c.separator), c.expected) << (c.text != nullptr ? c.text : "null");
    EXPECT_EQ(countLines("a\r\nb\rc"), 3);
    EXPECT_EQ(countLines("a\nb"), 1);
    EXPECT_EQ(countLines(""), 0);

    EXPECT_TRUE(containsChar("abc", 'b'));
    EXPECT_FALSE(containsChar("abc", 'd'));
    EXPECT_FALSE(containsChar("caf\xE9", 0xE9));
    EXPECT_TRUE(containsChar("caf\xE9", -23));
    EXPECT_FALSE(containsChar("abc", 0));
    EXPECT_FALSE(containsChar(nullptr, 'a'));

    EXPECT_TRUE(isEmptyText(nullptr));
    EXPECT_TRUE(isEmptyText(""));
    EXPECT_FALSE(isEmptyText(" "));
}

struct AffixCase {
    const char* text;
    const char* affix;
    int n;
    bool expected;
};

TEST(TextScanTest, HasPrefixWithinTheFirstCharacters)
{
    const AffixCase cases[] = {
        {"abc", "abcd", -1, false}, {"abc", "ab", 1, false},   {"abc", "ab", -1, true},
        {"abc", "ab", 2, true},     {"ab", "abc", 10, false},  {"", "a", -1, false},
        {"abc", "", -1, false},     {nullptr, "a", -1, false}, {"abc", nullptr, -1, false},
        {"abc", "ab", -2, false},
    };
    for (const AffixCase& c : cases) {
        const auto text = c.text != nullptr ? exactCopy(std::string(c.text)) : nullptr;
        EXPECT_EQ(hasPrefix(text.get(), c.affix, c.n), c.expected)
            << (c.text != nullptr ? c.text : "null") << " / " << (c.affix != nullptr ? c.affix : "null")
            << " / " << c.n;
    }
}

TEST(TextScanTest, HasSuffixOfTheFirstCharacters)
{
    const AffixCase cases[] = {
        {"abc", "bc", -1, true},    {"abc", "bc", 2, false}, {"abc", "ab", 2, true},
        {"abc", "abcd", -1, false}, {"abc", "", -1, false},  {"abc", "c", 100, true},
        {"abc", "c", -2, false},    {"", "a", -1, false},    {nullptr, "a", -1, false},
        {"abc", "abc", 3, true},    {"abc", "a", 0, false},
    };
    for (const AffixCase& c : cases) {
        const auto text = c.text != nullptr ? exactCopy(std::string(c.text)) : nullptr;
        EXPECT_EQ(hasSuffix(text.get(), c.affix, c.n), c.expected)
            << (c.text != nullptr ? c.text : "null") << " / " << c.affix << " / " << c.n;
    }
}

TEST(TextScanTest, FindLastWithinTheLength)
{
    struct Case {
        const char* text;
        const char* needle;
        int length;
        int expected;
    };
    const Case cases[] = {
        {"abcabc", "abc", 6, 3}, {"abc", "a", 3, 0},        {"abcabc", "abc", 5, 0},
        {"aaa", "aa", 3, 1},     {"abc", "x", 3, -1},       {"abc", "", 3, -1},
        {"abc", "c", 100, 2},    {"abcabc", "abc", -1, -1}, {"abc", "a", 0, -1},
    };
    for (const Case& c : cases) {
        const auto text = exactCopy(std::string(c.text));
        EXPECT_EQ(findLast(text.get(), c.needle, c.length), c.expected)
            << c.text << " / " << c.needle << " / " << c.length;
    }
    EXPECT_EQ(findLast(nullptr, "a", 3), -1);
}

TEST(TextScanTest, CompareTextOrdersEmptyFirstAndFoldsCaseWhenAsked)
{
    EXPECT_EQ(compareText("jan", "Jan", true), 0);
    EXPECT_NE(compareText("jan", "Jan", false), 0);
    EXPECT_EQ(compareText("", "", false), 0);
    EXPECT_EQ(compareText(nullptr, "", true), 0);
    EXPECT_EQ(compareText("", "a", false), -1);
    EXPECT_EQ(compareText("a", nullptr, false), 1);
    EXPECT_EQ(compareText("apple", "banana", false), -1);
    EXPECT_EQ(compareText("banana", "apple", false), 1);
    // UTF-8 bytes are compared as the characters they spell, not byte by byte.
    EXPECT_EQ(compareText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true), 0);
}

TEST(TextScanTest, HexTextWritesLowerCasePairs)
{
    struct Case {
        std::vector<unsigned char> bytes;
        char separator;
        std::string expected;
    };
    const Case cases[] = {
        {{10, 255}, ':', "0a:ff"},
        {{10, 255}, 0, "0aff"},
        {{0x07}, ':', "07"},
        {{0x01, 0x02, 0xAB}, '-', "01-02-ab"},
        {{}, ':', ""},
    };
    for (const Case& c : cases) {
        UString out("stale");
        hexText(out, c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), c.separator);
        EXPECT_EQ(utf8(out), c.expected);
        EXPECT_EQ(out.getCodePage(), kCodePageBytes);
    }
    UString out("stale");
    EXPECT_TRUE(hexText(out, nullptr, 4, ':').isEmpty());
    const unsigned char one = 1;
    EXPECT_TRUE(hexText(out, &one, -1, ':').isEmpty());
}

} // namespace
} // namespace pelrano
