/*
 * Checks the byte operations of a data source by running them on `PlainSource` and comparing the
 * outcome with plain `std::string` values. Searches are also checked against two naive loops here,
 * and forward searches are repeated on a `DataBuffer`. Several tests ask `largestRead()` how much
 * was fetched at once, so a change that reads a whole source in one piece fails even when its
 * result is right. The file tests work inside a temporary folder and look at content, leftover
 * names and permission bits. Error cases expect code 114.
 */
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/support/data_test_support.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::expectAppError;
using test::PlainSource;
using test::randomBytes;
using test::TempFolder;

// The offset of the first (or last) match found by plain comparison at every position.
std::int64_t naiveOffset(const std::string& hay, const std::string& needle, std::int64_t from,
                         std::int64_t to)
{
    // The sum is signed and must not pass `to`, so a match has to end inside the range. For "abc"
    // in "abcabc" with `from` 1 and `to` 5, positions 1 and 2 are tried, 3 would end at 6, and the
    // result is -1.
    for (std::int64_t i = from; i + static_cast<std::int64_t>(needle.size()) <= to; ++i) {
        if (hay.compare(static_cast<std::size_t>(i), needle.size(), needle) == 0)
            return i;
    }
    return -1;
}

// Walks down from the last start at which the needle still ends at or before `before`. In "abab",
// "ab" before 3 starts at 1 ("ba", no match) and is found at 0.
std::int64_t naiveLastOffset(const std::string& hay, const std::string& needle, std::int64_t before)
{
    // The cast keeps this signed: a needle longer than `before` gives a negative start and no
    // iteration, where an unsigned difference would wrap to a huge index.
    for (std::int64_t i = before - static_cast<std::int64_t>(needle.size()); i >= 0; --i) {
        if (hay.compare(static_cast<std::size_t>(i), needle.size(), needle) == 0)
            return i;
    }
    return -1;
}

TEST(DataSourceTest, AppendOverloadsEndInBytes)
{
    PlainSource s;
    // The integer goes in as four bytes, high byte first, unlike the single bytes appended next.
    s.append(std::int32_t{0x01020304});
    s.append('x');
    s.append(std::uint8_t{0xFF});
    s.append("abc");
    const std::uint8_t data[] = {9, 8, 7, 6};
    // Start 1, count 2: takes 8 and 7 out of {9, 8, 7, 6}.
    s.append(data, 1, 2);
    s.append(static_cast<const void*>("zz"), 2);
    // The literal is split after `\xFF` because "abc" are hex digits and would be read as part of
    // the escape. The length is 4 + 1 + 1 + 3 + 2 + 2 = 13.
    EXPECT_EQ(s.bytes(), std::string("\x01\x02\x03\x04x\xFF"
                                     "abc\x08\x07zz",
                                     13));
}

TEST(DataSourceTest, AppendFromAnotherSourceCopiesInBoundedChunks)
{
    // One byte more than three chunks of 100,000, so the copy also has to handle a short last
    // chunk.
    PlainSource from(randomBytes(300001, 1));
    PlainSource to("head");
    to.append(from);
    EXPECT_EQ(to.bytes(), "head" + from.bytes());
    EXPECT_EQ(from.largestRead(), 100000);

    PlainSource part;
    // A count of -1 means up to the end: 300,001 - 299,990 = 11 bytes.
    part.append(from, 299990, -1);
    EXPECT_EQ(part.bytes(), from.bytes().substr(299990));
    part.append(from, from.length(), -1); // count -1 from the end appends nothing
    part.append(from, 0, 0);
    // Still 11, so neither of the two empty appends added a byte.
    EXPECT_EQ(part.length(), 11);
}

TEST(DataSourceTest, AppendTextAddsByteOrderMarkOnlyForUtf8)
{
    UString utf8("abc");
    utf8.setCodePage(65001);
    PlainSource withMark;
    withMark.append(utf8, true);
    EXPECT_EQ(withMark.bytes(), "\xEF\xBB\xBF"
                                "abc");

    // The same flag adds no mark here, because this text was not given the UTF-8 code page.
    PlainSource plain;
    plain.append(UString("abc"), true);
    EXPECT_EQ(plain.bytes(), "abc");

    UString marked("\xEF\xBB\xBF"
                   "x\xC3\xA9"); // detected as UTF-8, mark dropped on input
    PlainSource once;
    once.append(marked, false);
    EXPECT_EQ(once.bytes(), "x\xC3\xA9");
}

