/*
 * Checks a growable byte string whose text may start behind the front of its buffer. Removing from
 * the front only moves the start, and a later append can win that room back, so several tests look
 * at pointers and capacities as well as at the text. The length is kept apart from the terminating
 * NUL, which must still stand right behind the text after every change. Many tests pass a string's
 * own text back to it, since a method that overwrites or replaces the buffer first would lose its
 * source.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/app_exception.h"
#include "core/text/char_string.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// Takes the text by its stored length and not up to the NUL, so zero bytes are compared too and a
// wrong length shows.
std::string textOf(const CharString& s)
{
    return std::string(s.c_str(), static_cast<std::size_t>(s.length()));
}

TEST(CharStringTest, NewStringIsEmptyWithoutBuffer)
{
    CharString s;
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 0);
    // c_str gives a valid empty text even while there is no buffer.
    EXPECT_STREQ(s.c_str(), "");
    try {
        s.charAt(0);
        // Reached only if charAt did not throw.
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.toLong(), 105);
        EXPECT_EQ(e.message.text(), u"CharString::charAt out of range");
    }
    EXPECT_TRUE(emptyCharString().isEmpty());
}

TEST(CharStringTest, AssignRanges)
{
    // The end is exclusive, -1 means the end of the text, and an end beyond it is cut back, so 2
    // to 99 gives "llo". A negative start, or one not below the end, gives an empty string. In
    // every row the old text is replaced.
    const struct {
        std::int32_t from;
        std::int32_t to;
        const char* expected;
    } cases[] = {{1, 3, "el"},   {3, 1, ""},  {-1, 2, ""}, {0, -1, "hello"},
                 {2, 99, "llo"}, {5, -1, ""}, {2, 2, ""}};
    for (const auto& c : cases) {
        CharString s("old");
        s.assign("hello", c.from, c.to);
        EXPECT_EQ(textOf(s), c.expected) << c.from << "," << c.to;
    }

    CharString self("abcdef");
    self.remove(0, 2);
    // The text is "cdef" by now, starting 2 bytes into the buffer, and its bytes 1 and 2 are "de".
    self.assign(self.c_str(), 1, 3); // a source inside its own text
    EXPECT_EQ(textOf(self), "de");

    UString wide(u"caf\u00E9");
    // The code page set on the wide string decides the bytes: 65001 gives UTF-8 with two bytes for
    // the e-acute, while 1200 below gives two bytes for each letter.
    wide.setCodePage(65001);
    EXPECT_EQ(textOf(CharString(wide)), "caf\xC3\xA9");
    UString le(u"AB");
    le.setCodePage(1200);
    CharString bytes(le);
    EXPECT_EQ(bytes.length(), 4); // the UTF-16 form keeps its zero bytes
    CharString copy(bytes);
    EXPECT_EQ(copy.length(), 4); // a copy takes the whole text
}

TEST(CharStringTest, FrontRemovalMovesNothingAndAppendReusesRoom)
{
    CharString s("abcdef");
    const char* before = s.c_str();
    s.remove(0, 2);
    EXPECT_EQ(textOf(s), "cdef");
    EXPECT_EQ(s.c_str(), before + 2); // no byte moved
    const std::int32_t capacity = s.capacity();
    // "cdefgh" and its NUL need 7 bytes, exactly what "abcdef" took, so the text fits once it is
    // moved to the front.
    s.catStr("gh");
    EXPECT_EQ(textOf(s), "cdefgh");
    EXPECT_EQ(s.c_str()[6], '\0');
    EXPECT_EQ(s.capacity(), capacity); // moved to the buffer's front instead of growing
    EXPECT_EQ(s.c_str(), before);
}

// A text built by many appends is moved to a bigger buffer a logarithmic number of times, not
// once per append: each byte is copied a bounded number of times whatever the text's length.
TEST(CharStringTest, AppendsGrowTheBufferByAFactor)
{
    CharString s;
    int moves = 0;
    const char* buffer = s.c_str();
    for (int i = 0; i < 100000; ++i) {
        s.catStr("x");
        // A changed address means the text now lies elsewhere; the step from no buffer to the
        // first one counts as a move too.
        if (s.c_str() != buffer) {
            ++moves;
            buffer = s.c_str();
        }
    }
    EXPECT_EQ(s.length(), 100000);
    // Growing by half each time gets from 1 byte to 100000 in about 29 steps, within the bound,
    // while adding a fixed 50 bytes would take some 2000.
    EXPECT_LE(moves, 40);
    EXPECT_LE(s.capacity(), 100000 * 2) << "the reserve stays in proportion to the text";
}

TEST(CharStringTest, GrowthReserveAndClear)
{
    CharString s;
    s.setMinimumGrowth(50);
    // A smaller value does not lower the reserve already set.
    s.setMinimumGrowth(10);
    EXPECT_EQ(s.growthReserve(), 50);
    s.catStr("abc");
    // Text, terminating NUL and reserve: 54 bytes.
    EXPECT_EQ(s.capacity(), 3 + 1 + 50);
    const char* buffer = s.c_str();
    for (int i = 0; i < 10; ++i)
        s += "xyz";
    // 3 + 10 * 3 = 33 bytes and the NUL stay within the 54.
    EXPECT_EQ(s.c_str(), buffer); // fits the reserve: no reallocation
    EXPECT_EQ(s.length(), 33);

    s.clear(0); // a growth reserve keeps the buffer
    EXPECT_EQ(s.capacity(), 54);
    s.clear(100);
    EXPECT_EQ(s.capacity(), 100 + 1 + 50);
    EXPECT_STREQ(s.c_str(), "");

    CharString plain("abc");
    // Without a reserve, clearing to 0 gives the buffer up.
    plain.clear(0);
    EXPECT_EQ(plain.capacity(), 0);
    plain.needExtraLength(20);
    // 20 bytes and the NUL.
    EXPECT_GE(plain.capacity(), 21);
    plain.ensureSize(5); // already large enough: nothing
    EXPECT_GE(plain.capacity(), 21);

    CharString taker;
    CharString giver("moved");
    taker.takeFrom(giver);
    EXPECT_EQ(textOf(taker), "moved");
    EXPECT_EQ(giver.length(), 0);
    EXPECT_EQ(giver.capacity(), 0);
    EXPECT_STREQ(giver.c_str(), "");
}

TEST(CharStringTest, OversizeRequestsRaiseMemoryError)
{
    CharString s("keep");
    try {
        // The length asked for, added to the 4 bytes present and the NUL, no longer fits in 32
        // signed bits, so the sum must be checked before anything is allocated.
        s.needExtraLength(2147483647);
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, 129);
    }
    EXPECT_EQ(textOf(s), "keep"); // the old text stays

    s.setMinimumGrowth(100);
    // The size and its NUL alone would fit in 32 signed bits; the reserve of 100 takes the total
    // to 2147483701, past 2147483647.
    EXPECT_THROW(s.ensureSize(2147483600), AppException);
    EXPECT_EQ(s.length(), 0); // a failed ensureSize leaves the string empty, without buffer
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(CharStringTest, CatStrRanges)
{
    CharString s("ab");
    s.catStr("xyz", 1, 2);
    EXPECT_EQ(textOf(s), "aby");
    // A negative start, an empty range and a null text each add nothing.
    s.catStr("xyz", -1, 2);
    s.catStr("xyz", 2, 2);
    s.catStr(nullptr);
    EXPECT_EQ(textOf(s), "aby");
    // The append may need a bigger buffer while its source still lies in the old one.
    s.catStr(s.c_str()); // appending its own text
    EXPECT_EQ(textOf(s), "abyaby");
}

TEST(CharStringTest, ComparisonsAndNumbers)
{
    CharString s("Hello");
    EXPECT_TRUE(s == "Hello");
    EXPECT_FALSE(s.equals("Hell"));
    EXPECT_TRUE(s.equalsIgnoreCase("hELLO"));
    EXPECT_TRUE(s.startsWith("He"));
    EXPECT_TRUE(s.endsWith("llo"));
    // An empty prefix does not match here, in contrast to the prefix questions of CStringList.
    EXPECT_FALSE(s.startsWith(""));
    EXPECT_FALSE(s.endsWith("xHello"));
    CharString empty;
    // A string without text equals null as well as "", while one with text does not equal null.
    EXPECT_TRUE(empty.equals(nullptr));
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(s.equals(nullptr));
    EXPECT_FALSE(empty.startsWith("a"));

    // Leading white space is passed over and reading stops at the first character that is no
    // digit; without any digits the result is 0.
    EXPECT_EQ(CharString(" -42x").toInt(), -42);
    EXPECT_EQ(CharString("x1").toLong(), 0);
    EXPECT_EQ(empty.toInt(), 0);

    EXPECT_EQ(s.find("l", 0), 2);
    EXPECT_EQ(s.find("l", 3), 3);
    EXPECT_EQ(s.find("l", 5), -1);
    EXPECT_EQ(s.find("", 0), -1);
    // "lo" starts at 3 and would end at 5, past the limit of 3.
    EXPECT_EQ(s.find("lo", 0, 3), -1);
    EXPECT_EQ(s.charAt(4), 'o');
    // The position of the terminating NUL is already out of range.
    EXPECT_THROW(s.charAt(5), AppException);
    EXPECT_THROW(s.charAt(-1), AppException);
}

TEST(CharStringTest, Fields)
{
    // An empty field between separators exists, but asking for the one behind a final separator
    // gives false, although countFields does count it: "a,b," has 3. A failed request empties the
    // output, so the "stale" text must go.
    const struct {
        const char* text;
        std::int32_t n;
        bool exists;
        const char* field;
    } cases[] = {
        {"a,,b", 1, true, ""}, {"a,,b", 2, true, "b"}, {"a,b,", 2, false, ""}, {"abc", 0, true, "abc"},
        {"abc", 1, false, ""}, {"", 0, false, ""},     {",x", 0, true, ""},    {"a,b", -1, false, ""},
    };
    for (const auto& c : cases) {
        CharString out("stale");
        EXPECT_EQ(CharString(c.text).getField(out, ',', c.n), c.exists) << c.text << " " << c.n;
        EXPECT_EQ(textOf(out), c.field) << c.text << " " << c.n;
    }
    EXPECT_EQ(CharString("a,b,").countFields(','), 3);
    EXPECT_EQ(CharString("").countFields(','), 0);
    std::int32_t end = 0;
    // The field runs from 3 to 6, with the end exclusive.
    EXPECT_EQ(CharString("ab,cde").findField(',', 1, &end), 3);
    EXPECT_EQ(end, 6);

    CharString sub;
    CharString("hello").substring(sub, 1, 4);
    EXPECT_EQ(textOf(sub), "ell");
    // An end beyond the text gives an empty result here, where assign would cut it back.
    CharString("hello").substring(sub, 2, 9);
    EXPECT_EQ(textOf(sub), "");
    CharString self("hello");
    // Source and target are the same string, so the range must be read before the target is
    // cleared.
    self.substring(self, 1, -1);
    EXPECT_EQ(textOf(self), "ello");
}

TEST(CharStringTest, TrimAndCollapse)
{
    // Collapsing also trims both ends and turns each inner run into one space. C2 A0 counts as
    // white space only as a pair, which keeps other characters whole: the A9 of an e-acute and a
    // lone A0 stay.
    const struct {
        const char* text;
        const char* trimmed;
        const char* collapsed;
    } cases[] = {
        {"  a b \t", "a b", "a b"},
        {" a \t\r\n b  ", "a \t\r\n b", "a b"},
        {"\xC2\xA0x\xC2\xA0", "x", "x"},
        {"x\xC2\xA0\xC2\xA0y", "x\xC2\xA0\xC2\xA0y", "x y"},
        {"\xC3\xA9  \xC3\xA9", "\xC3\xA9  \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
        {"   ", "", ""},
        {"a\xA0", "a\xA0", "a\xA0"}, // a lone A0 is not white space
        {"", "", ""},
    };
    for (const auto& c : cases) {
        CharString trimmed(c.text);
        trimmed.trim();
        EXPECT_EQ(textOf(trimmed), c.trimmed) << c.text;
        EXPECT_EQ(trimmed.c_str()[trimmed.length()], '\0');
        CharString collapsed(c.text);
        collapsed.collapseWhiteSpace();
        EXPECT_EQ(textOf(collapsed), c.collapsed) << c.text;
    }
}

TEST(CharStringTest, InsertReplacesWithoutSearchingReplacementAgain)
{
    // The search goes on behind each replacement. "aaaa" has matches at 0 and 2 and becomes "aa";
    // searching the result again would shrink it to "a". With "b" replaced by "bb", a search that
    // went back into the replacement would not end. An empty pattern changes nothing.
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        bool firstOnly;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "a", false, "aa"},
        {"aaaa", "aa", "a", true, "aaa"},
        {"abab", "b", "bb", false, "abbabb"},
        {"x.y.z", ".", "", false, "xyz"},
        {"abc", "", "z", false, "abc"},
        {"", "a", "z", false, ""},
        {"one two", "two", "three and more", false, "one three and more"},
    };
    for (const auto& c : cases) {
        CharString s(c.text);
        s.insert(c.pattern, c.replacement, c.firstOnly);
        EXPECT_EQ(textOf(s), c.expected) << c.text << " " << c.pattern;
    }

    CharString grown("a-b");
    grown.remove(0, 1); // text starts inside the buffer
    grown.insert("-", "+++", false);
    EXPECT_EQ(textOf(grown), "+++b");

    // Pattern and replacement may be this string's own text.
    CharString self("ab-ab");
    // The pattern is the "ab" at offset 3 and the replacement the whole "ab-ab". Both lie in the
    // buffer being rewritten, so they have to be preserved before the first byte changes.
    self.insert(self.c_str() + 3, self.c_str(), false);
    EXPECT_EQ(textOf(self), "ab-ab-ab-ab");
    CharString reserved("x");
    reserved.setMinimumGrowth(64);
    reserved.insert("x", "yy", false);
    EXPECT_EQ(textOf(reserved), "yy");
    // The reserve comes on top of "yy" and its NUL.
    EXPECT_GE(reserved.capacity(), 64 + 3);
}

// A text made of nothing but matches, a megabyte of it, is rewritten in one pass: every match
// grows or shrinks the text and none is met twice.
TEST(CharStringTest, InsertRewritesATextOfMatchesInOnePass)
{
    const std::size_t n = 1 << 20;
    // The temporary std::string is gone at the end of this statement, so the text must have been
    // copied by then.
    CharString lessThans(std::string(n, '<').c_str());
    lessThans.insert("<", "&lt;", false);
    std::string expected;
    for (std::size_t i = 0; i < n; ++i)
        expected += "&lt;";
    ASSERT_EQ(static_cast<std::size_t>(lessThans.length()), expected.size());
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
    EXPECT_TRUE(textOf(lessThans) == expected);
    // The opposite direction: the text shrinks from four megabytes to nothing.
    lessThans.insert("&lt;", "", false);
    EXPECT_EQ(lessThans.length(), 0);
}

TEST(CharStringTest, RemoveBetweenAndRemove)
{
    CharString s("x<!--1-->y<!--2");
    s.removeBetween("<!--", "-->");
    EXPECT_EQ(textOf(s), "xy<!--2");
    CharString twice("a[1]b[2]c");
    twice.removeBetween("[", "]");
    EXPECT_EQ(textOf(twice), "abc");
    const struct {
        const char* text;
        const char* expected;
    } comments[] = {
        {"a/*/b", "ab"},         // the end marker may share the start marker's bytes
        {"/*1*/*/x/*", "*/x/*"}, // an unclosed start marker stays
        {"a/*1*//*2*/b", "ab"},  // stretches side by side
        {"/*1*/", ""},           {"/*1*/ ", " "}, {"a/", "a/"},
    };
    for (const auto& c : comments) {
        CharString r(c.text);
        r.removeBetween("/*", "*/");
        EXPECT_EQ(textOf(r), c.expected) << c.text;
    }
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "x/* c */";
    CharString manyComments(many.c_str());
    // With 200000 stretches in 1.6 million bytes, moving the whole rest of the text for each of
    // them would take far too long.
    manyComments.removeBetween("/*", "*/");
    EXPECT_TRUE(textOf(manyComments) == std::string(200000, 'x'));

    // A range that is negative at the start, empty or past the end removes nothing at all; 2 to 7
    // is not cut back to 6 as in assign. An end of -1 means the end of the text.
    const struct {
        std::int32_t from;
        std::int32_t to;
        const char* expected;
    } cases[] = {{0, 2, "cdef"},    {4, 6, "abcd"},   {1, 3, "adef"},   {0, 6, ""},
                 {-1, 2, "abcdef"}, {3, 3, "abcdef"}, {2, 7, "abcdef"}, {2, -1, "ab"}};
    for (const auto& c : cases) {
        CharString r("abcdef");
        r.remove(c.from, c.to);
        EXPECT_EQ(textOf(r), c.expected) << c.from << "," << c.to;
        EXPECT_EQ(r.c_str()[r.length()], '\0');
    }
    CharString last("abcdef");
    last.removeLast(2);
    EXPECT_EQ(textOf(last), "abcd");
    // Asking for more bytes than there are leaves the text alone.
    last.removeLast(9);
    EXPECT_EQ(textOf(last), "abcd");
}

