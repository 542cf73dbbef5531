#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "core/text/char_string.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "tests/core/support/app_error.h"

namespace pelrano {
namespace {

using Texts = std::vector<std::string>;
using test::texts;
using test::utf8;

StringList makeStringList(const Texts& texts)
{
    StringList list;
    for (const std::string& text : texts)
        list.append(text.c_str());
    return list;
}

class KindListener : public ListListener {
public:
    void listChanged(ListBase&) override {}
    void listItemChanged(ListBase&, void*, std::int32_t kind) override { kinds.push_back(kind); }
    std::vector<int> kinds;
};

TEST(StringListTest, OwnsCopiesOfWhatItIsGiven)
{
    StringList list;
    EXPECT_TRUE(list.ownsItems());
    UString original("abc");
    UString* stored = list.append(original);
    EXPECT_NE(stored, &original);
    list.add(7);
    list.add("x");
    list.insertAt("first", 0);
    list.insertAt(original, 4);
    EXPECT_EQ(texts(list), (Texts{"first", "abc", "7", "x", "abc"}));
    const char* array[] = {"p", "q", nullptr};
    list.appendArray(array);
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(appErrorOf([&] { list.insertAt("late", 8); }).code, 100);
    EXPECT_EQ(appErrorOf([&] { list.getString(7); }).code, 100);
    EXPECT_EQ(list.count(), 7);
}

TEST(StringListTest, CompareToAndEquality)
{
    struct Case {
        Texts a;
        Texts b;
        bool ignoreCase;
        int expected;
    };
    const Case cases[] = {
        {{"a", "b"}, {"a", "b", "c"}, false, -1},
        {{"a", "b", "c"}, {"a", "b"}, false, 1},
        {{}, {}, false, 0},
        {{"a"}, {}, false, 1},
        {{}, {"a"}, false, -1},
        {{"apple", "pear"}, {"apple", "peach"}, false, 1},
        {{"apple", "peach"}, {"apple", "pear"}, false, -1},
        {{"Apple"}, {"apple"}, true, 0},
        {{"Apple", "b"}, {"apple", "c"}, true, -1},
    };
    for (const Case& c : cases) {
        const StringList a = makeStringList(c.a);
        const StringList b = makeStringList(c.b);
        EXPECT_EQ(a.compareTo(b, c.ignoreCase), c.expected) << testing::PrintToString(c.a);
    }

    const StringList ab = makeStringList({"a", "b"});
    EXPECT_TRUE(ab.isEqual(makeStringList({"a", "b"})));
    EXPECT_FALSE(ab.isEqual(makeStringList({"b", "a"})));
    EXPECT_TRUE(ab.sameStrings(makeStringList({"b", "a"})));
    EXPECT_TRUE(ab.sameStrings(makeStringList({"a", "a"}))); // repetitions are not compared
    EXPECT_FALSE(ab.sameStrings(makeStringList({"a", "c"})));
    EXPECT_FALSE(ab.sameStrings(makeStringList({"a"})));
}

TEST(StringListTest, JoinAndChecksum)
{
    struct Case {
        Texts items;
        const char* separator;
        std::string expected;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, ", ", "a, b, c"},
        {{"a", "b", "c"}, nullptr, "abc"},
        {{"a", "b", "c"}, "", "abc"},
        {{}, ", ", ""},
        {{"only"}, "-", "only"},
    };
    for (const Case& c : cases) {
        UString out("old");
        EXPECT_EQ(utf8(makeStringList(c.items).join(out, c.separator)), c.expected);
        CharString bytes("old");
        EXPECT_STREQ(makeStringList(c.items).join(bytes, c.separator).c_str(), c.expected.c_str());
    }
    // The 8-bit join writes each item in its own code page.
    StringList coded;
    coded.append("\xC3\xA9")->setCodePage(kCodePageUTF8);
    coded.append(UString(u"\u00E9"))->setCodePage(kCodePageBytes);
    CharString bytes;
    EXPECT_STREQ(coded.join(bytes, "|").c_str(), "\xC3\xA9|\xE9");

    // The MD5 digit sum of the concatenated items.
    EXPECT_EQ(StringList().contentChecksum(), 675);                // MD5 of nothing
    EXPECT_EQ(makeStringList({"ab", "c"}).contentChecksum(), 571); // MD5 of "abc"
    EXPECT_EQ(makeStringList({"a", "bc"}).contentChecksum(), 571);
}

TEST(StringListTest, AppendFields)
{
    struct Case {
        const char* text;
        Texts expected;
    };
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}}, {"", {}},          {"a", {"a"}},
        {"a,b,", {"a", "b"}},     {",a", {"", "a"}}, {",", {""}},
    };
    for (const Case& c : cases) {
        StringList list;
        list.appendFields(UString(c.text), u',');
        EXPECT_EQ(texts(list), c.expected) << c.text;
    }
    StringList list = makeStringList({"b"});
    list.appendNewFields(UString("a,b,a,c"), u',');
    EXPECT_EQ(texts(list), (Texts{"b", "a", "c"}));
    list.appendNewFields(CharString("c;e;;e"), ';');
    EXPECT_EQ(texts(list), (Texts{"b", "a", "c", "e", ""}));
    list.appendSubstring(UString("hello"), 1, 3);
    EXPECT_EQ(texts(list).back(), "el");
}

