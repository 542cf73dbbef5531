/*
 * Exercises how UString is edited and taken apart: character access, insertion, removal, trimming,
 * fields, splitting, paths and line layout. Most tests run a table of inputs through an operation
 * and compare the text, sometimes also the code page tag, which an edit can adopt, raise or reset.
 * Calls that fill an output often get one holding "stale" or an earlier result, so an output that
 * is not rewritten shows as a mismatch. A bad position raises an AppException in the
 * single-character calls, while bad ranges for remove and substring only leave the text alone or
 * give an empty one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/text/app_exception.h"
#include "core/text/char_string.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// Must return void, because FAIL() is a return without a value. It leaves only this helper, so the
// calling test goes on after a missing error. An exception of another type passes through to the
// test.
void expectRangeError(const std::function<void()>& action)
{
    try {
        action();
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, 114);
    }
}

TEST(UStringEditTest, CheckedCharacterAccess)
{
    UString s(u"abc");
    // Three characters have the positions 0 to 2, so 3, the length itself, is refused for reading
    // and writing alike.
    expectRangeError([&] { s.charAt(-1); });
    expectRangeError([&] { s.charAt(3); });
    expectRangeError([&] { s.setCharAt(3, u'x'); });
    EXPECT_EQ(s.charAt(2), u'c');
    // lastChar takes no position, so an empty text gives 0 instead of an error.
    EXPECT_EQ(UString().lastChar(), 0);
    EXPECT_EQ(s.lastChar(), u'c');

    // The hash is taken in key mode and again after a write. The write has to end key mode, or the
    // hash of "abc" could be served for "xbc".
    s.setKeyMode(true);
    const std::int32_t cached = s.hash();
    s.setCharAt(0, u'x');
    EXPECT_FALSE(s.isKeyMode());
    EXPECT_NE(s.hash(), cached);
    EXPECT_EQ(s.text(), u"xbc");
}

TEST(UStringEditTest, InsertCharAndTexts)
{
    UString empty;
    empty.insertChar(u'x', 0);
    EXPECT_EQ(empty.text(), u"x");
    UString s(u"abc");
    // Position 3 is the length and appends. One further, 4 on "abc", is an error.
    s.insertChar(u'x', 3);
    EXPECT_EQ(s.text(), u"abcx");
    // U+4E2D does not fit into one byte, and inserting it leaves the text tagged 65001, UTF-8,
    // without a call to setCodePage.
    s.insertChar(u'\u4E2D', 1);
    EXPECT_EQ(s.text(), u"a\u4E2Dbcx");
    EXPECT_EQ(s.getCodePage(), 65001);
    UString t(u"abc");
    expectRangeError([&] { t.insertChar(u'x', 4); });
    expectRangeError([&] { t.insertChar(u'x', -1); });

    UString bytes(u"ab");
    bytes.insert("\xC3\xA9", 1); // inside: one character per byte
    EXPECT_EQ(bytes.text(), u"a\u00C3\u00A9b");
    UString front(u"ab");
    // C3 A9 is the UTF-8 form of U+00E9. At position 0 the two bytes become that one character; at
    // position 1 above they became two.
    front.insert("\xC3\xA9", 0); // in front: detected
    EXPECT_EQ(front.text(), u"\u00E9ab");
    // Position 9 lies past the end and the next call passes null. Both leave the text as it is and
    // raise nothing, unlike insertChar.
    front.insert("zz", 9);
    front.insert(static_cast<const char*>(nullptr), 0);
    EXPECT_EQ(front.text(), u"\u00E9ab");

    UString other(u"-");
    other.setCodePage(1252);
    UString target(u"ab");
    // The target was given no tag, so it takes 1252 from the inserted text. The next insertion
    // brings a character that 1252 cannot hold, which moves the tag to 65001.
    target.insert(other, 1);
    EXPECT_EQ(target.text(), u"a-b");
    EXPECT_EQ(target.getCodePage(), 1252);
    target.insert(u"\u4E2D", 0);
    EXPECT_EQ(target.getCodePage(), 65001);

    UString quoted(u"x");
    quoted.enclose("\"");
    EXPECT_EQ(quoted.text(), u"\"x\"");
}

TEST(UStringEditTest, RemoveAndTruncate)
{
    // Both ends are inclusive, and an end of -1 means the last character: {1, 3} drops b, c and d.
    // A negative start, an end past position 5 or an end before the start removes nothing.
    const struct {
        std::int64_t from;
        std::int64_t to;
        const char16_t* expected;
    } cases[] = {{1, 1, u"abcdef"},  {0, -1, u""},      {1, 3, u"adef"},  {4, -1, u"abcd"},
                 {-1, 2, u"abcdef"}, {2, 7, u"abcdef"}, {3, 2, u"abcdef"}};
    for (const auto& c : cases) {
        UString s(u"abcdef");
        s.setCodePage(1252);
        s.remove(c.from, c.to);
        EXPECT_EQ(s.text(), c.expected) << c.from << "," << c.to;
        EXPECT_EQ(s.getCodePage(), s.isEmpty() ? 0 : 1252); // clearing resets the tag
    }
    UString abc(u"abc");
    // Asking for five of three characters removes none, not all. Exactly three, on the next call,
    // empties the text.
    abc.removeLastChars(5);
    EXPECT_EQ(abc.text(), u"abc");
    abc.removeFirstChars(3);
    EXPECT_TRUE(abc.isEmpty());
    UString chars(u"abc");
    chars.removeFirstChar().removeLastChar();
    EXPECT_EQ(chars.text(), u"b");

    // A negative n counts from the end: -1 on "abc" keeps 3 - 1 = 2 characters and -3 keeps none.
    // An n beyond the length keeps the whole text.
    const struct {
        std::int64_t n;
        const char16_t* expected;
    } truncations[] = {{-1, u"ab"}, {-3, u""}, {10, u"abc"}, {0, u""}, {2, u"ab"}};
    for (const auto& t : truncations) {
        UString s(u"abc");
        s.truncate(t.n);
        EXPECT_EQ(s.text(), t.expected) << t.n;
    }

    UString first(u"a-b-c");
    // One occurrence goes and the second "-" stays. The result tells whether the text was found.
    EXPECT_TRUE(first.removeFirst(UString("-")));
    EXPECT_EQ(first.text(), u"ab-c");
    EXPECT_FALSE(first.removeFirst(UString("x")));
}

TEST(UStringEditTest, KeepAndRemoveAroundCharacters)
{
    // Without a slash, as in "abc", the two keep calls give an empty text but removeFromLast
    // changes nothing. It also leaves "/a" whole, where the last slash is the first character,
    // while keepBeforeLast has nothing in front of it to keep.
    const struct {
        const char16_t* text;
        const char16_t* afterFirst;
        const char16_t* beforeLast;
        const char16_t* fromLast;
    } cases[] = {
        {u"/a", u"a", u"", u"/a"},
        {u"a/b/c", u"b/c", u"a/b", u"a/b"},
        {u"abc", u"", u"", u"abc"},
        {u"ab/", u"", u"ab", u"ab"},
    };
    for (const auto& c : cases) {
        UString a(c.text);
        EXPECT_EQ(a.keepAfterFirst(u'/').text(), c.afterFirst) << std::u16string(c.text).size();
        UString b(c.text);
        EXPECT_EQ(b.keepBeforeLast(u'/').text(), c.beforeLast);
        UString r(c.text);
        EXPECT_EQ(r.removeFromLast(u'/').text(), c.fromLast);
    }
}

TEST(UStringEditTest, TrimAndWhiteSpace)
{
    // The no-break space U+00A0 counts as white space at both ends. The blank inside stays.
    UString s(u"\u00A0 \tab c\r\n\u00A0");
    EXPECT_EQ(s.trim().text(), u"ab c");
    UString all(u" \t ");
    EXPECT_TRUE(all.trim().isEmpty());
    EXPECT_EQ(UString(u"--a-b--").trimChar(u'-').text(), u"a-b");
    // The argument is a set of characters, not a sequence: "[(" goes from the front and ")]" from
    // the back.
    EXPECT_EQ(UString(u"[(a)]").trimChars("[]()").text(), u"a");
    EXPECT_EQ(UString(u" a\tb\r\nc ").removeAllWhiteSpace().text(), u"abc");

    // With convert set, a lone line feed becomes a blank, but a run such as "\r\n" or " \n"
    // becomes one line feed, and tabs with blanks become one blank. Without it only runs of blanks
    // shrink: the last row keeps its "\r\n" with one blank on each side.
    const struct {
        const char16_t* text;
        bool convert;
        const char16_t* expected;
    } cases[] = {
        {u"a\r\nb", true, u"a\nb"},          {u"a \nb", true, u"a\nb"}, {u"a\nb", true, u"a b"},
        {u"a\t\t  b", true, u"a b"},         {u"  a  ", true, u"a"},    {u"a\t\t  b\n", false, u"a\t\t b"},
        {u"a  \r\n  b", false, u"a \r\n b"},
    };
    for (const auto& c : cases) {
        UString t(c.text);
        EXPECT_EQ(t.collapseWhiteSpace(c.convert).text(), c.expected);
    }
}

TEST(UStringEditTest, SubstringAndFields)
{
    const UString s(u"abcdef");
    UString out("stale");
    // The end is exclusive here, unlike in remove: 1 to 3 gives two characters. An end of -1
    // reaches to the end of the text, and a range that does not fit gives an empty result.
    EXPECT_EQ(s.substring(out, 1, 3).text(), u"bc");
    EXPECT_TRUE(s.substring(out, 2, 2).isEmpty());
    EXPECT_TRUE(s.substring(out, -1, 2).isEmpty());
    EXPECT_TRUE(s.substring(out, 1, 9).isEmpty());
    EXPECT_EQ(s.substring(out, 2, -1).text(), u"cdef");
    UString tagged(u"abc");
    tagged.setCodePage(1252);
    EXPECT_EQ(tagged.substring(out, 0, 1).getCodePage(), 1252);
    UString self(u"abcdef");
    // Source and output are one object, so the characters have to be taken before the output is
    // overwritten.
    self.substring(self, 1, 4);
    EXPECT_EQ(self.text(), u"bcd");

    // An empty field at the very end is counted but does not exist for getField: "a,b," has 3
    // fields, yet field 2 returns false. Empty fields at the front or in the middle do exist. The
    // output is emptied when the result is false.
    const struct {
        const char16_t* text;
        std::int64_t count;
        std::int64_t n;
        bool exists;
        const char16_t* field;
    } cases[] = {
        {u"", 0, 0, false, u""},     {u"a", 1, 0, true, u"a"},    {u"a,,b", 3, 1, true, u""},
        {u"a,,b", 3, 2, true, u"b"}, {u"a,b,", 3, 2, false, u""}, {u",a", 2, 0, true, u""},
        {u"a,b", 2, 5, false, u""},
    };
    for (const auto& c : cases) {
        const UString t(c.text);
        EXPECT_EQ(t.fieldCount(u','), c.count);
        EXPECT_EQ(t.getField(out, u',', c.n), c.exists);
        EXPECT_EQ(out.text(), c.field);
        CharString bytes("stale");
        EXPECT_EQ(t.getField(bytes, u',', c.n), c.exists);
        EXPECT_EQ(std::string(bytes.c_str()), std::string(UString(c.field).text8()));
    }
    std::int64_t end = 0;
    // The result is the start of the field and end is the position after it: "cde" takes up 3 to
    // 5, so end is 6.
    EXPECT_EQ(UString(u"ab,cde").fieldRange(u',', 1, &end), 3);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(UString(u"a,b,").getLastField(out, u',').text(), u"");
    EXPECT_EQ(UString(u"a,b").getLastField(out, u',').text(), u"b");
    EXPECT_EQ(UString(u"a b").extractField(out, u' ', 1).text(), u"b");
}

TEST(UStringEditTest, Splitting)
{
    UString before;
    UString after;
    // The first flag makes quotes protect the separator: the "=" at position 2 is passed over and
    // the one at 4 splits. The quotes stay in the text.
    EXPECT_TRUE(UString(u"a\"=\"=b").splitAtChar(before, after, u'=', true, false));
    EXPECT_EQ(before.text(), u"a\"=\"");
    EXPECT_EQ(after.text(), u"b");
    EXPECT_TRUE(UString(u"k=v=w").splitAtChar(before, after, u'=', false, false));
    EXPECT_EQ(before.text(), u"k");
    EXPECT_EQ(after.text(), u"v=w");
    // A failed split clears the "k" left in before by the previous call.
    EXPECT_FALSE(UString(u"kv").splitAtChar(before, after, u'=', false, false));
    EXPECT_TRUE(before.isEmpty());

    EXPECT_TRUE(UString(u"Name: value").splitAt(before, after, UString(": "), false));
    EXPECT_EQ(before.text(), u"Name");
    EXPECT_EQ(after.text(), u"value");
    // The last argument true ignores case, so "xx" finds "XX"; with false the same search fails
    // below.
    EXPECT_TRUE(UString(u"aXXb").splitAt(before, after, UString("xx"), true));
    EXPECT_EQ(after.text(), u"b");
    EXPECT_FALSE(UString(u"aXXb").splitAt(before, after, UString("xx"), false));
}

TEST(UStringEditTest, PathsAndExtensions)
{
    UString out;
    // getExtension takes what follows the last dot, even across a backslash, and hasExtension
    // agrees with it. getPathExtension gives nothing for "C:\\a.b\\c" and ".profile", and
    // removeFileExtension leaves those two whole. "x." has no extension but still loses its dot.
    const struct {
        const char16_t* text;
        const char16_t* extension;
        const char16_t* pathExtension;
        bool hasExtension;
        const char16_t* withoutExtension;
    } cases[] = {
        {u"x.tar.gz", u"gz", u"gz", true, u"x.tar"},
        {u"x.", u"", u"", false, u"x"},
        {u"abc", u"", u"", false, u"abc"},
        {u"C:\\a.b\\c", u"b\\c", u"", true, u"C:\\a.b\\c"},
        {u".profile", u"profile", u"", true, u".profile"},
    };
    for (const auto& c : cases) {
        const UString s(c.text);
        EXPECT_EQ(s.getExtension(out).text(), c.extension);
        EXPECT_EQ(s.getPathExtension(out).text(), c.pathExtension);
        EXPECT_EQ(s.hasExtension(), c.hasExtension);
        UString stripped(c.text);
        EXPECT_EQ(stripped.removeFileExtension().text(), c.withoutExtension);
    }
    EXPECT_TRUE(UString(u"a.PDF").hasSameExtension(UString(u"b.PDF")));
    EXPECT_FALSE(UString(u"a.PDF").hasSameExtension(UString(u"b.pdf")));

    UString name(u"report");
    name.addExtension("pdf");
    EXPECT_EQ(name.text(), u"report.pdf");
    name.addExtension("");
    UString other(u"photo");
    EXPECT_TRUE(other.addExtensionOf(UString(u"x.jpg")));
    EXPECT_EQ(other.text(), u"photo.jpg");
    EXPECT_FALSE(other.addExtensionOf(UString(u"noext")));

    // One separator ends up between the parts, whether the text, the component, both or neither
    // bring one. An empty part adds none.
    const struct {
        const char16_t* text;
        const char* component;
        const char16_t* expected;
    } joins[] = {
        {u"a\\", "b", u"a\\b"}, {u"a\\", "\\b", u"a\\b"}, {u"a", "b", u"a\\b"},
        {u"", "b", u"b"},       {u"a", "\\b", u"a\\b"},   {u"a", "", u"a"},
    };
    for (const auto& j : joins) {
        UString s(j.text);
        EXPECT_EQ(s.appendComponent(j.component, "\\").text(), j.expected) << j.component;
    }

    // Both trailing separators are passed over first, then "y" goes together with the separator
    // before it. A text without separators is a single component and becomes empty.
    UString path(u"C:\\x\\y\\\\");
    EXPECT_EQ(path.stripLastComponent("\\").text(), u"C:\\x");
    UString bare(u"name");
    EXPECT_TRUE(bare.stripLastComponent("\\").isEmpty());
    EXPECT_EQ(UString(u"C:\\x\\y\\").getLastComponent(out, "\\").text(), u"y");
    EXPECT_EQ(UString(u"y").getLastComponent(out, "\\").text(), u"y");

    UString list;
    list.appendWithSeparator(", ", UString(u"a"));
    // An empty item adds neither text nor separator, so the list does not end up as "a, , b".
    list.appendWithSeparator(", ", UString());
    list.appendWithSeparator(", ", UString(u"b"));
    EXPECT_EQ(list.text(), u"a, b");
}

TEST(UStringEditTest, LinesAndLayout)
{
    // Blanks at the start of a line are skipped before comparing. A lone "\r" starts a new line
    // too, as the third check shows.
    EXPECT_TRUE(UString(u"x\n  > quoted\ny").anyLineStartsWith(UString("> ")));
    EXPECT_TRUE(UString(u"> top").anyLineStartsWith(UString(">")));
    EXPECT_TRUE(UString(u"a\r  b").anyLineStartsWith(UString("b")));
    EXPECT_FALSE(UString(u"a\nb").anyLineStartsWith(UString("c")));
    EXPECT_FALSE(UString().anyLineStartsWith(UString("c")));

    // The empty line after a final break gets the prefix, but an empty first line does not. "\n\r"
    // counts as one break, like "\r\n", so no prefix lands between the two.
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } prefixed[] = {
        {u"a\r\nb", u"> a\r\n> b"}, {u"a\n", u"> a\n> "},       {u"\nx", u"\n> x"},
        {u"a\rb", u"> a\r> b"},     {u"a\n\rb", u"> a\n\r> b"},
    };
    for (const auto& p : prefixed) {
        UString s(p.text);
        EXPECT_EQ(s.prefixLines("> ").text(), p.expected);
    }

    // "aaaa bbbb " is exactly 10 characters: the break goes after the blank, which stays. Text
    // without a blank is cut at 10, and a line feed already there starts the count again.
    UString wrapped(u"aaaa bbbb cccc");
    EXPECT_EQ(wrapped.wrapLines(10, "\n").text(), u"aaaa bbbb \ncccc");
    UString letters(u"aaaaaaaaaaaaaa");
    EXPECT_EQ(letters.wrapLines(10, "\n").text(), u"aaaaaaaaaa\naaaa");
    UString lines(u"short\nline two is long");
    EXPECT_EQ(lines.wrapLines(10, "|").text(), u"short\nline two |is long");
    UString unchanged(u"abc");
    EXPECT_EQ(unchanged.wrapLines(0, "\n").text(), u"abc");

    // The insertion is "-" plus a blank. After "abc", the blank with d and e fills the second
    // stretch, the next blank with f and g the third, and h is left over.
    UString grouped(u"abcdefgh");
    // The inserted blank opens the next stretch of three.
    EXPECT_EQ(grouped.insertEvery(3, "-").text(), u"abc- de- fg- h");
    UString single(u"abc");
    // If the blank counted here as well, it would fill each stretch alone and b would never be
    // reached.
    EXPECT_EQ(single.insertEvery(1, "-").text(), u"a- b- c"); // ends also for stretches of one
    UString blanks(u"abc");
    EXPECT_EQ(blanks.insertEvery(1, "").text(), u"a b c");
    UString none(u"abc");
    EXPECT_EQ(none.insertEvery(0, "-").text(), u"abc");

    UString out("stale");
    UString(u"a\\nb\\\\").unescape(out);
    EXPECT_EQ(out.text(), u"a\nb\\");
    // An unknown escape such as "\\x" gives the letter itself, and a single backslash at the end
    // is dropped.
    UString(u"\\T\\R\\x\\").unescape(out);
    EXPECT_EQ(out.text(), u"\t\rx");
    UString kept("kept");
    // An empty source leaves the output untouched, unlike substring and getField, which empty it.
    UString().unescape(kept);
    EXPECT_EQ(kept.text(), u"kept");
}

} // namespace
} // namespace pelrano
