#include <gtest/gtest.h>

#include <thread>

#include "core/text/temp_strings.h"

namespace pelrano {
namespace {

TEST(TempStringsTest, JoinsWithAndWithoutSeparator)
{
    EXPECT_EQ(concatTemp("ab", "cd").text(), u"abcd");
    EXPECT_EQ(concatTemp(UString("ab"), "\xC3\xA9").text(), u"ab\u00E9");
    EXPECT_EQ(concatTemp(UString("a"), UString("b"), UString(", ")).text(), u"a, b");
    EXPECT_EQ(concatTemp(UString(""), UString("")).text(), u"");
}

TEST(TempStringsTest, ResultStaysValidForFourMoreCalls)
{
    const UString& first = concatTemp("1", "");
    const UString* results[5] = {&first};
    for (int i = 1; i < 5; ++i)
        results[i] = &concatTemp("x", "");
    EXPECT_EQ(first.text(), u"1");
    for (int i = 1; i < 5; ++i)
        EXPECT_NE(results[i], &first);
    // The sixth call takes the first one's slot.
    const UString& sixth = concatTemp("6", "");
    EXPECT_EQ(&sixth, &first);
    EXPECT_EQ(first.text(), u"6");
}

TEST(TempStringsTest, EachThreadHasItsOwnRing)
{
    const UString& mine = concatTemp("main", "");
    std::thread other([] {
        for (int i = 0; i < 10; ++i)
            concatTemp("other", "");
    });
    other.join();
    EXPECT_EQ(mine.text(), u"main");
}

} // namespace
} // namespace pelrano