TEST(StringListTest, DuplicatesAndDeletions)
{
    StringList list = makeStringList({"x", "y", "x", "x"});
    list.removeDuplicates();
    EXPECT_EQ(texts(list), (Texts{"x", "y"}));

    StringList twice = makeStringList({"a", "a"});
    twice.deleteAllOf(makeStringList({"a"}));
    EXPECT_EQ(texts(twice), (Texts{"a"}));
    twice.deleteAllOf(twice);
    EXPECT_TRUE(twice.isEmpty());

    StringList words = makeStringList({"report.pdf", "rep", "notes.txt", "readme.pdf"});
    EXPECT_TRUE(words.removeItemsEndingWith(UString(".pdf")));
    EXPECT_EQ(texts(words), (Texts{"rep", "notes.txt"}));
    EXPECT_FALSE(words.removeItemsStartingWith(""));
    EXPECT_TRUE(words.removeItemsStartingWith("re"));
    EXPECT_EQ(texts(words), (Texts{"notes.txt"}));
    EXPECT_FALSE(words.deleteString("absent"));
    EXPECT_TRUE(words.deleteString(UString("notes.txt")));
    EXPECT_TRUE(words.isEmpty());

    StringList kept = makeStringList({"a", "b", "c", "b"});
    EXPECT_TRUE(kept.retainAll(makeStringList({"b", "c"})));
    EXPECT_EQ(texts(kept), (Texts{"b", "c", "b"}));
    EXPECT_FALSE(kept.retainAll(makeStringList({"b", "c"})));
}

