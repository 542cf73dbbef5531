/*
 * Checks keptAnswer against a hand-moved clock: an answer got at 1000 and kept for 5000 still
 * holds at 5999, and at 6000 the question is asked again and gives the new answer.
 */
#include "app/kept_answer.h"

#include <gtest/gtest.h>

namespace pelrano {
namespace {

TEST(KeptAnswerTest, AsksOnceWithinTheKeptTimeAndAgainAfterIt)
{
    std::int64_t now = 1000;
    int asked = 0;
    bool answer = true;
    auto question = keptAnswer(
        [&] {
            ++asked;
            return answer;
        },
        [&] { return now; }, 5000);

    EXPECT_TRUE(question());
    answer = false;
    now += 4999;
    EXPECT_TRUE(question()) << "still the kept answer";
    EXPECT_EQ(asked, 1);
    now += 1;
    EXPECT_FALSE(question()) << "asked again once the time is up";
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace pelrano
