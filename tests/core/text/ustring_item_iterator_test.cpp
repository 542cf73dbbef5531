/*
 * Checks how UStringItemIterator cuts a text at a separator, with quotes and backslash escapes
 * that can each be switched on to protect separators. An iterator is built from the text and these
 * settings, then next() hands out one item per call until it returns false. The last test covers
 * PosistionList, a list of start and end positions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/ustring.h"
#include "core/text/ustring_item_iterator.h"

namespace pelrano {
namespace {

using Items = std::vector<std::string>;

// Uses the iterator up: next() has returned false by the time this returns, so each iterator can
// be collected once.
Items items(UStringItemIterator& iterator)
{
    Items out;
    UString item;
    while (iterator.next(item))
        out.push_back(item.toMultiByte(kCodePageUTF8));
    return out;
}

TEST(UStringItemIteratorTest, ItemsByOptions)
{
    struct Case {
        const char* text; // UTF-8
        char separator;
        bool quotes;
        bool escapes;
        Items expected;
    };
    // There is one item more than there are separators that count, so even the empty text has one
    // empty item. Quotes and escaping backslashes stay in the items; they only decide which
    // separators count.
    const Case cases[] = {
        {"", ',', false, false, {""}},
        {"a,b", ',', false, false, {"a", "b"}},
        {",a,", ',', false, false, {"", "a", ""}},
        {"a,", ',', false, false, {"a", ""}},
        {",", ',', false, false, {"", ""}},
        {"a,,b", ',', false, false, {"a", "", "b"}},
        {"no separator", ',', false, false, {"no separator"}},
        {"line1\nline2\n", '\n', false, false, {"line1", "line2", ""}},
        {"x,\"y,z\",w", ',', false, false, {"x", "\"y", "z\"", "w"}},
        {"x,\"y,z\",w", ',', true, false, {"x", "\"y,z\"", "w"}},
        {"a,\"b,c", ',', true, false, {"a", "\"b,c"}}, // an unclosed quote runs to the end
        {"a\\,b,c", ',', false, true, {"a\\,b", "c"}},
        {"a\\,b,c", ',', false, false, {"a\\", "b", "c"}},
        {"a\\\"b,c\"d", ',', true, true, {"a\\\"b", "c\"d"}}, // an escaped quote opens nothing
        {"a\\\\b", '\\', false, true, {"a\\", "b"}},          // the second backslash of a pair separates
        {"a\\\\,b", ',', false, true, {"a\\\\", "b"}},        // an escaped backslash escapes nothing
        {"a\xC3\xA9"
         "b",
         '\xE9',
         false,
         false,
         {"a", "b"}}, // a separator above 0x7F stands for U+00E9
        {"a\xC3\xA9"
         "b",
         '\xE9',
         true,
         false,
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        UStringItemIterator iterator(UString(c.text), c.separator, c.quotes, c.escapes);
        // Asked before the first next(), so counting must not use up items, which the following
        // line then collects.
        EXPECT_EQ(iterator.count(), static_cast<std::int32_t>(c.expected.size())) << c.text;
        EXPECT_EQ(items(iterator), c.expected) << c.text;
    }
}

TEST(UStringItemIteratorTest, NextAfterTheEndLeavesTheOutputAlone)
{
    UString text("a|b");
    UStringItemIterator iterator(text, '|', false, false);
    text = "changed"; // the iterator keeps its own copy
    UString out;
    ASSERT_TRUE(iterator.next(out));
    EXPECT_EQ(out.toMultiByte(kCodePageUTF8), std::string("a"));
    ASSERT_TRUE(iterator.next(out));
    EXPECT_EQ(out.toMultiByte(kCodePageUTF8), std::string("b"));
    // A marker that a write by next() would destroy. The call is made twice because the end has to
    // stay the end.
    out = "kept";
    EXPECT_FALSE(iterator.next(out));
    EXPECT_FALSE(iterator.next(out));
    EXPECT_EQ(out.toMultiByte(kCodePageUTF8), std::string("kept"));
}

TEST(UStringItemIteratorTest, ItemsKeepTheCodePageOfTheText)
{
    UString text("x;y");
    text.setCodePage(kCodePageUTF8);
    UStringItemIterator iterator(text, ';', false, false);
    UString out;
    ASSERT_TRUE(iterator.next(out));
    EXPECT_EQ(out.getCodePage(), kCodePageUTF8);
}

TEST(UStringItemIteratorTest, PositionListOwnsItsRanges)
{
    PosistionList list;
    list.append(0, 3);
    // An empty range, with start equal to end, is kept as an entry like any other.
    list.append(4, 4);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.get(1)->start, 4);
    EXPECT_EQ(list.get(1)->end, 4);
    EXPECT_TRUE(list.ownsItems());
}

} // namespace
} // namespace pelrano
