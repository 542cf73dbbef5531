/*
 * Exercises the process-wide queue of urgent chores through its free functions. Chores are queued,
 * a drain runs them in order on the calling thread, and a shared log shows what ran. Since the
 * queue outlives a test, both tests drain it before they count anything.
 */
#include "framework/loop/urgent_chore_queue.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pelrano {
namespace {

class LoggingChore : public CChore {
public:
    LoggingChore(std::string name, std::vector<std::string>& log, bool fail = false)
        : m_name(std::move(name)), m_log(log), m_fail(fail)
    {
    }
    void RunChore(std::int32_t*) override
    {
        // Logged before the throw, so a chore that fails once and is run again appears twice in
        // the log.
        m_log.push_back(m_name);
        if (m_fail) {
            m_fail = false; // fails once, succeeds when run again
            throw std::runtime_error("chore failed");
        }
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_fail;
};

TEST(UrgentChoreQueue, ChoresFromOtherThreadsRunInArrivalOrderOnTheDrainingThread)
{
    runQueuedUrgentChores();
    std::vector<std::string> log;
    std::thread([&] {
        queueUrgentChore(std::make_unique<LoggingChore>("a", log));
        queueUrgentChore(std::make_unique<LoggingChore>("b", log));
    }).join();
    // Queueing alone runs nothing; the join also makes it correct to read the log here without a
    // lock.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(runQueuedUrgentChores(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queuedUrgentChoreCount(), 0u);
}

TEST(UrgentChoreQueue, FailingChoreAndTheRestStayQueuedForTheNextDrain)
{
    runQueuedUrgentChores();
    std::vector<std::string> log;
    queueUrgentChore(std::make_unique<LoggingChore>("a", log));
    queueUrgentChore(std::make_unique<LoggingChore>("b", log, true));
    queueUrgentChore(std::make_unique<LoggingChore>("c", log));
    EXPECT_THROW(runQueuedUrgentChores(), std::runtime_error);
    // "a" has left the queue; "b", which threw, and "c", which was not reached, remain.
    EXPECT_EQ(queuedUrgentChoreCount(), 2u);
    queueUrgentChore(std::make_unique<LoggingChore>("d", log));
    EXPECT_EQ(runQueuedUrgentChores(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b", "c", "d"}));
}

} // namespace
} // namespace pelrano