TEST(DataSourceTest, BigEndianIntegersAndBytes)
{
    // The writes below replace bytes in place, so the source needs its full length beforehand.
    PlainSource s(std::string(8, '\0'));
    // -2 is 0xFFFFFFFE and fills offsets 2 to 5; the zeros on both sides show that nothing else
    // was touched.
    s.writeInt32At(-2, 2);
    EXPECT_EQ(s.bytes(), std::string("\0\0\xFF\xFF\xFF\xFE\0\0", 8));
    std::int32_t v = 0;
    s.readInt32At(v, 2);
    EXPECT_EQ(v, -2);
    s.setByteAt(0x7F, 7);
    EXPECT_EQ(s.byteAt(7), 0x7F);
    // Holds only if the operator yields an unsigned value; a signed char would compare as -1.
    EXPECT_EQ(s[2], 0xFF);
    // Four bytes from offset 5 would end at 9, past the length of 8.
    expectAppError([&] { s.readInt32At(v, 5); }, 114);
}

TEST(DataSourceTest, ForwardSearchEdges)
{
    PlainSource s("abcabc");
    // An empty pattern is never found, although `std::string::find` would report it at the start.
    EXPECT_EQ(s.offset("", 0, -1), -1);
    // An empty range is legal and simply has no match, unlike the reversed one below.
    EXPECT_EQ(s.offset("a", 2, 2), -1);
    EXPECT_EQ(PlainSource("ab").offset("abc", 0, -1), -1);
    EXPECT_EQ(s.offset("abc", 1, -1), 3);
    EXPECT_EQ(s.offset("abc", 1, 5), -1); // a match must end inside the range
    EXPECT_EQ(s.offset("c", 0, 100), 2);  // to beyond the end means the end
    // Only the end is lenient: a `from` behind `to`, or a negative `from`, is an error rather than
    // -1.
    expectAppError([&] { s.offset("a", 4, 3); }, 114);
    expectAppError([&] { s.offset("a", -1, 3); }, 114);
    EXPECT_TRUE(s.contains("ca", 0, -1));
    EXPECT_FALSE(s.contains("cb", 0, -1));
}

TEST(DataSourceTest, ForwardSearchFindsMatchesAcrossWindows)
{
    std::string bytes(30000, '.');
    bytes.replace(9998, 4, "WXYZ");  // straddles the first window's end
    bytes.replace(29996, 4, "LAST"); // ends at the last byte
    PlainSource s(bytes);
    EXPECT_EQ(s.offset("WXYZ", 0, -1), 9998);
    EXPECT_EQ(s.offset("LAST", 0, -1), 29996);
    // The match would end at 30,000, one byte past the given end.
    EXPECT_EQ(s.offset("LAST", 0, 29999), -1);
    // Bounds the window size; the match at 9998 is therefore split between reads unless windows
    // overlap.
    EXPECT_LE(s.largestRead(), 10000);
}

TEST(DataSourceTest, SearchesAgreeWithPlainComparison)
{
    // Random data over a small alphabet so that patterns occur often, in many windows.
    std::mt19937 generator(7);
    // The fixed seed above gives the same data in each run, so a failing round can be repeated.
    // The letters are a to c, with no zero byte that would cut a needle short when passed through
    // `c_str()`.
    std::string hay(45000, 'a');
    for (char& c : hay)
        c = static_cast<char>('a' + generator() % 3);
    PlainSource plain(hay);
    DataBuffer buffer;
    buffer.append(hay.data(), static_cast<std::int64_t>(hay.size()));
    for (int round = 0; round < 300; ++round) {
        // Every tenth round may draw a needle of up to 12,000 bytes, longer than a 10,000-byte
        // window; the others use 1 to 9 bytes.
        const std::size_t length = 1 + generator() % (round % 10 == 0 ? 12000 : 9);
        const std::size_t at = generator() % (hay.size() - length);
        // Every third needle is cut from the data and so occurs in it, though perhaps outside the
        // range. The rest are runs of 'a', which produce many partial and overlapping matches.
        const std::string needle = round % 3 == 0 ? hay.substr(at, length) : std::string(length, 'a');
        const std::int64_t from = generator() % 40000;
        // The + 1 lets `to` reach the very end. `from` is at most 39,999, so the divisor is at
        // least 5,002; `to` may equal `from`, which tests the empty range.
        const std::int64_t to = from + generator() % static_cast<std::int64_t>(hay.size() - from + 1);
        const std::int64_t expected = naiveOffset(hay, needle, from, to);
        ASSERT_EQ(plain.offset(needle.c_str(), from, to), expected) << round;
        ASSERT_EQ(buffer.offset(needle.c_str(), from, to), expected) << round;
        // Covers 0, where nothing can match, up to the full length.
        const std::int64_t before = generator() % static_cast<std::int64_t>(hay.size() + 1);
        ASSERT_EQ(plain.lastOffset(needle.c_str(), before), naiveLastOffset(hay, needle, before)) << round;
    }
}

