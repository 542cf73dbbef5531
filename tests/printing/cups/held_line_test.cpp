// The printers' lines of held jobs: jobs released in their printer's order of creation whichever
// document arrives first; a place kept for a document whose send or release failed, until its
// next try or until it will not try again; "not held" taken as released; a refused release ending
// its job only; one printer's hung release holding up no other printer; a sender that gives up.
#include "printing/cups/held_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/patience.h"

namespace pelrano::test {
namespace {

using Kind = HeldLine::ReleaseAnswer::Kind;
using Outcome = HeldLine::Outcome;

// The printing system's side of the releases: answers each job as told (released by default),
// and holds the releases of the jobs it is told to hold until let through.
class FakeReleases {
public:
    HeldLine::ReleaseAnswer release(int jobId)
    {
        std::unique_lock lock(m_mutex);
        asked.push_back(jobId);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return held.count(jobId) == 0; });
        const auto answer = answers.find(jobId);
        if (answer == answers.end())
            return HeldLine::ReleaseAnswer{};
        return HeldLine::ReleaseAnswer{answer->second, UString("the server's reason")};
    }
    void answer(int jobId, Kind kind)
    {
        std::lock_guard lock(m_mutex);
        answers[jobId] = kind;
    }
    void hold(int jobId)
    {
        std::lock_guard lock(m_mutex);
        held.insert(jobId);
    }
    void letThrough()
    {
        std::lock_guard lock(m_mutex);
        held.clear();
        m_changed.notify_all();
    }
    std::vector<int> releases()
    {
        std::lock_guard lock(m_mutex);
        return asked;
    }
    // Until this many releases were asked for, or the patience ran out (false).
    bool awaitReleases(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return asked.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> asked;
    std::map<int, Kind> answers;
    std::set<int> held;
};

// The printer's side: the released jobs it has not taken yet, and how often the line looked.
class FakePrinter {
public:
    HeldLine::JobLook stillWaiting(int jobId)
    {
        std::lock_guard lock(m_mutex);
        ++looks;
        m_changed.notify_all();
        if (silent)
            return HeldLine::JobLook::noAnswer;
        return waiting.count(jobId) != 0 ? HeldLine::JobLook::waiting : HeldLine::JobLook::taken;
    }
    // Whether its looks get an answer.
    void answers(bool now)
    {
        std::lock_guard lock(m_mutex);
        silent = !now;
    }
    void waitsWith(int jobId)
    {
        std::lock_guard lock(m_mutex);
        waiting.insert(jobId);
    }
    void takes(int jobId)
    {
        std::lock_guard lock(m_mutex);
        waiting.erase(jobId);
    }
    int looked()
    {
        std::lock_guard lock(m_mutex);
        return looks;
    }
    // Until the line looked this many times, or the patience ran out (false).
    bool awaitLooks(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return looks >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<int> waiting;
    int looks = 0;
    bool silent = false;
};

class HeldLineTest : public ::testing::Test {
protected:
    ~HeldLineTest() override
    {
        releases.letThrough();
        // Senders still waiting stop, as their callers would.
        stopAll->store(true);
        for (auto& [id, sender] : senders)
            if (sender.valid())
                sender.wait();
    }

