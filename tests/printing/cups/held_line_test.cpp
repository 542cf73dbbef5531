// The printers' lines of held jobs: jobs released in their printer's order of creation whichever
// document arrives first; a place kept for a document whose send or release failed, until its
// next try or until it will not try again; "not held" taken as released; a refused release ending
// its job only; one printer's hung release holding up no other printer; a sender that gives up.
#include "printing/cups/held_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"

namespace pelrano::test {
namespace {

using Kind = HeldLine::ReleaseAnswer::Kind;
using Outcome = HeldLine::Outcome;

// The printing system's side of the releases: answers each job as told (released by default),
// holds the releases of the jobs it is told to hold until let through, and keeps the priority
// each release gave (unless told it takes none).
class FakeReleases {
public:
    HeldLine::ReleaseAnswer release(int jobId, int priority)
    {
        std::unique_lock lock(m_mutex);
        if (priority != 0 && !takesPriorities)
            return HeldLine::ReleaseAnswer{Kind::keptPriority, UString("not-possible")};
        asked.push_back(jobId);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return held.count(jobId) == 0; });
        if (priority != 0)
            priorities[jobId] = priority;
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
    // The priority the job was released with; 0: its own.
    int priorityOf(int jobId)
    {
        std::lock_guard lock(m_mutex);
        const auto given = priorities.find(jobId);
        return given != priorities.end() ? given->second : 0;
    }
    void refusePriorities()
    {
        std::lock_guard lock(m_mutex);
        takesPriorities = false;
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
    std::map<int, int> priorities;
    bool takesPriorities = true;
};

// The printers' side: the released jobs they have not taken yet (with the priorities they wait
// with), the jobs moved to another printer, and how often the line looked.
class FakePrinter {
public:
    HeldLine::JobLook stillWaiting(int jobId, const std::string& printer, FakeReleases& releases)
    {
        std::lock_guard lock(m_mutex);
        ++looks;
        ++looksAt[printer];
        m_changed.notify_all();
        if (silent)
            return HeldLine::JobLook{HeldLine::JobStand::noAnswer, 0};
        const int given = releases.priorityOf(jobId);
        const auto own = priorities.find(jobId);
        const int priority = given != 0                ? given
                             : own != priorities.end() ? own->second
                                                       : HeldLine::kDefaultPriority;
        const auto moved = movedTo.find(jobId);
        const bool here = moved == movedTo.end() || moved->second == printer;
        const bool waits = here && waiting.count(jobId) != 0;
        return HeldLine::JobLook{waits ? HeldLine::JobStand::waiting : HeldLine::JobStand::taken, priority};
    }
    // The job waits on another printer from now on (lpmove).
    void moves(int jobId, const std::string& printer)
    {
        std::lock_guard lock(m_mutex);
        movedTo[jobId] = printer;
    }
    // Whether its looks get an answer.
    void answers(bool now)
    {
        std::lock_guard lock(m_mutex);
        silent = !now;
    }
    // The job waits to print, with the priority given (0: the one it was released with, or the
    // default).
    void waitsWith(int jobId, int priority = 0)
    {
        std::lock_guard lock(m_mutex);
        waiting.insert(jobId);
        if (priority != 0)
            priorities[jobId] = priority;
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
    int lookedAt(const std::string& printer)
    {
        std::lock_guard lock(m_mutex);
        return looksAt[printer];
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
    std::map<int, std::string> movedTo;
    std::map<int, int> priorities;
    std::map<std::string, int> looksAt;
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
    // Office's jobs 1 to 3 for documents a, b and c: a's send fails, b and c arrive whole behind
    // its place (b counting its progress in `progressOfB`); the job of a's next try (4) joins,
    // its document not yet arrived.
    std::shared_ptr<HeldLine::Place>
    nextTryBehindTwo(std::shared_ptr<std::atomic<std::uint64_t>> progressOfB = nullptr)
    {
        const auto a = join("Office", 1, "a");
        const auto b = join("Office", 2, "b", std::move(progressOfB));
        const auto c = join("Office", 3, "c");
        line.sendFailed(a);
        arrive(2, b);
        arrive(3, c);
        EXPECT_TRUE(releases.releases().empty()) << "nothing goes before the failed document";
        return join("Office", 4, "a");
    }
    // How the sender of the job was answered, once it was (within the patience).
    Outcome outcome(int id)
    {
        auto& sender = senders.at(id);
        const bool answered = sender.wait_for(kPatience) == std::future_status::ready;
        EXPECT_TRUE(answered) << "job " << id << " answered";
        // One never answered is let go, as its caller would give up: the case goes on to fail.
        if (!answered)
            stopAll->store(true);
        return sender.get();
    }
    // Whether the counter moved past `from` within the patience: a sender counts its wait as it
    // wakes, which a loaded machine may put off for a while.
    static bool movesPast(const std::atomic<std::uint64_t>& counter, std::uint64_t from)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (counter.load() <= from && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return counter.load() > from;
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
    // Whether a line holding `part` is logged within the patience: the line logs what a release
    // did after it let go of its lock, so after the release itself.
    bool awaitLogged(const std::string& part)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!logged(part) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return logged(part);
    }

    FakeReleases releases;
    FakePrinter printer;
    std::mutex m_logMutex;
    std::vector<std::string> logLines;
    HeldLine line{[this](int id, const std::string&, int priority) { return releases.release(id, priority); },
                  [this](const std::string& l) {
                      std::lock_guard lock(m_logMutex);
                      logLines.push_back(l);
                  },
                  [this](int id, const std::string&, const std::string& on) {
                      return printer.stillWaiting(id, on, releases);
                  }};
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
        const std::string releasedAlready =
            "Job " + std::to_string(second) + " of printer Office was released already";
        EXPECT_EQ(r.logsReleasedAlready ? awaitLogged(releasedAlready) : logged(releasedAlready),
                  r.logsReleasedAlready);
        EXPECT_FALSE(line.holds(third));
    }
}

// A front whose send failed keeps its document's place: the jobs behind it stay held until its
// next try's job takes the place and is released first; a document that will not try again lets
// the jobs behind it go, in order, with a log line.
TEST_F(HeldLineTest, AFrontWhoseSendFailedHoldsTheJobsBehindItUntilItsNextTry)
{
    const auto again = nextTryBehindTwo();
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
    EXPECT_TRUE(
        awaitLogged("The held jobs of printer Office behind document d are released in order: it does not "
                    "try again"));
}

// A release that gets no answer leaves its job whole and held in its place, and the line tries it
// again while its sender waits; a sender that gives up leaves its job to the line too. The jobs
// behind stay held meanwhile; once the printing system answers the line releases them in their
// turn by itself, and a job the document's next try found by its name tells its end.
TEST_F(HeldLineTest, AJobWhoseReleaseGotNoAnswerIsReleasedInItsPlacesTurn)
{
    // A lost answer the next release gets back: its sender is answered released.
    const auto x = join("Office", 1, "x");
    const auto y = join("Office", 2, "y");
    releases.answer(1, Kind::noAnswer);
    arrive(2, y);
    arrive(1, x);
    ASSERT_TRUE(releases.awaitReleases(2)) << "tried again";
    EXPECT_TRUE(waits(1));
    EXPECT_TRUE(waits(2));
    releases.answer(1, Kind::released);
    EXPECT_EQ(outcome(1), Outcome::released);
    EXPECT_EQ(outcome(2), Outcome::released);
    EXPECT_EQ(releases.releases().back(), 2);

    // Senders that gave up before the printing system answered again.
    // Told on the thread that released the job, once the line let go of its lock.
    std::atomic<int> notices{0};
    line.setEndNotice([&notices] { ++notices; });
    const auto a = join("Office", 3, "a");
    const auto b = join("Office", 4, "b");
    const auto c = join("Office", 5, "c");
    releases.answer(3, Kind::noAnswer);
    auto aGivesUp = std::make_shared<std::atomic<bool>>(false);
    auto bGivesUp = std::make_shared<std::atomic<bool>>(false);
    arrive(5, c);
    arrive(4, b, bGivesUp);
    arrive(3, a, aGivesUp);
    const std::size_t before = releases.releases().size();
    ASSERT_TRUE(releases.awaitReleases(before + 1));
    aGivesUp->store(true);
    bGivesUp->store(true);
    EXPECT_EQ(outcome(3), Outcome::noAnswer);
    EXPECT_EQ(outcome(4), Outcome::noAnswer) << "its sender gave up";
    EXPECT_TRUE(waits(5));
    // The document's next try finds its job by its name while the line still holds it.
    line.foundHeld("Office", 3, "alice", UString("a"));
    line.foundHeld("Office", 4, "alice", UString("b"));
    EXPECT_EQ(line.end(UString("a")).stage, HandOverEnd::Stage::sending);
    releases.answer(3, Kind::released);
    EXPECT_EQ(outcome(5), Outcome::released);
    const std::vector<int> released = releases.releases();
    EXPECT_EQ(std::vector<int>(released.end() - 3, released.end()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(line.end(UString("a")).stage, HandOverEnd::Stage::done);
    EXPECT_EQ(line.end(UString("b")).stage, HandOverEnd::Stage::done);
    for (int i = 0; i < 1000 && notices.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(notices.load(), 2);

    // Found held with no place of its own (after a restart): behind the jobs of the printer's line,
    // its end told once its release is through.
    const auto d = join("Office", 6, "d");
    line.foundHeld("Office", 7, "alice", UString("e"));
    EXPECT_EQ(line.end(UString("e")).stage, HandOverEnd::Stage::sending);
    arrive(6, d);
    EXPECT_EQ(outcome(6), Outcome::released);
    ASSERT_TRUE(releases.awaitReleases(released.size() + 2));
    EXPECT_EQ(releases.releases().back(), 7);
    EXPECT_EQ(line.end(UString("e")).stage, HandOverEnd::Stage::done);
}

// The empty place of a document whose send failed holds the jobs behind it for its next try only
// so long: whoever waits behind it (senders, jobs found held with no sender) the line lets it go
// in its time, and the senders count their wait as moving until then.
TEST_F(HeldLineTest, AnEmptyPlaceGoesInItsTimeWhoeverWaitsBehindIt)
{
    constexpr std::chrono::milliseconds kWait{1500};
    HeldLine shortLine{
        [this](int id, const std::string&, int priority) { return releases.release(id, priority); },
        [this](const std::string& l) {
            std::lock_guard lock(m_logMutex);
            logLines.push_back(l);
        },
        [this](int id, const std::string&, const std::string& on) {
            return printer.stillWaiting(id, on, releases);
        },
        kWait};
    const auto a = shortLine.join("Office", 1, "alice", UString("a"), nullptr);
    auto moving = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto b = shortLine.join("Office", 2, "alice", UString("b"), moving);
    shortLine.sendFailed(a);
    EXPECT_TRUE(shortLine.keepsPlaceFor(UString("a")));
    EXPECT_FALSE(shortLine.keepsPlaceFor(UString("b")));
    auto sender = std::async(std::launch::async, [&] {
        SpoolJob job;
        job.givenUp = stopAll;
        UString reason;
        return shortLine.awaitRelease(b, job, reason);
    });
    // A case that fails early lets its sender go before the sender's end is waited for.
    struct GiveUpOnExit {
        std::shared_ptr<std::atomic<bool>> all;
        ~GiveUpOnExit() { all->store(true); }
    } giveUp{stopAll};
    // Found held after it, with no sender of its own.
    shortLine.foundHeld("Office", 3, "alice", UString("c"));
    EXPECT_EQ(shortLine.end(UString("c")).stage, HandOverEnd::Stage::sending);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(sender.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(sender.get(), Outcome::released);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kWait / 2);
    EXPECT_GT(moving->load(), 0u) << "the wait for the next try is no silence";
    ASSERT_TRUE(releases.awaitReleases(2));
    EXPECT_EQ(releases.releases(), (std::vector<int>{2, 3}));
    EXPECT_FALSE(shortLine.keepsPlaceFor(UString("a")));
    EXPECT_TRUE(
        awaitLogged("The held jobs of printer Office behind document a are released in order: its next try "
                    "did not come"));

    // Behind only jobs found held (a restart's documents all asked), nothing else calls the line.
    const auto d = shortLine.join("Office", 4, "alice", UString("d"), nullptr);
    shortLine.sendFailed(d);
    shortLine.foundHeld("Office", 5, "alice", UString("e"));
    shortLine.foundHeld("Office", 6, "alice", UString("f"));
    ASSERT_TRUE(releases.awaitReleases(4));
    EXPECT_EQ(releases.releases(), (std::vector<int>{2, 3, 5, 6}));
    for (int i = 0; i < 100 && shortLine.end(UString("f")).stage == HandOverEnd::Stage::sending; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(shortLine.end(UString("f")).stage, HandOverEnd::Stage::done);
}

// After a restart, a document whose job was left without its document tries again: the place the
// line keeps for it holds the jobs found held after it (the documents behind it in the queue)
// until that try is released first.
TEST_F(HeldLineTest, APlaceKeptForADocumentThatTriesAgainHoldsTheJobsFoundAfterIt)
{
    line.keepPlace("Office", UString("again"));
    line.keepPlace("Office", UString("again"));
    EXPECT_TRUE(line.keepsPlaceFor(UString("again")));
    line.foundHeld("Office", 5, "alice", UString("after"));
    EXPECT_TRUE(releases.releases().empty());
    EXPECT_EQ(line.end(UString("after")).stage, HandOverEnd::Stage::sending);
    const auto retry = join("Office", 9, "again");
    arrive(9, retry);
    EXPECT_EQ(outcome(9), Outcome::released);
    ASSERT_TRUE(releases.awaitReleases(2));
    EXPECT_EQ(releases.releases(), (std::vector<int>{9, 5}));
    EXPECT_FALSE(line.keepsPlaceFor(UString("again")));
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
// jobs behind it, so, where the printing system takes no job priority, while it still waits to
// print (the printer busy or paused) they stay held, their senders' waits counted as moving; once
// the printer took it they are released in order. Jobs whose ids follow the line's order are
// released with no look at the printer.
TEST_F(HeldLineTest, WithoutPrioritiesJobsOlderThanAReleasedNextTryStayHeldUntilThePrinterTakesIt)
{
    releases.refusePriorities();
    auto moving = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto again = nextTryBehindTwo(moving);
    printer.waitsWith(4);
    arrive(4, again);
    EXPECT_EQ(outcome(4), Outcome::released);
    ASSERT_TRUE(printer.awaitLooks(3)) << "looked at again while the newer job waits";
    EXPECT_EQ(releases.releases(), std::vector<int>{4});
    EXPECT_TRUE(waits(2));
    EXPECT_TRUE(waits(3));
    EXPECT_TRUE(movesPast(*moving, 0)) << "the printer's wait is no silence";
    EXPECT_TRUE(awaitLogged(
        "The held jobs of printer Office wait for job 4, newer than they are, to start printing"));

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

// The printer prints its released jobs by their priority, then by their ids. A failed front's next
// try is newer than the jobs behind it: when it still waits to print as they are released (the
// printer busy, paused, or behind other users' jobs) they go with a priority below its own, at
// once, and so does every job after them until the printer took them all; then jobs go with their
// own priority again. A job found held after a restart behind our own released job that still
// waits goes below it at once, however long the printer's backlog.
TEST_F(HeldLineTest, JobsOlderThanAWaitingNextTryGoBelowItsPriorityAndNothingWaits)
{
    const auto again = nextTryBehindTwo();
    printer.waitsWith(4);
    printer.waitsWith(2);
    arrive(4, again);
    EXPECT_EQ(outcome(4), Outcome::released);
    EXPECT_EQ(outcome(2), Outcome::released);
    EXPECT_EQ(outcome(3), Outcome::released);
    EXPECT_EQ(releases.releases(), (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(releases.priorityOf(4), 0);
    EXPECT_EQ(releases.priorityOf(2), HeldLine::kDefaultPriority - 1);
    EXPECT_EQ(releases.priorityOf(3), HeldLine::kDefaultPriority - 1);
    EXPECT_TRUE(
        awaitLogged("The held jobs of printer Office go after job 4, newer than they are, with priority 49"));
    EXPECT_FALSE(logged("to start printing")) << "no wait";

    // While one of them still waits, the jobs after them go with the same priority.
    const auto d = join("Office", 5, "d");
    arrive(5, d);
    EXPECT_EQ(outcome(5), Outcome::released);
    EXPECT_EQ(releases.priorityOf(5), HeldLine::kDefaultPriority - 1);
    // Once the printer took them, with their own.
    printer.takes(2);
    printer.takes(4);
    const int looks = printer.looked();
    ASSERT_TRUE(printer.awaitLooks(looks + 2));
    for (int i = 6; i < 100; ++i) {
        const auto next = join("Office", i, "next");
        arrive(i, next);
        EXPECT_EQ(outcome(i), Outcome::released);
        if (releases.priorityOf(i) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(releases.priorityOf(releases.releases().back()), 0) << "the floor was lifted";

    // After a restart: our own released job still waits behind other users' jobs that the printer
    // never gets through here; the older jobs found held go below it at once.
    line.foundWaiting("Lab", 120, "alice", HeldLine::kDefaultPriority);
    printer.waitsWith(120);
    line.foundHeld("Lab", 110, "alice", UString("h"));
    line.foundHeld("Lab", 111, "alice", UString("i"));
    const std::vector<int> released = releases.releases();
    EXPECT_EQ(std::vector<int>(released.end() - 2, released.end()), (std::vector<int>{110, 111}));
    EXPECT_EQ(releases.priorityOf(110), HeldLine::kDefaultPriority - 1);
    EXPECT_EQ(releases.priorityOf(111), HeldLine::kDefaultPriority - 1);
    EXPECT_EQ(line.end(UString("h")).stage, HandOverEnd::Stage::done);

    // A second next try while the first floor stands goes below that floor in turn.
    line.foundWaiting("Hall", 220, "alice", HeldLine::kDefaultPriority - 1);
    printer.waitsWith(220, HeldLine::kDefaultPriority - 1);
    line.foundHeld("Hall", 210, "alice", UString("j"));
    EXPECT_EQ(releases.priorityOf(210), HeldLine::kDefaultPriority - 2);
}

// A newer job moved to another printer (lpmove) prints there: the line's jobs wait for it no
// more, whether the line waits or goes below its priority.
TEST_F(HeldLineTest, ANewerJobMovedToAnotherPrinterHoldsUpNothing)
{
    for (const bool priorities : {true, false}) {
        SCOPED_TRACE(priorities ? "with priorities" : "without priorities");
        const int base = priorities ? 100 : 0;
        if (!priorities)
            releases.refusePriorities();
        line.foundWaiting("Office", base + 20, "alice", HeldLine::kDefaultPriority);
        printer.waitsWith(base + 20);
        printer.moves(base + 20, "Lab");
        line.foundHeld("Office", base + 10, "alice", UString("moved"));
        ASSERT_TRUE(releases.awaitReleases(priorities ? 1 : 2));
        EXPECT_EQ(releases.releases().back(), base + 10);
        EXPECT_EQ(releases.priorityOf(base + 10), 0) << "it goes with its own priority";
        EXPECT_EQ(line.end(UString("moved")).stage, HandOverEnd::Stage::done);
    }
}

// The line's watcher looks at the waiting lines while other threads join, send, fail, find and
// release jobs of other printers: every job of theirs is released once, in its line's order.
TEST_F(HeldLineTest, TheWatcherLooksWhileOtherPrintersJoinAndRelease)
{
    // A line that waits for a newer job keeps the watcher looking meanwhile.
    releases.refusePriorities();
    line.foundWaiting("Watched", 90000000, "alice", HeldLine::kDefaultPriority);
    printer.waitsWith(90000000);
    line.foundHeld("Watched", 89999999, "alice", UString("watched"));
    constexpr int kThreads = 4;
    // The rounds go on until the watcher looked a few times meanwhile (it looks once a second).
    constexpr int kMostRounds = 100000;
    const int watched = printer.lookedAt("Watched") + 3;
    std::vector<std::future<int>> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::async(std::launch::async, [this, t, watched] {
            const std::string name = "Printer" + std::to_string(t);
            int rounds = 0;
            for (int r = 0; r < kMostRounds && printer.lookedAt("Watched") < watched; ++r, ++rounds) {
                const int id = 1 + t * 1000000 + r * 4;
                const UString first(("f" + std::to_string(id)).c_str());
                const auto failed = line.join(name, id, "alice", first, nullptr);
                const auto whole = line.join(name, id + 1, "alice", UString("w"), nullptr);
                line.sendFailed(failed);
                line.foundHeld(name, id + 2, "alice", UString(("h" + std::to_string(id)).c_str()));
                const auto again = line.join(name, id + 3, "alice", first, nullptr);
                SpoolJob job;
                job.givenUp = stopAll;
                UString reason;
                auto second =
                    std::async(std::launch::async, [&] { return line.awaitRelease(whole, job, reason); });
                UString reasonAgain;
                EXPECT_EQ(line.awaitRelease(again, job, reasonAgain), Outcome::released);
                EXPECT_EQ(second.get(), Outcome::released);
                line.holds(id);
                line.forget(first);
            }
            return rounds;
        }));
    std::vector<int> rounds;
    for (auto& worker : workers) {
        ASSERT_EQ(worker.wait_for(kPatience), std::future_status::ready);
        rounds.push_back(worker.get());
    }
    EXPECT_GE(printer.lookedAt("Watched"), watched);
    EXPECT_TRUE(line.holds(89999999)) << "the watched line still waits";
    // Each round of a printer: the next try in its document's place first, then the jobs behind.
    const std::vector<int> released = releases.releases();
    for (int t = 0; t < kThreads; ++t) {
        std::vector<int> mine;
        for (const int id : released)
            if (id - t * 1000000 >= 1 && id - t * 1000000 <= 4 * kMostRounds)
                mine.push_back(id);
        std::vector<int> expected;
        for (int r = 0; r < rounds[static_cast<std::size_t>(t)]; ++r) {
            const int id = 1 + t * 1000000 + r * 4;
            expected.insert(expected.end(), {id + 3, id + 1, id + 2});
        }
        EXPECT_EQ(mine, expected) << "printer " << t;
    }
}

} // namespace
} // namespace pelrano::test
