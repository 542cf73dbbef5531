/*
 * Pins down how UString takes bytes and UTF-16 in, how it tags them with a code page and how it
 * gives bytes back. Input bytes are decoded to UTF-16 by a detected or stated code page, and the
 * tag then steers later appends, conversions and number parsing. Where no code page is given, the
 * tag is derived from the text: 65001 once a character lies above U+00FF, otherwise 0. Several
 * tests check a block-wise scan or a cached state against a plain model, sweeping offsets and
 * storage growth. The last ones feed pseudo-random input from fixed seeds, so a failure repeats on
 * the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "core/errors/c_exception.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// Copies by pointer and count, because UTF-16 output contains zero bytes at which a plain C string
// would end: "AB" in little-endian is 41 00 42 00.
std::string multiByteOf(UString& s, std::int32_t codePage)
{
    std::int64_t count = 0;
    const char* p = s.toMultiByte(codePage, &count);
    return std::string(p, static_cast<std::size_t>(count));
}

// One decoding: the bytes and the code page passed in, then the text and tag expected. Code page 0
// asks for detection and -2 takes each byte as one character without it. The bytes are a
// std::string so that they can hold zeros.
struct AssignCase {
    const char* name;
    std::string bytes;
    std::int32_t codePage;
    std::u16string text;
    std::int32_t tag;
};

TEST(UStringTest, AssignBytesDetectsAndTags)
{
    // Byte order marks never reach the text. With code page 0 the mark sets the tag, as in FE FF
    // 00 41 to "A" and 1201; with 1252 stated, a UTF-8 mark is dropped and 1252 stays. A zero byte
    // ends the text in the byte-oriented pages, but in 1201 the pair 00 41 is simply "A".
    // Undecodable bytes become U+FFFD and decoding goes on. The strings with zeros pass their
    // length, since a std::string made from a bare literal would stop at the first zero.
    const AssignCase cases[] = {
        {"UTF-8 mark, detect",
         "\xEF\xBB\xBF"
         "a",
         0, u"a", 65001},
        {"UTF-8 mark dropped, 1252 kept",
         "\xEF\xBB\xBF"
         "a",
         1252, u"a", 1252},
        {"UTF-8 pair detected", "\xC3\xA9", 0, u"\u00E9", 65001},
        {"single Latin-1 byte", "\xE9", 0, u"\u00E9", 0},
        {"truncated UTF-8 is not detected", "x\xC3", 0, u"x\u00C3", 0},
        {"truncated three-byte character", "x\xE4\xB8", 0, u"x\u00E4\u00B8", 0},
        {"no detection with -2", "\xC3\xA9", -2, u"\u00C3\u00A9", 0},
        {"UTF-16BE mark", std::string("\xFE\xFF\x00\x41", 4), 0, u"A", 1201},
        {"UTF-16LE mark", std::string("\xFF\xFE\x41\x00", 4), 0, u"A", 1200},
        {"UTF-16LE odd byte dropped", std::string("\xFF\xFE\x41\x00\x42", 5), 0, u"A", 1200},
        {"four-byte LE mark", std::string("\xFF\xFE\x00\x00\x41\x00", 6), 0, u"A", 1200},
        {"plain ASCII", "hello", 0, u"hello", 0},
        {"UTF-8 with a CJK character", "x\xE4\xB8\xAD", 0, u"x\u4E2D", 65001},
        {"first byte 0 with 0", std::string("\x00\x41", 2), 0, u"", 0},
        {"first byte 0 with 65001", std::string("\x00\x41", 2), 65001, u"", 65001},
        {"first byte 0 with 1201", std::string("\x00\x41", 2), 1201, u"A", 1201},
        {"NUL inside ends the text",
         std::string("ab\x00"
                     "cd",
                     5),
         0, u"ab", 0},
        {"UTF-8 declared, ill-formed",
         "a\xFF"
         "b",
         65001, u"a\uFFFDb", 65001},
        {"UTF-8 declared, truncated", "a\xE4\xB8", 65001, u"a\uFFFD", 65001},
        {"UTF-8 four bytes to a pair", "\xF0\x9F\x98\x80", 65001, u"\U0001F600", 65001},
        {"Windows 1252 through iconv", "\x80\x9C", 1252, u"\u20AC\u0153", 1252},
        {"Windows 1251 through iconv", "\xC0\xE1", 1251, u"\u0410\u0431", 1251},
        {"Shift-JIS through iconv", "\x82\xA0", 932, u"\u3042", 932},
        {"Shift-JIS truncated", "a\x82", 932, u"a\uFFFD", 932},
        {"ISO-2022-JP", "\x1B$B$\"\x1B(B", 50220, u"\u3042", 50220},
        {"1252 undefined byte", "a\x81z", 1252, u"a\uFFFDz", 1252},
    };
    for (const AssignCase& c : cases) {
        UString s;
        s.assignBytes(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), c.codePage);
        EXPECT_EQ(s.text(), c.text) << c.name;
        EXPECT_EQ(s.getCodePage(), c.tag) << c.name;
    }
}

// Bytes taken as the characters U+0000..U+00FF, in place of what the string held (its tag, key
// mode and 8-bit form included), up to a 0 byte; long runs and short ones alike.
TEST(UStringTest, AssignLatin1TakesBytesAsCharacters)
{
    UString text("\xE2\x82\xAC old");
    text.setKeyMode(true);
    // Creates the 8-bit form of the old text, so the conversion further down would expose it if
    // the assignment failed to discard it.
    static_cast<void>(text.toMultiByte(kCodePageUTF8));
    const unsigned char bytes[] = {'c', 'a', 'f', 0xE9, ' ', 0xFF, 0x80};
    text.assignLatin1(bytes, sizeof bytes);
    EXPECT_EQ(text.text(), std::u16string(u"caf\u00e9 \u00ff\u0080"));
    EXPECT_EQ(text.getCodePage(), 0);
    EXPECT_FALSE(text.isKeyMode());
    EXPECT_STREQ(text.toMultiByte(kCodePageUTF8), "caf\xC3\xA9 \xC3\xBF\xC2\x80");

    // A run of 40 bytes with a non-ASCII byte early and a zero at 37: the three bytes from the
    // zero on are dropped, leaving 37 characters.
    std::string run(40, 'x');
    run[3] = static_cast<char>(0xE4);
    run[37] = '\0';
    text.assignLatin1(reinterpret_cast<const unsigned char*>(run.data()),
                      static_cast<std::int64_t>(run.size()));
    std::u16string expected(37, u'x');
    expected[3] = u'\u00e4';
    EXPECT_EQ(text.text(), expected);

    // A count of 0 and a null pointer with a positive count both leave an empty string.
    text.assignLatin1(bytes, 0);
    EXPECT_TRUE(text.isEmpty());
    text.assignLatin1(nullptr, 5);
    EXPECT_TRUE(text.isEmpty());
}

TEST(UStringTest, AssignEdgeCases)
{
    UString s("abc");
    // Zero bytes empty the string but still set the tag that was asked for.
    s.assignBytes("xyz", 0, 1252);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getCodePage(), 1252);

    // The cast picks the 8-bit overload, as a bare nullptr would fit several pointer types.
    s.assign(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getCodePage(), 0);

    // Without a code page the tag comes from the characters: U+4E2D lies above U+00FF and gives
    // 65001, U+00E9 below does not and gives 0.
    s.assignWide(u"a\u4E2Db");
    EXPECT_EQ(s.getCodePage(), 65001);
    s.assignWide(u"\u00E9", 1);
    EXPECT_EQ(s.getCodePage(), 0);
    s.assignWide(nullptr, 3);
    EXPECT_TRUE(s.isEmpty());
    s = static_cast<const char16_t*>(nullptr); // null texts count as empty, never crash
    s.appendWide(static_cast<const char16_t*>(nullptr), 0);
    EXPECT_TRUE(s.isEmpty());

    UString source(u"hello\u4E2D");
    UString range;
    // The range is half-open, and its tag comes from the copied part, not from the source: "el"
    // gets 0 although the source is tagged 65001, while [4, 6) includes U+4E2D and gets 65001.
    range.assignRange(source, 1, 3);
    EXPECT_EQ(range.text(), u"el");
    EXPECT_EQ(range.getCodePage(), 0);
    range.assignRange(source, 4, 6);
    EXPECT_EQ(range.text(), u"o\u4E2D");
    EXPECT_EQ(range.getCodePage(), 65001);
    // The source has 6 characters. A range that is negative, reversed, empty or reaches past the
    // end is not clamped but yields an empty string, so { 2, 7 } does not give the last four
    // characters.
    for (const auto& [from, to] : {std::pair{-1, 2}, {6, 7}, {2, 7}, {3, 3}, {3, 2}}) {
        range.assignRange(source, from, to);
        EXPECT_TRUE(range.isEmpty()) << from << "," << to;
    }

    UString tagged("x");
    tagged.setCodePage(1252);
    UString copy;
    // Code page 0 takes over the source's tag; another value replaces it.
    copy.assign(tagged, 0);
    EXPECT_EQ(copy.getCodePage(), 1252);
    copy.assign(tagged, 65001);
    EXPECT_EQ(copy.getCodePage(), 65001);
    UString same(tagged);
    EXPECT_EQ(same.getCodePage(), 1252);
    same = same; // self-assignment changes nothing
    EXPECT_EQ(same.text(), u"x");
    EXPECT_EQ(same.getCodePage(), 1252);
}

TEST(UStringTest, UnknownCodePageRaisesSystemError)
{
    UString s("old");
    try {
        // An unknown code page raises an exception that carries EINVAL as its code and -1 as its
        // message number.
        s.assignBytes("abc", 3, 4242);
        FAIL();
    } catch (const CException& e) {
        EXPECT_EQ(e.code, EINVAL);
        EXPECT_EQ(e.messageNumber, -1);
    }
    EXPECT_TRUE(s.isEmpty()); // assignment clears first

    // A failed conversion to bytes, unlike a failed assignment, leaves the text as it was.
    UString text(u"abc");
    EXPECT_THROW(text.toMultiByte(4242), CException);
    EXPECT_EQ(text.text(), u"abc");
}

TEST(UStringTest, AppendingDetectsOnlyWhenEmpty)
{
    UString s("x");
    // Into a string that already holds text, bytes go in one character each, so the pair C3 A9
    // stays two characters and the tag stays 0.
    s.appendBytes("\xC3\xA9", 2);
    EXPECT_EQ(s.text(), u"x\u00C3\u00A9");
    EXPECT_EQ(s.getCodePage(), 0);

    UString empty;
    empty.appendBytes("\xC3\xA9", 2);
    EXPECT_EQ(empty.text(), u"\u00E9");
    EXPECT_EQ(empty.getCodePage(), 65001);

    UString viaText;
    viaText.appendText("\xC3\xA9", 1252); // an empty string detects whatever was asked
    EXPECT_EQ(viaText.text(), u"\u00E9");
    EXPECT_EQ(viaText.getCodePage(), 65001);
    // The string is no longer empty, so the stated page counts: 80 is the euro sign in 1252, and
    // the tag changes to 1252.
    viaText.appendText("\x80", 1252);
    EXPECT_EQ(viaText.text(), u"\u00E9\u20AC");
    EXPECT_EQ(viaText.getCodePage(), 1252);
    viaText.appendText(nullptr, 0);
    EXPECT_EQ(viaText.length(), 2);

    UString cjk(u"\u4E2D");
    EXPECT_EQ(cjk.getCodePage(), 65001);
    UString abc("abc");
    cjk += abc; // the other's tag is 0: taken from the whole result
    EXPECT_EQ(cjk.text(), u"\u4E2Dabc");
    EXPECT_EQ(cjk.getCodePage(), 65001);

    UString latin("a");
    UString tagged("b");
    tagged.setCodePage(1252);
    // The other string's tag is not 0, so it is taken over as it stands.
    latin += tagged;
    EXPECT_EQ(latin.getCodePage(), 1252);
    // Called without a code page, append derives the tag from the result, so the 1252 disappears:
    // "abab" fits in Latin-1 and gets 0.
    latin.append(latin);
    EXPECT_EQ(latin.text(), u"abab");
    EXPECT_EQ(latin.getCodePage(), 0);

    UString chars;
    chars += 'a';
    // A char is one Latin-1 character. It has to be widened without its sign, or E9 would become
    // U+FFE9 where char is signed.
    chars += '\xE9';
    chars += u"\u4E2D";
    EXPECT_EQ(chars.text(), u"a\u00E9\u4E2D");
    EXPECT_EQ(chars.getCodePage(), 65001);

    UString wide("a");
    // The count limits what is taken to "b", and a stated code page becomes the tag without a look
    // at the text.
    wide.appendWide(u"bc", 1, 1200);
    EXPECT_EQ(wide.text(), u"ab");
    EXPECT_EQ(wide.getCodePage(), 1200);
    // Appending nothing leaves the tag alone; deriving it again would give 0 here.
    wide.appendWide(u"", 0);
    EXPECT_EQ(wide.getCodePage(), 1200);
}

// Appends grow the text in place; the tag of an append with code page 0 comes from the whole
// result, also after edits that change what the text holds, and across the storage's growth.
TEST(UStringTest, AppendsKeepTextAndTagAcrossGrowthAndEdits)
{
    UString s;
    std::u16string expected;
    // The plain model of the tag rule: it scans the whole text each time, so it can't go stale the
    // way a remembered state could.
    const auto tagOf = [](const std::u16string& text) {
        for (const char16_t c : text) {
            if (c > 0xFF)
                return 65001;
        }
        return 0;
    };
    for (int i = 0; i < 3000; ++i) {
        // The only wide character comes in the middle, so the expected tag is 0 for the first 1500
        // appends and 65001 from then on, however often the storage grows in between.
        const char16_t c = i == 1500 ? u'\u4E2D' : static_cast<char16_t>(u'a' + i % 26);
        s.appendChar(c, 0);
        expected.push_back(c);
        ASSERT_EQ(s.length(), static_cast<std::int64_t>(expected.size()));
        ASSERT_EQ(s.getCodePage(), tagOf(expected)) << i;
    }
    EXPECT_EQ(s.text(), expected);

    // Replacing or cutting away the only wide character: the next append sees it gone.
    s.setCharAt(1500, u'\u00E9');
    expected[1500] = u'\u00E9';
    s.appendChar(u'z', 0);
    expected.push_back(u'z');
    EXPECT_EQ(s.getCodePage(), 0);
    s.appendWide(u"\u20AC", 0);
    expected += u"\u20AC";
    EXPECT_EQ(s.getCodePage(), 65001);
    // Cuts away the euro sign as well. The byte appended next goes into a non-empty string and so
    // becomes U+00E9, which brings the tag back to 0.
    s.truncate(10);
    expected.resize(10);
    s.appendBytes("\xE9", 1, 0);
    expected += u"\u00E9";
    EXPECT_EQ(s.text(), expected);
    EXPECT_EQ(s.getCodePage(), 0);

    // The string appended to itself, also while its storage grows.
    for (int i = 0; i < 8; ++i) {
        s.append(s);
        expected += expected;
    }
    EXPECT_EQ(s.text(), expected);
    // The source pointer points into the string's own storage, so the five characters have to be
    // copied correctly even if the append moves that storage.
    s.appendWide(s.wideChars() + 1, 5, 0);
    expected += expected.substr(1, 5);
    EXPECT_EQ(s.text(), expected);

    // A 0 unit ends an appended piece, and a 0 stored by setCharAt ends the result.
    UString cut("ab");
    cut.appendWide(u"c\0d", 3, 0);
    EXPECT_EQ(cut.text(), u"abc");
    // The b becomes a 0, so the next append leaves only "a". U+4E2D would stand behind the 0 and
    // is lost, which is why the tag is 0, and the following append continues right after the a.
    cut.setCharAt(1, 0);
    cut.appendChar(u'\u4E2D', 0);
    EXPECT_EQ(cut.text(), u"a");
    EXPECT_EQ(cut.getCodePage(), 0);
    cut.appendChar(u'x', 0);
    EXPECT_EQ(cut.text(), u"ax");

    // An append leaves key mode and the hash follows the new text.
    UString key("ab");
    key.setKeyMode(true);
    const std::int32_t before = key.hash();
    key.appendChar(u'c', 0);
    EXPECT_FALSE(key.isKeyMode());
    EXPECT_NE(key.hash(), before);
    EXPECT_EQ(key.hash(), UString("abc").hash());

    // Copies keep what the original holds, the cached tag state included.
    UString copy;
    copy = s;
    copy.appendChar(u'q', 0);
    EXPECT_EQ(copy.getCodePage(), 0);
    copy.appendChar(u'\u4E2D', 0);
    EXPECT_EQ(copy.getCodePage(), 65001);
    EXPECT_EQ(copy.text(), expected + u"q\u4E2D");
}

// A copy is what assign(other, other's tag) makes, and a string made from a buffer is what
// adoptBuffer makes: the same text (cut at a 0 unit), tag and tag state for later appends.
TEST(UStringTest, CopiesAndAdoptedBuffersMatchAssigning)
{
    UString zeroInside("ab\xC3\xA9"
                       "cd");
    // Overwrites the accented letter with a 0: "ab" is left for a copy to take, and nothing above
    // U+00FF with it.
    zeroInside.setCharAt(2, 0);
    UString emptyTagged;
    emptyTagged.setCodePage(1252);
    UString keyed("k\xC3\xA9y");
    keyed.setKeyMode(true);
    // Computes the hash in key mode first, so a copy that took over that state would show it.
    keyed.hash();
    UString latinTagged(u"\u00E9t\u00E9");
    latinTagged.setCodePage(1252);
    UString wide(u"a\u4E2D");
    // Pointers, because an array of strings would already hold copies, and copying is what is
    // being tested.
    const UString* sources[] = {&zeroInside, &emptyTagged, &keyed, &latinTagged, &wide};
    for (const UString* source : sources) {
        SCOPED_TRACE(utf8Of(*source));
        UString assigned;
        assigned.assign(*source, source->getCodePage());
        UString copy(*source);
        EXPECT_EQ(copy.text(), assigned.text());
        EXPECT_EQ(copy.getCodePage(), assigned.getCodePage());
        EXPECT_FALSE(copy.isKeyMode());
        EXPECT_EQ(copy.hash(), assigned.hash());
        // U+0100 is the lowest character that calls for 65001. Appending it shows whether both
        // strings carry the same tag state forward, not just the same visible tag.
        copy.appendChar(u'\u0100', 0);
        assigned.appendChar(u'\u0100', 0);
        EXPECT_EQ(copy.getCodePage(), assigned.getCodePage());
    }

    // The buffer with a 0 inside states its length of 4, so that the c after the 0 really is in it
    // and has to be cut off.
    const std::u16string buffers[] = {u"", u"plain", std::u16string(u"ab\0c", 4), u"\u4E2D\u00E9",
                                      std::u16string(40, u'x').append(u"\u00E9")};
    for (const std::u16string& buffer : buffers) {
        UString adopted;
        // Gives the adopting string a tag beforehand, so it does not start out in the same state
        // as the newly made one. The two tags are compared only after an append with code page 0
        // has derived both.
        adopted.setCodePage(65001);
        adopted.adoptBuffer(buffer);
        UString made(buffer);
        EXPECT_EQ(made.text(), adopted.text());
        EXPECT_EQ(made.getCodePage(), 0);
        EXPECT_EQ(made.detectCodePage(), adopted.detectCodePage());
        made.appendChar(u'z', 0);
        adopted.appendChar(u'z', 0);
        EXPECT_EQ(made.getCodePage(), adopted.getCodePage());
        EXPECT_EQ(made.text(), adopted.text());
    }
}

// A string moved into gives up its own text with its room: a page let go by assigning an empty
// string holds no buffer of the page's size afterwards. The moved-from string is empty.
TEST(UStringTest, MovingIntoAStringLetsItsOldTextGo)
{
    const std::u16string longText(100000, u'x');
    const struct {
        const char* name;
        UString source;
    } cases[] = {
        {"empty", UString()}, {"short", UString("ab")}, {"long", UString(std::u16string(50000, u'y'))}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The target gets its own copy of the long text, and with it a buffer of at least 100000
        // units.
        UString target{std::u16string(longText)};
        // A copy is moved from, which leaves the row's own string for the comparison.
        UString source(item.source);
        target = std::move(source);
        EXPECT_EQ(target.text(), item.source.text());
        // Moving a short standard string may copy its characters into the target's existing buffer
        // and keep that buffer's capacity. Equal text is therefore not enough; the capacity has to
        // drop below the old size, in the row with 50000 characters too.
        EXPECT_LT(target.text().capacity(), longText.size());
        EXPECT_TRUE(source.isEmpty()); // NOLINT(bugprone-use-after-move): moved-from is empty
    }
}

// The UTF-8 decoder widens ASCII in blocks: every sequence, good or broken, must decode the same
// at any offset and with any ASCII around it as it does alone.
// assignWide stops at the first 0 unit and tags 65001 only for a character above U+00FF before
// it, wherever the two fall against the blocks the scan reads at once.
TEST(UStringTest, AssignWideCutsAtZeroAndTagsAtEveryOffset)
{
    // The last character that needs no 65001 among the marks is U+00E9; U+0100 is the first value
    // that does, and U+4E2D lies well above it.
    for (const char16_t mark : {u'\u00E9', u'\u0100', u'\u4E2D'}) {
        for (std::size_t at = 0; at < 20; ++at) {
            // The 0 falls at the very start, on the mark, right behind it, or at 8 or 16; at 30 it
            // lies outside the 24 units, so the text has none.
            for (const std::size_t zero :
                 {std::size_t{0}, at, at + 1, std::size_t{8}, std::size_t{16}, std::size_t{30}}) {
                std::u16string text(24, u'a');
                text[at] = mark;
                // Has to come after the mark is written, so that a 0 at the same index replaces
                // it.
                if (zero < text.size())
                    text[zero] = 0;
                const std::size_t length = std::min(zero, text.size());
                // A mark behind the 0 must not count: with U+0100 at 9 and the 0 at 8, the text is
                // eight times a and the tag is 0. With the mark at 5 the tag is 65001.
                const bool wide = mark > 0xFF && at < length;
                UString s;
                s.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
                SCOPED_TRACE(testing::Message()
                             << "mark " << static_cast<int>(mark) << " at " << at << ", zero at " << zero);
                EXPECT_EQ(s.text(), text.substr(0, length));
                EXPECT_EQ(s.getCodePage(), wide ? 65001 : 0);
                // The tag stays right when the text grows past what was scanned.
                s.appendWide(u"b", 1, 0);
                EXPECT_EQ(s.getCodePage(), wide ? 65001 : 0);
            }
        }
    }
}

TEST(UStringTest, UTF8DecodingIsTheSameAtEveryOffset)
{
    // Besides well-formed sequences of two, three and four bytes there are a byte that never
    // occurs in UTF-8, a stray continuation byte, cut-off sequences, an overlong form (C0 AF), an
    // encoded surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80) and two ASCII bytes.
    const std::string sequences[] = {"\xC3\xA9",
                                     "\xE2\x82\xAC",
                                     "\xF0\x9F\x98\x80",
                                     "\xFF",
                                     "\x80",
                                     "\xE2\x82",
                                     "\xF0\x9F\x98",
                                     "\xC0\xAF",
                                     "\xED\xA0\x80",
                                     "\xC3\xA9\xE2\x82\xAC",
                                     "\xF4\x90\x80\x80",
                                     "\xC3",
                                     "\x7F",
                                     "\x01"};
    for (const std::string& sequence : sequences) {
        // The sequence decoded by itself is the reference. The test therefore does not say what a
        // broken sequence turns into, only that its place and neighbours don't change it.
        const std::u16string alone =
            decodeToWide(sequence.data(), static_cast<std::int64_t>(sequence.size()), 65001);
        for (std::size_t before = 0; before <= 40; ++before) {
            // With 0 the text ends right after the sequence; otherwise ASCII follows, which must
            // not be swallowed by a cut-off sequence such as E2 82.
            for (const std::size_t after :
                 {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{17}, std::size_t{33}}) {
                std::string bytes(before, 'a');
                bytes += sequence;
                bytes += std::string(after, 'z');
                std::u16string expected(before, u'a');
                expected += alone;
                expected += std::u16string(after, u'z');
                EXPECT_EQ(decodeToWide(bytes.data(), static_cast<std::int64_t>(bytes.size()), 65001),
                          expected)
                    << before << " " << after;
                // Detection passes plain ASCII in blocks as well: only well-formed UTF-8 is found,
                // and its length counts the bytes up to the first multi-byte character.
                int end = -1;
                const bool found =
                    detectUTF8(bytes.data(), static_cast<std::int64_t>(bytes.size()), &end, false);
                // No replacement character means the sequence is valid. The second condition
                // excludes the two ASCII rows, which decode without error but hold no multi-byte
                // character to detect.
                const bool wellFormed =
                    alone.find(u'\uFFFD') == std::u16string::npos && (sequence[0] & 0x80) != 0;
                EXPECT_EQ(found, wellFormed) << before << " " << after;
                if (found) {
                    int first = -1;
                    detectUTF8(sequence.data(), static_cast<std::int64_t>(sequence.size()), &first, true);
                    // ASCII in front only shifts the reported position, by exactly its own length.
                    EXPECT_EQ(end, static_cast<int>(before) + first);
                }
            }
        }
    }
    // A long ASCII text holding nothing else is not detected as UTF-8, and neither is one with a
    // control byte late in it.
    std::string plain(1000, 'x');
    EXPECT_FALSE(detectUTF8(plain.data(), static_cast<std::int64_t>(plain.size()), nullptr, false));
    // This control byte rules out detection even though a valid pair follows it; a tab in the same
    // place, further down, does not.
    plain[990] = '\x02';
    plain += "\xC3\xA9";
    EXPECT_FALSE(detectUTF8(plain.data(), static_cast<std::int64_t>(plain.size()), nullptr, false));
    plain[990] = '\t';
    EXPECT_TRUE(detectUTF8(plain.data(), static_cast<std::int64_t>(plain.size()), nullptr, false));
}

// One encoding: the text, the tag the string carries, the code page asked for and the bytes
// expected. Asking for -1 means the string's own tag, and 0 means the low byte of each character.
struct OutCase {
    const char* name;
    std::u16string text;
    std::int32_t tag;
    std::int32_t codePage;
    std::string bytes;
};

TEST(UStringTest, ToMultiByteConversions)
{
    // When both the tag and the page asked for are UTF-16, the tag decides the byte order, so 1201
    // asked of a string tagged 1200 still gives little-endian. What can't be encoded is replaced:
    // a lone surrogate by EF BF BD, the UTF-8 form of U+FFFD, and a character unknown to 1252 by a
    // question mark.
    const OutCase cases[] = {
        {"low byte", u"\u4E2D", 0, 0, "\x2D"},
        {"UTF-8", u"\u4E2D", 0, 65001, "\xE4\xB8\xAD"},
        {"UTF-8 pair", u"\U0001F600", 0, 65001, "\xF0\x9F\x98\x80"},
        {"UTF-8 lone surrogate", u"a\xD800z", 0, 65001, "a\xEF\xBF\xBDz"},
        {"own tag", u"\u00E9", 65001, -1, "\xC3\xA9"},
        {"1201 asked, tag 1200: little-endian", u"AB", 1200, 1201, std::string("A\0B\0", 4)},
        {"1200 asked, tag 1201: big-endian", u"AB", 1201, 1200, std::string("\0A\0B", 4)},
        {"1252 through iconv", u"\u20AC\u00E9", 0, 1252, "\x80\xE9"},
        {"1252 unmappable", u"a\u4E2Dz", 0, 1252, "a?z"},
        {"932 through iconv", u"\u3042", 0, 932, "\x82\xA0"},
        {"866 by its CP name", u"\u0410", 0, 866, "\x80"},
        {"ISO-8859-2 by table", u"\u0141", 0, 28592, "\xA3"},
        {"stateful ISO-2022-JP shifts back at the end", u"\u3042", 0, 50220, "\x1B$B$\"\x1B(B"},
    };
    for (const OutCase& c : cases) {
        UString s(c.text.c_str());
        // Set after construction, because the constructor derives a tag of its own from the text.
        s.setCodePage(c.tag);
        EXPECT_EQ(multiByteOf(s, c.codePage), c.bytes) << c.name;
    }

    UString empty;
    // An empty string gives an empty C string, not a null pointer.
    EXPECT_STREQ(empty.toMultiByte(65001), "");
    EXPECT_EQ(empty.byteLength(), 0);
}

TEST(UStringTest, ToMultiByteSafeFallsBack)
{
    UString s(u"a\u00E9");
    // Makes the string's own tag unusable. The conversion tries the page asked for, then the tag,
    // then takes low bytes: 65001 works at once, 4243 falls through both steps to 61 E9, and -1
    // starts at the failing tag.
    s.setCodePage(4242);
    EXPECT_EQ(std::string(s.toMultiByteSafe(65001)), "a\xC3\xA9");
    EXPECT_EQ(std::string(s.toMultiByteSafe(4243)), "a\xE9"); // tag fails too: low bytes
    EXPECT_EQ(std::string(s.toMultiByteSafe(-1)), "a\xE9");

    UString wide(u"AB");
    wide.setCodePage(1200);
    // The length is counted in the string's own code page: two characters of two bytes each.
    EXPECT_EQ(wide.byteLength(), 4);
}

TEST(UStringTest, ReinterpretDecodesOwnBytesAgain)
{
    UString s("\xC3\xA9", 2);
    s.assignBytes("\xC3\xA9", 2, -2); // two characters, tag 0
    // The text is first turned back into bytes by its present tag, 0, which gives C3 A9 from the
    // low bytes; these are then decoded as UTF-8 into one character.
    s.reinterpretAs(65001);
    EXPECT_EQ(s.text(), u"\u00E9");
    EXPECT_EQ(s.getCodePage(), 65001);
    s.reinterpretAs(65001); // same tag: nothing
    EXPECT_EQ(s.text(), u"\u00E9");
}

TEST(UStringTest, DetectCodePage)
{
    UString s(u"\u4E2D");
    s.setCodePage(0);
    // Looks at the characters and not at the tag: U+4E2D gives 65001 against a tag of 0, and
    // U+00E9 gives 0 against a tag of 1252. Only an empty string falls back on its tag.
    EXPECT_EQ(s.detectCodePage(), 65001);
    UString latin(u"\u00E9");
    latin.setCodePage(1252);
    EXPECT_EQ(latin.detectCodePage(), 0);
    UString empty;
    empty.setCodePage(1201);
    EXPECT_EQ(empty.detectCodePage(), 1201);
    // The second argument is the answer for a missing text; a character above U+00FF overrides it.
    EXPECT_EQ(UString::codePageForWide(nullptr, 7), 7);
    EXPECT_EQ(UString::codePageForWide(u"\u0100", 7), 65001);
}

TEST(UStringTest, StringHashValues)
{
    // Up to four bytes form one little-endian word: "abc" is 0x636261, or 6513249. For
    // "abcdefghij" the first and last four bytes add up to 3469527752, then 4 x 101 and 5 x 102
    // for e and f add 914, giving 3469528666. Bytes from 80 up count as negative, so FF and FE at
    // 4 and 5 contribute -4 and -10.
    const struct {
        std::string bytes;
        std::uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61},
        {"abc", 6513249},
        {"abcd", 0x64636261},
        // First four plus last four as little-endian words: "abcd" + "bcde".
        {"abcde", 0x64636261u + 0x65646362u},
        {"abcdefgh", 0x64636261u + 0x68676665u},
        // Above 8 bytes, i x signed byte for i = 4..length-5.
        {"abcdefghij", 3469528666u},
        {"abcd\xFF\xFEwxyz", 0x64636261u + 0x7A797877u + 4u * 0xFFFFFFFFu + 5u * 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            static_cast<std::uint32_t>(stringHash(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()))),
            c.hash)
            << c.bytes;
        // A length of -1 means up to the terminating zero and has to give the same hash.
        EXPECT_EQ(static_cast<std::uint32_t>(stringHash(c.bytes.c_str(), -1)), c.hash) << c.bytes;
    }
    // The same sum as in the table, 3469528666, seen as a signed 32-bit number.
    EXPECT_EQ(stringHash("abcdefghij", -1), -825438630);
}

TEST(UStringTest, HashAndKeyMode)
{
    UString empty;
    // An empty string hashes to 1, although stringHash gives 0 for no bytes.
    EXPECT_EQ(empty.hash(), 1);

    UString s("abc");
    EXPECT_EQ(s.hash(), 6513249);
    s.setKeyMode(true);
    const std::int32_t first = s.hash();
    EXPECT_EQ(s.hash(), first);
    EXPECT_TRUE(s.isKeyMode());
    s += "d"; // every change leaves key mode
    EXPECT_FALSE(s.isKeyMode());
    EXPECT_EQ(s.hash(), 0x64636261);
    s.setKeyMode(true);
    s.clear();
    EXPECT_FALSE(s.isKeyMode());
}

TEST(UStringTest, StreamCodes)
{
    EXPECT_EQ(codePageToStreamCode(0), 0);
    EXPECT_EQ(codePageToStreamCode(65001), 256);
    EXPECT_EQ(codePageToStreamCode(1252), 1252);
    EXPECT_EQ(streamCodeToCodePage(0), 0);
    EXPECT_EQ(streamCodeToCodePage(256), 65001);
    // Besides 256 a high bit is set here, and the result is still 65001, so that bit plays no part
    // in choosing the page.
    EXPECT_EQ(streamCodeToCodePage(0x08000100), 65001);
    EXPECT_EQ(streamCodeToCodePage(1201), 1201);
}

TEST(UStringTest, DetectTextEncoding)
{
    // Both outputs start at 9, which shows that they are written even for an empty input.
    int bom = 9;
    int codePage = 9;
    EXPECT_EQ(detectTextEncoding("abc", 0, &bom, &codePage), 0);
    EXPECT_EQ(bom, 0);
    EXPECT_EQ(codePage, 0);
    EXPECT_NE(detectTextEncoding("\xEF\xBB\xBFx", 4, &bom, &codePage), 0);
    EXPECT_EQ(bom, 3);
    EXPECT_EQ(codePage, 65001);
    // Without a mark the code page still comes from the content, and the mark length is 0.
    EXPECT_NE(detectTextEncoding("x\xC3\xA9", 3, &bom, &codePage), 0);
    EXPECT_EQ(bom, 0);
    EXPECT_EQ(codePage, 65001);
    EXPECT_EQ(detectTextEncoding("x\xE9", 2, &bom, &codePage), 0);
    EXPECT_EQ(detectTextEncoding("x\xC3", 2, &bom, &codePage), 0); // truncated pair
}

TEST(UStringTest, NumbersInAndOut)
{
    UString s;
    // Numbers are appended without a separator, and the unsigned 65535 has to stay 65535 and not
    // turn into -1 like the signed value before it.
    s += static_cast<std::int16_t>(-1);
    EXPECT_EQ(s.text(), u"-1");
    s += static_cast<std::uint16_t>(65535);
    EXPECT_EQ(s.text(), u"-165535");
    UString d;
    // Fractions are cut off towards zero, not rounded: 3.99 gives 3 and -3.9 gives -3.
    d += 3.99;
    d += -3.9;
    EXPECT_EQ(d.text(), u"3-3");
    UString big;
    big = static_cast<std::int64_t>(-9000000000LL);
    EXPECT_EQ(big.text(), u"-9000000000");
    EXPECT_EQ(UString(42).text(), u"42");

    // Leading white space is skipped and reading stops at the first character that is not a digit.
    // A sign has to touch its digits, so "- 5" is 0, and values beyond 32 bits stop at the nearest
    // limit.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {{" 42abc", 42},
                 {"abc", 0},
                 {"-7", -7},
                 {"+8", 8},
                 {"", 0},
                 {"\t\n 5", 5},
                 {"- 5", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(UString(c.text).toLong(), c.value) << c.text;

    UString le("42");
    // In 1200 the bytes are 34 00 32 00, so reading stops at the zero after the 4. In 1201 the
    // first byte is already 0, and the result is 0.
    le.setCodePage(1200);
    EXPECT_EQ(le.toInt(), 4); // read from the 8-bit form in the string's own code page
    le.setCodePage(1201);
    EXPECT_EQ(le.toInt(), 0);
}

} // namespace
} // namespace pelrano

namespace pelrano {
namespace {

// Arbitrary bytes in every code page: decoding and encoding again never fail or overrun.
TEST(UStringTest, HostileBytesNeverBreakConversions)
{
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after very few
        // steps.
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    const std::int32_t pages[] = {0, -2, 65001, 1200, 1201, 1252, 932, 50220};
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 36, odd ones included, so two-byte and longer characters are often
        // cut off at the end.
        std::string bytes(static_cast<std::size_t>(round % 37), '\0');
        for (char& b : bytes)
            b = next();
        const auto size = static_cast<std::int64_t>(bytes.size());
        for (const std::int32_t page : pages) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", code page " << page);
            UString s;
            s.assignBytes(bytes.data(), size, page);
            // No decoder makes more characters than it was given bytes.
            EXPECT_LE(s.length(), size);
            if (page == -2) {
                // Each byte is its own character (up to a NUL, where the text may end).
                for (std::int64_t i = 0; i < s.length(); ++i)
                    EXPECT_EQ(s.text()[static_cast<std::size_t>(i)],
                              static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]));
            }
            for (const std::int32_t out : pages) {
                std::int64_t count = -1;
                // Uses the variant that falls back instead of throwing, with the count preset to
                // -1 so that an unwritten one is noticed.
                const char* encoded = s.toMultiByteSafe(out, &count);
                ASSERT_NE(encoded, nullptr);
                EXPECT_GE(count, 0);
                if (out == 0) {
                    EXPECT_EQ(count, s.length()); // one low byte per character
                } else if (out == 1200 || out == 1201) {
                    EXPECT_EQ(count, 2 * s.length());
                }
            }
            // The string has just been encoded in eight ways; its hash must not depend on the last
            // of them, so it has to match that of a fresh copy.
            EXPECT_EQ(s.hash(), UString(s).hash());
        }
    }
}

// Valid UTF-16 (surrogates only in pairs) survives UTF-8 both ways unchanged.
TEST(UStringTest, UTF8RoundTrip)
{
    std::uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 100; ++round) {
        std::u16string text;
        for (int i = 0; i < 20; ++i) {
            // Gives 1 to 0x10FFFF. Zero is left out because it would end the text early.
            const std::uint32_t r = next() % 0x10FFFF + 1;
            if (r >= 0x10000) {
                // Splits a character above U+FFFF into its pair: for 0x1F600, v is 0xF600, its
                // upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00. Values in
                // the surrogate range itself are skipped below, so a text may hold fewer than 20
                // characters.
                const std::uint32_t v = r - 0x10000;
                text.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                text.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            } else if (r < 0xD800 || r > 0xDFFF) {
                text.push_back(static_cast<char16_t>(r));
            }
        }
        UString s(text.c_str());
        std::int64_t count = 0;
        // Reads up to the terminating zero, which is enough here because the text contains no zero
        // character.
        const std::string utf8(s.toMultiByte(65001, &count));
        UString back;
        back.assignBytes(utf8.data(), static_cast<std::int64_t>(utf8.size()), 65001);
        EXPECT_EQ(back.text(), text);
    }
}

} // namespace
} // namespace pelrano
