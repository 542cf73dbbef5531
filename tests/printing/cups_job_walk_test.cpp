// The questions a restart asks of the printing system: every document whose start may have reached
// it asks for its job by the hand-over name, and one walk of the server's jobs answers them all.
#include "printing/cups_spooler.h"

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

protected:
    std::optional<JobWalk> walkJobs() override
    {
        ++walks;
        if (!answers)
            return std::nullopt;
        return server;
    }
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
        EXPECT_EQ(spooler.findDocumentJob(UString(handOverName(i).c_str()), UString()),
                  i % 2 == 0 ? Spooler::JobSearch::found : Spooler::JobSearch::none)
            << handOverName(i);
    EXPECT_EQ(spooler.walks, 1);
}

// What a kept walk does not answer for: it is asked of the server again.
TEST(CupsJobWalkTest, AWalkAnswersEachNameOnceAndAFailedOneNothing)
{
    struct Row {
        const char* what;
        // The first walk fails.
        bool firstFails;
        Spooler::JobSearch first;
        Spooler::JobSearch again;
        int walks;
    };
    const Row rows[] = {
        {"a name asked again walks again", false, Spooler::JobSearch::found, Spooler::JobSearch::found, 2},
        {"a walk that got no answer is kept for nothing", true, Spooler::JobSearch::unknown,
         Spooler::JobSearch::found, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WalkCountingSpooler spooler;
        spooler.server.complete = true;
        spooler.server.jobs["hand-over-a"].push_back(printedJob(7, "hand-over-a"));
        spooler.answers = !r.firstFails;
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString()), r.first);
        spooler.answers = true;
        EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString()), r.again);
        EXPECT_EQ(spooler.walks, r.walks);
    }
}

// A walk that did not reach the server's last job tells only of the jobs it saw.
TEST(CupsJobWalkTest, AnUnfinishedWalkTellsNothingOfTheJobsItDidNotSee)
{
    WalkCountingSpooler spooler;
    spooler.server.complete = false;
    spooler.server.jobs["hand-over-a"].push_back(printedJob(7, "hand-over-a"));
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-a"), UString()), Spooler::JobSearch::found);
    EXPECT_EQ(spooler.findDocumentJob(UString("hand-over-b"), UString()), Spooler::JobSearch::unknown);
}

} // namespace
} // namespace pelrano::test
