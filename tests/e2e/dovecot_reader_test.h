#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "e2e/private_dovecot.h"
#include "e2e/trusted_dovecot.h"
#include "mail/support/mail_reader_fixture.h"
#include "net/protocol/protocol_job.h"
#include "net/sockets/tls_binding.h"

namespace pelrano::e2e {

// A small mail from alice to labuser whose Message-ID is "<subject@lab>".
inline std::string labMail(const std::string& subject, const std::string& body)
{
    return "From: alice@example.test\r\nTo: labuser@example.test\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@lab>\r\n\r\n" + body;
}

// A user name and password beyond ASCII (a, o and sharp s, e acute), each with a quote and a
// backslash.
inline constexpr const char* kUTF8User = "j\xc3\xa4ger\xc3\xb6\xc3\x9f\"\xc3\xa9\\x";
inline constexpr const char* kUTF8Password = "w\xc3\xb6rd \xc3\x9f\xc3\xa9\"\\\xc3\xa4";

// The one Dovecot of a mail reader's end-to-end test program, as a GoogleTest environment:
// started with the given options before the first case, stopped after the last.
class DovecotEnvironment : public testing::Environment {
public:
    explicit DovecotEnvironment(PrivateDovecot::Options options) : m_options(std::move(options)) {}
    void SetUp() override
    {
        server = new PrivateDovecot;
        server->start(m_options);
    }
    void TearDown() override
    {
        delete server;
        server = nullptr;
    }
    static inline PrivateDovecot* server = nullptr;

private:
    PrivateDovecot::Options m_options;
};

// A case of a mail reader against the program's Dovecot: skipped when it did not start; its
// certificate trusted and the user's INBOX empty at the start.
template <typename Reader> class DovecotReaderTest : public test::MailReaderFixture<Reader> {
protected:
    static constexpr const char* kUser = "labuser";
    static constexpr const char* kPassword = "labpass1";

    void SetUp() override
    {
        PELRANO_NEED_PEER(DovecotEnvironment::server->startError(), DovecotEnvironment::server->skipReason());
        setTLSTrustLocation(DovecotEnvironment::server->caFile(), "");
        DovecotEnvironment::server->emptyInbox(kUser);
    }
    void TearDown() override { setTLSTrustLocation("", ""); }

    // A reader of the server on the port, over implicit TLS with useSSL.
    std::unique_ptr<Reader> reader(int port, bool useSSL = false)
    {
        typename Reader::Options options;
        options.useSSL = useSSL;
        return this->makeMailReader(port, options);
    }

    // A Dovecot of its own that offers PLAIN and LOGIN only, takes any user name character and
    // knows the UTF-8 user: the reader logs in on the port `portOf` picks, and the server must
    // name that user in its log, the password never showing in the reader's.
    void expectUTF8Login(const std::function<int(const PrivateDovecot&)>& portOf)
    {
        PrivateDovecot server;
        PrivateDovecot::Options options;
        options.cramMD5 = false;
        options.implicitTLS = false;
        options.users = {{kUTF8User, kUTF8Password}};
        options.extraConfig = "auth_username_chars =\n";
        ASSERT_NO_FATAL_FAILURE(startAndTrust(server, options));
        auto made = reader(portOf(server));
        this->listener.events.clear();
        const std::size_t before = server.logins().size();
        ASSERT_TRUE(this->runChain(*made, std::make_unique<NothingJob>(), kUTF8User, kUTF8Password,
                                   std::chrono::seconds(300)));
        EXPECT_FALSE(this->failed()) << testing::PrintToString(this->listener.events) << server.log();
        EXPECT_NE(loginAfter(before, server).find(std::string("Login: user=<") + kUTF8User + ">"),
                  std::string::npos)
            << server.log();
        EXPECT_FALSE(this->logger.hasContaining(kUTF8Password));
    }

    // The server's first "Login: " log line after the `before` it had; empty when none came
    // within kPatience.
    static std::string loginAfter(std::size_t before,
                                  const PrivateDovecot& server = *DovecotEnvironment::server)
    {
        const std::vector<std::string> lines = server.awaitLogins(before + 1);
        return lines.size() > before ? lines[before] : std::string();
    }
};

} // namespace pelrano::e2e
