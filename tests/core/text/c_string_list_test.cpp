/*
 * Checks a list that keeps its strings end to end in one text buffer, each with its NUL, beside an
 * index holding an offset and a hash for each string. Small helpers fill a list and read its
 * strings, offsets and hashes back, so a test can compare the inner layout as well as the
 * contents. Further tests cover range errors, splitting, loading from a packed form, set
 * operations and exchange with other string types. Any change to a string has to keep text,
 * offsets and hashes in step, because lookups depend on all three.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/c_string_list.h"
#include "core/text/char_string.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "tests/core/support/app_error.h"

namespace pelrano {
namespace {

using Texts = std::vector<std::string>;
using Offsets = std::vector<std::int32_t>;

// The -1 has the length taken from the terminating NUL.
void appendTexts(CStringList& list, const Texts& texts)
{
    for (const std::string& text : texts)
        list.append(text.c_str(), -1);
}

// Copies each string out, so the result stays valid when the list later changes or replaces its
// buffer.
Texts cStringTexts(const CStringList& list)
{
    Texts out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.emplace_back(list.get(i));
    return out;
}

Offsets offsets(const CStringList& list)
{
    Offsets out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.push_back(list.offsetAt(i));
    return out;
}

// Every stored hash is the hash of its string.
void expectHashesMatch(const CStringList& list)
{
    for (std::int32_t i = 0; i < list.count(); ++i)
        EXPECT_EQ(list.hashAt(i), static_cast<std::uint32_t>(stringHash(list.get(i), -1))) << i;
}

// The packed offsets as the stream carries them: 4-byte little-endian numbers.
std::vector<unsigned char> packedOffsets(const Offsets& values)
{
    std::vector<unsigned char> bytes;
    for (std::int32_t value : values) {
        // The unsigned form makes the shifts plain bit operations for negative offsets too: -1
        // becomes FF FF FF FF, and 5 becomes 05 00 00 00.
        const auto v = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
    return bytes;
}

TEST(CStringListTest, LayoutOfAppendDisposeAndReplace)
{
    struct Case {
        const char* name;
        // Lambdas without a capture convert to this plain function pointer. Those that call
        // replaceString or remove also check the returned flag.
        void (*change)(CStringList&);
        Texts texts;
        Offsets offsets;
        // Counts the terminating NULs as well.
        std::int32_t textLength;
    };
    // The start is "a", "bb", "c" with a NUL each: 2 + 3 + 2 = 7 bytes at offsets 0, 2 and 5. Each
    // change must move the text behind it and correct the later offsets by the same amount.
    // Replacing "bb" by "dddd" adds 2, so "c" goes from 5 to 7 and the length to 9. Replacing it
    // by "" leaves just its NUL at 2, so "c" goes to 3.
    const Case cases[] = {
        {"appended", [](CStringList&) {}, {"a", "bb", "c"}, {0, 2, 5}, 7},
        {"dispose(1)", [](CStringList& l) { l.dispose(1); }, {"a", "c"}, {0, 2}, 4},
        {"dispose(0)", [](CStringList& l) { l.dispose(0); }, {"bb", "c"}, {0, 3}, 5},
        {"disposeLast", [](CStringList& l) { l.disposeLast(); }, {"a", "bb"}, {0, 2}, 5},
        {"longer",
         [](CStringList& l) { EXPECT_TRUE(l.replaceString("bb", "dddd")); },
         {"a", "dddd", "c"},
         {0, 2, 7},
         9},
        {"shorter",
         [](CStringList& l) { EXPECT_TRUE(l.replaceString("bb", "")); },
         {"a", "", "c"},
         {0, 2, 3},
         5},
        {"last",
         [](CStringList& l) { EXPECT_TRUE(l.replaceString("c", "xyz")); },
         {"a", "bb", "xyz"},
         {0, 2, 5},
         9},
        {"absent",
         [](CStringList& l) { EXPECT_FALSE(l.replaceString("zz", "q")); },
         {"a", "bb", "c"},
         {0, 2, 5},
         7},
        {"remove", [](CStringList& l) { EXPECT_TRUE(l.remove("bb")); }, {"a", "c"}, {0, 2}, 4},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so that no change carries over into the next.
        CStringList list;
        appendTexts(list, {"a", "bb", "c"});
        c.change(list);
        EXPECT_EQ(cStringTexts(list), c.texts) << c.name;
        EXPECT_EQ(offsets(list), c.offsets) << c.name;
        EXPECT_EQ(list.textLength(), c.textLength) << c.name;
        expectHashesMatch(list);
    }

    CStringList list;
    appendTexts(list, {"a", "bb", "c"});
    list.replaceString("bb", "dddd");
    // Finding the new text and no longer the old one needs the stored hash to follow the
    // replacement.
    EXPECT_TRUE(list.contains("dddd"));
    EXPECT_FALSE(list.contains("bb"));
    // This is the position in the list; the byte offset of "c" is 7 by now.
    EXPECT_EQ(list.offset("c"), 2);
}

TEST(CStringListTest, FirstBuffersAndGrowth)
{
    CStringList list;
    // No buffer is allocated until the first string is added.
    EXPECT_EQ(list.textCapacity(), 0);
    list.appendCString("abc");
    EXPECT_EQ(list.textCapacity(), 240);
    EXPECT_EQ(list.indexCapacity(), 121);

    // Many appends of a string the list itself holds: growing must not lose it.
    for (int i = 0; i < 200; ++i)
        list.append(list.get(0), -1);
    EXPECT_EQ(list.count(), 201);
    EXPECT_STREQ(list.last(), "abc");
    EXPECT_GT(list.textCapacity(), 240);
    expectHashesMatch(list);

    CStringList exact;
    exact.checkBufferSize(50, true);
    exact.checkIndexSize(10, true);
    // With true, the buffers come out a fifth above the request: 50 + 10 and 10 + 2.
    EXPECT_EQ(exact.textCapacity(), 60);
    EXPECT_EQ(exact.indexCapacity(), 12);
}

TEST(CStringListTest, EmptyTextIsStoredButNeverFound)
{
    CStringList list;
    // A null text is stored as an empty string.
    list.append(nullptr, -1);
    list.appendCString("");
    EXPECT_EQ(list.count(), 2);
    EXPECT_FALSE(list.contains(""));
    EXPECT_EQ(list.offset(""), -1);
    // An empty string is not found by the lookup, so each call adds another one and the count
    // reaches 4.
    EXPECT_TRUE(list.addIfAbsent(""));
    EXPECT_TRUE(list.addIfAbsent(""));
    EXPECT_EQ(list.count(), 4);
    EXPECT_FALSE(list.addIfAbsent(nullptr) && list.contains(nullptr));
}

TEST(CStringListTest, RangeErrorsRaise105)
{
    CStringList list;
    EXPECT_EQ(appErrorOf([&] { list.first(); }).code, 105);
    EXPECT_EQ(appErrorOf([&] { list.last(); }).code, 105);
    // Removing the last string of an empty list does nothing, whereas first and last raise an
    // error.
    EXPECT_NO_THROW(list.disposeLast());
    appendTexts(list, {"a", "b"});
    // The valid positions are 0 and 1, so 2, the count itself, is the first bad one.
    const AppError error = appErrorOf([&] { list.get(2); });
    EXPECT_EQ(error.code, 105);
    EXPECT_EQ(error.message, englishText("ERR_UNEXPECTED"));
    EXPECT_EQ(appErrorOf([&] { list.get(-1); }).code, 105);
    EXPECT_EQ(appErrorOf([&] { list.dispose(2); }).code, 105);
    EXPECT_EQ(appErrorOf([&] { list.equalsAt(5, "a"); }).code, 105);
    // An out-of-range position is answered with false here and not with an error.
    EXPECT_FALSE(list.hashEquals(2, 0));
    EXPECT_EQ(cStringTexts(list), (Texts{"a", "b"}));
}

TEST(CStringListTest, Splitting)
{
    struct Case {
        const char* text;
        // Cut once from the end of each piece: "d.txt.txt" becomes "d.txt".
        const char* suffix;
        bool onlyNew;
        // Strings already in the list before the split.
        Texts before;
        Texts expected;
    };
    // The plain split drops empty pieces, also those that become empty by losing their suffix. The
    // split that adds only new strings keeps an empty piece in the middle, so "x;;y" gives three
    // strings, but a separator at the end adds none. It compares with what the list held before as
    // well: with "y" present, only "x" and "" are added.
    const Case cases[] = {
        {"x;;y;", nullptr, false, {}, {"x", "y"}},
        {"a.txt;;b;c.txt", ".txt", false, {}, {"a", "b", "c"}},
        {".txt;d.txt.txt", ".txt", false, {}, {"d.txt"}},
        {"", nullptr, false, {}, {}},
        {"x;;y", nullptr, true, {}, {"x", "", "y"}},
        {"x;;y", nullptr, true, {"y"}, {"y", "x", ""}},
        {"x;x;", nullptr, true, {}, {"x"}},
    };
    for (const Case& c : cases) {
        CStringList list;
        appendTexts(list, c.before);
        if (c.onlyNew)
            list.appendSplitNew(c.text, ';');
        else
            list.appendSplit(c.text, ';', c.suffix);
        EXPECT_EQ(cStringTexts(list), c.expected) << c.text;
    }
}

TEST(CStringListTest, PackedFormRoundTrip)
{
    CStringList source;
    appendTexts(source, {"alpha", "", "b", "gamma delta"});
    const std::vector<unsigned char> packed = packedOffsets(offsets(source));

    CStringList copy;
    // The old string has to be gone after loading, as the packed form replaces the contents.
    appendTexts(copy, {"old"});
    copy.assignPacked(source.count(), source.textLength(), source.textData(), packed.data());
    EXPECT_EQ(cStringTexts(copy), cStringTexts(source));
    EXPECT_EQ(offsets(copy), offsets(source));
    // The packed form carries no hashes, so the list has to work them out again while loading.
    for (std::int32_t i = 0; i < source.count(); ++i)
        EXPECT_EQ(copy.hashAt(i), source.hashAt(i));
    EXPECT_TRUE(copy.contains("gamma delta"));

    // Ten strings in 50 bytes: exact buffers.
    std::string text;
    Offsets tenOffsets;
    for (int i = 0; i < 10; ++i) {
        // Taken before the text grows, so it is the start of the coming string: 0, 5, 10 and so on
        // up to 45.
        tenOffsets.push_back(static_cast<std::int32_t>(text.size()));
        text += "abcd";
        // Added on its own, because appending a literal stops at its first NUL.
        text.push_back('\0');
    }
    CStringList ten;
    ten.assignPacked(10, 50, text.data(), packedOffsets(tenOffsets).data());
    EXPECT_EQ(ten.indexCapacity(), 12);
    EXPECT_EQ(ten.textCapacity(), 60);
    EXPECT_STREQ(ten.last(), "abcd");
}

TEST(CStringListTest, BadPackedFormsAreRefused)
{
    // The explicit length keeps both NULs: "ab" starts at 0 and "c" at 3.
    const std::string text("ab\0c\0", 5);
    struct Case {
        const char* name;
        std::int32_t count;
        std::int32_t textLength;
        Offsets offsets;
    };
    // The valid form would be two strings, 5 bytes and offsets 0 and 3. Each string has to start
    // right behind the NUL of the one before it, and the last NUL has to be the last byte of the
    // text. With a length of 4 the "c" at 3 has no NUL left inside the text, and six strings
    // cannot fit in 5 bytes, as each needs at least its NUL.
    const Case cases[] = {
        {"last offset beyond the text", 2, 5, {0, 7}},
        {"last offset at the text length", 2, 5, {0, 5}},
        {"negative offset", 2, 5, {0, -1}},
        {"gap between strings", 2, 5, {0, 4}},
        {"first not at 0", 1, 5, {3}},
        {"text longer than its strings", 1, 5, {0}},
        {"unterminated last string", 2, 4, {0, 3}},
        {"count above text length", 6, 5, {0, 3, 4, 4, 4, 4}},
        {"negative count", -1, 5, {}},
        {"negative text length", 0, -5, {}},
    };
    for (const Case& c : cases) {
        CStringList list;
        appendTexts(list, {"kept?"});
        const std::vector<unsigned char> packed = packedOffsets(c.offsets);
        const AppError error = appErrorOf([&] {
            list.assignPacked(c.count, c.textLength, text.data(), packed.empty() ? nullptr : packed.data());
        });
        EXPECT_EQ(error.code, 105) << c.name;
        // A refused form leaves the list empty; the earlier string is not brought back.
        EXPECT_TRUE(list.isEmpty()) << c.name;
    }
}

TEST(CStringListTest, PrefixesSuffixesAndSets)
{
    CStringList list;
    appendTexts(list, {"INBOX", "INBOX.Sent", "Archive"});
    EXPECT_TRUE(list.startsWithAt(1, "INBOX"));
    EXPECT_FALSE(list.startsWithAt(0, "INBOX.S"));
    EXPECT_TRUE(list.startsWithAt(2, "Arch", 2));
    EXPECT_TRUE(list.startsWithAt(2, ""));
    EXPECT_TRUE(list.anyWithoutPrefix("INBOX"));
    // Every string starts with the empty prefix, so none is without it. An empty list has no
    // string that could lack a prefix, so it gives false as well.
    EXPECT_FALSE(list.anyWithoutPrefix(""));
    EXPECT_FALSE(CStringList().anyWithoutPrefix("x"));
    EXPECT_TRUE(list.anyWithPrefix(""));
    EXPECT_FALSE(list.anyWithPrefix("inbox"));
    EXPECT_TRUE(list.anyWithSuffix("Sent"));
    EXPECT_TRUE(list.anyWithSuffix(""));
    EXPECT_FALSE(list.anyWithSuffix("LongerThanAnyString"));
    CharString out("untouched");
    // An empty prefix matches in the yes-or-no questions but selects nothing here or in
    // removeWithPrefix, so an empty argument cannot wipe the list. The output is written only on
    // success.
    EXPECT_FALSE(list.getFirstWithPrefix(out, ""));
    EXPECT_FALSE(list.getFirstWithPrefix(out, "Trash"));
    EXPECT_STREQ(out.c_str(), "untouched");
    EXPECT_TRUE(list.getFirstWithPrefix(out, "INBOX."));
    EXPECT_STREQ(out.c_str(), "INBOX.Sent");

    EXPECT_FALSE(list.removeWithPrefix(""));
    // Takes out every match, both "INBOX" and "INBOX.Sent".
    EXPECT_TRUE(list.removeWithPrefix("INBOX"));
    EXPECT_EQ(cStringTexts(list), (Texts{"Archive"}));

    CStringList a;
    CStringList b;
    appendTexts(a, {"x", "y", "z", "y"});
    appendTexts(b, {"y", "w"});
    EXPECT_TRUE(a.containsAnyOf(b));
    // Both copies of "y" stay, as a string is kept whenever the other list has it.
    EXPECT_TRUE(a.retainAll(b));
    EXPECT_EQ(cStringTexts(a), (Texts{"y", "y"}));
    EXPECT_TRUE(a.sameStrings(b)); // every string of a is in b; repetitions are not compared
    EXPECT_FALSE(b.sameStrings(a));
    EXPECT_TRUE(a.addAbsentFrom(b));
    EXPECT_EQ(cStringTexts(a), (Texts{"y", "y", "w"}));
    // Each string of b takes away one occurrence: "y" and "w" go once each, and the second "y"
    // remains.
    a.removeAll(b);
    EXPECT_EQ(cStringTexts(a), (Texts{"y"}));

    CStringList same1;
    CStringList same2;
    appendTexts(same1, {"p", "q"});
    appendTexts(same2, {"q", "p"});
    // The order of the strings does not matter.
    EXPECT_TRUE(same1.sameStrings(same2));
}

TEST(CStringListTest, BulkCopiesJoinAndStringLists)
{
    CStringList a;
    CStringList b;
    appendTexts(a, {"a", "bb"});
    appendTexts(b, {"c", "a"});
    a.appendAll(b);
    EXPECT_EQ(cStringTexts(a), (Texts{"a", "bb", "c", "a"}));
    // The offsets of b, 0 and 2, are raised by the 5 bytes a held before.
    EXPECT_EQ(offsets(a), (Offsets{0, 2, 5, 7}));
    // Source and target are the same list, so the amount to copy must be fixed before the list
    // starts to grow.
    a.appendAll(a);
    EXPECT_EQ(a.count(), 8);
    expectHashesMatch(a);

    CStringList taken;
    taken.takeFrom(b);
    EXPECT_EQ(cStringTexts(taken), (Texts{"c", "a"}));
    EXPECT_TRUE(b.isEmpty());
    // The buffer has changed hands, leaving the giver without one; it has to be usable again all
    // the same.
    EXPECT_EQ(b.textCapacity(), 0);
    b.appendCString("again");
    EXPECT_STREQ(b.first(), "again");

    CStringList news;
    appendTexts(news, {"a"});
    news.appendNew(taken);
    EXPECT_EQ(cStringTexts(news), (Texts{"a", "c"}));

    UString joined;
    EXPECT_EQ(std::string(news.join(joined, ", ").toMultiByte(kCodePageUTF8)), "a, c");
    CharString bytes("old");
    // A null separator joins the strings directly, and the earlier content of the output is
    // replaced.
    EXPECT_STREQ(news.join(bytes, nullptr).c_str(), "ac");
    EXPECT_STREQ(CStringList().join(bytes, "-").c_str(), "");

    StringList strings;
    strings.append("x");
    strings.append("a");
    news.appendStringList(strings);
    EXPECT_EQ(cStringTexts(news), (Texts{"a", "c", "x", "a"}));
    news.appendNewFromStringList(strings);
    // Both strings are already there, so the count does not move.
    EXPECT_EQ(news.count(), 4);
    news.appendUString(UString(u"\u00E9")); // tag 0: one byte per character
    EXPECT_STREQ(news.last(), "\xE9");
    EXPECT_TRUE(news.containsUString(UString("x")));
    EXPECT_TRUE(news.removeUString(UString("x")));
    news.clear();
    EXPECT_TRUE(news.isEmpty());
    // clear keeps the buffer for later use, unlike takeFrom, which leaves none behind.
    EXPECT_GT(news.textCapacity(), 0);

    // And back: a string list from a packed one.
    CStringList source;
    appendTexts(source, {"p", "q", "p"});
    StringList target;
    target.append("q");
    target.appendCStringList(source);
    EXPECT_EQ(target.count(), 4);
    // The result tells whether anything was added; "p" and "q" are both present, so the count
    // stays at 4 until "r" arrives.
    EXPECT_FALSE(target.appendNewFromCStringList(source));
    source.appendCString("r");
    EXPECT_TRUE(target.appendNewFromCStringList(source));
    EXPECT_EQ(target.count(), 5);
}

} // namespace
} // namespace pelrano
