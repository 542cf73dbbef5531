#include "mail/smtp/smtp_sender.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crypto/base64.h"
#include "core/text/app_language.h"
#include "mail/smtp/smtp_reader_auth_delegate.h"
#include "mail/support/smtp_run.h"
#include "mail/support/smtp_script_peer.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "support/patience.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::string_literals;
using test::SmtpRun;
using test::SmtpRunOptions;
using test::SmtpScriptPeer;
using test::usualSmtpAnswer;

std::string translated(const char* key)
{
    return utf8Of(AppLanguage::lookup(key));
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Every error and message the run reported, one per line.
std::string reported(const SmtpRun& run)
{
    std::string out;
    for (const std::string& error : run.listener.errors)
        out += "error " + error + "\n";
    for (const std::string& message : run.listener.messages)
        out += "message " + message + "\n";
    return out;
}

std::string decodeBase64(const std::string& text)
{
    DataBuffer out;
    base64Decode(out, reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::int64_t>(text.size()), nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length()));
}

std::string encodeBase64(const std::string& bytes)
{
    UString out;
    base64EncodeBytes(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::int64_t>(bytes.size()), nullptr);
    return utf8Of(out);
}

class SmtpSenderTest : public testing::Test {
protected:
    SmtpSenderTest() { AppLanguage::shared().setLanguage("en-us"); }
};

const std::string kMessage = "Subject: hello\r\n\r\nbody\r\n";

// A token source that hands out one token, then refuses.
class OneTokenDelegate : public SMTPReaderAuthDelegate {
public:
    explicit OneTokenDelegate(SMTPSender& sender) : m_sender(&sender) {}
    const UString& host() const override { return m_host; }
    const UString& userName() const override { return m_user; }
    bool requestToken(bool) override
    {
        if (m_given || m_sender == nullptr)
            return false;
        m_given = true;
        m_sender->tokenReady(UString("token-secret-1"));
        return true;
    }
    bool tokenRejected() override
    {
        ++m_rejected;
        return false;
    }
    std::int32_t rejectedTokenCount() const override { return m_rejected; }
    bool isFetchActive() const override { return false; }
    void detachSender() override { m_sender = nullptr; }

private:
    SMTPSender* m_sender;
    UString m_host = "127.0.0.1";
    UString m_user = "user@example.test";
    bool m_given = false;
    std::int32_t m_rejected = 0;
};

TEST_F(SmtpSenderTest, ARefusedGreetingEndsTheLoginWithItsMessage)
{
    SmtpScriptPeer peer([](const std::string& line) { return usualSmtpAnswer(line, {}); },
                        "421 too busy, come back later\r\n");
    SmtpRun run(peer.port());
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_NE(reported(run).find(translated("SMTP_ERR_421")), std::string::npos) << reported(run);
    EXPECT_NE(reported(run).find("too busy, come back later"), std::string::npos) << reported(run);
    for (const std::string& line : peer.lines)
        EXPECT_EQ(line, "QUIT") << "nothing but QUIT follows a refused greeting";
    EXPECT_EQ(run.queue->count(), 1);
}

TEST_F(SmtpSenderTest, AServerThatRefusesEhloIsGreetedWithHelo)
{
    SmtpScriptPeer peer([](const std::string& line) {
        return startsWith(line, "EHLO")   ? std::string("502 no extensions here\r\n")
               : startsWith(line, "HELO") ? std::string("250 hello\r\n")
                                          : usualSmtpAnswer(line, {});
    });
    SmtpRun run(peer.port());
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    ASSERT_GE(peer.lines.size(), 2u);
    EXPECT_TRUE(startsWith(peer.lines[0], "EHLO ["));
    EXPECT_EQ(peer.lines[1].substr(4), peer.lines[0].substr(4)) << "HELO carries the same bracketed address";
    EXPECT_TRUE(startsWith(peer.lines[1], "HELO ["));
    EXPECT_EQ(peer.messages, (std::vector<std::string>{kMessage}));
    EXPECT_TRUE(run.queue->isEmpty());
    EXPECT_TRUE(run.listener.errors.empty()) << reported(run);
}

