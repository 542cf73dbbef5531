// The questions a restart asks of the printing system: every document whose start may have reached
// it asks for its job by the hand-over name, and one walk of the server's jobs answers them all; one
// whose start recorded its job's id asks for that job alone.
#include "printing/cups/cups_spooler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano::test {
namespace {

// The server's side: a walk of its jobs answers from the marked jobs it is given (or fails, as
// told), and counts the walks.
class WalkCountingSpooler : public CupsSpooler {
public:
    int walks = 0;
    bool answers = true;
    JobWalk server;

    // The cancels asked for (job id and the user they went as), each answered with `cancelAnswer`.
    std::vector<std::pair<int, std::string>> cancels;
    int cancelAnswer = 0;

    void changed(const UString& name) { noteJobChanged(name); }

protected:
    int cancelAsOwner(int jobId, const std::string& owner) override
    {
        cancels.emplace_back(jobId, owner);
        return cancelAnswer;
    }
    std::optional<JobWalk> walkJobs() override
    {
        ++walks;
        if (!answers)
            return std::nullopt;
        return server;
    }
    // The server's job of the id with its mark, as the walk would have listed it.
    std::optional<std::pair<MarkedJob, std::string>> askJob(int id) override
    {
        ++asks;
        if (!answers)
            return std::nullopt;
        for (const auto& [mark, jobs] : server.jobs)
            for (const MarkedJob& job : jobs)
                if (job.id == id)
                    return std::make_pair(job, mark);
        return std::make_pair(MarkedJob(), std::string());
    }

public:
    int asks = 0;
};

// A job of the hand-over whose document arrived whole and printed.
CupsSpooler::MarkedJob printedJob(int id, const std::string& name)
{
    CupsSpooler::MarkedJob job;
    job.id = id;
    job.documentName = name;
    job.named = true;
    job.state = 9; // completed
    job.printer = "Office";
    return job;
}

// Our job of a hand-over, and another local user's job under the same name and mark.
constexpr int kOurs = 10;
constexpr int kDecoy = 20;

std::string handOverName(int i)
{
    return "hand-over-" + std::to_string(i);
}

TEST(CupsJobWalkTest, OneWalkOfTheServersJobsAnswersEveryDocumentOfARestart)
{
    WalkCountingSpooler spooler;
    spooler.server.complete = true;
    constexpr int kDocuments = 500;
    // Every other document printed before the restart; the rest never reached the server.
    for (int i = 0; i < kDocuments; i += 2)
        spooler.server.jobs[handOverName(i)].push_back(printedJob(i + 1, handOverName(i)));
    for (int i = 0; i < kDocuments; ++i)
        EXPECT_EQ(spooler.findDocumentJob(UString(handOverName(i).c_str()), UString(), 0),
                  i % 2 == 0 ? Spooler::JobSearch::found : Spooler::JobSearch::none)
            << handOverName(i);
    EXPECT_EQ(spooler.walks, 1);
}

// What a kept walk does not answer for: it is asked of the server again.
TEST(CupsJobWalkTest, AKeptWalkAnswersEachUnchangedNameOnce)
{
    struct Row {
        const char* what;
        // The name the first question is about.
        const char* first;
        bool firstWalkFails;
        // This process changed a job of hand-over-a after the first walk began.
        bool changedSince;
        Spooler::JobSearch firstAnswer;
        int walks;
    };
    const Row rows[] = {
        {"another name is answered from the kept walk", "hand-over-b", false, false, Spooler::JobSearch::none,
         1},
        {"a name asked again walks again", "hand-over-a", false, false, Spooler::JobSearch::found, 2},
        {"a walk that got no answer is kept for nothing", "hand-over-b", true, false,
         Spooler::JobSearch::unknown, 2},
        {"a name whose job changed since the walk began walks again", "hand-over-b", false, true,
         Spooler::JobSearch::none, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WalkCountingSpooler spooler;
        spooler.server.complete = true;
        spooler.server.jobs["hand-over-a"].push_back(printedJob(7, "hand-over-a"));
        spooler.answers = !r.firstWalkFails;
        EXPECT_EQ(spooler.findDocumentJob(UString(r.first), UString(), 0), r.firstAnswer);
        spooler.answers = true;
        if (r.changedSince)
            spooler.changed(UString("hand-over-a"));
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString(), 0), Spooler::JobSearch::found);
        EXPECT_EQ(spooler.walks, r.walks);
    }
}

// A walk that did not reach the server's last job tells only of the jobs it saw.
TEST(CupsJobWalkTest, AnUnfinishedWalkTellsNothingOfTheJobsItDidNotSee)
{
    WalkCountingSpooler spooler;
    spooler.server.complete = false;
    spooler.server.jobs["hand-over-a"].push_back(printedJob(7, "hand-over-a"));
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString(), 0), Spooler::JobSearch::found);
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-b"), UString(), 0), Spooler::JobSearch::unknown);
}

