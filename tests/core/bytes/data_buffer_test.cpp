/*
 * Pins down how DataBuffer manages its block and its bytes: when it grows and by how much, which
 * positions it accepts, and how it edits, searches, hands over and saves its contents. Most tests
 * load known text with fill, run one operation and compare the result through bytesOf. Refused
 * calls are checked by error code with expectAppError, often followed by a check that the length
 * or contents did not change. Several tests pass pointers into the buffer itself or watch data()
 * and capacity(), because moving or reusing the block is part of the behaviour under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/support/data_test_support.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::expectAppError;
using test::PlainSource;
using test::TempFolder;

// Replaces the contents but keeps a block that is large enough, since clear does not release it.
// Returning the buffer lets a check be chained onto the call.
DataBuffer& fill(DataBuffer& buffer, const std::string& bytes)
{
    buffer.clear();
    buffer.append(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return buffer;
}

TEST(DataBufferTest, GrowsInSteps)
{
    DataBuffer b;
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.data(), nullptr);
    b.append(std::uint8_t{1});
    EXPECT_EQ(b.length(), 1);
    EXPECT_EQ(b.capacity(), 1001);
    // The last of these appends needs 1002 bytes, one more than the block holds, so the new
    // capacity is 1002 + 1000 = 2002.
    for (int i = 0; i < 1001; ++i)
        b.append(std::uint8_t{2});
    EXPECT_EQ(b.capacity(), 2002);

    // The spare room added grows with the size needed: 1000 up to 10000 bytes, 10000 from 10001 to
    // 100000, then 100000 at 100001 and 1000000 at 1000001.
    const struct {
        std::int64_t needed;
        std::int64_t capacity;
    } cases[] = {{10000, 11000}, {10001, 20001}, {100000, 110000}, {100001, 200001}, {1000001, 2000001}};
    for (const auto& c : cases) {
        DataBuffer fresh;
        fresh.ensureCapacity(c.needed);
        EXPECT_EQ(fresh.capacity(), c.capacity) << c.needed;
        fresh.ensureCapacity(c.needed - 1); // enough room: nothing changes
        EXPECT_EQ(fresh.capacity(), c.capacity);
    }
}

TEST(DataBufferTest, AnExactReserveKeepsTheBytesAndAddsNoStep)
{
    DataBuffer b;
    b.reserveExactly(3);
    EXPECT_EQ(b.capacity(), 3);
    b.appendBytes("abc", 3);
    EXPECT_EQ(b.capacity(), 3); // filled to the byte: no growth
    b.reserveExactly(2);        // enough room: nothing changes
    EXPECT_EQ(b.capacity(), 3);
    b.reserveExactly(5);
    EXPECT_EQ(b.capacity(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 3), "abc");
    b.append(std::uint8_t{'d'});
    b.append(std::uint8_t{'e'});
    b.append(std::uint8_t{'f'}); // past an exact reserve, growth goes in steps again
    // Six bytes needed plus the usual step of 1000.
    EXPECT_EQ(b.capacity(), 1006);
}

TEST(DataBufferTest, LengthCapacityAndBounds)
{
    DataBuffer b;
    fill(b, "abcdef");
    // setLength moves the length only within the block, whereas resize on the next line may grow
    // it.
    expectAppError([&] { b.setLength(b.capacity() + 1); }, 114);
    b.resize(b.capacity() + 1);
    // The block held 1006 bytes, so 1007 were asked for and 2007 allocated: the length lies
    // exactly one step below the capacity.
    EXPECT_EQ(b.length(), b.capacity() - 1000);
    b.setLength(6);
    expectAppError([&] { b.resize(-1); }, 114);

    EXPECT_EQ(b.byteAt(5), 'f');
    // Six is the length, hence the first position without a byte, even though the block has room
    // there.
    expectAppError([&] { b.byteAt(6); }, 114);
    expectAppError([&] { b.pointerAt(6); }, 114);
    expectAppError([&] { b.byteAt(-1); }, 114);
    char out[6];
    b.read(out, 0, 6); // a read that ends at the length is fine
    expectAppError([&] { b.read(out, 1, 6); }, 114);
    expectAppError([&] { b.read(out, -1, 1); }, 114);
    b.write("XY", 4, 2);
    EXPECT_EQ(bytesOf(b), "abcdXY");
    // Bytes 4 to 6 would pass the length of 6; the spare capacity behind it does not count.
    expectAppError([&] { b.write("XYZ", 4, 3); }, 114); // never grows by writing
    EXPECT_EQ(b.length(), 6);

    b.clear();
    EXPECT_EQ(b.length(), 0);
    EXPECT_GT(b.capacity(), 0);
    // Unlike clear, this gives up the block too, so data() is null again.
    b.reset(true);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(DataBufferTest, RefusesRunsTooLargeForThirtyTwoBits)
{
    DataBuffer b;
    char byte = 0;
    // The count is 2^31, one above the largest signed 32-bit value. It has to be refused before
    // any copying, because only one byte stands behind the pointer.
    expectAppError([&] { b.appendBytes(&byte, std::int64_t{2147483648}); }, 114,
                   "Too large for 32bit function");
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.capacity(), 0);
}

TEST(DataBufferTest, InsertPrependRemove)
{
    DataBuffer b;
    fill(b, "world");
    // Inserting at the length is allowed and appends; the length is 12 after the next call, so 13
    // is refused below.
    b.insertAt(5, "!", 1);
    b.insertAt(0, "hello ", 6);
    EXPECT_EQ(bytesOf(b), "hello world!");
    expectAppError([&] { b.insertAt(13, "x", 1); }, 114);
    expectAppError([&] { b.insertAt(-1, "x", 1); }, 114);
    b.prepend(">> ", 3);
    EXPECT_EQ(bytesOf(b), ">> hello world!");
    b.removeRange(3, 6);
    EXPECT_EQ(bytesOf(b), ">> world!");
    // Nine bytes are left, and 5 + 5 reaches 10.
    expectAppError([&] { b.removeRange(5, 5); }, 114);
    b.removeFromStart(3);
    EXPECT_EQ(bytesOf(b), "world!");
    // Asking for more than the length is an error here and leaves the bytes alone, whereas
    // DataCollection empties itself.
    expectAppError([&] { b.removeFromStart(7); }, 114);
    EXPECT_EQ(bytesOf(b), "world!");

    DataBuffer empty;
    // Prepending also has to work while there is no block yet.
    empty.prepend("abc", 3);
    EXPECT_EQ(bytesOf(empty), "abc");
    empty.replaceByte('b', 'B');
    EXPECT_EQ(bytesOf(empty), "aBc");
}

TEST(DataBufferTest, BytesFromInsideTheBufferSurviveGrowth)
{
    DataBuffer b;
    fill(b, std::string(1000, 'a') + "0123456789");
    ASSERT_EQ(b.capacity(), 2010);
    b.append(b.pointerAt(1000), 10); // within capacity
    // 1020 + 1020 = 2040 bytes exceed the capacity of 2010. The source pointer refers to the old
    // block, which must therefore stay readable until its bytes are copied.
    b.append(b.data(), b.length());  // forces a new block
    EXPECT_EQ(bytesOf(b), std::string(1000, 'a') + "01234567890123456789" + std::string(1000, 'a') +
                              "01234567890123456789");
    fill(b, "abcdef");
    // Opening the gap moves "def" from 3 to 6. Reading the source at its old place after the move
    // would insert "dbc" instead.
    b.insertAt(1, b.pointerAt(3), 3);
    EXPECT_EQ(bytesOf(b), "adefbcdef");
    b.append(b);
    EXPECT_EQ(bytesOf(b), "adefbcdefadefbcdef");
}

TEST(DataBufferTest, ReplaceAll)
{
    // Matches are taken from left to right in the original bytes. In the first case the leading
    // dot has no line break before it and stays single, while the two dots that directly follow a
    // line break are doubled. An empty pattern matches nothing.
    const struct {
        std::string data;
        const char* pattern;
        const char* replacement;
        std::string expected;
    } cases[] = {
        {".a\r\n.b\r\nc\r\n..", "\r\n.", "\r\n..", ".a\r\n..b\r\nc\r\n..."},
        {"xaxa", "a", "aa", "xaaxaa"},
        {"abcab", "ab", "", "c"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"abc", "abcd", "x", "abc"},
        {"aaaa", "aa", "b", "bb"},    // matches never overlap
        {"aaa", "aa", "aaa", "aaaa"}, // nor does an inserted replacement take part in one
        {"abab", "ab", "ba", "baba"},
        {"ab", "ab", "", ""},
        {"xyz", "z", "12345", "xy12345"},
        {"zxy", "z", "", "xy"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        DataBuffer b;
        fill(b, c.data);
        b.replaceAll(c.pattern, c.replacement);
        EXPECT_EQ(bytesOf(b), c.expected) << c.data;
    }
}

// A longer replacement is written in place while the result fits the block, into a new block
// otherwise; a shorter one always in place. Pattern and replacement may come from the buffer.
TEST(DataBufferTest, ReplaceAllInPlaceAndIntoANewBlock)
{
    // A plain reference version that builds a new string. It resumes behind the hit, so a
    // replacement is not searched again; the pattern must not be empty, or `at` would stop
    // advancing.
    const auto expectedOf = [](std::string text, const std::string& pattern, const std::string& with) {
        std::string out;
        for (std::size_t at = 0;;) {
            const std::size_t hit = text.find(pattern, at);
            out += text.substr(at, hit == std::string::npos ? std::string::npos : hit - at);
            if (hit == std::string::npos)
                return out;
            out += with;
            at = hit + pattern.size();
        }
    };
    for (const std::size_t lines : {std::size_t{3}, std::size_t{40}, std::size_t{400}}) {
        std::string text;
        // Every third line starts with a dot, the first included. That one has no line break
        // before it, so three lines hold no match and forty hold 13.
        for (std::size_t i = 0; i < lines; ++i)
            text += i % 3 == 0 ? ".dot\r\n" : "line\r\n";
        for (const bool spare : {false, true}) {
            DataBuffer b;
            fill(b, text);
            // This enlarges the block only for 400 lines: 4 * 2400 + 16 = 9616 exceeds the 3400
            // left by fill, while the shorter texts already have that much room.
            if (spare)
                b.ensureCapacity(4 * b.length() + 16);
            const std::int64_t capacity = b.capacity();
            b.replaceAll("\r\n.", "\r\n..");
            EXPECT_EQ(bytesOf(b), expectedOf(text, "\r\n.", "\r\n..")) << lines;
            if (spare) {
                EXPECT_EQ(b.capacity(), capacity); // grew in place
            }
            // Shrinks the result of the first replacement, which is why the expected text nests
            // the two steps in the same order.
            b.replaceAll("\r\n", "\n");
            EXPECT_EQ(bytesOf(b), expectedOf(expectedOf(text, "\r\n.", "\r\n.."), "\r\n", "\n"));
        }
    }
    // Long enough for the result to outgrow the block.
    DataBuffer grown;
    fill(grown, std::string(3000, 'a'));
    const std::int64_t capacity = grown.capacity();
    // 3000 bytes in a block of 4000 become 6000, so the result cannot stay there.
    grown.replaceAll("a", "bc");
    EXPECT_GT(grown.capacity(), capacity);
    EXPECT_EQ(bytesOf(grown), expectedOf(std::string(3000, 'a'), "a", "bc"));

    DataBuffer own;
    fill(own, "abXabYab");
    // Both arguments point into the bytes being rewritten, so their values must be kept before the
    // first replacement overwrites them.
    own.replaceAll(own.pointerAt(0), 2, own.pointerAt(2), 3); // "ab" -> "Xab"
    EXPECT_EQ(bytesOf(own), "XabXXabYXab");
}

TEST(DataBufferTest, SearchesInPlace)
{
    DataBuffer b;
    fill(b, "xxABcabAbx");
    // Here "AB" gives the other case of each pattern byte, and a byte may match either form: the
    // search from 6 finds the mixed "Ab" at 7. A last argument of -1 searches to the end.
    EXPECT_EQ(b.offset("ab", 2, 0, "AB", -1), 2);
    EXPECT_EQ(b.offset("ab", 2, 3, "AB", -1), 5);
    EXPECT_EQ(b.offset("ab", 2, 6, "AB", -1), 7);
    EXPECT_EQ(b.offset("ab", 2, 6, "AB", 8), -1); // starts before `to`, ends after it
    EXPECT_EQ(b.offset("ab", 2, 3, nullptr, 3), -1);
    // A start equal to `to` is an empty range and finds nothing, but a start beyond it is an
    // error.
    expectAppError([&] { b.offset("ab", 2, 4, nullptr, 3); }, 114);
    EXPECT_EQ(b.offsetIgnoreCase("CABA", 0, -1), 4);
    EXPECT_EQ(b.countOccurrences("x", 0, -1), 3);

    fill(b, "abab");
    // The match at 2 ends at 4, past `before`; offset would have refused such a match with its
    // `to`.
    EXPECT_EQ(b.lastOffset("ab", 3), 2); // only the start must lie below `before`
    EXPECT_EQ(b.lastOffset("ab", -1), 2);
    EXPECT_EQ(b.lastOffset("", -1), -1);
    EXPECT_EQ(b.lastOffset("ab", 0), -1);
    expectAppError([&] { b.lastOffset("ab", 5); }, 114);
    EXPECT_EQ(DataBuffer().offset("a", 0, -1), -1);
}

TEST(DataBufferTest, EqualityDigestAndBase64)
{
    DataBuffer a, b;
    fill(a, "abc");
    fill(b, "abd");
    EXPECT_FALSE(a.isEqual(b));
    PlainSource same("abc");
    EXPECT_TRUE(a.isEqual(same));
    EXPECT_TRUE(DataBuffer().isEqual(*std::make_unique<DataBuffer>()));

    // Filled beforehand to show that the digest replaces the old text instead of being added to
    // it.
    UString digest("stale");
    a.md5Hex(digest);
    EXPECT_EQ(digest.text(), u"900150983cd24fb0d6963f7d28e17f72");
    // An empty buffer yields an empty string, not the MD5 of zero bytes.
    DataBuffer().md5Hex(digest);
    EXPECT_TRUE(digest.isEmpty());

    EXPECT_FALSE(DataBuffer().looksLikeBase64());
    // Line breaks are accepted among the Base64 characters; the space in the next check is not.
    EXPECT_TRUE(fill(a, "QUJD\r\n+/==").looksLikeBase64());
    EXPECT_FALSE(fill(a, "QUJD \r\n").looksLikeBase64());
}

TEST(DataBufferTest, TakeFromMovesTheBlock)
{
    DataBuffer a, b;
    fill(b, "payload");
    const std::uint8_t* block = b.data();
    a.takeFrom(b);
    EXPECT_EQ(a.data(), block);
    EXPECT_EQ(bytesOf(a), "payload");
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.capacity(), 0);
    // A source of another kind hands over its contents as well and ends up empty, and the earlier
    // "payload" is replaced.
    PlainSource other("plain");
    a.takeFrom(other);
    EXPECT_EQ(bytesOf(a), "plain");
    EXPECT_TRUE(other.isEmpty());
}

TEST(DataBufferTest, DropFrontCutsWithoutMovingTheRest)
{
    // A small block comes from the heap, a large one from the pool of large blocks: either is
    // given back from its true start however much of its front was dropped.
    for (const std::int64_t size : {std::int64_t{16}, std::int64_t{300000}}) {
        SCOPED_TRACE(size);
        DataBuffer buffer;
        // Room for the head and the body is made first, so fill reuses this block and its size
        // decides where it comes from.
        buffer.ensureCapacity(size + 6);
        const std::string body(static_cast<std::size_t>(size), 'b');
        fill(buffer, "head: " + body);
        const std::uint8_t* block = buffer.data();
        const std::int64_t capacity = buffer.capacity();
        buffer.dropFront(6);
        EXPECT_EQ(buffer.data(), block + 6) << "nothing moved";
        // The dropped bytes are lost as capacity too, because the usable block now begins 6 bytes
        // later.
        EXPECT_EQ(buffer.capacity(), capacity - 6);
        EXPECT_TRUE(bytesOf(buffer) == body);
        buffer.dropFront(0);
        expectAppError([&] { buffer.dropFront(size + 1); }, 114);
        expectAppError([&] { buffer.dropFront(-1); }, 114);
        EXPECT_EQ(buffer.length(), size);
        // Growing moves the bytes into a fresh block and lets the cut one go.
        buffer.append(std::string(static_cast<std::size_t>(capacity), 't').data(), capacity);
        EXPECT_TRUE(bytesOf(buffer) == body + std::string(static_cast<std::size_t>(capacity), 't'));
        DataBuffer taker;
        // Cuts off the whole body, leaving the appended bytes, so that takeFrom receives a block
        // whose start has been moved.
        buffer.dropFront(size);
        taker.takeFrom(buffer);
        EXPECT_EQ(taker.length(), capacity);
    }
}

TEST(DataBufferTest, AppendRangesOfOtherBuffers)
{
    DataBuffer a, b;
    fill(b, "0123456789");
    // The arguments are a start and a count, with -1 for the rest. A start equal to the length
    // adds nothing, while 5 + 6 = 11 passes the 10 bytes there are.
    a.appendDLL(b, 8, -1);
    a.appendDLL(b, 0, 2);
    a.appendDLL(b, 10, -1);
    EXPECT_EQ(bytesOf(a), "8901");
    expectAppError([&] { a.appendDLL(b, 5, 6); }, 114);
    expectAppError([&] { a.appendDLL(b, -1, 2); }, 114);
    EXPECT_EQ(bytesOf(a), "8901");
}

TEST(DataBufferTest, SavesAndLoadsWholeFiles)
{
    TempFolder folder;
    DataBuffer b;
    fill(b, "first");
    ASSERT_TRUE(b.saveToFile(folder.ufile("f")));
    // Shorter than "first" on purpose: a save that did not cut the old file would leave "2ndst".
    fill(b, "2nd");
    ASSERT_TRUE(b.saveToFile(folder.ufile("f"))); // replaces the existing file
    EXPECT_EQ(test::readWholeFile(folder.file("f")), "2nd");

    DataBuffer loaded;
    ASSERT_TRUE(loaded.loadFromFile(folder.ufile("f")));
    EXPECT_EQ(bytesOf(loaded), "2nd");
    // A failed load also drops the "2nd" held before, so only the return value separates it from
    // loading an empty file.
    EXPECT_FALSE(loaded.loadFromFile(folder.ufile("missing")));
    EXPECT_EQ(loaded.length(), 0);
    test::writeWholeFile(folder.file("empty"), "");
    EXPECT_TRUE(loaded.loadFromFile(folder.ufile("empty")));
    EXPECT_EQ(loaded.length(), 0);
    EXPECT_FALSE(loaded.loadFromFile(UString(folder.path().c_str()))); // a folder is no file
    EXPECT_FALSE(b.saveToFile(folder.ufile("missing/f")));
}

} // namespace
} // namespace pelrano
