// The IMAP reader against a private Dovecot: every login road, the walk and deletion jobs, whole
// and structure-first fetches and summaries, with Python's imaplib as the independent reader of
// the same mailbox. One executable, one test run, one Dovecot for every case; the wrong password
// comes last, since Dovecot then delays later logins from the same address.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_dovecot.h"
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

using e2e::PrivateDovecot;
using test::ChainEndListener;
using test::HeaderList;
using test::MessageJob;
using test::SummariesJob;

constexpr const char* kUser = "labuser";
constexpr const char* kPassword = "labpass1";

std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// What imaplib sees (imap_check.py).
std::string imaplib(int port, const std::string& arguments)
{
    return runCommand(std::string("python3 ") + PELRANO_IMAP_CHECK + " " + std::to_string(port) + " " +
                      kUser + " " + kPassword + " " + arguments);
}

std::string mail(const std::string& subject, const std::string& body)
{
    return "From: alice@example.test\r\nTo: labuser@example.test\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@lab>\r\n\r\n" + body;
}

class Dovecot : public testing::Environment {
public:
    void SetUp() override
    {
        server = new PrivateDovecot;
        server->start();
    }
    void TearDown() override
    {
        delete server;
        server = nullptr;
    }
    static PrivateDovecot* server;
};
PrivateDovecot* Dovecot::server = nullptr;

class IMAPDovecotTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!Dovecot::server->skipReason().empty())
            GTEST_SKIP() << Dovecot::server->skipReason();
        setTLSTrustLocation(Dovecot::server->caFile(), "");
        Dovecot::server->emptyInbox(kUser);
    }
    void TearDown() override { setTLSTrustLocation("", ""); }

    std::unique_ptr<IMAPReader> reader(int port, bool useSSL = false)
    {
        IMAPReader::Options options;
        options.useSSL = useSSL;
        auto made = std::make_unique<IMAPReader>(loop, &logger, "localhost", static_cast<std::uint16_t>(port),
                                                 options);
        made->setListener(&listener);
        return made;
    }

    bool run(IMAPReader& imap, std::unique_ptr<ProtocolJob> job, const char* password = kPassword)
    {
        listener.events.clear();
        auto login = std::make_unique<EmailReaderLoginJob>(kUser, password);
        auto logout = std::make_unique<LogoutJob>();
        if (job) {
            job->setNext(std::move(logout));
            login->setNext(std::move(job));
        } else {
            login->setNext(std::move(logout));
        }
        imap.setCurrentJob(std::move(login));
        return test::stepUntil(
            loop,
            [&] {
                runPendingCallbacks(0);
                return !listener.events.empty() && listener.events.back() == "done";
            },
            std::chrono::seconds(300));
    }
    bool failed() const
    {
        for (const std::string& event : listener.events) {
            if (event == "finished")
                return true;
        }
        return false;
    }
    bool told(const std::string& text) const
    {
        for (const std::string& event : listener.events) {
            if (event.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::string lastLogin() const
    {
        const std::string log = Dovecot::server->log();
        const std::size_t at = log.rfind("Login: ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }

    EventLoop loop;
    test::RecordingLogger logger;
    ChainEndListener listener;
};

TEST_F(IMAPDovecotTest, LoginRoads)
{
    // The plain port offers STARTTLS: the road upgrades first, then answers CRAM-MD5.
    auto plain = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*plain, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    EXPECT_NE(lastLogin().find("method=CRAM-MD5"), std::string::npos) << lastLogin();
    EXPECT_NE(lastLogin().find("TLS"), std::string::npos) << lastLogin();

    auto implicit = reader(Dovecot::server->imapsPort(), true);
    ASSERT_TRUE(run(*implicit, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    EXPECT_NE(lastLogin().find("TLS"), std::string::npos) << lastLogin();
}

TEST_F(IMAPDovecotTest, LoginWithoutCramMD5)
{
    PrivateDovecot noCram;
    PrivateDovecot::Options options;
    options.cramMD5 = false;
    options.implicitTLS = false;
    noCram.start(options);
    ASSERT_EQ(noCram.skipReason(), "");
    setTLSTrustLocation(noCram.caFile(), "");
    auto imap = reader(noCram.imapPort());
    ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>()));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    const std::string log = noCram.log();
    EXPECT_NE(log.find("Login: user=<labuser>, method=PLAIN"), std::string::npos) << log;
    EXPECT_TRUE(logger.hasContaining("LOGIN labuser ****"));
}

TEST_F(IMAPDovecotTest, CertificateForAnotherNameIsRefused)
{
    PrivateDovecot otherName;
    PrivateDovecot::Options options;
    options.certificateName = "other.test";
    otherName.start(options);
    ASSERT_EQ(otherName.skipReason(), "");
    setTLSTrustLocation(otherName.caFile(), "");
    for (const auto& [port, implicit] :
         {std::pair{otherName.imapPort(), false}, {otherName.imapsPort(), true}}) {
        auto imap = reader(port, implicit);
        ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>()));
        EXPECT_TRUE(told(AppLanguage::lookup("ERR_INVALID_CERT").text8()))
            << testing::PrintToString(listener.events);
    }
    EXPECT_EQ(otherName.log().find("Login: "), std::string::npos) << otherName.log();
}

TEST_F(IMAPDovecotTest, WalkFetchAndDelete)
{
    for (int i = 1; i <= 3; ++i)
        Dovecot::server->deliver(kUser, "170000000" + std::to_string(i) + ".m" + std::to_string(i) + ".lab",
                                 mail("walk" + std::to_string(i), "body " + std::to_string(i) + "\r\n"));
    const std::string before = imaplib(Dovecot::server->imapPort(), "uids");
    std::vector<std::string> uids;
    std::istringstream lines(before);
    for (std::string uid; std::getline(lines, uid);)
        uids.push_back(uid);
    ASSERT_EQ(uids.size(), 3u) << before;

    std::vector<std::string> seen;
    auto walk = std::make_unique<HeaderList>(seen);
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
        EXPECT_EQ(seen[i].substr(0, seen[i].find(':')), uids[2 - i]);
        EXPECT_NE(seen[i].find("Subject: walk" + std::to_string(3 - i)), std::string::npos);
    }
    const std::string after = imaplib(Dovecot::server->imapPort(), "flags");
    EXPECT_EQ(after.find("Seen"), std::string::npos) << after;
    EXPECT_EQ(after.find(uids[1] + " "), std::string::npos) << after;
    EXPECT_EQ(imaplib(Dovecot::server->imapPort(), "uids"), uids[0] + "\n" + uids[2] + "\n");
}

TEST_F(IMAPDovecotTest, WholeMessagesEqualImaplibsBytes)
{
    std::string big = mail("big", "");
    const std::string line(74, 'x');
    while (big.size() < 50u * 1024 * 1024)
        big += line + "\r\n";
    Dovecot::server->deliver(kUser, "1700000001.big.lab", big);
    Dovecot::server->deliver(kUser, "1700000002.tricky.lab",
                             mail("tricky", "* BYE\r\nxMevaaa OK\r\n)\r\n{5}\r\nend\r\n"));
    std::istringstream lines(imaplib(Dovecot::server->imapPort(), "uids"));
    std::vector<std::string> uids;
    for (std::string uid; std::getline(lines, uid);)
        uids.push_back(uid);
    ASSERT_EQ(uids.size(), 2u);
    test::TempFolder folder;
    for (const std::string& uid : uids) {
        SCOPED_TRACE(uid);
        std::string data;
        int kind = -1;
        auto imap = reader(Dovecot::server->imapPort());
        ASSERT_TRUE(
            run(*imap, std::make_unique<MessageJob>(uid.c_str(), EMailReader::kMessageWhole, data, kind)));
        EXPECT_EQ(kind, EMailReader::kMessageWhole);
        imaplib(Dovecot::server->imapPort(), "fetch " + uid + " " + folder.file("imaplib.eml"));
        const std::string expected = test::readWholeFile(folder.file("imaplib.eml"));
        EXPECT_EQ(data.size(), expected.size());
        EXPECT_TRUE(data == expected);
    }
}

TEST_F(IMAPDovecotTest, StructureFirstAndSummaries)
{
    Dovecot::server->deliver(kUser, "1700000001.alt.lab",
                             "From: a@example.test\r\nSubject: alt\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                             "--b1\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
                             "--b1\r\nContent-Type: text/html\r\n\r\n<p>html text</p>\r\n--b1--\r\n");
    for (int i = 0; i < 1000; ++i)
        Dovecot::server->deliver(kUser, "17000010" + std::to_string(10000 + i) + ".s.lab",
                                 mail("summary" + std::to_string(i), "x\r\n"));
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
    EXPECT_NE(data.find("<p>html text</p>"), std::string::npos) << data;
    EXPECT_EQ(data.find("plain text"), std::string::npos) << data;
    EXPECT_NE(data.find("Subject: alt"), std::string::npos) << data;

    std::string all;
    for (std::size_t i = 1; i < uids.size(); ++i)
        all += (all.empty() ? "" : " ") + uids[i];
    std::vector<std::string> seen;
    auto again = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*again, std::make_unique<SummariesJob>(seen, all)));
    EXPECT_EQ(seen.size(), 1000u);
}

// Last: Dovecot delays the logins after a wrong password.
TEST_F(IMAPDovecotTest, WrongPasswordIsRefused)
{
    auto imap = reader(Dovecot::server->imapPort());
    ASSERT_TRUE(run(*imap, std::make_unique<NothingJob>(), "wrong\"pass"));
    EXPECT_TRUE(failed());
    EXPECT_TRUE(told(AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR").text8()))
        << testing::PrintToString(listener.events);
    EXPECT_TRUE(logger.hasContaining("LOGIN labuser \"****\""));
    EXPECT_FALSE(logger.hasContaining("wrong"));
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new pelrano::Dovecot);
    return RUN_ALL_TESTS();
}
