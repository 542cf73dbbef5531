/*
 * Pins down how UString searches, replaces, compares and changes case, mostly through tables whose
 * rows run through one or more overloads. A string is built from UTF-16 text, an operation is
 * called, and the returned index, count or flag is checked, then the text where it can change.
 * Much of it concerns the 8-bit overloads: some take each byte as one Latin-1 character, others
 * first turn the argument into a string with UTF-8 detection. Tests share no state, though within
 * a test a string often carries on from one call to the next, so the order of those lines matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/app_exception.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// One search over the half-open range [from, to), where a to of -1 means the end of the text. The
// last two fields are the expected index of the case-sensitive and the case-insensitive search, -1
// for no hit; indexes count from the start of the text, not from the range: "abc" in "abcabc" from
// 1 gives 3.
struct RangeCase {
    const char16_t* text;
    const char* needle;
    std::int64_t from;
    std::int64_t to;
    std::int64_t exact;
    std::int64_t ignoringCase;
};

TEST(UStringSearchTest, RangeSearchRules)
{
    const RangeCase cases[] = {
        {u"", "a", 0, -1, -1, -1},
        {u"abcabc", "c", 1, 3, 2, 2},
        {u"abcabc", "ca", 1, 3, -1, -1}, // the occurrence at 2 does not fit inside [1, 3)
        {u"abc", "b", 0, 10, -1, 1},     // an end beyond the length fails only the exact search
        {u"abc", "B", 0, -1, -1, 1},
        {u"abc", "", 0, -1, -1, -1},
        {u"abc", "a", -1, -1, -1, -1},
        {u"abc", "a", 3, -1, -1, -1},
        {u"abc", "a", 2, 2, -1, -1},
        {u"abcabc", "abc", 1, -1, 3, 3},
        {u"\u00C9t\u00E9", "\xE9", 0, -1, 2, 0},     // 8-bit bytes are Latin-1 characters
        {u"\u4E2Dx", "\xE4\xB8\xAD", 0, -1, -1, -1}, // never decoded as UTF-8
    };
    for (const RangeCase& c : cases) {
        const UString s(c.text);
        EXPECT_EQ(s.indexOf(c.needle, c.from, c.to), c.exact) << c.needle;
        EXPECT_EQ(s.indexOfIgnoreCase(c.needle, c.from, c.to), c.ignoringCase) << c.needle;
        // The same row is repeated through the UString overload, with the needle built from its
        // bytes.
        const UString needle(c.needle, static_cast<std::int64_t>(std::char_traits<char>::length(c.needle)));
        // A needle detected as UTF-8 ends up with fewer characters than bytes, and the row no
        // longer describes it: the three bytes E4 B8 AD become the one character U+4E2D, which
        // would be found at 0 where the row expects -1.
        if (needle.length() == static_cast<std::int64_t>(std::char_traits<char>::length(c.needle))) {
            EXPECT_EQ(s.indexOf(needle, c.from, c.to), c.exact) << c.needle;
        }
    }
    EXPECT_EQ(UString(u"abc").indexOf("c"), 2);
    EXPECT_EQ(UString(u"a=b").indexOfChar(u'=', 0, -1), 1);
    EXPECT_TRUE(UString(u"abc").contains(UString("b")));
    EXPECT_FALSE(UString(u"abc").contains(UString()));
    EXPECT_TRUE(UString(u"ABC").containsIgnoreCase("bc"));
    EXPECT_TRUE(UString(u"ABC").containsIgnoreCase(UString("bC")));
}

TEST(UStringSearchTest, LastIndexAndSets)
{
    const UString s(u"abab");
    EXPECT_EQ(s.lastIndexOf("a", 2), 0); // only the first two characters
    // A limit of 0 means the whole text rather than nothing, and a limit past the end, such as 99
    // below, is harmless.
    EXPECT_EQ(s.lastIndexOf("a", 0), 2);
    EXPECT_EQ(s.lastIndexOf("ab", 99), 2);
    EXPECT_EQ(s.lastIndexOf("", 0), -1);
    EXPECT_EQ(s.lastIndexOfIgnoreCase("B", 0), 3);
    EXPECT_EQ(UString().lastIndexOf("a", 0), -1);

    // The first argument is a set of characters, not a substring: the slash at 4 is found first,
    // and from 5 on the backslash at 7.
    EXPECT_EQ(UString(u"path/to\\file").indexOfAny("\\/", 0), 4);
    EXPECT_EQ(UString(u"path/to\\file").indexOfAny("\\/", 5), 7);
    EXPECT_EQ(UString(u"abc").indexOfAny("xyz", 0), -1);

    // The no-break space U+00A0 counts as a space, so the run covers 2 and 3 and the next
    // non-space is at 4. A negative start throws here, whereas indexOf answers it with -1.
    const UString spaced(u"ab \u00A0cd");
    EXPECT_EQ(spaced.findSpace(0), 2);
    EXPECT_EQ(spaced.findNonSpace(2), 4);
    EXPECT_EQ(spaced.findSpace(4), -1);
    EXPECT_THROW(spaced.findSpace(-1), AppException);
    EXPECT_THROW(spaced.findNonSpace(-1), AppException);
}

TEST(UStringSearchTest, FindUnquotedAndLineBreaks)
{
    // With quotes set, matches between double quotes are passed over; with escapes set, a
    // character after a backslash is. In a"="=b the first = is quoted, giving 4, or 2 when quotes
    // are ignored. The sought character may itself be the quote or the backslash: in a\\b the
    // first backslash escapes the second, and the second is the hit.
    const struct {
        const char16_t* text;
        char16_t c;
        bool quotes;
        bool escapes;
        std::int64_t expected;
    } cases[] = {
        {u"a\\==b", u'=', true, true, 3},     {u"a\"=\"=b", u'=', true, false, 4},
        {u"a\"=\"=b", u'=', false, false, 2}, {u"a\\\\b", u'\\', false, true, 2},
        {u"\"x\"", u'"', true, false, 0},     {u"abc", u'=', true, true, -1},
        {u"abc", 0, true, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UString(c.text).findUnquoted(c.c, c.quotes, c.escapes, 0, -1), c.expected) << int(c.c);

    // A CR and LF next to each other, in either order, form one break of length 2, while a doubled
    // LF or CR is a break of length 1. With no break left, the index is the text's length and the
    // break length is 0, as for "ab".
    const struct {
        const char16_t* text;
        std::int64_t from;
        std::int64_t index;
        int length;
    } breaks[] = {
        {u"ab\r\nc", 0, 2, 2}, {u"ab", 0, 2, 0},     {u"a\n\rb", 0, 1, 2}, {u"a\n\nb", 0, 1, 1},
        {u"a\r\rb", 0, 1, 1},  {u"a\rb\n", 2, 3, 1}, {u"ab\n", 0, 2, 1},
    };
    for (const auto& b : breaks) {
        // Starts at a value no row expects, so a length that was not written shows up.
        int length = 9;
        EXPECT_EQ(UString(b.text).findLineBreak(&length, b.from), b.index);
        EXPECT_EQ(length, b.length);
    }
    EXPECT_EQ(UString(u"x\ny").findLineBreak(nullptr, 0), 1);
}

TEST(UStringSearchTest, ExtractAndCount)
{
    // Starts with old content because a failed extraction has to empty the output, not leave it
    // alone.
    UString out("stale");
    const UString s(u"<a>text</a><b>more</b>");
    // The result is the index of the extracted text, not of the opening mark: "<a>" takes 0 to 2,
    // so "text" starts at 3.
    EXPECT_EQ(s.extractBetween(out, "<a>", "</a>", 0), 3);
    EXPECT_EQ(out.text(), u"text");
    EXPECT_EQ(s.extractBetween(out, "<b>", "</b>", 0), 14);
    EXPECT_EQ(out.text(), u"more");
    EXPECT_EQ(s.extractBetween(out, "<c>", "</c>", 0), -1);
    EXPECT_TRUE(out.isEmpty());
    // An opening mark without its closing mark is a miss too.
    EXPECT_EQ(s.extractBetween(out, "<a>", "</x>", 0), -1);

    EXPECT_TRUE(UString(u"say (hello) now").extractEnclosed(out, "(", ")"));
    EXPECT_EQ(out.text(), u"hello");
    EXPECT_FALSE(UString(u"say (hello").extractEnclosed(out, "(", ")"));
    EXPECT_TRUE(out.isEmpty());

    // Occurrences may overlap when counted: "aa" lies at 0, 1 and 2 of "aaaa". In the range [1, 3)
    // only the one at 1 fits.
    EXPECT_EQ(UString(u"aaaa").countOf("aa", 0, -1), 3);
    EXPECT_EQ(UString(u"aaaa").countOf(UString("aa"), 1, 3), 1);
    EXPECT_EQ(UString(u"aAaA").countOfIgnoreCase("aa", 0, -1), 3);
    EXPECT_EQ(UString(u"abc").countOf("", 0, -1), 0);
    EXPECT_EQ(UString(u"caf\u00E9 caf\u00E9").countOf("caf\xC3\xA9", 0, -1), 2); // built with detection
}

TEST(UStringSearchTest, ReplaceAll)
{
    // Replacing goes left to right without overlap, so "aaa" with "aa" to "b" gives "ba". The
    // result tells whether something was really replaced: exchanging "a" for "a" reports false
    // although "a" occurs.
    const struct {
        const char16_t* text;
        const char* find;
        const char* by;
        bool ignoreCase;
        bool replaced;
        const char16_t* expected;
    } cases[] = {
        {u"abc", "x", "y", false, false, u"abc"}, {u"xax", "x", "y", false, true, u"yay"},
        {u"aaa", "aa", "b", false, true, u"ba"},  {u"abA", "a", "a", false, false, u"abA"},
        {u"abA", "a", "_", true, true, u"_b_"},   {u"\u00E9t\u00C9", "\xE9", "e", true, true, u"ete"},
        {u"a-b", "-", "", false, true, u"ab"},    {u"", "a", "b", false, false, u""},
    };
    for (const auto& c : cases) {
        UString s(c.text);
        EXPECT_EQ(s.replaceAll(c.find, c.by, c.ignoreCase), c.replaced) << c.find;
        EXPECT_EQ(s.text(), c.expected) << c.find;

        // The UString overload is held to the same result only where the needle kept one character
        // per byte and differs from its replacement.
        UString wide(c.text);
        const UString find(c.find, static_cast<std::int64_t>(std::char_traits<char>::length(c.find)));
        if (find.length() == static_cast<std::int64_t>(std::char_traits<char>::length(c.find)) &&
            std::string(c.find) != c.by) {
            const UString by(c.by);
            EXPECT_EQ(wide.replaceAll(find, by, c.ignoreCase), c.replaced) << c.find;
            EXPECT_EQ(wide.text(), c.expected) << c.find;
        }
    }
}

TEST(UStringSearchTest, ReplaceKeepsOrDerivesTags)
{
    UString tagged(u"a^0b");
    tagged.setCodePage(1252);
    EXPECT_TRUE(tagged.replaceAll("^0", UString(u"\u4E2D"), false));
    EXPECT_EQ(tagged.text(), u"a\u4E2Db");
    EXPECT_EQ(tagged.getCodePage(), 1252); // the UString replacement keeps the tag

    UString derived(u"a^0b");
    derived.setCodePage(1252);
    EXPECT_TRUE(derived.replaceAll(u"^0", u"\u4E2D", false));
    EXPECT_EQ(derived.getCodePage(), 65001); // the UTF-16 form takes it from the result

    UString out;
    const UString source(u"x-y");
    EXPECT_TRUE(source.replaceInto(out, "-", "\xC3\xA9", false));
    EXPECT_EQ(out.text(), u"x\u00C3\u00A9y"); // into a non-empty output byte per character
    // The earlier result in the output is dropped first. Here the replacement is the first piece
    // written, so its two bytes are detected as U+00E9; above, "x" was already there and they
    // stayed two characters.
    EXPECT_TRUE(UString(u"-y").replaceInto(out, "-", "\xC3\xA9", false));
    EXPECT_EQ(out.text(), u"\u00E9y"); // into the empty output with detection
    EXPECT_EQ(source.text(), u"x-y");

    UString number(u"n=%n");
    EXPECT_TRUE(number.replaceAll("%n", -42, false));
    EXPECT_EQ(number.text(), u"n=-42");
}

TEST(UStringSearchTest, ReplaceParamAndChar)
{
    UString s(u"Hello ^0 and ^0");
    // Parameter n stands for the marker ^n. Without a ^1 the call reports false and leaves the
    // text as it was; the next call replaces both ^0 markers.
    EXPECT_FALSE(s.replaceParam(1, "Y"));
    EXPECT_TRUE(s.replaceParam(0, "X"));
    EXPECT_EQ(s.text(), u"Hello X and X");

    UString u(u"^1: ^2");
    EXPECT_TRUE(u.replaceParam(1, UString(u"\u4E2D")));
    EXPECT_TRUE(u.replaceParam(2, 7));
    EXPECT_EQ(u.text(), u"\u4E2D: 7");

    UString path(u"a/b/c");
    EXPECT_TRUE(path.replaceChar(u'/', u'\\'));
    EXPECT_EQ(path.text(), u"a\\b\\c");
    EXPECT_FALSE(path.replaceChar(u'/', u'\\'));
    // Replacing a character by itself reports false even though it occurs.
    EXPECT_FALSE(path.replaceChar(u'a', u'a'));
}

TEST(UStringSearchTest, Equality)
{
    const UString e(u"\u00E9");
    EXPECT_FALSE(e.equals("\xC3\xA9")); // byte length 2 against length 1
    EXPECT_TRUE(e.equals("\xE9"));
    // A null 8-bit text equals nothing here, while the null UTF-16 text further down equals an
    // empty string.
    EXPECT_FALSE(e.equals(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(UString().equals(UString()));
    EXPECT_TRUE(UString().equals(""));
    EXPECT_TRUE(UString() == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(UString(u"ab") == u"ab");
    EXPECT_TRUE(UString(u"ab") != u"abc");
    EXPECT_TRUE(UString(u"ab") == UString("ab"));
    EXPECT_TRUE(UString(u"ab") != UString("AB"));

    // Key mode compares the string's own 8-bit form.
    UString key(u"\u00E9");
    key.setCodePage(65001);
    EXPECT_TRUE(key == "\xE9");
    EXPECT_FALSE(key == "\xC3\xA9");
    // From here on the operand is matched against the bytes in code page 65001, C3 A9, so the two
    // results above swap.
    key.setKeyMode(true);
    EXPECT_TRUE(key == "\xC3\xA9");
    EXPECT_FALSE(key == "\xE9");
    EXPECT_TRUE(UString() == "");
    EXPECT_FALSE(UString(u"a") == "");
    EXPECT_TRUE(UString(u"a") != static_cast<const char*>(nullptr));

    // The literal is split because C is a hex digit and would otherwise become part of the \xE9
    // escape.
    EXPECT_TRUE(UString(u"\u00C9cole")
                    .equalsIgnoreCase("\xE9"
                                      "COLE"));
    EXPECT_TRUE(UString(u"Stra\u00DFe").equalsIgnoreCase(u"STRA\u00DFE"));
    EXPECT_FALSE(UString(u"ab").equalsIgnoreCase(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(UString().equalsIgnoreCase(""));
    EXPECT_TRUE(UString(u"\u0391\u03B2").equalsIgnoreCase(UString(u"\u03B1\u0392")));
}

TEST(UStringSearchTest, PrefixAndSuffix)
{
    const UString s(u"Hello.TXT");
    EXPECT_TRUE(s.startsWith("Hell"));
    // An empty prefix or suffix never matches, unlike in the standard string classes.
    EXPECT_FALSE(s.startsWith(""));
    EXPECT_FALSE(s.startsWith(UString()));
    EXPECT_FALSE(s.startsWith("Hello.TXT!"));
    EXPECT_TRUE(s.startsWithIgnoreCase("hELLO"));
    EXPECT_TRUE(s.startsWithIgnoreCase(u"HELLO"));
    EXPECT_FALSE(s.startsWithIgnoreCase(UString()));
    EXPECT_FALSE(UString().startsWithIgnoreCase(UString("a")));
    EXPECT_TRUE(s.endsWith(".TXT"));
    EXPECT_FALSE(s.endsWith(".txt"));
    EXPECT_FALSE(s.endsWith(""));
    EXPECT_TRUE(s.endsWithIgnoreCase(".txt"));
    EXPECT_TRUE(s.endsWithIgnoreCase(UString(".tXt")));
    EXPECT_FALSE(s.endsWithIgnoreCase(""));
    EXPECT_FALSE(UString(u"xt").endsWithIgnoreCase(".txt"));
    EXPECT_TRUE(UString(u"caf\u00E9").endsWith("\xC3\xA9")); // the 8-bit suffix is decoded
}

TEST(UStringSearchTest, CompareFollowsCollationNotCodeUnits)
{
    EXPECT_EQ(UString(u"a").compare(UString(u"B"), false), -1); // code units would say 'B' < 'a'
    EXPECT_EQ(UString(u"B").compare(UString(u"a"), false), 1);
    EXPECT_EQ(UString(u"abc").compare(UString(u"ABC"), true), 0);
    EXPECT_NE(UString(u"abc").compare(UString(u"ABC"), false), 0);
    EXPECT_NE(UString(u"e").compare(UString(u"\u00E9"), true), 0); // accents still count
    // An accent only decides between texts that are otherwise equal: here a against b settles it
    // before the accent on the first letter counts.
    EXPECT_EQ(UString(u"\u00E9a").compare(UString(u"eb"), false), -1);
    EXPECT_EQ(UString().compare(UString(), false), 0);
}

TEST(UStringSearchTest, CaseOperations)
{
    UString s(u"Hello \u00C9T\u00C9 \u0130");
    s.toLowerCase();
    EXPECT_EQ(s.text(), u"hello \u00E9t\u00E9 i");
    s.toUpperCase();
    EXPECT_EQ(s.text(), u"HELLO \u00C9T\u00C9 I");

    // A space starts a new word but a tab does not, hence the lower-case "next".
    UString words(u"hello wide world\tnext");
    words.titleCaseWords();
    EXPECT_EQ(words.text(), u"Hello Wide World\tnext");

    UString key(u"abc");
    key.setKeyMode(true);
    // Changing case leaves key mode, and the hash has to follow the new text.
    key.toUpperCase();
    EXPECT_FALSE(key.isKeyMode());
    EXPECT_EQ(key.hash(), UString("ABC").hash());
}

} // namespace
} // namespace pelrano