TEST(CharStringTest, AppendWithSeparator)
{
    // Exactly one separator ends up between the two parts, whichever side already brings one, and
    // none is added when either part is empty.
    const struct {
        const char* text;
        const char* component;
        const char* expected;
    } cases[] = {{"a/", "b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"}, {"a", "/b", "a/b"}, {"a", "", "a"}};
    for (const auto& c : cases) {
        CharString s(c.text);
        s.appendWithSeparator(c.component, "/");
        EXPECT_EQ(textOf(s), c.expected) << c.text << " + " << c.component;
    }
}

TEST(CharStringTest, InsertWide)
{
    CharString s("ab");
    s.insertWide(u"\u00E9\u4E2D", 1);
    // The position counts bytes, and the two characters go in as 2 and 3 bytes of UTF-8, making 7
    // in all. The literal is split because "b" is a hexadecimal digit and would be read as part of
    // the escape.
    EXPECT_EQ(textOf(s), "a\xC3\xA9\xE4\xB8\xAD"
                         "b");
    // A position past the end and an empty text change nothing, whereas the length itself is a
    // valid position and appends.
    s.insertWide(u"x", 99);
    s.insertWide(u"", 0);
    EXPECT_EQ(s.length(), 7);
    s.insertWide(u"!", s.length());
    EXPECT_TRUE(s.endsWith("b!"));
}

