// The IMAP reader against a private Dovecot: every login road, the walk and deletion jobs, whole
// and structure-first fetches and summaries, with Python's imaplib as the independent reader of
// the same mailbox. One executable, one test run, one Dovecot for every case; the wrong password
// comes last, since Dovecot then delays later logins from the same address.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/search/search_field.h"
#include "core/search/searchable_object.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/threads/mev_callback.h"
#include "e2e/dovecot_reader_test.h"
#include "e2e/private_dovecot.h"
#include "e2e/trusted_dovecot.h"
#include "mail/imap/imap_reader.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail/support/reader_test_jobs.h"
#include "mail/support/recording_reader.h"
#include "net/sockets/tls_binding.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using e2e::labMail;
using e2e::PrivateDovecot;
using test::AnswerJob;
using test::ChainEndListener;
using test::HeaderList;
using test::MessageJob;
using test::SummariesJob;

// The log checks in LoginWithoutCramMD5 and WrongPasswordIsRefused spell this name out as a
// literal, so a new name has to be changed there too.
constexpr const char* kUser = "labuser";
constexpr const char* kPassword = "labpass1";

// Returns what the command wrote to standard output. A pipe that can't be opened gives an empty
// string and the exit status is dropped, so callers notice a failed command only by its missing or
// unexpected output.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    // fread gives 0 at the end of the output and on an error, and both end the loop. Appending by
    // count keeps zero bytes and needs no terminator.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// What imaplib sees (imap_check.py).
std::string imaplib(int port, const std::string& arguments)
{
    // The shell splits this line at spaces, so "fetch 7 /tmp/a.eml" reaches the script as three
    // separate words after the port, user and password.
    return runCommand(std::string("python3 ") + PELRANO_IMAP_CHECK + " " + std::to_string(port) + " " +
                      kUser + " " + kPassword + " " + arguments);
}

// IDLE hears of changes within 2 s; the special-use folders are there.
PrivateDovecot::Options imapDovecotOptions()
{
    PrivateDovecot::Options options;
    options.specialUse = true;
    options.idleNotifySeconds = 2;
    return options;
}

using Dovecot = e2e::DovecotEnvironment;

// Each case builds jobs, hands them to run or runAll and then looks at what the listener, the log
// and `answers` recorded. The loop, listener and logger come from the base class.
class IMAPDovecotTest : public e2e::DovecotReaderTest<IMAPReader> {
protected:
    // Shorthand for a chain of at most one job; a null job leaves just log-in and log-out. True
    // means that the chain ended, not that it succeeded: a refused log-in also returns true, so
    // cases check failed() or told() as well.
    bool run(IMAPReader& imap, std::unique_ptr<ProtocolJob> job, const char* password = kPassword)
    {
        std::vector<std::unique_ptr<ProtocolJob>> jobs;
        if (job)
            jobs.push_back(std::move(job));
        return runAll(imap, std::move(jobs), password);
    }
    // The INBOX UIDs imaplib sees.
    static std::vector<std::string> inboxUIDs()
    {
        // The script prints one UID per line. Cases index the result by order of delivery, with
        // the oldest message at 0.
        std::istringstream lines(imaplib(Dovecot::server->imapPort(), "uids"));
        std::vector<std::string> uids;
        for (std::string uid; std::getline(lines, uid);)
            uids.push_back(uid);
        return uids;
    }
    // A job of one request on the reader; `onAnswer`, when given, decides when it ends.
    std::unique_ptr<AnswerJob> ask(std::function<void(IMAPReader&)> request)
    {
        // The request is captured by value because it runs when the chain reaches this job, long
        // after ask has returned. The cast holds because this fixture starts its jobs on an
        // IMAPReader only.
        return std::make_unique<AnswerJob>(
            answers, [request](AnswerJob& self) { request(*static_cast<IMAPReader*>(self.reader())); });
    }
    // Logs in, runs the jobs in order and logs out; true when the chain ended.
    bool runAll(IMAPReader& imap, std::vector<std::unique_ptr<ProtocolJob>> jobs,
                const char* password = kPassword)
    {
        // The chain is built from its end, as each job owns the one after it. Jobs {A, B} become
        // log-in, A, B, log-out.
        std::unique_ptr<ProtocolJob> rest = std::make_unique<LogoutJob>();
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
            (*it)->setNext(std::move(rest));
            // setNext has just taken the old `rest`, so the variable is free to own the job that
            // now heads the chain.
            rest = std::move(*it);
        }
        // A case may run several chains on one listener. Without this, the "done" of the previous
        // chain would end the wait below at once. `answers` is not cleared here, so a case that
        // loops has to do that itself.
        listener.events.clear();
        auto login = std::make_unique<EmailReaderLoginJob>(kUser, password);
        login->setNext(std::move(rest));
        imap.setCurrentJob(std::move(login));
        // The wait ends when "done" is the last event or when the limit passes. The same limit
        // serves an empty log-in and the 50 MiB fetch, so a chain that hangs takes five minutes to
        // fail.
        return test::stepUntil(
            loop,
            [&] {
                // Queued callbacks are run on each step before the events are read, so that an
                // event they deliver is seen in the same step.
                runPendingCallbacks(0);
                return !listener.events.empty() && listener.events.back() == "done";
            },
            std::chrono::seconds(300));
    }

    // What the jobs made by ask heard, in chain order, so the index of an answer tells which job
    // it belongs to when each job gives one. GoogleTest makes a new fixture for each case, so it
    // starts empty.
    std::vector<std::string> answers;
};

