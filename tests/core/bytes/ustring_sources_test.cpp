/*
 * Covers how text gets into a UString from byte sources, and how it is split and listed. Most
 * source tests run the same bytes through a DataBuffer and through a DataCollection, since the two
 * are read along different paths and must agree on decoding, code page tags and range errors. The
 * remaining tests cover StringList output, splitting at a separator and iterating over quoted
 * items.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/support/text_helpers.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "core/text/ustring_item_iterator.h"
#include "tests/core/support/data_test_support.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::expectAppError;
using test::texts;

// A source that is not a DataBuffer, so the reading path is taken.
struct Collection {
    explicit Collection(const std::string& bytes)
    {
        DataBuffer part = bufferOf(bytes);
        source.appendSource(part);
    }
    DataCollection source;
};

TEST(UStringDescribeTest, StringListDescriptionHoldsItsTexts)
{
    StringList list;
    list.append("pear");
    list.append("apple");
    list.append("cherry");
    UString out;
    // The flag selects sorted output: false keeps the order of appending, true gives apple,
    // cherry, pear.
    EXPECT_EQ(list.toString(out, false), "pearapplecherry");
    EXPECT_EQ(list.toString(out, true), "applecherrypear");
    UString digest;
    EXPECT_EQ(list.toMD5Hex(digest, false).length(), 32);

    StringList lines;
    UString("one").describe(lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"one"}));
}

TEST(UStringSplitIntoTest, FieldsAppendedInOrder)
{
    struct Case {
        const char* text;
        char16_t separator;
        std::vector<std::string> expected;
    };
    // An empty text yields no field at all, yet empty fields beside a separator are kept: ",a"
    // gives "" and "a".
    const Case cases[] = {
        {"", u',', {}},
        {"a", u',', {"a"}},
        {"a,b,c", u',', {"a", "b", "c"}},
        {"a,,b", u',', {"a", "", "b"}},
        {",a", u',', {"", "a"}},
        {"x;y", u',', {"x;y"}},
        {"x;y", u';', {"x", "y"}},
    };
    for (const Case& c : cases) {
        StringList list;
        // An entry already in the list must survive, which shows that splitInto appends and does
        // not clear.
        list.append("kept");
        UString(c.text).splitInto(list, c.separator);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(texts(list), expected) << c.text;
    }
}

TEST(UStringSourceTest, DecodesBufferAndOtherSourcesAlike)
{
    struct Case {
        std::string bytes;
        std::int32_t codePage;
        std::string expectedUtf8;
        std::int32_t expectedTag;
    };
    // A byte-order mark or valid UTF-8 overrides the code page passed in, and the mark itself is
    // dropped. Plain ASCII keeps the given 1252, and a lone E9, which is not valid UTF-8, is read
    // as one character with tag 0. With kCodePageNoDetect the bytes C3 A9 stay two characters. The
    // literals after the mark are split because "a" would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a",
         0, "a", 65001},
        {"\xEF\xBB\xBF"
         "a",
         1252, "a", 65001},
        {"\xC3\xA9", 0, "\xC3\xA9", 65001},
        {"\xC3\xA9", 1252, "\xC3\xA9", 65001},
        {"\xC3\xA9", kCodePageNoDetect, "\xC3\x83\xC2\xA9", 0},
        {"plain", 1252, "plain", 1252},
        {"\xE9", 0, "\xC3\xA9", 0},
        {std::string("\xFE\xFF\x00\x41", 4), 0, "A", 1201},
        {"\xEF\xBB\xBF", 0, "", 0},
    };
    for (const Case& c : cases) {
        DataBuffer buffer = bufferOf(c.bytes);
        Collection collection(c.bytes);
        UString fromBuffer;
        UString fromSource;
        // A length of -1 means up to the end of the source.
        fromBuffer.assignFromSource(buffer, 0, -1, c.codePage);
        fromSource.assignFromSource(collection.source, 0, -1, c.codePage);
        for (const UString* s : {&fromBuffer, &fromSource}) {
            EXPECT_EQ(std::string(s->toMultiByte(kCodePageUTF8)), c.expectedUtf8) << c.bytes;
            // The tag is compared only when some text results; the case of a bare mark leaves it
            // unchecked.
            if (!c.expectedUtf8.empty()) {
                EXPECT_EQ(s->getCodePage(), c.expectedTag) << c.bytes;
            }
        }
    }
}

TEST(UStringSourceTest, ConstructorsTakeRangesAndWholeBuffers)
{
    DataBuffer buffer = bufferOf("head\xC3\xA9tail");
    EXPECT_EQ(std::string(UString(buffer).toMultiByte(kCodePageUTF8)), "head\xC3\xA9tail");
    // Offsets count bytes, not characters: "head" fills 0 to 3, so bytes 4 and 5 are C3 A9 and
    // decode to the single character U+00E9.
    EXPECT_EQ(UString(buffer, 4, 2).charAt(0), u'\u00E9');
    Collection collection("head\xC3\xA9tail");
    EXPECT_EQ(UString(collection.source, 6, -1), "tail");
    EXPECT_EQ(UString(collection.source, 0, 4), "head");
    EXPECT_TRUE(UString(collection.source, 3, 0).isEmpty());
}

TEST(UStringSourceTest, BadRangesRaiseAndKeepTheText)
{
    DataBuffer buffer = bufferOf("abcdef");
    Collection collection("abcdef");
    UString s("kept");
    for (DataSource* source : std::initializer_list<DataSource*>{&buffer, &collection.source}) {
        expectAppError([&] { s.assignFromSource(*source, -1, 2, 0); }, 114);
        expectAppError([&] { s.assignFromSource(*source, 0, -2, 0); }, 114);
        // Offset 7 lies beyond the six bytes, so even "up to the end" is refused.
        expectAppError([&] { s.assignFromSource(*source, 7, -1, 0); }, 114);
        EXPECT_EQ(s, "kept");
    }
    // Offset 4 plus length 3 ends at 7, one past the six bytes.
    expectAppError([&] { s.assignFromBuffer(buffer, 4, 3, 0); }, 114);
    expectAppError([&] { s.appendFromBuffer(buffer, 5, 2); }, 114);
    // For a collection an overlong range must raise too, but the kind of exception is left open
    // here.
    EXPECT_ANY_THROW(s.assignFromSource(collection.source, 4, 3, 0));
    EXPECT_EQ(s, "kept");
}

TEST(UStringSourceTest, AppendsWithoutDetection)
{
    DataBuffer buffer = bufferOf("x\xC3\xA9");
    Collection collection("x\xC3\xA9");
    for (DataSource* source : std::initializer_list<DataSource*>{&buffer, &collection.source}) {
        UString s("a");
        if (source == &buffer)
            s.appendFromBuffer(buffer, 1, -1);
        else
            s.appendFromSource(*source, 1, -1);
        // One character was there and two bytes follow from offset 1; undetected, C3 and A9 become
        // a character each, which makes 3.
        EXPECT_EQ(s.length(), 3);
        EXPECT_EQ(s.charAt(1), u'\u00C3');
        s.appendFromSource(*source, 0, 0);
        // Unlike assigning, where a length of -2 raises, appending with length -5 adds nothing.
        s.appendFromSource(*source, 0, -5);
        EXPECT_EQ(s.length(), 3);
    }
    UString empty;
    // Appending to an empty string does detect: the same two bytes now give one U+00E9.
    empty.appendFromSource(collection.source, 1, 2);
    EXPECT_EQ(empty.charAt(0), u'\u00E9');
}

TEST(UStringSourceTest, ItemIteratorReadsTheWholeSource)
{
    Collection collection("\xEF\xBB\xBF"
                          "a,\xC3\xA9,\"b,c\"");
    // The comma inside the quotes does not separate, so there are three items, and the quotes stay
    // part of the last one.
    UStringItemIterator iterator(collection.source, ',', true, false);
    ASSERT_EQ(iterator.count(), 3);
    UString item;
    ASSERT_TRUE(iterator.next(item));
    EXPECT_EQ(item, "a");
    ASSERT_TRUE(iterator.next(item));
    EXPECT_EQ(item.charAt(0), u'\u00E9');
    ASSERT_TRUE(iterator.next(item));
    EXPECT_EQ(item, "\"b,c\"");
}

} // namespace
} // namespace pelrano