    // A job of the printer created held, for the document of the name (empty: none).
    std::shared_ptr<HeldLine::Place> join(const char* printer, int id, const char* name = "",
                                          std::shared_ptr<std::atomic<std::uint64_t>> progress = nullptr)
    {
        return line.join(printer, id, "alice", UString(name), std::move(progress));
    }
    // The job's document arrives whole; its sender waits for the release on a thread of its own.
    void arrive(int id, const std::shared_ptr<HeldLine::Place>& place,
                std::shared_ptr<std::atomic<bool>> givenUp = nullptr)
    {
        senders[id] = std::async(std::launch::async, [this, place, givenUp] {
            SpoolJob job;
            job.givenUp = givenUp ? givenUp : stopAll;
            UString reason;
            return line.awaitRelease(place, job, reason);
        });
    }
    // How the sender of the job was answered, once it was (within the patience).
    Outcome outcome(int id)
    {
        auto& sender = senders.at(id);
        EXPECT_EQ(sender.wait_for(kPatience), std::future_status::ready) << "job " << id << " answered";
        return sender.get();
    }
    bool waits(int id)
    {
        return senders.at(id).wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
    }
    bool logged(const std::string& part)
    {
        std::lock_guard lock(m_logMutex);
        for (const std::string& l : logLines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    FakeReleases releases;
    FakePrinter printer;
    std::mutex m_logMutex;
    std::vector<std::string> logLines;
    HeldLine line{[this](int id, const std::string&) { return releases.release(id); },
                  [this](const std::string& l) {
                      std::lock_guard lock(m_logMutex);
                      logLines.push_back(l);
                  },
                  [this](int id, const std::string&) { return printer.stillWaiting(id); }};
    std::map<int, std::future<Outcome>> senders;
    std::shared_ptr<std::atomic<bool>> stopAll = std::make_shared<std::atomic<bool>>(false);
};

// Whichever document arrives first, a printer's jobs are released in their order of creation, each
// once every one before it was; the answers of the printing system come back to each sender.
TEST_F(HeldLineTest, JobsAreReleasedInTheirOrderWhateverTheirAnswers)
{
    struct Row {
        const char* what;
        Kind secondsAnswer;
        Outcome secondsOutcome;
        bool logsReleasedAlready;
    } const rows[] = {
        {"released", Kind::released, Outcome::released, false},
        {"not held: its owner released it", Kind::notHeld, Outcome::released, true},
        {"refused: only its own job ends", Kind::refused, Outcome::refused, false},
    };
    int id = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int first = ++id;
        const int second = ++id;
        const int third = ++id;
        const auto a = join("Office", first, "a");
        const auto b = join("Office", second, "b");
        const auto c = join("Office", third, "c");
        releases.answer(second, r.secondsAnswer);
        arrive(third, c);
        arrive(second, b);
        EXPECT_TRUE(line.holds(third));
        arrive(first, a);
        EXPECT_EQ(outcome(first), Outcome::released);
        EXPECT_EQ(outcome(second), r.secondsOutcome);
        EXPECT_EQ(outcome(third), Outcome::released);
        const std::vector<int> released = releases.releases();
        EXPECT_EQ(std::vector<int>(released.end() - 3, released.end()),
                  (std::vector<int>{first, second, third}));
        EXPECT_EQ(logged("Job " + std::to_string(second) + " of printer Office was released already"),
                  r.logsReleasedAlready);
        EXPECT_FALSE(line.holds(third));
    }
}

// A front whose send failed keeps its document's place: the jobs behind it stay held until its
// next try's job takes the place and is released first; a document that will not try again lets
// the jobs behind it go, in order, with a log line.
TEST_F(HeldLineTest, AFrontWhoseSendFailedHoldsTheJobsBehindItUntilItsNextTry)
{
    const auto a = join("Office", 1, "a");
    const auto b = join("Office", 2, "b");
    const auto c = join("Office", 3, "c");
    line.sendFailed(a);
    arrive(2, b);
    arrive(3, c);
    EXPECT_TRUE(releases.releases().empty()) << "nothing goes before the failed document";
    const auto again = join("Office", 4, "a");
    arrive(4, again);
    EXPECT_EQ(outcome(4), Outcome::released);
    EXPECT_EQ(outcome(2), Outcome::released);
    EXPECT_EQ(outcome(3), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{4, 2, 3}));