TEST_F(IMAPDovecotTest, LoginRoads)
{
    // The plain port offers STARTTLS: the road upgrades first, then answers CRAM-MD5.
    auto plain = reader(Dovecot::server->imapPort());
    // The server and its log are shared by the cases, so the number of earlier log-ins is kept to
    // pick out the one that this run adds.
    std::size_t before = Dovecot::server->logins().size();
    ASSERT_TRUE(run(*plain, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    std::string login = loginAfter(before);
    EXPECT_NE(login.find("method=CRAM-MD5"), std::string::npos) << login;
    EXPECT_NE(login.find("TLS"), std::string::npos) << login;

    // With `true` the reader speaks TLS from the first byte, as the IMAPS port expects. Only TLS
    // is checked here, not the method.
    auto implicit = reader(Dovecot::server->imapsPort(), true);
    before = Dovecot::server->logins().size();
    ASSERT_TRUE(run(*implicit, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    login = loginAfter(before);
    EXPECT_NE(login.find("TLS"), std::string::npos) << login;
}

TEST_F(IMAPDovecotTest, LoginWithoutCramMD5)
{
    // Log-in methods are set when a server starts, so this case needs one of its own; the shared
    // server must keep offering CRAM-MD5 for LoginRoads.
    PrivateDovecot noCram;
    PrivateDovecot::Options options;
    options.cramMD5 = false;
    options.implicitTLS = false;
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(noCram, options));
    auto imap = reader(noCram.imapPort());
    const std::size_t before = noCram.logins().size();
    ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    // Dovecot logs the IMAP LOGIN command as method=PLAIN, so this line and the LOGIN in the
    // reader's own log below describe the same step.
    EXPECT_NE(loginAfter(before, noCram).find("Login: user=<labuser>, method=PLAIN"), std::string::npos)
        << noCram.log();
    // The protocol log keeps the command and the user but shows stars for the password.
    EXPECT_TRUE(logger.hasContaining("LOGIN labuser ****"));
}

TEST_F(IMAPDovecotTest, UTF8UserAndPasswordLogInWithLogin)
{
    // The check itself is shared with other protocols; the lambda tells it which port of the
    // server it is given speaks IMAP.
    expectUTF8Login([](const PrivateDovecot& server) { return server.imapPort(); });
}

TEST_F(IMAPDovecotTest, CertificateForAnotherNameIsRefused)
{
    // A separate server, because the certificate name is fixed at its start and the other cases
    // need a matching one.
    PrivateDovecot otherName;
    PrivateDovecot::Options options;
    options.certificateName = "other.test";
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(otherName, options));
    // Both ways into TLS are tried: first the plain port with its upgrade, then the port that is
    // encrypted from the start.
    for (const auto& [port, implicit] :
         {std::pair{otherName.imapPort(), false}, {otherName.imapsPort(), true}}) {
        auto imap = reader(port, implicit);
        ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>()));
        EXPECT_TRUE(told(AppLanguage::lookup("ERR_INVALID_CERT").text8()))
            << testing::PrintToString(listener.events);
    }
    // The whole log can be searched, since no other case logs in to this server. No log-in line
    // means that the refusal came before any log-in succeeded on either port.
    EXPECT_EQ(otherName.log().find("Login: "), std::string::npos) << otherName.log();
}