TEST(DataSourceTest, IgnoreCaseCountsAndEnds)
{
    PlainSource s("Hello WORLD, hello world");
    EXPECT_EQ(s.offsetIgnoreCase("world", 0, -1), 6);
    EXPECT_EQ(s.offsetIgnoreCase("WoRlD", 7, -1), 19);
    // Starting at 1 skips the first "Hello W", so the match is the lowercase one at 13.
    EXPECT_TRUE(s.containsIgnoreCase("HELLO W", 1, -1));
    // Overlapping matches count: "aa" is in "aaaa" at 0, 1 and 2.
    EXPECT_EQ(PlainSource("aaaa").countOccurrences("aa", 0, -1), 3);
    EXPECT_EQ(s.countOccurrences("l", 0, 5), 2);
    // An empty prefix or suffix counts as absent, in line with the searches and unlike
    // `std::string`.
    EXPECT_FALSE(s.startsWith(""));
    EXPECT_FALSE(s.endsWith(""));
    EXPECT_TRUE(s.startsWith("Hello"));
    EXPECT_TRUE(s.endsWith("world"));
    EXPECT_FALSE(PlainSource("ld").endsWith("world"));
    // The signature must stand at the first byte; finding it later is not enough.
    EXPECT_FALSE(PlainSource("x%PDF-1.4").isPDF());
    EXPECT_TRUE(PlainSource("%PDF-1.4").isPDF());

    // A UTF-8 text is decoded, case-mapped and searched for in its UTF-8 form.
    PlainSource utf8("x caf\xC3\xA9 CAF\xC3\x89");
    // Offsets count bytes, not characters: the accented letter takes two, so the second word
    // starts at 8.
    EXPECT_EQ(utf8.offsetIgnoreCase("CAF\xC3\xA9", 0, -1), 2);
    EXPECT_EQ(utf8.offsetIgnoreCase("caf\xC3\xA9", 3, -1), 8);
}

TEST(DataSourceTest, BackwardSearch)
{
    PlainSource s("abab");
    // -1 means from the end of the data.
    EXPECT_EQ(s.lastOffset("ab", -1), 2);
    // The match at 2 would end at 4, past 3, so the earlier one is returned.
    EXPECT_EQ(s.lastOffset("ab", 3), 0);
    EXPECT_EQ(s.lastOffset("", -1), -1);
    EXPECT_EQ(s.lastOffset("ab", 0), -1);
    // A position beyond the length is refused here, whereas the forward search accepts an end that
    // is too large.
    expectAppError([&] { s.lastOffset("ab", 5); }, 114);
    expectAppError([&] { s.lastOffset("ab", -2); }, 114);

    std::string bytes(30000, '.');
    bytes.replace(10, 4, "FIND");
    // Occupies 19,998 to 20,001, across a multiple of 10,000 counted from either end.
    bytes.replace(19998, 4, "FIND");
    PlainSource big(bytes);
    EXPECT_EQ(big.lastOffset("FIND", -1), 19998);
    // Ending at 20,002, the later match no longer fits, and the search has to go on through
    // further windows down to 10.
    EXPECT_EQ(big.lastOffset("FIND", 20001), 10);
    EXPECT_LE(big.largestRead(), 10000);
}