TEST_F(SmtpSenderTest, CredentialsGoOnlyToAServerThatAdvertisesAuth)
{
    SmtpScriptPeer peer([](const std::string& line) {
        return startsWith(line, "MAIL") ? std::string("530 5.7.0 Authentication required\r\n")
                                        : usualSmtpAnswer(line, {"SIZE 1000000"});
    });
    SmtpRun run(peer.port());
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_TRUE(run.log.has("[Auth not requested]"));
    for (const std::string& line : peer.lines)
        EXPECT_FALSE(startsWith(line, "AUTH")) << line;
    EXPECT_NE(reported(run).find(translated("SMTP_ERR_530")), std::string::npos) << reported(run);
    // The message stays queued, and the queue says why.
    ASSERT_EQ(run.queue->count(), 1);
    EXPECT_EQ(utf8Of(run.queue->failedRecipients()), "to@example.test");
    EXPECT_NE(utf8Of(run.queue->failureReason()).find(translated("SMTP_ERR_530")), std::string::npos);
    EXPECT_EQ(run.files.names().size(), 1u) << "its temporary file is kept";
}

// A peer that offers STARTTLS and, as real servers do, AUTH PLAIN only once the connection is
// secured (CRAM-MD5 before): what the sender does shows which capabilities it took.
std::string upgradingAnswer(const std::string& line, int& ehlos, const std::string& startTLSReply)
{
    if (startsWith(line, "EHLO"))
        return ++ehlos == 1 ? usualSmtpAnswer(line, {"STARTTLS", "AUTH CRAM-MD5"})
                            : usualSmtpAnswer(line, {"AUTH PLAIN"});
    if (line == "STARTTLS")
        return startTLSReply;
    if (startsWith(line, "AUTH"))
        return "235 2.7.0 accepted\r\n";
    return usualSmtpAnswer(line, {});
}

TEST_F(SmtpSenderTest, AnOfferedUpgradeIsTakenAndOnlyTheNewCapabilitiesCount)
{
    test::TrustScope trust(test::testCertificates().caFile);
    int ehlos = 0;
    SmtpScriptPeer peer(
        [&](const std::string& line) { return upgradingAnswer(line, ehlos, "220 go ahead\r\n"); });
    SmtpRunOptions options;
    options.host = "localhost";
    SmtpRun run(peer.port(), options);
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_TRUE(peer.handshakeDone);
    EXPECT_EQ(peer.serverName, "localhost");
    ASSERT_GE(peer.lines.size(), 4u);
    EXPECT_EQ(peer.lines[1], "STARTTLS");
    EXPECT_TRUE(startsWith(peer.lines[2], "EHLO ["));
    EXPECT_TRUE(startsWith(peer.lines[3], "AUTH PLAIN ")) << peer.lines[3];
    EXPECT_EQ(peer.messages, (std::vector<std::string>{kMessage}));
    EXPECT_TRUE(run.listener.errors.empty()) << reported(run);
}