// A job inserted while the walk is under way must not disturb it: the second header orders the
// deletion of its own message, and the third header still has to arrive.
TEST_F(IMAPDovecotTest, WalkFetchAndDelete)
{
    // The file names rise with i, and the checks below count on the UIDs rising in the same order.
    for (int i = 1; i <= 3; ++i)
        Dovecot::server->deliver(kUser, "170000000" + std::to_string(i) + ".m" + std::to_string(i) + ".lab",
                                 labMail("walk" + std::to_string(i), "body " + std::to_string(i) + "\r\n"));
    const std::string before = imaplib(Dovecot::server->imapPort(), "uids");
    std::vector<std::string> uids;
    std::istringstream lines(before);
    for (std::string uid; std::getline(lines, uid);)
        uids.push_back(uid);
    // The exact count needs an INBOX that was empty before the deliveries. The text is kept in
    // `before` so that a failure can show it.
    ASSERT_EQ(uids.size(), 3u) << before;

    std::vector<std::string> seen;
    auto walk = std::make_unique<HeaderList>(seen);
    // insertAfter links the deletion in behind the running job, so it still comes before the
    // log-out that ends the chain.
    walk->onHeader = [&](HeaderList& job, const std::string& uid, const std::string&) {
        if (uid == uids[1]) {
            auto remove = std::make_unique<EmailDeleteJob>(UString());
            remove->addUID(UString(uid.c_str()));
            job.insertAfter(std::move(remove));
        }
    };
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, std::move(walk)));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each entry is the UID, a colon and the headers. The walk goes from newest to oldest:
        // entry 0 must be uids[2] with "walk3", entry 2 uids[0] with "walk1".
        EXPECT_EQ(seen[i].substr(0, seen[i].find(':')), uids[2 - i]);
        EXPECT_NE(seen[i].find("Subject: walk" + std::to_string(3 - i)), std::string::npos);
    }
    const std::string after = imaplib(Dovecot::server->imapPort(), "flags");
    // Reading headers must leave the messages unread, so no flag line may show Seen.
    EXPECT_EQ(after.find("Seen"), std::string::npos) << after;
    EXPECT_EQ(after.find(uids[1] + " "), std::string::npos) << after;
    // The comparison is of the whole output, newlines included, so it proves both that the middle
    // message is gone and that its neighbours stayed.
    EXPECT_EQ(imaplib(Dovecot::server->imapPort(), "uids"), uids[0] + "\n" + uids[2] + "\n");
}

