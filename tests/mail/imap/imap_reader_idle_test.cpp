/*
 * Checks the reader's IDLE cycle against a scripted peer: start, batches of changes, DONE, and a
 * new start on the same connection. idleJob drives it by reacting to the job's answers, and seen
 * records them in order. A batch reads "idle exists/expunged", so "idle 5/2" means EXISTS 5 and
 * EXPUNGE 2, and a side without news stays empty. Losing the connection and a bad reply to DONE
 * both end the job without "idle stopped".
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/support/imap_reader_fixture.h"
#include "mail/support/reader_test_jobs.h"

namespace pelrano {
namespace {

using test::AnswerJob;
using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::kPeerGreeting;
using test::loginSteps;
using test::plus;
using namespace std::string_literals;

class IMAPIdleTest : public test::IMAPReaderTest {
protected:
    // Idles `rounds` times: each first batch asks for DONE, each end starts the next round.
    std::unique_ptr<AnswerJob> idleJob(int rounds)
    {
        auto job = std::make_unique<AnswerJob>(
            seen, [](AnswerJob& self) { static_cast<IMAPReader*>(self.reader())->startIdle(); });
        // The counters live in the lambda itself, which is why it is mutable; they last as long as
        // the job.
        job->onAnswer = [rounds, stopped = 0, stopping = false](AnswerJob& self,
                                                                const std::string& text) mutable {
            auto* reader = static_cast<IMAPReader*>(self.reader());
            // Further batches can arrive between DONE and its OK. The stopping flag keeps them
            // from sending a second DONE.
            if (text.rfind("idle ", 0) == 0 && text != "idle started" && text != "idle stopped" &&
                !stopping) {
                stopping = true;
                reader->stopIdle();
            } else if (text == "idle stopped") {
                // Reset before the restart, or the next round's first batch would not send DONE
                // and the round would never end.
                stopping = false;
                if (++stopped < rounds)
                    reader->startIdle();
                else
                    self.complete();
            }
        };
        return job;
    }

    std::vector<std::string> seen;
};

TEST_F(IMAPIdleTest, EveryBatchIsReportedAndIdleRestartsOnTheSameConnection)
{
    // The EXISTS just before DONE's OK belongs to the last batch; the second IDLE runs on the
    // same connection.
    IMAPScriptPeer peer(kPeerGreeting,
                        plus(loginSteps(), {{"IDLE", "+ idling\r\n* 4 EXISTS\r\n"},
                                            {"DONE", "* 5 EXISTS\r\n* 2 EXPUNGE\r\n$P OK Idle done\r\n"},
                                            {"IDLE", "+ idling\r\n* 1 RECENT\r\n"},
                                            {"DONE", "$P OK done\r\n"}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, idleJob(2)));
    EXPECT_FALSE(finishedWith("finished")) << testing::PrintToString(listener.events);
    // "idle 4/" triggers DONE, and "idle 5/2" still comes before the stop. RECENT fills neither
    // side, yet it is reported as "idle /", which is what ends the second round.
    EXPECT_EQ(seen, (std::vector<std::string>{"idle started", "idle 4/", "idle 5/2", "idle stopped",
                                              "idle started", "idle /", "idle stopped"}));
    peer.finish();
    const std::vector<std::string> lines = peer.received();
    EXPECT_TRUE(sent(lines, "DONE"));
}

TEST_F(IMAPIdleTest, BatchLines)
{
    // Lines that carry no count must still give a report, because idleJob waits for one before it
    // stops. In the last row "* 9" is the 3 bytes of the literal and must not be read as a line of
    // its own.
    const struct {
        const char* name;
        const char* lines;
        const char* report;
    } cases[] = {
        {"exists", "* 3 EXISTS\r\n", "idle 3/"},
        {"expunge", "* 7 EXPUNGE\r\n", "idle /7"},
        {"keyword in any case", "* 3 Exists\r\n", "idle 3/"},
        {"keep-alive", "* OK Still here\r\n", "idle /"},
        {"too few fields", "* 9\r\n", "idle /"},
        {"literal in a fetch", "* 2 FETCH (BODY[] {3}\r\n* 9)\r\n", "idle /"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n"s + row.lines},
                                                               {"DONE", "$P OK done\r\n"}}));
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, idleJob(1)));
        // Stops here if there are too few answers, as seen[1] below would be out of range.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[1], row.report);
        EXPECT_EQ(seen.back(), "idle stopped");
    }
}

TEST_F(IMAPIdleTest, ConnectionLostWhileIdlingEndsTheJob)
{
    // No batch comes before the connection is dropped, so the job never calls stopIdle and the
    // reader has to end it.
    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n", false, true}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, idleJob(1)));
    EXPECT_EQ(seen, (std::vector<std::string>{"idle started"}));
    EXPECT_TRUE(finishedWith("finished")) << testing::PrintToString(listener.events);
}

TEST_F(IMAPIdleTest, BadAnswerToDoneIsAnError)
{
    // $P is the tag of the IDLE command, since DONE has none of its own. With BAD there is no
    // "idle stopped", so the job does not complete itself and ends through the error.
    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"IDLE", "+ idling\r\n* 1 EXISTS\r\n"},
                                                           {"DONE", "$P BAD what\r\n"}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, idleJob(1)));
    EXPECT_EQ(seen, (std::vector<std::string>{"idle started", "idle 1/"}));
    EXPECT_TRUE(finishedWith(test::translated("PROT_UNEXPECTED_RESPONSE_ERR")))
        << testing::PrintToString(listener.events);
}

} // namespace
} // namespace pelrano