    // Its next try never comes: forgotten, it holds up nothing; a job without a name keeps no place.
    const auto d = join("Office", 5, "d");
    const auto e = join("Office", 6);
    const auto f = join("Office", 7, "f");
    line.sendFailed(d);
    arrive(7, f);
    line.sendFailed(e);
    EXPECT_TRUE(waits(7));
    line.forget(UString("d"));
    EXPECT_EQ(outcome(7), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{4, 2, 3, 7}));
    EXPECT_TRUE(logged("The held jobs of printer Office behind document d are released in order: it does not "
                       "try again"));
}

// A release that gets no answer leaves its job whole and held in its place; so does a sender that
// gives up while it waits. The jobs behind stay held until the job is found by its name (the
// document's next try asks first): it is released in its turn, and its end is told.
TEST_F(HeldLineTest, AJobFoundHeldIsReleasedInItsPlacesTurn)
{
    int notices = 0;
    line.setEndNotice([&notices] { ++notices; });
    const auto a = join("Office", 1, "a");
    const auto b = join("Office", 2, "b");
    const auto c = join("Office", 3, "c");
    releases.answer(1, Kind::noAnswer);
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    arrive(3, c);
    arrive(2, b, givenUp);
    arrive(1, a);
    EXPECT_EQ(outcome(1), Outcome::noAnswer);
    givenUp->store(true);
    EXPECT_EQ(outcome(2), Outcome::noAnswer) << "its sender gave up";
    EXPECT_TRUE(waits(3));
    EXPECT_EQ(releases.releases(), std::vector<int>{1});

    releases.answer(1, Kind::released);
    releases.hold(1);
    // Asked on a worker of its own, which releases the job when it is the front.
    auto asked =
        std::async(std::launch::async, [this] { line.foundHeld("Office", 1, "alice", UString("a")); });
    ASSERT_TRUE(releases.awaitReleases(2));
    EXPECT_EQ(line.end(UString("a")).stage, HandOverEnd::Stage::sending) << "while its release goes on";
    releases.letThrough();
    asked.wait();
    line.foundHeld("Office", 2, "alice", UString("b"));
    EXPECT_EQ(outcome(3), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(line.end(UString("a")).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(line.end(UString("b")).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(notices, 2);

    // Found held with no place of its own (after a restart): behind the jobs of the printer's line.
    const auto d = join("Office", 4, "d");
    line.foundHeld("Office", 5, "alice", UString("e"));
    EXPECT_EQ(line.end(UString("e")).stage, HandOverEnd::Stage::sending);
    arrive(4, d);
    EXPECT_EQ(outcome(4), Outcome::released);
    ASSERT_TRUE(releases.awaitReleases(6));
    EXPECT_EQ(releases.releases(), (std::vector<int>{1, 1, 2, 3, 4, 5}));
}

// Two printers: one printer's failed front and one's hung release hold up no job of the other.
TEST_F(HeldLineTest, EachPrinterKeepsItsOwnLine)
{
    const auto a = join("Office", 1, "a");
    const auto b = join("Office", 2, "b");
    const auto x = join("Lab", 3, "x");
    line.sendFailed(a);
    arrive(2, b);
    arrive(3, x);
    EXPECT_EQ(outcome(3), Outcome::released);
    EXPECT_TRUE(waits(2));

    const auto y = join("Lab", 4, "y");
    const auto z = join("Hall", 5, "z");
    releases.hold(4);
    arrive(4, y);
    ASSERT_TRUE(releases.awaitReleases(2));
    arrive(5, z);
    EXPECT_EQ(outcome(5), Outcome::released) << "while the Lab's release hangs";
    EXPECT_TRUE(waits(4));
    releases.letThrough();
    EXPECT_EQ(outcome(4), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{3, 4, 5}));
}

// The printer prints its released jobs by their ids: a failed front's next try is newer than the
// jobs behind it, so while it still waits to print (the printer busy or paused) they stay held,
// their senders' waits counted as moving; once the printer took it they are released in order.
// Jobs whose ids follow the line's order are released with no look at the printer.
TEST_F(HeldLineTest, JobsOlderThanAReleasedNextTryStayHeldUntilThePrinterTakesIt)
{
    const auto a = join("Office", 1, "a");
    auto moving = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto b = join("Office", 2, "b", moving);
    const auto c = join("Office", 3, "c");
    line.sendFailed(a);
    arrive(2, b);
    arrive(3, c);
    const auto again = join("Office", 4, "a");
    printer.waitsWith(4);
    arrive(4, again);
    EXPECT_EQ(outcome(4), Outcome::released);
    ASSERT_TRUE(printer.awaitLooks(3)) << "looked at again while the newer job waits";
    EXPECT_EQ(releases.releases(), std::vector<int>{4});
    EXPECT_TRUE(waits(2));
    EXPECT_TRUE(waits(3));
    EXPECT_GT(moving->load(), 0u) << "the printer's wait is no silence";
    EXPECT_TRUE(
        logged("The held jobs of printer Office wait for job 4, newer than they are, to start printing"));

    // Looks that get no answer: the jobs stay held, and their wait is silence.
    printer.answers(false);
    printer.takes(4);
    // Once a second silent look began, the first one's outcome is in.
    ASSERT_TRUE(printer.awaitLooks(printer.looked() + 2));
    const std::uint64_t silentSince = moving->load();
    ASSERT_TRUE(printer.awaitLooks(printer.looked() + 2));
    EXPECT_EQ(moving->load(), silentSince);
    EXPECT_EQ(releases.releases(), std::vector<int>{4});
    EXPECT_TRUE(waits(2));

    printer.answers(true);
    EXPECT_EQ(outcome(2), Outcome::released);
    EXPECT_EQ(outcome(3), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{4, 2, 3}));

    const int looks = printer.looked();
    const auto d = join("Office", 5, "d");
    const auto e = join("Office", 6, "e");
    arrive(6, e);
    arrive(5, d);
    EXPECT_EQ(outcome(5), Outcome::released);
    EXPECT_EQ(outcome(6), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{4, 2, 3, 5, 6}));
    EXPECT_EQ(printer.looked(), looks) << "jobs in the order of their ids need no look";

    // After a restart: an older job found held behind the newer one, no sender waiting for it.
    const auto g = join("Office", 10, "g");
    line.foundHeld("Office", 9, "alice", UString("h"));
    printer.waitsWith(10);
    arrive(10, g);
    EXPECT_EQ(outcome(10), Outcome::released);
    ASSERT_TRUE(printer.awaitLooks(looks + 2));
    EXPECT_EQ(releases.releases().back(), 10);
    printer.takes(10);
    ASSERT_TRUE(releases.awaitReleases(7));
    EXPECT_EQ(releases.releases().back(), 9);
}

} // namespace
} // namespace pelrano::test