TEST_F(IMAPDovecotTest, WholeMessagesEqualImaplibsBytes)
{
    std::string big = labMail("big", "");
    const std::string line(74, 'x');
    // Each line is 74 characters plus CR LF, 76 bytes, so the loop adds about 690,000 lines and
    // ends with the first one that reaches 50 MiB.
    while (big.size() < 50u * 1024 * 1024)
        big += line + "\r\n";
    Dovecot::server->deliver(kUser, "1700000001.big.lab", big);
    // The body lines look like protocol: an untagged BYE, a tagged OK, a closing parenthesis and
    // the announcement of a literal. A reader that looked for the end of the message in its text,
    // instead of counting the announced bytes, would stop early.
    Dovecot::server->deliver(kUser, "1700000002.tricky.lab",
                             labMail("tricky", "* BYE\r\nxMevaaa OK\r\n)\r\n{5}\r\nend\r\n"));
    std::istringstream lines(imaplib(Dovecot::server->imapPort(), "uids"));
    std::vector<std::string> uids;
    for (std::string uid; std::getline(lines, uid);)
        uids.push_back(uid);
    ASSERT_EQ(uids.size(), 2u);
    test::TempFolder folder;
    for (const std::string& uid : uids) {
        SCOPED_TRACE(uid);
        std::string data;
        // No valid outcome is expected to be -1, so a job that never reports a kind fails the
        // check below.
        int kind = -1;
        auto imap = reader(Dovecot::server->imapPort());
        ASSERT_TRUE(
            run(*imap, std::make_unique<MessageJob>(uid.c_str(), EMailReader::kMessageWhole, data, kind)));
        EXPECT_EQ(kind, EMailReader::kMessageWhole);
        // The script writes the message to the file instead of its output, so the bytes don't pass
        // through runCommand and the return value isn't needed.
        imaplib(Dovecot::server->imapPort(), "fetch " + uid + " " + folder.file("imaplib.eml"));
        const std::string expected = test::readWholeFile(folder.file("imaplib.eml"));
        EXPECT_EQ(data.size(), expected.size());
        // A plain truth check, because EXPECT_EQ on the strings would print up to 50 MiB on a
        // mismatch. The size check above gives the useful detail.
        EXPECT_TRUE(data == expected);
    }
}

TEST_F(IMAPDovecotTest, StructureFirstAndSummaries)
{
    // One message with the same content as plain text and as HTML, so that the checks can tell
    // which part was fetched.
    Dovecot::server->deliver(kUser, "1700000001.alt.lab",
                             "From: a@example.test\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                             "--b1\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
                             "--b1\r\nContent-Type: text/html\r\n\r\n<p>html text</p>\r\n--b1--\r\n");
    // Adding 10000 keeps the counter at five digits, so the names sort alike as text and as
    // numbers: 1700001010000 to 1700001010999. The multipart message sorts before them all and is
    // therefore uids[0].
    for (int i = 0; i < 1000; ++i)
        Dovecot::server->deliver(kUser, "17000010" + std::to_string(10000 + i) + ".s.lab",
                                 labMail("summary" + std::to_string(i), "x\r\n"));
    std::istringstream lines(imaplib(Dovecot::server->imapPort(), "uids"));
    std::vector<std::string> uids;
    for (std::string uid; std::getline(lines, uid);)
        uids.push_back(uid);
    ASSERT_EQ(uids.size(), 1001u);

    std::string data;
    int kind = -1;
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(
        run(*imap, std::make_unique<MessageJob>(uids[0].c_str(), EMailReader::kMessageRebuilt, data, kind)));
    EXPECT_EQ(kind, EMailReader::kMessageRebuilt);
    // The rebuilt message has the headers and the HTML part, while the plain alternative must be
    // absent. That absence shows that the message wasn't simply fetched whole.
    EXPECT_NE(data.find("<p>html text</p>"), std::string::npos) << data;
    EXPECT_EQ(data.find("plain text"), std::string::npos) << data;
    EXPECT_NE(data.find("Subject: alt"), std::string::npos) << data;

    std::string all;
    // Starts at 1 to leave out the multipart message. The UIDs are joined by single spaces with
    // none in front, and all 1000 go into one job.
    for (std::size_t i = 1; i < uids.size(); ++i)
        all += (all.empty() ? "" : " ") + uids[i];
    std::vector<std::string> seen;
    auto again = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*again, std::make_unique<SummariesJob>(seen, all)));
    EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(IMAPDovecotTest, IdleHearsNewMailAndRestarts)
{
    auto idle = ask([](IMAPReader& r) { r.startIdle(); });
    // Counts the finished IDLE rounds. It goes up only on "idle stopped", since the text is
    // compared first and && skips the increment otherwise.
    int round = 0;
    // The expected course: "idle started" saves a mail, "idle 1/" stops the IDLE, and "idle
    // stopped" makes round 1 and starts it again. The second "idle started" stops it at once, and
    // the second "idle stopped" makes round 2 and completes the job. A bare "idle /" is passed
    // over, as stopping on it could come before the new mail is counted.
    idle->onAnswer = [&](AnswerJob& self, const std::string& text) {
        auto* imap = static_cast<IMAPReader*>(self.reader());
        if (text == "idle started" && round == 0)
            Dovecot::server->save(kUser, "INBOX", labMail("pushed", "x\r\n"));
        else if (text == "idle started")
            imap->stopIdle();
        else if (text.rfind("idle ", 0) == 0 && text.find('/') != std::string::npos && text != "idle /" &&
                 round == 0)
            imap->stopIdle();
        else if (text == "idle stopped" && ++round == 1)
            imap->startIdle();
        else if (text == "idle stopped")
            self.complete();
    };
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, std::move(idle)));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    // Must be an ASSERT, as front() and back() below may not be called on an empty vector.
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers.front(), "idle started");
    // The server may tell of the mailbox before it counts the new mail ("idle /"); the count
    // comes before the first stop.
    const auto counted = std::find(answers.begin(), answers.end(), "idle 1/");
    EXPECT_TRUE(counted != answers.end() &&
                counted < std::find(answers.begin(), answers.end(), "idle stopped"))
        << testing::PrintToString(answers);
    EXPECT_EQ(answers.back(), "idle stopped");
    // The second start proves that the same connection could go back to IDLE after a stop.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "idle started"), 2);
}

