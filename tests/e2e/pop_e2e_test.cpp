// The POP3 reader against a private Dovecot: APOP and USER/PASS over STLS and POP3S, a server
// certificate for another name, the UIDL walk with TOP headers, RETR against Python's poplib,
// and DELE committed by QUIT. One executable, one test run, one Dovecot with APOP for every case
// (others start their own); the wrong password comes last, since Dovecot then delays later
// logins from the same address.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "e2e/dovecot_reader_test.h"
#include "e2e/private_dovecot.h"
#include "e2e/trusted_dovecot.h"
#include "mail/accounts/email_account_manager.h"
#include "mail/pop/pop_reader.h"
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
using test::ChainEndListener;
using test::HeaderList;
using test::RequestSequence;

constexpr const char* kPopUser = "labuser";
constexpr const char* kPopPassword = "labpass1";

// What poplib sees (pop_check.py).
std::string poplib(int port, const std::string& arguments)
{
    return test::commandOutput(std::string("python3 ") + PELRANO_POP_CHECK + " " + std::to_string(port) +
                               " " + kPopUser + " " + kPopPassword + " " + arguments);
}

// APOP offered: the greeting carries a timestamp.
PrivateDovecot::Options apopDovecotOptions()
{
    PrivateDovecot::Options options;
    options.apop = true;
    return options;
}

using APOPDovecot = e2e::DovecotEnvironment;

class POPDovecotTest : public e2e::DovecotReaderTest<POPReader> {
protected:
    bool run(POPReader& pop, std::unique_ptr<ProtocolJob> job, const char* password = kPopPassword)
    {
        listener.events.clear();
        return runChain(pop, std::move(job), kPopUser, password, std::chrono::seconds(300));
    }
    // Logs in over the plain port (STLS) and over POP3S; each login must show the method and TLS.
    void loginBothWays(const PrivateDovecot& server, const char* method)
    {
        for (const auto& [port, implicit] :
             {std::pair{server.pop3Port(), false}, {server.pop3sPort(), true}}) {
            SCOPED_TRACE(implicit ? "POP3S" : "STLS");
            auto pop = reader(port, implicit);
            const std::size_t before = server.logins().size();
            ASSERT_TRUE(run(*pop, std::make_unique<NothingJob>()));
            EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
            const std::string login = loginAfter(before, server);
            EXPECT_NE(login.find(method), std::string::npos) << login;
            EXPECT_NE(login.find("TLS"), std::string::npos) << login;
        }
    }
};

TEST_F(POPDovecotTest, APOPOverSTLSAndPOP3S)
{
    loginBothWays(*APOPDovecot::server, "method=APOP");
    EXPECT_TRUE(logger.hasContaining("APOP ****"));
}

TEST_F(POPDovecotTest, UserAndPassWithoutAPOP)
{
    PrivateDovecot noAPOP;
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(noAPOP));
    loginBothWays(noAPOP, "method=PLAIN");
    EXPECT_FALSE(logger.hasContaining(kPopPassword));
}

TEST_F(POPDovecotTest, UTF8UserAndPasswordLogInWithUserAndPass)
{
    expectUTF8Login([](const PrivateDovecot& server) { return server.pop3Port(); });
}

TEST_F(POPDovecotTest, CertificateForAnotherNameFailsBeforeUser)
{
    PrivateDovecot otherName;
    PrivateDovecot::Options options;
    options.certificateName = "other.test";
    ASSERT_NO_FATAL_FAILURE(e2e::startAndTrust(otherName, options));
    for (const auto& [port, implicit] :
         {std::pair{otherName.pop3Port(), false}, {otherName.pop3sPort(), true}}) {
        SCOPED_TRACE(implicit ? "POP3S" : "STLS");
        auto pop = reader(port, implicit);
        ASSERT_TRUE(run(*pop, std::make_unique<NothingJob>()));
        EXPECT_NE(toldWith(AppLanguage::lookup("ERR_INVALID_CERT").text8()), "")
            << testing::PrintToString(listener.events);
    }
    EXPECT_FALSE(logger.hasContaining("USER "));
    EXPECT_EQ(otherName.log().find("Login: "), std::string::npos) << otherName.log();
}

TEST_F(POPDovecotTest, WalkFetchAndDelete)
{
    PrivateDovecot& server = *APOPDovecot::server;
    const std::string stuffed = labMail("dots", "first\r\n.\r\n..\r\n.. two\r\nlast\r\n");
    server.deliver(kPopUser, "1700000001.M1P1.lab", labMail("one", "1\r\n"));
    server.deliver(kPopUser, "1700000002.M1P1.lab", labMail("two", "2\r\n"));
    server.deliver(kPopUser, "1700000003.M1P1.lab", stuffed);

    // UIDL of 3, then TOP headers newest first.
    std::vector<std::string> headers;
    auto pop = reader(server.pop3Port());
    ASSERT_TRUE(run(*pop, std::make_unique<HeaderList>(headers)));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_NE(headers[0].find("Subject: dots\r\n"), std::string::npos);
    EXPECT_EQ(headers[0].find("first"), std::string::npos); // the header only
    EXPECT_NE(headers[2].find("Subject: one\r\n"), std::string::npos);
    EXPECT_TRUE(logger.hasContaining("TOP 3 0"));

    // RETR gives what poplib gives for the message with "." and ".." lines.
    std::vector<std::string> seen;
    pop = reader(server.pop3Port());
    ASSERT_TRUE(run(*pop, std::make_unique<RequestSequence>(
                              seen, std::vector<RequestSequence::Request>{[](EMailReader& r) {
                                  r.requestGetMessage(3, EMailReader::kMessageWhole);
                              }})));
    ASSERT_EQ(seen.size(), 1u);
    const std::string poplibBytes = poplib(server.pop3Port(), "retr 3");
    EXPECT_EQ(seen[0], "message 3:" + poplibBytes);
    EXPECT_NE(poplibBytes.find("\r\n.\r\n..\r\n.. two\r\n"), std::string::npos);

    // DELE takes effect at QUIT: a new session sees 2.
    pop = reader(server.pop3Port());
    ASSERT_TRUE(run(*pop, std::make_unique<EmailDeleteJob>(1, UString())));
    EXPECT_FALSE(failed()) << testing::PrintToString(listener.events);
    EXPECT_EQ(poplib(server.pop3Port(), "count"), "2\n");
}

// Last: Dovecot slows down the address's logins after this.
TEST_F(POPDovecotTest, WrongPasswordIsARefusedLogin)
{
    auto pop = reader(APOPDovecot::server->pop3Port());
    ASSERT_TRUE(run(*pop, std::make_unique<NothingJob>(), "wrong"));
    EXPECT_TRUE(failed());
    const std::string reply = toldWith("-ERR");
    ASSERT_NE(reply, "") << testing::PrintToString(listener.events);
    DataBuffer log;
    UString code;
    UString text;
    AccountErrorKind kind = 0;
    EXPECT_TRUE(classifyMailServerError(UString("localhost"), nullptr, UString(reply.c_str()), log, code,
                                        text, kind));
    EXPECT_EQ(kind, kAccountErrorLoginRefused);
    EXPECT_EQ(code, UString("auth"));
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new pelrano::e2e::DovecotEnvironment(pelrano::apopDovecotOptions()));
    return RUN_ALL_TESTS();
}
