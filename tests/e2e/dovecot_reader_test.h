#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "e2e/private_dovecot.h"
#include "mail/support/mail_reader_fixture.h"
#include "net/sockets/tls_binding.h"

namespace pelrano::e2e {

// A small mail from alice to labuser whose Message-ID is "<subject@lab>".
inline std::string labMail(const std::string& subject, const std::string& body)
{
    return "From: alice@example.test\r\nTo: labuser@example.test\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@lab>\r\n\r\n" + body;
}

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
        if (!DovecotEnvironment::server->skipReason().empty())
            GTEST_SKIP() << DovecotEnvironment::server->skipReason();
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

    // The server's last "Login: " log line; empty without one.
    static std::string lastLogin(const PrivateDovecot& server = *DovecotEnvironment::server)
    {
        const std::string log = server.log();
        const std::size_t at = log.rfind("Login: ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    }
};

} // namespace pelrano::e2e