TEST_F(IMAPDovecotTest, ListShowsTheSpecialUseFolders)
{
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, ask([](IMAPReader& r) { r.requestFolderList(UString(), UString()); })));
    ASSERT_EQ(answers.size(), 1u);
    // The space in front ties the match to the start of a name, and the colon or number behind it
    // to the end, so a longer name can't pass. An ordinary folder shows 1 in FoldersRoundTrip, so
    // these values set the special folders apart.
    for (const char* folder : {" INBOX:", " Sent:5", " Trash:9", " Drafts:17", " Junk:129"})
        EXPECT_NE(answers[0].find(folder), std::string::npos) << answers[0];
}

TEST_F(IMAPDovecotTest, FoldersRoundTrip)
{
    // IMAP's modified UTF-7 encodes letters outside ASCII and uses & as its shift character, so
    // both need conversion. The names cover each alone, the two together, and a folder below a
    // parent.
    const std::vector<std::string> names = {"Entw\xc3\xbcrfe", "a&b", "x/y", "\xc3\xa9&"};
    const auto text = [](const std::string& utf8) {
        UString out;
        out.assignBytes(utf8.data(), static_cast<std::int64_t>(utf8.size()), kCodePageUTF8);
        return out;
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The loop runs one chain per name on the same fixture, and the indices below count from
        // the start of each chain.
        answers.clear();
        const UString path = text(name);
        const std::size_t slash = name.rfind('/');
        const UString parent = text(slash == std::string::npos ? std::string() : name.substr(0, slash));
        const std::string renamed = name + "2";
        // A rename takes the new last part only, while the deletion takes the full path. For "x/y"
        // the parent is "x", `renamed` is "x/y2" and this is "y2"; for "a&b" the parent is empty
        // and both are "a&b2".
        const std::string shownRenamed = name.substr(slash == std::string::npos ? 0 : slash + 1) + "2";
        std::string listedByDoveadm;
        std::vector<std::unique_ptr<ProtocolJob>> jobs;
        jobs.push_back(ask([path](IMAPReader& r) { r.requestCreateFolder(path, UString()); }));
        jobs.push_back(ask([parent](IMAPReader& r) { r.requestFolderList(parent, UString()); }));
        // doveadm has to be asked in the middle of the chain, when the folder has been created and
        // not yet renamed. The selection that follows gives this job its answer.
        jobs.push_back(ask([&, path](IMAPReader& r) {
            listedByDoveadm = Dovecot::server->doveadm(kUser, "mailbox list");
            r.requestChangeFolder(path, UString());
        }));
        jobs.push_back(ask([path, shownRenamed, &text](IMAPReader& r) {
            r.requestRenameFolder(path, UString(), text(shownRenamed));
        }));
        jobs.push_back(ask([parent](IMAPReader& r) { r.requestFolderList(parent, UString()); }));
        jobs.push_back(
            ask([&text, renamed](IMAPReader& r) { r.requestDeleteFolder(text(renamed), UString()); }));
        jobs.push_back(ask([parent](IMAPReader& r) { r.requestFolderList(parent, UString()); }));
        auto imap = reader(Dovecot::server->imapPort());
        ASSERT_TRUE(runAll(*imap, std::move(jobs)));
        EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
        // One answer for each of the seven jobs; a lost or extra one would shift the indices used
        // below.
        ASSERT_EQ(answers.size(), 7u) << testing::PrintToString(answers);
        EXPECT_EQ(answers[0], "created");
        EXPECT_NE(answers[1].find(" " + name + ":1"), std::string::npos) << answers[1];
        // The newline ends the name, so a listed "a&b2" would not count as "a&b".
        EXPECT_NE(listedByDoveadm.find(name + "\n"), std::string::npos) << listedByDoveadm;
        EXPECT_EQ(answers[2], "selected");
        EXPECT_EQ(answers[3], "renamed");
        EXPECT_NE(answers[4].find(" " + renamed + ":1"), std::string::npos) << answers[4];
        EXPECT_EQ(answers[5], "deleted");
        EXPECT_EQ(answers[6].find(" " + renamed + ":"), std::string::npos) << answers[6];
        EXPECT_EQ(Dovecot::server->doveadm(kUser, "mailbox list").find(renamed + "\n"), std::string::npos);
    }
}

