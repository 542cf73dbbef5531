/*
 * Runs copy, move, upload and flag requests against a scripted IMAP peer and checks both the
 * commands on the wire and the outcome the caller sees. A test gives runRequest the expected
 * commands with their replies, plus a lambda that issues the request once the login steps are
 * through. Answers and refusals thrown inside the call land in seen, failures reported later land
 * in listener.events, and what the peer received is kept in lines. A server refusal therefore
 * shows as an empty seen together with an error event, while bad caller input shows as a "refused"
 * entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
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

// Callers dereference the returned pointer inside the request call, so the list dies as soon as
// that call's full expression ends. The later chunks are sent without it.
std::unique_ptr<CStringList> numbersUpTo(int count)
{
    auto uids = std::make_unique<CStringList>();
    for (int i = 1; i <= count; ++i)
        uids->append(std::to_string(i).c_str());
    return uids;
}

std::unique_ptr<CStringList> wordsOf(std::initializer_list<const char*> words)
{
    auto list = std::make_unique<CStringList>();
    for (const char* word : words)
        list->append(word);
    return list;
}

class IMAPChangeTest : public test::IMAPReaderTest {
protected:
    // Runs the request against the script; a refusal inside the call is kept as "refused <text>".
    void runRequest(std::vector<IMAPPeerStep> steps, std::function<void(IMAPReader&)> request,
                    IMAPReader::Options options = {})
    {
        // Tables call this once per row, so answers and events of the row before must go first, or
        // they would be taken for this row's.
        seen.clear();
        listener.events.clear();
        // Declared before the reader, so the peer is destroyed after it. The request's own steps
        // follow the login steps in one script.
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), steps));
        auto reader = makeReader(peer.port(), options);
        // ASSERT_TRUE leaves just this helper, not the calling test, whose checks still run. In
        // that case lines keeps what the run before put there.
        ASSERT_TRUE(run(*reader, std::make_unique<AnswerJob>(seen, [&](AnswerJob& self) {
            try {
                request(*static_cast<IMAPReader*>(self.reader()));
            } catch (const AppException& refused) {
                // The refusal goes into the same vector as the answers, so a single comparison
                // shows that it came and that no answer came beside it.
                seen.push_back("refused " + std::string(refused.message.text8()));
                // After a throw no answer will arrive to end the job, so it is completed by hand.
                self.complete();
            }
        })));
        peer.finish();
        lines = peer.received();
    }

    std::vector<std::string> seen;
    std::vector<std::string> lines;
};

TEST_F(IMAPChangeTest, CopyOfManyUIDsGoesInChunks)
{
    // 1200 UIDs are cut at 500 into 1:500, 501:1000 and 1001:1200, with consecutive numbers
    // written as a range. The three OKs add up to one "copied", and the COPYUID data in the last
    // one does not alter it.
    runRequest({{"UID COPY 1:500 \"Archiv/2024\"", "$T OK\r\n"},
                {"UID COPY 501:1000 \"Archiv/2024\"", "$T OK\r\n"},
                {"UID COPY 1001:1200 \"Archiv/2024\"", "$T OK [COPYUID 1 1001:1200 1:200]\r\n"}},
               [](IMAPReader& r) {
                   r.requestCopyMessageUIDsToFolder(*numbersUpTo(1200), UString("Archiv/2024"), UString());
               });
    EXPECT_EQ(seen, (std::vector<std::string>{"copied"})) << testing::PrintToString(listener.events);
}

TEST_F(IMAPChangeTest, MoveCopiesThenFlagsEachChunk)
{
    const auto move = [](int count) {
        // Takes count by value, because this lambda runs inside runRequest, when the outer
        // lambda's parameter is long gone.
        return [count](IMAPReader& r) {
            r.requestMoveMessageUIDsToFolder(*numbersUpTo(count), UString("Trash"), UString());
        };
    };
    // A null answer means the request must fail. notSent names text that must not reach the peer.
    // The first row has no EXPUNGE, so moved messages are just flagged \Deleted. In the second,
    // STORE 501:1000 would flag messages whose copy was refused, and they would be lost with the
    // next expunge. In the third, a NO with EXPUNGEISSUED still counts as moved, but nothing gets
    // flagged.
    const struct {
        const char* name;
        int count;
        std::vector<IMAPPeerStep> steps;
        const char* answer;
        const char* notSent;
    } cases[] = {
        {"two chunks",
         1000,
         {{"UID COPY 1:500 \"Trash\"", "$T OK\r\n"},
          {"UID STORE 1:500 +FLAGS (\\Deleted)", "$T OK\r\n"},
          {"UID COPY 501:1000 \"Trash\"", "$T OK\r\n"},
          {"UID STORE 501:1000 +FLAGS (\\Deleted)", "$T OK\r\n"}},
         "moved",
         "EXPUNGE"},
        {"second copy refused: the first chunk stays moved",
         1000,
         {{"UID COPY 1:500", "$T OK\r\n"},
          {"UID STORE 1:500 +FLAGS", "$T OK\r\n"},
          {"UID COPY 501:1000", "$T NO [OVERQUOTA] Quota exceeded\r\n"}},
         nullptr,
         "STORE 501:1000"},
        {"messages expunged meanwhile are passed over",
         3,
         {{"UID COPY 1:3", "$T NO [EXPUNGEISSUED] Some of the messages no longer exist\r\n"}},
         "moved",
         "STORE"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        runRequest(row.steps, move(row.count));
        // With a refused chunk there is no partial answer: seen stays empty although the first 500
        // messages were copied and flagged.
        if (row.answer != nullptr) {
            EXPECT_EQ(seen, (std::vector<std::string>{row.answer}))
                << testing::PrintToString(listener.events);
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_TRUE(finishedWith(test::translated("READER_GENERAL_ERR")))
                << testing::PrintToString(listener.events);
        }
        EXPECT_FALSE(sent(lines, row.notSent));
    }
}

TEST_F(IMAPChangeTest, UploadSendsTheMessageAfterTheContinuation)
{
    DataBuffer message;
    // 16 bytes: 10 for "Subject: x", 4 for the two line ends and 2 for "hi". The same number must
    // stand in the literal's braces.
    message.appendBytes("Subject: x\r\n\r\nhi", 16);
    runRequest({{"APPEND \"Sent\" (\\Seen $Job) {16}Subject: x",
                 "$T OK [APPENDUID 38505 3955] APPEND completed\r\n"}},
               [&](IMAPReader& r) {
                   r.requestUploadMessage(UString("Sent"), UString(), message, *wordsOf({"\\Seen", "$Job"}));
               });
    // The reported UID is the second number of APPENDUID; the first one is the mailbox's
    // UIDVALIDITY.
    EXPECT_EQ(seen, (std::vector<std::string>{"uploaded 3955"})) << testing::PrintToString(listener.events);
    // The script step matches just the start of the message, so this check covers the blank line
    // and the body.
    EXPECT_TRUE(sent(lines, "{16}Subject: x\r\n\r\nhi"));
}

TEST_F(IMAPChangeTest, UploadWithoutUidPlusReportsNoUID)
{
    DataBuffer message;
    message.appendBytes("A: b\r\n\r\n", 8);
    // An empty flag list is still sent as "()". The OK carries no APPENDUID, so the answer ends in
    // an empty UID after the space.
    runRequest({{"APPEND \"Drafts\" () {8}", "$T OK APPEND completed\r\n"}}, [&](IMAPReader& r) {
        r.requestUploadMessage(UString("Drafts"), UString(), message, CStringList());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"uploaded "}));
}

TEST_F(IMAPChangeTest, UploadRefusedAtTheContinuationSendsNoMessageBytes)
{
    DataBuffer message;
    message.appendBytes("Secret-Body", 11);
    // The peer answers the literal's announcement with NO where a continuation would stand. The
    // reader must then drop the message, as its bytes would otherwise be read as commands.
    runRequest(
        {{.expect = "APPEND \"Gone\"",
          .reply = "$T NO [TRYCREATE] No such mailbox\r\n",
          .refuseLiteral = true}},
        [&](IMAPReader& r) { r.requestUploadMessage(UString("Gone"), UString(), message, CStringList()); });
    EXPECT_TRUE(seen.empty());
    // The error names the folder in quotes, so the user can tell which upload failed.
    EXPECT_TRUE(finishedWith(test::translated("EMAIL_UPLOAD_ERROR") + " \"Gone\""))
        << testing::PrintToString(listener.events);
    EXPECT_FALSE(sent(lines, "Secret-Body"));
}

TEST_F(IMAPChangeTest, CallerInputThatWouldChangeTheCommandIsRefused)
{
    DataBuffer message;
    message.appendBytes("12345", 5);
    IMAPReader::Options small;
    // One less than the 5 bytes of the message, so the size check is what refuses the first row.
    small.literalCap = 4;
    // A space would turn one flag into two, and a line break would end the command and start
    // another. Both lists of requestChangeFlagsByUID are covered: the keyword row puts its bad
    // word in the added flags, behind a valid one, and the line break row puts it in the removed
    // flags.
    const struct {
        const char* name;
        std::function<void(IMAPReader&)> request;
        IMAPReader::Options options;
        std::string refusal;
    } cases[] = {
        {"message over the literal cap",
         [&](IMAPReader& r) { r.requestUploadMessage(UString("Sent"), UString(), message, CStringList()); },
         small, "refused " + test::translated("IMAP_MESSAGE_TOO_LARGE")},
        {"upload flag with a space",
         [&](IMAPReader& r) {
             r.requestUploadMessage(UString("Sent"), UString(), message, *wordsOf({"my flag"}));
         },
         {},
         "refused " + test::translated("IMAP_BAD_FLAG")},
        {"keyword with a space",
         [](IMAPReader& r) {
             r.requestChangeFlagsByUID(CharString("4"), CStringList(), *wordsOf({"$Job", "a b"}));
         },
         {},
         "refused " + test::translated("IMAP_BAD_FLAG")},
        {"flag with a line break",
         [](IMAPReader& r) {
             r.requestChangeFlagsByUID(CharString("4"), *wordsOf({"x\r\nA1 DELETE INBOX"}), CStringList());
         },
         {},
         "refused " + test::translated("IMAP_BAD_FLAG")},
        {"uid set with a command",
         [](IMAPReader& r) {
             r.requestChangeFlagsByUID(CharString("4 -FLAGS (\\Seen)\r\nA1 EXPUNGE\r\nA2 STORE 4"),
                                       CStringList(), *wordsOf({"\\Seen"}));
         },
         {},
         "refused " + test::translated("IMAP_BAD_UID_SET")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The script holds no steps beyond the login, as the refusal has to come before anything
        // is written.
        runRequest({}, row.request, row.options);
        EXPECT_EQ(seen, (std::vector<std::string>{row.refusal}));
        EXPECT_FALSE(sent(lines, "APPEND"));
        EXPECT_FALSE(sent(lines, "STORE"));
    }
}

TEST_F(IMAPChangeTest, FlagChanges)
{
    // In the pairs the addition goes out before the removal, though the call takes the removals
    // first. The first step has an empty reply and the second answers both, $P for the earlier
    // command and $T for the current one. A reader that waited between the two would get no
    // answer. Either refusal fails the request, and with nothing to change it succeeds without a
    // command.
    const struct {
        const char* name;
        std::vector<const char*> remove;
        std::vector<const char*> add;
        std::vector<IMAPPeerStep> steps;
        bool succeeds;
    } cases[] = {
        {"nothing to change", {}, {}, {}, true},
        {"only removal", {"\\Seen", "$Job"}, {}, {{"UID STORE 3:5 -FLAGS (\\Seen $Job)", "$T OK\r\n"}}, true},
        {"pipelined pair",
         {"\\Seen"},
         {"\\Flagged"},
         {{"UID STORE 3:5 +FLAGS (\\Flagged)", ""}, {"UID STORE 3:5 -FLAGS (\\Seen)", "$P OK\r\n$T OK\r\n"}},
         true},
        {"first of the pair refused",
         {"\\Seen"},
         {"\\Flagged"},
         {{"+FLAGS", ""}, {"-FLAGS", "$P NO [CANNOT] read-only\r\n$T OK\r\n"}},
         false},
        {"second of the pair refused",
         {"\\Seen"},
         {"\\Flagged"},
         {{"+FLAGS", ""}, {"-FLAGS", "$P OK\r\n$T NO read-only\r\n"}},
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both lists are captured by reference and live until runRequest has returned.
        CStringList remove;
        CStringList add;
        for (const char* word : row.remove)
            remove.append(word);
        for (const char* word : row.add)
            add.append(word);
        runRequest(row.steps,
                   [&](IMAPReader& r) { r.requestChangeFlagsByUID(CharString("3:5"), remove, add); });
        if (row.succeeds) {
            EXPECT_EQ(seen, (std::vector<std::string>{"changed"})) << testing::PrintToString(listener.events);
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_TRUE(finishedWith(test::translated("READER_GENERAL_ERR")))
                << testing::PrintToString(listener.events);
        }
    }
}

} // namespace
} // namespace pelrano