TEST(StringListTest, MatchesPattern)
{
    struct Case {
        Texts items;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {{}, "*", false},
        {{"anything"}, "*", true},
        {{"xaby"}, "*ab*", true},
        {{"xAby"}, "*ab*", false},
        {{"report"}, "rep*", true},
        {{"report"}, "*port", true},
        {{"report"}, "*rep", false},
        {{"report"}, "report", true},
        {{"report"}, "Report", false},
        {{"a", "report"}, "rep*", true},
        {{""}, "", true},
        {{"x"}, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeStringList(c.items).matchesPattern(UString(c.pattern)), c.expected) << c.pattern;
}

TEST(StringListTest, AnyPatternMatches)
{
    struct Case {
        const char* item;
        bool expected;
    };
    const Case cases[] = {
        {"*.pdf", true},  {"rep*", true},       {"*port*", true}, {"*", true},      {"report.PDF", false},
        {"*.PDF", false}, {"report.pdf", true}, {"*doc*", false}, {"port*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeStringList({c.item}).anyPatternMatches(UString("report.pdf")), c.expected) << c.item;
    EXPECT_FALSE(StringList().anyPatternMatches(UString("report.pdf")));
}

TEST(StringListTest, FindBestMatch)
{
    struct Case {
        Texts items;
        const char* text;
        const char* expected; // null: none
    };
    const Case cases[] = {
        {{"laser", "LASER"}, "Laser", "laser"},
        {{"Laser", "Office Laser"}, "Office Laser 5", "Office Laser"},
        {{"Office Laser Pro", "Laser"}, "laser", "Laser"},
        {{"Office Laser Pro", "Big Office Laser X"}, "office laser", "Big Office Laser X"},
        {{"Office Laser Pro", "Big Office Laser"},
         "office laser",
         "Office Laser Pro"}, // a tie keeps the first
        {{"Laser", "Laser Jet 5"}, "laser jet", "Laser Jet 5"},
        {{"Ink"}, "Laser", nullptr},
        {{"Ink"}, "", nullptr},
    };
    for (const Case& c : cases) {
        const StringList list = makeStringList(c.items);
        const UString* found = list.findBestMatch(UString(c.text));
        if (c.expected == nullptr)
            EXPECT_EQ(found, nullptr) << c.text;
        else
            EXPECT_EQ(found == nullptr ? "(none)" : utf8(*found), c.expected) << c.text;
    }
}

TEST(StringListTest, SearchesByText)
{
    const StringList list = makeStringList({"Alpha", "beta", "gamma", "beta"});
    EXPECT_EQ(list.indexOf("beta"), 1);
    EXPECT_EQ(list.indexOf(UString("BETA")), -1);
    EXPECT_EQ(list.indexOfIgnoreCase(UString("BETA")), 1);
    EXPECT_EQ(list.countOf("beta"), 2);
    EXPECT_EQ(list.countOf(UString("delta")), 0);
    EXPECT_TRUE(list.contains("gamma"));
    EXPECT_FALSE(list.contains(UString("Gamma")));
    EXPECT_TRUE(list.containsIgnoreCase("GAMMA"));
    EXPECT_EQ(list.findIgnoreCase(UString("")), nullptr);
    EXPECT_EQ(list.findIgnoreCase(UString("alpha")), list.get(0));
    EXPECT_TRUE(list.containsAnyOf(makeStringList({"x", "ALPHA"}), true));
    EXPECT_FALSE(list.containsAnyOf(makeStringList({"x", "ALPHA"}), false));
    EXPECT_EQ(list.indexOfItemContaining("amm"), 2);
    EXPECT_EQ(list.indexOfItemContaining(""), -1);
    EXPECT_TRUE(list.anyItemEndsWith("pha"));
    EXPECT_FALSE(list.anyItemEndsWith(UString("PHA")));
    EXPECT_TRUE(list.anyItemStartsWith("gam"));
    EXPECT_FALSE(list.anyItemStartsWith(""));
    EXPECT_TRUE(list.anyItemStartsWith(UString("Al")));

    UString out("untouched");
    EXPECT_FALSE(list.findItemStartingWith(out, ""));
    EXPECT_FALSE(list.findItemStartingWith(out, static_cast<const char*>(nullptr)));
    EXPECT_FALSE(list.findItemStartingWith(out, UString("zeta")));
    EXPECT_EQ(utf8(out), "untouched");
    EXPECT_TRUE(list.findItemStartingWith(out, "be"));
    EXPECT_EQ(utf8(out), "beta");
    EXPECT_TRUE(list.findItemStartingWith(out, UString("gam")));
    EXPECT_EQ(utf8(out), "gamma");
}

TEST(StringListTest, EmptyPrefixAnswersDiffer)
{
    const StringList list = makeStringList({"abc"});
    EXPECT_TRUE(list.anyItemNotStartingWith(""));
    EXPECT_FALSE(list.notAllStartWith(""));
    EXPECT_FALSE(list.notAllStartWith(UString("")));
    EXPECT_FALSE(list.notAllStartWith("ab"));
    EXPECT_TRUE(list.notAllStartWith(UString("b")));
    EXPECT_FALSE(StringList().anyItemNotStartingWith(""));
}

TEST(StringListTest, ReplaceStringAndAppendNew)
{
    StringList list = makeStringList({"a", "b"});
    KindListener listener;
    list.addListener(&listener);
    EXPECT_FALSE(list.replaceString(UString("zz"), UString("y")));
    EXPECT_TRUE(listener.kinds.empty());
    EXPECT_TRUE(list.replaceString(UString("b"), UString("c")));
    EXPECT_EQ(texts(list), (Texts{"a", "c"}));
    EXPECT_EQ(listener.kinds, (std::vector<int>{3}));

    EXPECT_FALSE(list.appendNew(makeStringList({"c", "a"})));
    EXPECT_TRUE(list.appendNew(makeStringList({"c", "d", "d"})));
    EXPECT_EQ(texts(list), (Texts{"a", "c", "d"}));
    EXPECT_EQ(list.addIfAbsent("c"), list.get(1));
    list.addIfAbsent(UString("e"));
    list.appendCopies(makeStringList({"a"}));
    EXPECT_EQ(texts(list), (Texts{"a", "c", "d", "e", "a"}));
}

TEST(StringListTest, MoveToFrontFollowsTheOtherOrder)
{
    StringList list = makeStringList({"a", "b", "c", "d"});
    list.moveToFront(makeStringList({"d", "x", "b"}));
    EXPECT_EQ(texts(list), (Texts{"d", "b", "a", "c"}));
}

TEST(StringListTest, SortInLocaleOrder)
{
    // Orders that every locale agrees on.
    StringList list = makeStringList({"pear", "apple", "fig", "banana"});
    list.sortAscending(false);
    EXPECT_EQ(texts(list), (Texts{"apple", "banana", "fig", "pear"}));
    list.sortDescending(false);
    EXPECT_EQ(texts(list), (Texts{"pear", "fig", "banana", "apple"}));

    StringList mixed = makeStringList({"Delta", "alpha", "charlie", "Bravo"});
    mixed.sortAscending(true);
    EXPECT_EQ(texts(mixed), (Texts{"alpha", "Bravo", "charlie", "Delta"}));
    mixed.sortDescending(true);
    EXPECT_EQ(texts(mixed), (Texts{"Delta", "charlie", "Bravo", "alpha"}));
}

TEST(StringListTest, CaseOperations)
{
    StringList list = makeStringList({"MiXed", "\xC3\x84RGER"}); // the second in UTF-8
    list.toLowerCaseAll();
    EXPECT_EQ(texts(list), (Texts{"mixed", "\xC3\xA4rger"}));
    EXPECT_TRUE(list.containsIgnoreCase(UString("\xC3\x84rger")));
    list.setKeyModeAll(true);
    EXPECT_TRUE(list.get(0)->isKeyMode());
}

} // namespace
} // namespace pelrano