TEST_F(IMAPDovecotTest, UploadedMessageEqualsImaplibsBytes)
{
    const std::string bytes = labMail("uploaded", "line one\r\nline two\r\n");
    DataBuffer message;
    message.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    auto imap = reader(Dovecot::server->imapPort());
    // The lambda refers to `message`, which lives until the end of the case and so outlasts the
    // chain.
    ASSERT_TRUE(run(*imap, ask([&](IMAPReader& r) {
        CStringList flags;
        flags.append("\\Seen");
        r.requestUploadMessage(UString("INBOX"), UString(), message, flags);
    })));
    ASSERT_EQ(answers.size(), 1u) << testing::PrintToString(listener.events);
    const std::vector<std::string> uids = inboxUIDs();
    ASSERT_EQ(uids.size(), 1u);
    // The reader has to report the very UID under which the second client finds the message.
    EXPECT_EQ(answers[0], "uploaded " + uids[0]);
    test::TempFolder folder;
    imaplib(Dovecot::server->imapPort(), "fetch " + uids[0] + " " + folder.file("imaplib.eml"));
    EXPECT_EQ(test::readWholeFile(folder.file("imaplib.eml")), bytes);
    EXPECT_NE(imaplib(Dovecot::server->imapPort(), "flags").find("\\Seen"), std::string::npos);
}