TEST_F(SmtpSenderTest, AFailedUpgradeEndsTheLoginWithItsCause)
{
    const std::string certificate = "-9807: " + translated("ERR_INVALID_CERT");
    const struct {
        const char* name;
        std::string startTLSReply;
        std::string trusted;
        std::string error;
    } rows[] = {
        {"refused", "454 4.7.0 TLS not available\r\n", test::testCertificates().caFile,
         "141: " + translated("MAIL_SERVER_REFUSED_TLS")},
        // Bytes after the go-ahead, before the handshake: what a man in the middle would slip in.
        {"injected", "220 go ahead\r\n250-AUTH PLAIN\r\n250 OK\r\n", test::testCertificates().caFile,
         certificate},
        {"not verified", "220 go ahead\r\n", test::testCertificates().otherCaFile, certificate},
    };
    for (const auto& row : rows) {
        test::TrustScope trust(row.trusted);
        int ehlos = 0;
        SmtpScriptPeer peer(
            [&](const std::string& line) { return upgradingAnswer(line, ehlos, row.startTLSReply); });
        SmtpRunOptions options;
        options.host = "localhost";
        SmtpRun run(peer.port(), options);
        run.addMessage({"to@example.test"}, kMessage);
        ASSERT_TRUE(run.run()) << row.name;
        peer.finish();
        ASSERT_FALSE(run.listener.errors.empty()) << row.name;
        EXPECT_TRUE(startsWith(run.listener.errors[0], row.error)) << row.name << ": " << reported(run);
        ASSERT_EQ(peer.lines.size(), 2u) << row.name << ": nothing after STARTTLS, no credentials, no QUIT";
        EXPECT_EQ(peer.lines[1], "STARTTLS") << row.name;
        EXPECT_EQ(run.queue->count(), 1) << row.name;
    }
}

