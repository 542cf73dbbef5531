// A page's lines broken on a worker while the calling thread serves: the page it gives, and a wrap
// given up while its worker is in the middle of a line.
#include "printing/text/text_page_wrap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "printing/support/stepping_wait.h"

namespace pelrano {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

std::int32_t tenPerUnitOnTheWorker(std::u16string_view units)
{
    return static_cast<std::int32_t>(units.size()) * 10;
}

// One paragraph of many short lines at a width of 35 (three units of 10 a line).
UString longParagraph()
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "word ";
    return UString(text.c_str());
}

// Holds the worker inside its first measure until the waiting thread lets it go: the waiting
// thread then acts while the worker is in the middle of the page.
class FirstMeasureGate {
public:
    // On the worker: true for the first measure, which returns once let go (or after the patience).
    bool holdFirst()
    {
        std::unique_lock lock(m_mutex);
        if (!m_first)
            return false;
        m_first = false;
        m_measuring = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kPatience, [&] { return m_released; });
        return true;
    }
    // On the waiting thread: whether the worker reached its first measure within the patience.
    bool awaitMeasuring()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_measuring; });
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_first = true;
    bool m_measuring = false;
    bool m_released = false;
};

TEST(TextPageWrapTest, APageIsBrokenOnTheWorkerAsTheCallerWouldBreakIt)
{
    test::SteppingWait wait;
    const TextPageWrap page =
        wrapTextPageAway(UString("abcdefgh"), 35, 0, 7, tenPerUnitOnTheWorker, wait, [] {});
    EXPECT_EQ(std::string(page.lines.toMultiByte(65001)), "abc\ndef\ngh");
    EXPECT_EQ(page.next, 8);
    EXPECT_TRUE(page.reachedEnd);

    // A height below one line still takes one line, and the next page begins after it.
    const TextPageWrap low =
        wrapTextPageAway(UString("abcdefgh"), 35, 3, 7, tenPerUnitOnTheWorker, wait, [] {});
    EXPECT_EQ(std::string(low.lines.toMultiByte(65001)), "abc\n");
    EXPECT_EQ(low.next, 3);
}

// The waiting thread gives the wrap up (its served step raises) while the worker is measuring the
// first line of a long paragraph: the failure goes on at once, and the worker has stopped at its
// next measure instead of breaking the rest of the text first.
TEST(TextPageWrapTest, AWrapGivenUpMidLineStopsAtTheWorkersNextMeasure)
{
    const UString source = longParagraph();
    test::SteppingWait wait;

    std::int64_t wholeText = 0;
    const TextPageWrap whole = wrapTextPageAway(
        source, 35, 0, 7,
        [&](std::u16string_view units) {
            ++wholeText;
            return tenPerUnitOnTheWorker(units);
        },
        wait, [] {});
    ASSERT_TRUE(whole.reachedEnd);
    ASSERT_GT(wholeText, 10000);

    FirstMeasureGate gate;
    std::int64_t measuresAfter = 0;
    auto measure = [&](std::u16string_view units) {
        if (!gate.holdFirst()) {
            ++measuresAfter;
            // The waiting thread goes first to where it stops the worker.
            std::this_thread::yield();
        }
        return tenPerUnitOnTheWorker(units);
    };
    auto served = [&] {
        const bool inLine = gate.awaitMeasuring();
        gate.release();
        throw std::runtime_error(inLine ? "given up" : "the worker never measured");
    };
    try {
        const TextPageWrap page = wrapTextPageAway(source, 35, 0, 7, measure, wait, served);
        ADD_FAILURE() << "the wrap went on to line " << page.next << " after it was given up";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "given up");
    }
    EXPECT_LT(measuresAfter, wholeText / 10) << "of " << wholeText << " measures of the whole text";
}

// The loop serves while the worker breaks the page, and what it does meanwhile with the caller's
// text (converting it, replacing it) does not reach the worker: the page is that of the text as
// it was given.
TEST(TextPageWrapTest, ThePageIsOfTheTextAsGivenWhateverTheLoopDoesWithItMeanwhile)
{
    test::SteppingWait wait;
    const TextPageWrap expected =
        wrapTextPageAway(longParagraph(), 35, 700, 7, tenPerUnitOnTheWorker, wait, [] {});

    UString source = longParagraph();
    FirstMeasureGate gate;
    auto measure = [&](std::u16string_view units) {
        static_cast<void>(gate.holdFirst());
        return tenPerUnitOnTheWorker(units);
    };
    bool served = false;
    auto serve = [&] {
        if (served)
            return;
        served = true;
        ASSERT_TRUE(gate.awaitMeasuring());
        static_cast<void>(source.toMultiByte(65001));
        source = UString("another text");
        gate.release();
    };
    const TextPageWrap page = wrapTextPageAway(source, 35, 700, 7, measure, wait, serve);
    EXPECT_EQ(page.next, expected.next);
    EXPECT_TRUE(page.lines == expected.lines);
}

} // namespace
} // namespace pelrano