// Any local user may read a hand-over's name and mark and give both to a job of their own, whose
// owner job privacy hides from the service: with the id recorded for the start, only the job of
// that id counts; without one, the mark does.
TEST(CupsJobWalkTest, AJobOfTheNameAndMarkIsOursOnlyByTheRecordedId)
{
    struct Row {
        const char* what;
        std::int32_t recorded;
        // The state of our job (0: the server no longer lists it).
        int ours;
        // The decoy's state, and whether its document arrived.
        int decoy;
        bool decoyNamed;
        Spooler::JobSearch answer;
    };
    const Row rows[] = {
        {"a decoy printed, ours cancelled", kOurs, 7, 9, true, Spooler::JobSearch::none},
        {"a decoy printed, ours no longer listed", kOurs, 0, 9, true, Spooler::JobSearch::none},
        {"ours printed beside a decoy", kOurs, 9, 9, true, Spooler::JobSearch::found},
        {"ours printed, a decoy without its document", kOurs, 9, 3, false, Spooler::JobSearch::found},
        {"no id recorded: the mark is all there is", 0, 7, 9, true, Spooler::JobSearch::found},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WalkCountingSpooler spooler;
        spooler.server.complete = true;
        std::vector<CupsSpooler::MarkedJob>& marked = spooler.server.jobs["hand-over-a"];
        if (r.ours != 0) {
            marked.push_back(printedJob(kOurs, "hand-over-a"));
            marked.back().state = r.ours;
        }
        marked.push_back(printedJob(kDecoy, "hand-over-a"));
        marked.back().state = r.decoy;
        marked.back().named = r.decoyNamed;
        if (!r.decoyNamed)
            marked.back().documentName.clear();
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString(), r.recorded), r.answer);
        // A recorded id is asked for alone: no walk of the server's whole list.
        EXPECT_EQ(spooler.walks, r.recorded != 0 ? 0 : 1);
        EXPECT_EQ(spooler.asks, r.recorded != 0 ? 1 : 0);
    }
}

// Without a recorded id (a start cut off before its id was on disk) the mark is there for every
// local user to copy: a job whose owner the server shows counts as ours only with the owner the
// document's jobs went as. One that hides it (job privacy) leaves the mark alone to decide.
TEST(CupsJobWalkTest, WithoutARecordedIdAJobShowingAnotherOwnerIsNoneOfOurs)
{
    struct Row {
        const char* what;
        const char* owner;
        bool named;
        Spooler::JobSearch answer;
        std::vector<int> cancelled;
    };
    const Row rows[] = {
        {"another user's print under our name and mark", "mallory", true, Spooler::JobSearch::none, {}},
        {"another user's empty job with our mark", "mallory", false, Spooler::JobSearch::none, {}},
        {"our own print, its owner shown", "alice", true, Spooler::JobSearch::found, {}},
        {"our own empty job, its owner shown", "alice", false, Spooler::JobSearch::none, {kOurs}},
        {"an owner the server hides", "", true, Spooler::JobSearch::found, {}},
        {"an owner the server gives as unknown", "unknown", true, Spooler::JobSearch::found, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WalkCountingSpooler spooler;
        spooler.server.complete = true;
        CupsSpooler::MarkedJob job = printedJob(kOurs, r.named ? "hand-over-a" : "");
        job.owner = r.owner;
        job.named = r.named;
        if (!r.named)
            job.state = 4; // held
        spooler.server.jobs["hand-over-a"].push_back(job);
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString("alice"), 0), r.answer);
        std::vector<int> cancelled;
        for (const auto& [id, owner] : spooler.cancels)
            cancelled.push_back(id);
        EXPECT_EQ(cancelled, r.cancelled);
    }
}

// A start cut off before its document arrived (the server restarted, the connection dropped) leaves
// an empty job held: the question by the name cancels exactly the job whose id the start recorded,
// as the user it went as, and leaves another's empty job of the same name and mark alone; a
// refused cancel leaves it to the server. Without an id, every empty job with the mark is taken
// for ours. The document's place on its printer is kept for the try that follows.
TEST(CupsJobWalkTest, AnEmptyJobIsCancelledByTheIdItsStartRecorded)
{
    struct Row {
        const char* what;
        std::int32_t recorded;
        int cancelAnswer;
        std::vector<int> cancelled;
    };
    const Row rows[] = {
        {"by its recorded id", kOurs, 0, {kOurs}},
        {"a refused cancel", kOurs, 0x0401, {kOurs}},
        {"no id recorded", 0, 0, {kOurs, kDecoy}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WalkCountingSpooler spooler;
        spooler.server.complete = true;
        spooler.cancelAnswer = r.cancelAnswer;
        for (const int id : {kOurs, kDecoy}) {
            CupsSpooler::MarkedJob empty = printedJob(id, "");
            empty.named = false;
            empty.state = 4; // held
            spooler.server.jobs["hand-over-a"].push_back(empty);
        }
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString("alice"), r.recorded),
                  Spooler::JobSearch::none);
        std::vector<int> cancelled;
        for (const auto& [id, owner] : spooler.cancels) {
            cancelled.push_back(id);
            EXPECT_EQ(owner, "alice");
        }
        EXPECT_EQ(cancelled, r.cancelled);
        // The document goes again: its printer's line keeps its place for that try, so that the
        // documents after it, found held meanwhile, go after it.
        EXPECT_TRUE(spooler.keepsPlaceFor(UString("hand-over-a")));
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-b"), UString("alice"), 0),
                  Spooler::JobSearch::none);
        EXPECT_FALSE(spooler.keepsPlaceFor(UString("hand-over-b"))) << "no job of it was left";
    }
}

} // namespace
} // namespace pelrano::test