TEST_F(IMAPDovecotTest, MoveOfManyUIDsCopiesAndFlagsThemAll)
{
    std::vector<std::pair<std::string, std::string>> messages;
    for (int i = 0; i < 1200; ++i)
        messages.emplace_back("17000020" + std::to_string(10000 + i) + ".mv.lab",
                              labMail("move" + std::to_string(i), "x\r\n"));
    Dovecot::server->deliverAll(kUser, messages);
    const std::vector<std::string> uids = inboxUIDs();
    ASSERT_EQ(uids.size(), 1200u);
    // Trash may hold messages already, so the move is judged by the difference between two counts
    // and not by the total.
    const std::string before = Dovecot::server->doveadm(kUser, "mailbox status messages Trash");
    // The flags are read before the log-out, whose CLOSE removes the flagged messages.
    std::string flags;
    std::vector<std::unique_ptr<ProtocolJob>> jobs;
    jobs.push_back(ask([&](IMAPReader& r) {
        CStringList list;
        for (const std::string& uid : uids)
            list.append(uid.c_str());
        r.requestMoveMessageUIDsToFolder(list, UString("Trash"), UString());
    }));
    // This job is there for its place in the chain, after the move and before the log-out. The
    // unread search only gives it an answer to end on.
    jobs.push_back(ask([&](IMAPReader& r) {
        flags = imaplib(Dovecot::server->imapPort(), "flags");
        r.requestGetUnreadEmailUIDs();
    }));
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(runAll(*imap, std::move(jobs)));
    ASSERT_EQ(answers.size(), 2u) << testing::PrintToString(listener.events);
    EXPECT_EQ(answers[0], "moved");
    std::istringstream lines(flags);
    int deleted = 0;
    for (std::string line; std::getline(lines, line);)
        deleted += line.find("\\Deleted") != std::string::npos ? 1 : 0;
    EXPECT_EQ(deleted, 1200) << flags.substr(0, 300);
    const std::string after = Dovecot::server->doveadm(kUser, "mailbox status messages Trash");
    // Reads the number behind "messages=", which is 9 characters long; atoi stops at the first
    // character that isn't a digit. Without the word it gives -1, and two such results differ by
    // 0, which still fails the check.
    const auto count = [](const std::string& status) {
        const std::size_t at = status.find("messages=");
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 9);
    };
    EXPECT_EQ(count(after) - count(before), 1200) << before << after;
}

TEST_F(IMAPDovecotTest, FlagSearchesAgreeWithImaplib)
{
    for (int i = 1; i <= 4; ++i)
        Dovecot::server->deliver(kUser, "170000300" + std::to_string(i) + ".f.lab",
                                 labMail("flag" + std::to_string(i), "x\r\n"));
    const std::vector<std::string> uids = inboxUIDs();
    ASSERT_EQ(uids.size(), 4u);
    std::vector<std::unique_ptr<ProtocolJob>> jobs;
    // The changes come first in the chain, so that the three queries after them see their result.
    // The first two messages become read, and the 0 stands for no list of messages to make unread.
    jobs.push_back(ask([&](IMAPReader& r) {
        CStringList read;
        read.append(uids[0].c_str());
        read.append(uids[1].c_str());
        r.requestSetUnreadEmailUIDs(&read, 0);
    }));
    jobs.push_back(ask([&](IMAPReader& r) {
        // The empty list holds the flags to remove, the other those to add: one system flag and
        // one keyword, which the reader reports in different ways.
        CStringList none;
        CStringList add;
        add.append("\\Flagged");
        add.append("$Job");
        r.requestChangeFlagsByUID(CharString(uids[1].c_str()), none, add);
    }));
    jobs.push_back(ask([](IMAPReader& r) { r.requestGetUnreadEmailUIDs(); }));
    jobs.push_back(ask([&](IMAPReader& r) {
        CStringList all;
        for (const std::string& uid : uids)
            all.append(uid.c_str());
        r.requestGetMessageFlagsByUIDs(&all);
    }));
    jobs.push_back(ask([](IMAPReader& r) { r.requestGetFlaggedEmails(); }));
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(runAll(*imap, std::move(jobs)));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    ASSERT_EQ(answers.size(), 5u) << testing::PrintToString(answers);
    EXPECT_EQ(answers[2], "unread " + uids[2] + " " + uids[3]);

    // imaplib's flags of every message, as the reader's bits and keywords.
    std::istringstream lines(imaplib(Dovecot::server->imapPort(), "flags"));
    // The expected text is built from the second client's view. A message with \Seen, \Flagged and
    // $Job gives bits 1 + 4 = 5 and so " uid:5:$Job"; one without flags gives " uid:0:". Other
    // names with a backslash are left out on purpose of the comparison, as they are not keywords.
    std::string expected = "flags";
    for (std::string line; std::getline(lines, line);) {
        const std::string uid = line.substr(0, line.find(' '));
        int bits = 0;
        std::string keywords;
        std::istringstream words(line.substr(line.find(' ') + 1));
        for (std::string word; words >> word;) {
            if (word == "\\Seen")
                bits |= 1;
            else if (word == "\\Flagged")
                bits |= 4;
            else if (word[0] != '\\')
                keywords += (keywords.empty() ? "" : ",") + word;
        }
        expected += " " + uid + ":" + std::to_string(bits) + ":" + keywords;
    }
    EXPECT_EQ(answers[3], expected);
    // Flagged, or unread: all but the first.
    EXPECT_EQ(answers[4].find(" " + uids[0] + ":"), std::string::npos) << answers[4];
    for (std::size_t i = 1; i < uids.size(); ++i)
        EXPECT_NE(answers[4].find(" " + uids[i] + ":"), std::string::npos) << answers[4];
}