TEST(DataSourceTest, GetStringDecodesRanges)
{
    PlainSource s("hello world");
    UString out("old");
    EXPECT_EQ(s.getString(out, 0, 11).text(), u"hello world");
    // The last argument is an end offset, not a count; 5 to 5 is an empty range and also clears
    // the old text.
    EXPECT_EQ(s.getString(out, 5, 5).text(), u"");
    expectAppError([&] { s.getString(out, 0, 12); }, 114);
    expectAppError([&] { s.getString(out, -1, 2); }, 114);

    // A slice of UTF-8 data that starts with a byte-order mark is read as UTF-8.
    PlainSource marked("\xEF\xBB\xBF"
                       "ab\xC3\xA9z");
    // The slice begins after the mark, so the encoding must be taken from the start of the data,
    // not of the slice.
    marked.getString(out, 3, 8);
    EXPECT_EQ(out.text(), u"ab\u00E9z");
    marked.getString(out, 5, 6); // one byte of a sequence alone
    EXPECT_EQ(out.getCodePage(), 65001);
}

TEST(DataSourceTest, EqualityAndBase64)
{
    std::string a = randomBytes(25000, 3);
    std::string b = a;
    // Only the last byte differs, so a comparison that stops before the end would call the two
    // equal.
    b.back() = static_cast<char>(b.back() ^ 1);
    PlainSource sa(a), sb(b), sa2(a), empty1, empty2;
    EXPECT_FALSE(sa.isEqual(sb));
    EXPECT_TRUE(sa.isEqual(sa2));
    EXPECT_TRUE(empty1.isEqual(empty2));
    EXPECT_FALSE(sa.isEqual(empty1));

    EXPECT_FALSE(PlainSource().looksLikeBase64());
    // Padding, '+', '/' and line breaks are accepted.
    EXPECT_TRUE(PlainSource("QUJD+/==\r\n" + std::string(20000, 'A')).looksLikeBase64());
    // The one space lies at offset 15,000, so looking at only the first 10,000 bytes would miss
    // it.
    EXPECT_FALSE(PlainSource(std::string(15000, 'A') + " ").looksLikeBase64());
    EXPECT_FALSE(PlainSource(std::string("AB\0C", 4)).looksLikeBase64());
}

TEST(DataSourceTest, FileTypeFromFirstBytes)
{
    // Seven bytes are too few for a type and eight are enough, as the two "BM" rows show. Rows
    // with a zero byte pass their length, since the string would otherwise end at that byte.
    const struct {
        std::string bytes;
        bool found;
        const char16_t* type;
    } cases[] = {
        {"BM12345", false, u""},
        {"BM123456", true, u"bmp"},
        {"IM123456", false, u""},
        {std::string("PK\x03\x04xxxx", 8), true, u"zip"},
        {"%PDF-1.7", true, u"pdf"},
        {"\xFF\xD8\xFF\xE0xxxx", true, u"jpg"},
        {"\x89PNG\r\n\x1A\n", true, u"png"},
        {"GIF89a..", true, u"gif"},
        {std::string("II*\0....", 8), true, u"tiff"},
        {std::string("MM\0*....", 8), true, u"tiff"},
        {std::string("MM\0\0....", 8), false, u""},
        {std::string("\0\0\1\0....", 8), true, u"ico"},
    };
    for (const auto& c : cases) {
        PlainSource s(c.bytes);
        // The old text must be gone even when no type is found.
        UString out("stale");
        EXPECT_EQ(s.detectFileType(out), c.found) << c.bytes;
        EXPECT_EQ(out.text(), c.type);
    }
    // This check needs just the four signature bytes, not the eight of the type detection.
    EXPECT_TRUE(PlainSource(std::string("PK\x03\x04", 4)).isZip());
    EXPECT_FALSE(PlainSource("PK\x03").isZip());
}