TEST_F(SmtpSenderTest, AStalledHandshakeEndsAtTheTimeOut)
{
    // A server that says go ahead and then leaves the handshake unfinished: silent, or with a
    // record cut short. The connection's clock is stepped past the time-out; nothing waits for it.
    test::TrustScope trust(test::testCertificates().caFile);
    for (const std::string& stalled : {""s, "\x16\x03\x03\x00\x40\x02\x00"s}) {
        SCOPED_TRACE(stalled.size());
        int ehlos = 0;
        SmtpScriptPeer peer([&](const std::string& line) {
            return upgradingAnswer(line, ehlos, SmtpScriptPeer::kStallTLS + stalled);
        });
        SmtpRunOptions options;
        options.host = "localhost";
        SmtpRun run(peer.port(), options);
        run.addMessage({"to@example.test"}, kMessage);
        test::FakeClock clock;
        run.sender().getConnection()->setClock(clock);
        const auto* connection = dynamic_cast<const TCPConnectionImpl*>(run.sender().getConnection());
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(test::stepUntil(run.loop, [&] { return connection->isUsingTLS(); }));
        clock.advance(std::int64_t{run.sender().getTimeout()} * 1000);
        ASSERT_TRUE(test::stepPastTimers(
            run.loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
        EXPECT_TRUE(run.listener.errors.empty()) << "not before the time-out: " << reported(run);
        clock.advance(1);
        ASSERT_TRUE(run.stepUntilEnd(test::kPatience)) << reported(run);
        peer.finish();
        ASSERT_FALSE(run.listener.errors.empty());
        EXPECT_TRUE(startsWith(run.listener.errors[0], "111: " + translated("NET_ERR_TLS_INCOMPLETE")))
            << reported(run);
        EXPECT_EQ(peer.lines.size(), 2u) << "nothing after STARTTLS";
        EXPECT_EQ(run.queue->count(), 1);
    }
}

TEST_F(SmtpSenderTest, EveryRefusedMechanismFallsBackToTheNextAndNoSecretIsLogged)
{
    SmtpScriptPeer peer([](const std::string& line) {
        if (line == "AUTH LOGIN")
            return std::string("334 ") + encodeBase64("Username:") + "\r\n";
        if (line == encodeBase64("user@example.test"))
            return std::string("334 ") + encodeBase64("Password:") + "\r\n";
        if (line == "AUTH CRAM-MD5")
            return std::string("334 ") + encodeBase64("<1.2@peer>") + "\r\n";
        if (startsWith(line, "EHLO") || line == "QUIT")
            return usualSmtpAnswer(line, {"AUTH LOGIN PLAIN CRAM-MD5 XOAUTH2"});
        return std::string("535 5.7.8 credentials invalid\r\n");
    });
    SmtpRun run(peer.port());
    run.sender().setAuthDelegate(std::make_unique<OneTokenDelegate>(run.sender()));
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    ASSERT_EQ(peer.lines.size(), 9u) << run.log.all();
    EXPECT_TRUE(startsWith(peer.lines[0], "EHLO"));
    EXPECT_TRUE(startsWith(peer.lines[1], "AUTH XOAUTH2 "));
    EXPECT_EQ(decodeBase64(peer.lines[1].substr(13)), std::string("user=user@example.test\x01"
                                                                  "auth=Bearer token-secret-1\x01\x01"));
    EXPECT_EQ(peer.lines[2], "AUTH CRAM-MD5");
    EXPECT_TRUE(startsWith(peer.lines[4], "AUTH PLAIN "));
    EXPECT_EQ(decodeBase64(peer.lines[4].substr(11)),
              std::string("user@example.test\0user@example.test\0secret-password", 51));
    EXPECT_EQ(peer.lines[5], "AUTH LOGIN");
    EXPECT_EQ(decodeBase64(peer.lines[6]), "user@example.test");
    EXPECT_EQ(decodeBase64(peer.lines[7]), "secret-password");
    EXPECT_EQ(peer.lines[8], "QUIT");

    EXPECT_EQ(run.log.count("Trying next auth"), 2u) << run.log.all();
    EXPECT_TRUE(run.log.has("Trying next auth, authLevel=2"));
    EXPECT_TRUE(run.log.has("Trying next auth, authLevel=1"));
    const std::string log = run.log.all();
    for (const std::string& secret : {peer.lines[1].substr(13), peer.lines[4].substr(11), peer.lines[7],
                                      std::string("secret-password"), std::string("token-secret-1")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(run.log.count("S: AUTH PLAIN ****"), 1u);
    EXPECT_EQ(run.log.count("S: AUTH XOAUTH2 ****"), 1u);
    EXPECT_TRUE(run.log.has("S: " + peer.lines[6])) << "the user name's answer is shown";
    ASSERT_FALSE(run.listener.errors.empty());
    EXPECT_EQ(run.listener.errors[0], "160: " + translated("READER_INVALID_USER_OR_PASSWORD_ERR"));
}

TEST_F(SmtpSenderTest, WithoutTLSCredentialsGoOnlyWhereTheAccountOrTheMachineAllowsIt)
{
    const std::string utf8User = "j\xc3\xa4ger@example.test";
    const std::string utf8Password = "w\xc3\xb6rd \xc3\x9f\xc3\xa9\"\\";
    const struct {
        const char* name;
        bool plainLoginAllowed;
        bool loopbackIsLocal;
        std::string user;
        std::string password;
        bool sendsAuth;
    } cases[] = {
        {"remote server without STARTTLS", false, false, "user@example.test", "secret-password", false},
        {"plain-text login allowed", true, false, "user@example.test", "secret-password", true},
        {"server on this machine, UTF-8 login", false, true, utf8User, utf8Password, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SmtpScriptPeer peer([](const std::string& line) {
            return startsWith(line, "AUTH PLAIN") ? std::string("235 2.7.0 accepted\r\n")
                                                  : usualSmtpAnswer(line, {"AUTH PLAIN LOGIN"});
        });
        SmtpRunOptions options;
        options.user = row.user;
        options.password = row.password;
        SmtpRun run(peer.port(), options);
        run.sender().setPlainLoginAllowed(row.plainLoginAllowed);
        run.sender().setLoopbackIsLocal(row.loopbackIsLocal);
        run.addMessage({"to@example.test"}, kMessage);
        ASSERT_TRUE(run.run());
        peer.finish();
        ASSERT_GE(peer.lines.size(), 2u) << run.log.all();
        if (row.sendsAuth) {
            ASSERT_TRUE(startsWith(peer.lines[1], "AUTH PLAIN ")) << peer.lines[1];
            EXPECT_EQ(decodeBase64(peer.lines[1].substr(11)),
                      row.user + '\0' + row.user + '\0' + row.password);
            EXPECT_EQ(peer.messages, (std::vector<std::string>{kMessage}));
            continue;
        }
        for (const std::string& line : peer.lines)
            EXPECT_FALSE(startsWith(line, "AUTH")) << line;
        EXPECT_NE(reported(run).find(translated("MAIL_SERVER_NO_ENCRYPTION")), std::string::npos)
            << reported(run);
        EXPECT_EQ(run.queue->count(), 1) << "the message waits for a login that may be sent";
    }
}

TEST_F(SmtpSenderTest, LoginAnswersThePromptsInTheirOrderWhateverTheirWording)
{
    const struct {
        std::string user;
        std::string password;
    } prompts[] = {
        {"Username:", "Password:"},
        {std::string("User Name\0", 10), std::string("Password\0", 9)}, // as aiosmtpd words them
        {"VXNlcm5hbWU6", "UGFzc3dvcmQ6"},                               // anything at all
    };
    for (const auto& row : prompts) {
        int prompt = 0;
        std::vector<std::string> answers;
        SmtpScriptPeer peer([&](const std::string& line) {
            if (line == "AUTH LOGIN")
                return "334 " + encodeBase64(row.user) + "\r\n";
            if (startsWith(line, "EHLO") || startsWith(line, "MAIL") || startsWith(line, "RCPT") ||
                line == "DATA" || line == SmtpScriptPeer::kEndOfData || line == "QUIT")
                return usualSmtpAnswer(line, {"AUTH LOGIN"});
            answers.push_back(decodeBase64(line));
            return ++prompt == 1 ? "334 " + encodeBase64(row.password) + "\r\n"
                                 : std::string("235 2.7.0 ok\r\n");
        });
        SmtpRun run(peer.port());
        run.addMessage({"to@example.test"}, kMessage);
        ASSERT_TRUE(run.run());
        peer.finish();
        EXPECT_EQ(answers, (std::vector<std::string>{"user@example.test", "secret-password"})) << row.user;
        EXPECT_EQ(peer.messages.size(), 1u) << row.user;
    }
}

std::string hmacMd5Hex(const std::string& key, const std::string& text)
{
    unsigned char digest[16];
    unsigned int length = 0;
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

TEST_F(SmtpSenderTest, CramMD5AnswersWithAKeyLongerThanTheHashBlock)
{
    // Over 64 bytes: HMAC hashes such a key first (RFC 2104), a step a naive answer misses.
    const std::string password(70, 'p');
    const std::string challenge = "<1896.697170952@postoffice.example.net>";
    std::string answered;
    SmtpScriptPeer peer([&](const std::string& line) {
        if (line == "AUTH CRAM-MD5")
            return "334 " + encodeBase64(challenge) + "\r\n";
        if (startsWith(line, "EHLO") || startsWith(line, "MAIL") || startsWith(line, "RCPT") ||
            line == "DATA" || line == SmtpScriptPeer::kEndOfData || line == "QUIT")
            return usualSmtpAnswer(line, {"AUTH PLAIN CRAM-MD5"});
        answered = line;
        return std::string("235 2.7.0 accepted\r\n");
    });
    SmtpRunOptions options;
    options.password = password;
    SmtpRun run(peer.port(), options);
    run.addMessage({"to@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_EQ(decodeBase64(answered), "user@example.test " + hmacMd5Hex(password, challenge));
    EXPECT_EQ(peer.messages.size(), 1u);
    EXPECT_TRUE(run.listener.errors.empty()) << reported(run);
}

TEST_F(SmtpSenderTest, ARecipientRefusedWithRoomToRetryIsLeftOutOneCommandAtATime)
{
    int recipients = 0;
    SmtpScriptPeer peer([&](const std::string& line) {
        if (startsWith(line, "RCPT") && ++recipients == 2)
            return std::string("452 4.2.2 mailbox full\r\n");
        return usualSmtpAnswer(line, {"PIPELINING"});
    });
    SmtpRunOptions options;
    options.disablePipelining = true;
    SmtpRun run(peer.port(), options);
    run.addMessage({"a@example.test", "Bee <b@example.test>", "c@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    std::vector<std::string> envelope;
    for (const std::string& line : peer.lines) {
        if (startsWith(line, "MAIL") || startsWith(line, "RCPT"))
            envelope.push_back(line);
    }
    EXPECT_EQ(envelope, (std::vector<std::string>{"MAIL FROM:<from@example.test>", "RCPT TO:<a@example.test>",
                                                  "RCPT TO:<b@example.test>", "RCPT TO:<c@example.test>"}));
    EXPECT_EQ(peer.messages, (std::vector<std::string>{kMessage}));
    EXPECT_TRUE(run.queue->isEmpty());
    EXPECT_TRUE(run.files.names().empty()) << "the sent message's file is gone";
    EXPECT_TRUE(run.log.has("Pipelining:FALSE, allowed=FALSE"));
}

TEST_F(SmtpSenderTest, APipelinedRefusalShowsItsOwnLine)
{
    SmtpScriptPeer peer([](const std::string& line) {
        if (line == "RCPT TO:<b@example.test>")
            return std::string("550 5.1.1 <b@example.test>: no such user here\r\n");
        if (line == "DATA")
            return std::string("554 5.5.1 no valid recipients\r\n");
        return usualSmtpAnswer(line, {"PIPELINING"});
    });
    SmtpRun run(peer.port());
    run.addMessage({"a@example.test", "b@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    EXPECT_TRUE(run.log.has("Pipelining:TRUE, allowed=TRUE"));
    const std::string shown = run.listener.messages.empty() ? "" : run.listener.messages[0];
    EXPECT_NE(shown.find(translated("SMTP_ERR_550")), std::string::npos) << reported(run);
    EXPECT_NE(shown.find("5.1.1 <b@example.test>: no such user here"), std::string::npos) << reported(run);
    EXPECT_EQ(shown.find("250"), std::string::npos) << shown;
    EXPECT_TRUE(peer.messages.empty());
    EXPECT_EQ(run.queue->count(), 1);
}

TEST_F(SmtpSenderTest, YahooRefusingTheEnvelopeWith450RejectsTheToken)
{
    const char* const yahoo = "smtp.mail.yahoo.com";
    const char* const other = "smtp.example.test";
    const struct {
        const char* name;
        const char* host;
        bool delegate;
        bool pipelining;
        const char* refused; // the command that gets the refusal
        const char* code;
        bool rejected;
    } cases[] = {
        {"MAIL one by one", yahoo, true, false, "MAIL", "450", true},
        {"MAIL in a batch", yahoo, true, true, "MAIL", "450", true},
        {"RCPT in a batch", yahoo, true, true, "RCPT", "450", true},
        {"RCPT one by one", yahoo, true, false, "RCPT", "450", false},
        {"end of data", yahoo, true, false, SmtpScriptPeer::kEndOfData, "450", false},
        {"451", yahoo, true, false, "MAIL", "451", false},
        {"550 in a batch", yahoo, true, true, "MAIL", "550", false},
        {"other host", other, true, false, "MAIL", "450", false},
        {"other host, batch", other, true, true, "MAIL", "450", false},
        {"no delegate", yahoo, false, false, "MAIL", "450", false},
        {"no delegate, batch", yahoo, false, true, "MAIL", "450", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = std::string(c.code) + " 4.7.0 try again later\r\n";
        SmtpScriptPeer peer([&](const std::string& line) {
            if (startsWith(line, c.refused))
                return refusal;
            if (line == "DATA" && c.pipelining)
                return std::string("554 5.5.1 no valid recipients\r\n");
            return usualSmtpAnswer(line, {"PIPELINING"});
        });
        SmtpRunOptions options;
        options.disablePipelining = !c.pipelining;
        options.namedHost = c.host;
        SmtpRun run(peer.port(), options);
        OneTokenDelegate* delegate = nullptr;
        if (c.delegate) {
            auto owned = std::make_unique<OneTokenDelegate>(run.sender());
            delegate = owned.get();
            run.sender().setAuthDelegate(std::move(owned));
        }
        run.addMessage({"a@example.test", "b@example.test"}, kMessage);
        ASSERT_TRUE(run.run());
        peer.finish();
        ASSERT_TRUE(run.listener.loginCompleted) << run.log.all();
        EXPECT_EQ(utf8Of(run.sender().getHost()), c.host);
        if (delegate != nullptr) {
            EXPECT_EQ(delegate->rejectedTokenCount(), c.rejected ? 1 : 0) << run.log.all();
        }
        const std::string shown = run.listener.messages.empty() ? "" : run.listener.messages[0];
        EXPECT_NE(shown.find("try again later"), std::string::npos) << reported(run);
        EXPECT_EQ(run.queue->count(), 1) << "the refused message stays queued";
    }
}

TEST_F(SmtpSenderTest, AConnectionLostDuringTheDataKeepsTheMessageQueued)
{
    SmtpScriptPeer peer([](const std::string& line) { return usualSmtpAnswer(line, {}); },
                        "220 peer ready\r\n", true);
    SmtpRun run(peer.port());
    const std::string first = "Subject: first\r\n\r\n" + std::string(300000, 'x') + "\r\n";
    run.addMessage({"a@example.test"}, first);
    run.addMessage({"b@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    ASSERT_EQ(run.queue->count(), 2) << "the interrupted message and the one behind it stay";
    EXPECT_EQ(utf8Of(run.queue->failedRecipients()), "a@example.test");
    EXPECT_FALSE(run.queue->failureReason().isEmpty());
    EXPECT_EQ(run.files.names().size(), 2u);
    EXPECT_EQ(run.queue->front().messageData.length(), static_cast<std::int64_t>(first.size()));
    EXPECT_FALSE(run.listener.sendingCompleted);
}

TEST_F(SmtpSenderTest, ASilentServerMeetsTheTimeOut)
{
    SmtpScriptPeer peer([](const std::string& line) {
        return startsWith(line, "EHLO") ? std::string() : usualSmtpAnswer(line, {});
    });
    SmtpRunOptions options;
    options.timeout = 1;
    SmtpRun run(peer.port(), options);
    run.addMessage({"a@example.test"}, kMessage);
    ASSERT_TRUE(run.run());
    peer.finish();
    ASSERT_FALSE(run.listener.errors.empty());
    EXPECT_TRUE(startsWith(run.listener.errors[0], "111: ")) << reported(run);
    EXPECT_EQ(run.queue->count(), 1);
}

TEST_F(SmtpSenderTest, AnEndlessReplyEndsTheSession)
{
    const struct {
        const char* name;
        std::string greeting;
    } rows[] = {
        {"one endless line", "220 " + std::string(SMTPSender::kMaxReplyLine + 10, 'a')},
        {"endless continuation lines",
         [] {
             std::string text;
             while (text.size() <= static_cast<std::size_t>(SMTPSender::kMaxReply))
                 text.append("220-").append(1000, 'b').append("\r\n");
             return text;
         }()},
    };
    for (const auto& row : rows) {
        SmtpScriptPeer peer([](const std::string& line) { return usualSmtpAnswer(line, {}); }, row.greeting);
        SmtpRun run(peer.port());
        run.addMessage({"a@example.test"}, kMessage);
        ASSERT_TRUE(run.run()) << row.name;
        peer.finish();
        EXPECT_NE(reported(run).find(translated("SMTP_REPLY_TOO_LONG")), std::string::npos)
            << row.name << ": " << reported(run);
        EXPECT_EQ(run.queue->count(), 1) << row.name;
    }
}

TEST_F(SmtpSenderTest, MessagesGoInOrderByteForByteWithAndWithoutPipelining)
{
    // Lines of one and two periods, a period at the very start, a large message whose lines
    // cross the chunks the data is read in, a message without data (RSET) and one that does not
    // end with a line end.
    std::string large = "Subject: large\r\n\r\n";
    while (large.size() < 3 * static_cast<std::size_t>(SMTPSender::kDataChunk))
        large += ".\r\n..\r\nline of text\r\n";
    const std::vector<std::string> data = {"Subject: dots\r\n\r\n.\r\n..\r\n.x\r\n", large, "",
                                           ".leading\r\nno line end"};
    for (const bool pipelining : {true, false}) {
        SmtpScriptPeer peer([](const std::string& line) { return usualSmtpAnswer(line, {"PIPELINING"}); });
        SmtpRunOptions options;
        options.disablePipelining = !pipelining;
        SmtpRun run(peer.port(), options);
        for (const std::string& message : data)
            run.addMessage({"to@example.test"}, message);
        ASSERT_TRUE(run.run());
        peer.finish();
        ASSERT_EQ(peer.messages.size(), 3u) << pipelining;
        EXPECT_EQ(peer.messages[0], data[0]) << pipelining;
        EXPECT_EQ(peer.rawMessages[0], "Subject: dots\r\n\r\n..\r\n...\r\n..x\r\n.\r\n")
            << "no empty line added";
        EXPECT_TRUE(peer.messages[1] == data[1]) << pipelining;
        EXPECT_EQ(peer.messages[2], data[3] + "\r\n") << pipelining;
        EXPECT_EQ(std::count(peer.lines.begin(), peer.lines.end(), "RSET"), 1) << pipelining;
        EXPECT_TRUE(run.queue->isEmpty()) << pipelining;
        EXPECT_TRUE(run.files.names().empty()) << pipelining;
        EXPECT_TRUE(run.listener.sendingCompleted) << pipelining;
        EXPECT_TRUE(run.listener.errors.empty()) << reported(run);
        EXPECT_EQ(peer.lines.back(), "QUIT");
    }
}

// The sender deleted by its account manager in each call where the manager may delete it
// (errorOccurred, allJobsDone), in a message sent whole, a greeting refused and a connection lost
// in the data: nothing of it is touched again (AddressSanitizer), and the manager hears nothing
// more from it.
TEST_F(SmtpSenderTest, DeletedByItsManagerTheSenderIsNotTouchedAgain)
{
    const struct {
        const char* name;
        const char* greeting;
        bool closeDuringData;
    } conversations[] = {
        {"sent", "220 peer ready\r\n", false},
        {"refused", "421 too busy\r\n", false},
        {"lost in the data", "220 peer ready\r\n", true},
    };
    std::vector<std::string> reached;
    for (const auto& talk : conversations) {
        for (const char* kind : {"error", "done"}) {
            SCOPED_TRACE(std::string(talk.name) + " deleted at " + kind);
            SmtpScriptPeer peer([](const std::string& line) { return usualSmtpAnswer(line, {}); },
                                talk.greeting, talk.closeDuringData);
            SmtpRun run(peer.port());
            run.addMessage({"to@example.test"},
                           std::string("Subject: s\r\n\r\n").append(200000, 'x').append("\r\n"));
            std::vector<std::string> heard;
            run.listener.onCall = [&](const char* call) {
                heard.emplace_back(call);
                if (run.stepping() && !run.senderDeleted() && std::string(call) == kind)
                    run.deleteSender();
            };
            ASSERT_TRUE(run.run());
            peer.finish();
            if (!run.senderDeleted())
                continue; // this conversation makes no such call
            reached.emplace_back(kind);
            EXPECT_EQ(heard.back(), kind)
                << "nothing heard after the delete: " << testing::PrintToString(heard);
        }
    }
    for (const char* kind : {"error", "done"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), kind), reached.end()) << kind << " never reached";
}

} // namespace
} // namespace pelrano