TEST_F(IMAPDovecotTest, CriteriaSearchWithAUtf8Value)
{
    // The subject is stored as a MIME encoded word, so the search value doesn't occur in the raw
    // header. The message is found only if the server decodes the subject before it compares.
    Dovecot::server->deliver(
        kUser, "1700004001.s.lab",
        "From: a@example.test\r\nSubject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\n\r\nx\r\n");
    Dovecot::server->deliver(kUser, "1700004002.s.lab", labMail("other", "x\r\n"));
    const std::vector<std::string> uids = inboxUIDs();
    ASSERT_EQ(uids.size(), 2u);
    List<SearchField> criteria(true, 10);
    auto subject = std::make_unique<SearchField>(kSearchText);
    subject->setFieldCode(searchFieldCode("su"));
    subject->setComparison(CONTAINS);
    UString value;
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9fe"
    // would be read as one escape.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                             "e";
    value.assignBytes(utf8.data(), static_cast<std::int64_t>(utf8.size()), kCodePageUTF8);
    subject->setValue(value);
    // release gives up the pointer, so from here on the field belongs to the list and `subject` is
    // null.
    criteria.append(subject.release());
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, ask([&](IMAPReader& r) { r.requestSearchUIDs(criteria, 1); })));
    // Comparing the whole vector also rules out a second answer and a match on the other message.
    EXPECT_EQ(answers, (std::vector<std::string>{"uids " + uids[0]}))
        << testing::PrintToString(listener.events);
}

TEST_F(IMAPDovecotTest, StoppedServerEndsTheIdleAtOnce)
{
    auto idle = ask([](IMAPReader& r) { r.startIdle(); });
    // The server is stopped from inside the answer, when the IDLE is known to be running, so the
    // loss of the connection falls in the middle of it.
    idle->onAnswer = [](AnswerJob&, const std::string& text) {
        if (text == "idle started")
            Dovecot::server->stop();
    };
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, std::move(idle)));
    EXPECT_TRUE(failed()) << testing::PrintToString(listener.events);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front(), "idle started");
    // The last answer must not be that of an orderly stop; the end has to reach the listener as a
    // failure instead.
    EXPECT_EQ(answers.back().find("stopped"), std::string::npos);
    // The rest of the cases need the server again.
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(*Dovecot::server, imapDovecotOptions()));
}

// Last: Dovecot delays the logins after a wrong password.
TEST_F(IMAPDovecotTest, WrongPasswordIsRefused)
{
    auto imap = reader(Dovecot::server->imapPort());
    // The double quote in the password must be escaped in an IMAP quoted string, so this also
    // tests a password that can't be sent as a bare word.
    ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>(), "wrong\"pass"));
    EXPECT_TRUE(failed());
    EXPECT_TRUE(told(AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR").text8()))
        << testing::PrintToString(listener.events);
    // Here the stars stand inside quotes, unlike in LoginWithoutCramMD5, because this password is
    // sent quoted. The next check makes sure that no log line holds its beginning.
    EXPECT_TRUE(logger.hasContaining("LOGIN labuser \"****\""));
    EXPECT_FALSE(logger.hasContaining("wrong"));
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    // Takes GoogleTest's own flags out of argv, and has to come before RUN_ALL_TESTS for filters
    // and the like to work.
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment, hence the bare new. It sets it up before the
    // first case and tears it down after the last, which gives the cases their shared server.
    testing::AddGlobalTestEnvironment(new pelrano::e2e::DovecotEnvironment(pelrano::imapDovecotOptions()));
    return RUN_ALL_TESTS();
}