TEST(DataSourceTest, ImageExtensions)
{
    PlainSource s;
    UString ext;
    EXPECT_EQ(s.getImageExtension(ext, 0).text(), u"jpg");
    EXPECT_EQ(s.getImageExtension(ext, 2).text(), u"png");
    // A matching extension is kept in its own case, a trailing dot is reused, and a different
    // extension stays with the right one added behind it.
    const struct {
        const char* name;
        std::uint8_t type;
        const char16_t* expected;
    } cases[] = {
        {"photo", 0, u"photo.jpg"},
        {"photo.", 1, u"photo.jpg"},
        {"photo.JPG", 1, u"photo.JPG"},
        {"photo.jpg", 2, u"photo.jpg.png"},
        {"a.b/photo.Png", 3, u"a.b/photo.Png"},
    };
    for (const auto& c : cases) {
        UString name(c.name);
        s.ensureImageExtension(name, c.type);
        EXPECT_EQ(name.text(), c.expected) << c.name;
    }
}

TEST(DataSourceTest, TakeFromEmptiesTheOther)
{
    PlainSource a("old"), b("new");
    a.takeFrom(b);
    EXPECT_EQ(a.bytes(), "new");
    EXPECT_TRUE(b.isEmpty());
}

// GoogleTest builds a new fixture object for each test, so no test sees another's `m_folder`.
class DataSourceFileTest : public ::testing::Test {
protected:
    TempFolder m_folder;
};

TEST_F(DataSourceFileTest, SaveAndLoad)
{
    PlainSource s("content");
    ASSERT_TRUE(s.saveToFile(m_folder.ufile("a.bin")));
    EXPECT_EQ(test::readWholeFile(m_folder.file("a.bin")), "content");

    PlainSource loaded("stale");
    ASSERT_TRUE(loaded.loadFromFile(m_folder.ufile("a.bin")));
    EXPECT_EQ(loaded.bytes(), "content");
    // A failed load leaves the source empty instead of keeping the content loaded before.
    EXPECT_FALSE(loaded.loadFromFile(m_folder.ufile("missing.bin")));
    EXPECT_TRUE(loaded.isEmpty());
    // Missing parent folders are not created; the save reports failure.
    EXPECT_FALSE(s.saveToFile(m_folder.ufile("no/such/folder.bin")));
}

TEST_F(DataSourceFileTest, SavingTwentyMillionBytesStreamsThroughAFile)
{
    PlainSource big(std::string(20000000, 'z'));
    // Marks the last byte, so lost or misplaced data at the end shows up in the file.
    big.setByteAt('!', 19999999);
    ASSERT_TRUE(big.saveToFile(m_folder.ufile("big.bin")));
    EXPECT_EQ(test::fileSize(m_folder.file("big.bin")), 20000000);
    EXPECT_EQ(test::readWholeFile(m_folder.file("big.bin")).back(), '!');
    // With this limit the save takes at least 200 reads.
    EXPECT_LE(big.largestRead(), 100000);
}

TEST_F(DataSourceFileTest, SafeSaveKeepsTheOldFileUntilTheNewOneIsComplete)
{
    const std::string path = m_folder.file("doc.txt");
    test::writeWholeFile(path, "old content");
    // Differs from the 0600 a new file gets, so the later check can tell whether the mode was
    // carried over.
    chmod(path.c_str(), 0640);

    PlainSource failing(randomBytes(250000, 5));
    // Fails partway through the 250,000 bytes, when saving has already begun.
    failing.failReadsFrom(150000);
    EXPECT_FALSE(failing.saveToFileSafely(m_folder.ufile("doc.txt"), true));
    EXPECT_EQ(test::readWholeFile(path), "old content");
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"doc.txt"}); // no temporary file left

    PlainSource good("new content");
    EXPECT_TRUE(good.saveToFileSafely(m_folder.ufile("doc.txt"), true));
    EXPECT_EQ(test::readWholeFile(path), "new content");
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"doc.txt"});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that `st_mode` also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file keeps its permissions

    EXPECT_TRUE(PlainSource("in place").saveToFileSafely(m_folder.ufile("doc.txt"), false));
    EXPECT_EQ(test::readWholeFile(path), "in place");
    EXPECT_TRUE(PlainSource("fresh").saveToFileSafely(m_folder.ufile("new.txt"), true));
    EXPECT_EQ(test::readWholeFile(m_folder.file("new.txt")), "fresh");
    ASSERT_EQ(stat(m_folder.file("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // a new file is the user's alone
}

} // namespace
} // namespace pelrano