TEST(CharStringTest, TagNameAndCase)
{
    // Reading the name also rewrites the string: the name is put in lower case, "![cdata[" in
    // upper case, and "&amp;" in any case becomes "&", while attributes keep their case. The slash
    // of an end tag is not part of the name. Without a name directly behind the "<" the output is
    // emptied and the text stays as it is.
    const struct {
        const char* text;
        const char* name;
        const char* after;
    } cases[] = {
        {"</TD class=x>", "td", "</td class=x>"},
        {"<TD CLASS=x>", "td", "<td CLASS=x>"},
        {"<![cdata[", "![CDATA[", "<![CDATA["},
        {"<a href=\"x&AMP;y&amp;z\">", "a", "<a href=\"x&y&z\">"},
        {"<o:P>", "o:p", "<o:p>"},
        {"< x>", "", "< x>"},
        {"<>", "", "<>"},
    };
    for (const auto& c : cases) {
        CharString s(c.text);
        CharString name("stale");
        s.getTagName(name);
        EXPECT_EQ(textOf(name), c.name) << c.text;
        EXPECT_EQ(textOf(s), c.after) << c.text;
    }

    CharString lower("AbC\xC9");
    EXPECT_STREQ(lower.toLowerCase(), "abc\xC9");
}

TEST(CharStringTest, UStringTakesCharStringAsUTF8)
{
    CharString bytes("caf\xC3\xA9");
    UString s;
    s = bytes;
    EXPECT_EQ(s.text(), u"caf\u00E9");
    EXPECT_EQ(s.getCodePage(), 65001);
    UString plain("x");
    // Appending these bytes also sets the code page to UTF-8, though the text itself is plain
    // ASCII.
    plain += CharString("y");
    EXPECT_EQ(plain.text(), u"xy");
    EXPECT_EQ(plain.getCodePage(), 65001);
    // The given code page decides how bytes are read: E9 alone is no valid UTF-8 but is an e-acute
    // in 1252.
    plain.assignCharString(CharString("\xE9"), 1252);
    EXPECT_EQ(plain.text(), u"\u00E9");
    EXPECT_EQ(plain.getCodePage(), 1252);
}

} // namespace
} // namespace pelrano
