// The main window's message lines: what the display is handed, the warning that restarts them,
// a display taken away, and lines added from several threads at once.
#include "app/message_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelrano {
namespace {

TEST(MessageLogTest, TheDisplayIsHandedEachAddedLineButNotTheRestart)
{
    MessageLog log;
    std::vector<UString> shown;
    log.append(UString("before the display"));
    log.setDisplay([&shown](const UString& line) { shown.push_back(line); });
    log.append(UString("first"));
    log.restartWith(UString("warning"));
    log.append(UString("second"));
    EXPECT_EQ(shown, (std::vector<UString>{UString("first"), UString("second")}));
    EXPECT_EQ(log.lines(), (std::vector<UString>{UString("warning"), UString("second")}))
        << "the warning replaced every earlier line and leads the later ones";

    log.setDisplay({});
    log.append(UString("third"));
    EXPECT_EQ(shown.size(), 2u) << "a display taken away is not called again";
    EXPECT_EQ(log.lines().back(), UString("third"));
}

TEST(MessageLogTest, LinesFromSeveralThreadsAreAllShownAndTheNewestKept)
{
    MessageLog log;
    std::size_t shown = 0;
    log.setDisplay([&shown](const UString&) { ++shown; });
    constexpr int kThreads = 4;
    constexpr std::size_t kLinesEach = MessageLog::kMaxLines;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (std::size_t i = 0; i < kLinesEach; ++i)
                log.append(UString(std::to_string(t).c_str()));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shown, kThreads * kLinesEach) << "the display is called under the log's lock";
    EXPECT_EQ(log.lines().size(), MessageLog::kMaxLines);
}

} // namespace
} // namespace pelrano
