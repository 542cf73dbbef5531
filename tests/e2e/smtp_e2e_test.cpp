// The SMTP sender against a real SMTP server (aiosmtpd, private_smtp_sink.h): the upgrade to TLS
// with the server's certificate verified, each mechanism (also with a login and password beyond
// ASCII, sent as UTF-8), implicit TLS, and the messages of a queue arriving in order and byte for
// byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "mail/mime/mime_message.h"
#include "mail/support/smtp_run.h"
#include "net/sockets/local_address.h"
#include "net/sockets/tls_binding.h"
#include "private_smtp_sink.h"

namespace pelrano {
namespace {

using e2e::PrivateSmtpSink;
using test::SmtpRun;
using test::SmtpRunOptions;

// The sink keeps its messages and commands from one case to the next, so the cases note the counts
// before they act and look only at what came after.
PrivateSmtpSink& sink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

// Trusts the sink's authority for one case; the system's store afterwards.
class SinkTrust {
public:
    SinkTrust() { setTLSTrustLocation(sink().caFile(), ""); }
    ~SinkTrust() { setTLSTrustLocation("", ""); }
};

class SmtpE2E : public testing::Test {
protected:
    void SetUp() override
    {
        // The certificate case compares an error with text from the language tables, so the
        // language is fixed before anything runs.
        AppLanguage::shared().setLanguage("en-us");
        PELRANO_NEED_PEER(sink().startError(), sink().skipReason());
    }

    static SmtpRunOptions options(bool skipCramMD5 = false)
    {
        SmtpRunOptions o;
        o.host = "localhost"; // the name the certificates carry
        o.user = PrivateSmtpSink::kUser;
        o.password = PrivateSmtpSink::kPassword;
        o.skipCramMD5 = skipCramMD5;
        return o;
    }

    // The commands the sink noted since `mark` lines.
    static std::vector<std::string> commandsSince(std::size_t mark)
    {
        std::vector<std::string> all = sink().commands();
        // A mark beyond the end is cut to the list's size, which gives an empty result instead of
        // an iterator past the end.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())),
                                        all.end());
    }

    // As a member of the fixture it is built before SetUp runs, so the sink is first asked for
    // here. It is destroyed after the test body, also when an ASSERT left the body early.
    SinkTrust trust;
};

TEST_F(SmtpE2E, EachMechanismDeliversOverTheUpgradedConnection)
{
    // The sink notes the login in JSON, where letters beyond ASCII are escaped.
    const std::string asciiLogin = "\"login\": \"sinkuser\"";
    // A raw string, so the backslashes are part of the text searched for: it stands for the login
    // jäger.größe"é\x, whose quote and backslash JSON escapes as well.
    const std::string utf8Login = R"("login": "j\u00e4ger.gr\u00f6\u00dfe\"\u00e9\\x")";
    // `mechanism` is the one the client must choose by itself from what the listener offers.
    // "main" appears with and without the option, so the first two rows show that the option alone
    // moves the choice from CRAM-MD5 to PLAIN.
    const struct {
        const char* listener;
        bool skipCramMD5;
        const char* mechanism;
        bool utf8; // the account whose login and password hold letters beyond ASCII
    } rows[] = {
        {"main", false, "CRAM-MD5", false},
        {"main", true, "PLAIN", false}, // the account's no-CRAM-MD5 option
        {"nocram", false, "PLAIN", false},
        {"login", false, "LOGIN", false},
        {"main", false, "CRAM-MD5", true},
        {"nocram", false, "PLAIN", true},
        {"login", false, "LOGIN", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.listener) + " " + row.mechanism + (row.utf8 ? " UTF-8" : ""));
        const std::size_t messages = sink().messageCount();
        const std::size_t commands = sink().commands().size();
        SmtpRunOptions o = options(row.skipCramMD5);
        if (row.utf8) {
            o.user = PrivateSmtpSink::kUtf8User;
            o.password = PrivateSmtpSink::kUtf8Password;
        }
        SmtpRun run(sink().port(row.listener), o);
        const std::string data = std::string("Subject: ") + row.mechanism + "\r\n\r\nover TLS\r\n";
        run.addMessage({"to@example.test"}, data);
        ASSERT_TRUE(run.run());
        EXPECT_TRUE(run.listener.errors.empty()) << run.log.all();
        // Messages are numbered from 1 over the sink's whole life: with 3 there before the run,
        // this waits for a total of 4 and then reads number 4.
        ASSERT_TRUE(sink().waitForMessages(messages + 1)) << run.log.all();
        EXPECT_EQ(sink().message(messages + 1), data);
        EXPECT_NE(sink().envelope(messages + 1).find(row.utf8 ? utf8Login : asciiLogin), std::string::npos)
            << sink().envelope(messages + 1);
        const std::string l = row.listener;
        // The whole list is compared, so an AUTH sent before STARTTLS would fail here. EHLO comes
        // twice because what the server said before the upgrade no longer counts after it.
        EXPECT_EQ(commandsSince(commands),
                  (std::vector<std::string>{
                      l + " EHLO [" + utf8Of(getLocalIPAddress()) + "]", l + " STARTTLS",
                      l + " EHLO [" + utf8Of(getLocalIPAddress()) + "]", l + " AUTH " + row.mechanism}));
    }
}

TEST_F(SmtpE2E, ACertificateForAnotherNameEndsTheLoginBeforeAnyCredential)
{
    const std::size_t messages = sink().messageCount();
    const std::size_t commands = sink().commands().size();
    SmtpRun run(sink().port("other"), options());
    run.addMessage({"to@example.test"}, "Subject: never\r\n\r\nx\r\n");
    // A true result does not mean that anything was delivered: here it comes with an error, which
    // is why the listener's errors are checked separately.
    ASSERT_TRUE(run.run());
    ASSERT_FALSE(run.listener.errors.empty()) << run.log.all();
    // rfind with position 0 tests for a prefix, so more text may follow the looked-up message.
    EXPECT_EQ(run.listener.errors[0].rfind("-9807: " + utf8Of(AppLanguage::lookup("ERR_INVALID_CERT")), 0),
              0u)
        << run.listener.errors[0];
    // Nothing follows STARTTLS: no second EHLO and no AUTH, so neither login nor password was
    // sent.
    EXPECT_EQ(
        commandsSince(commands),
        (std::vector<std::string>{"other EHLO [" + utf8Of(getLocalIPAddress()) + "]", "other STARTTLS"}));
    EXPECT_EQ(sink().messageCount(), messages);
    EXPECT_EQ(run.queue->count(), 1) << "the message waits for a sound server";
}

TEST_F(SmtpE2E, ImplicitTLSDelivers)
{
    const std::size_t messages = sink().messageCount();
    SmtpRunOptions o = options();
    o.useSSL = true;
    SmtpRun run(sink().port("implicit"), o);
    run.addMessage({"to@example.test"}, "Subject: implicit\r\n\r\nTLS from the start\r\n");
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(run.listener.errors.empty()) << run.log.all();
    ASSERT_TRUE(sink().waitForMessages(messages + 1));
    EXPECT_EQ(sink().message(messages + 1), "Subject: implicit\r\n\r\nTLS from the start\r\n");
}

TEST_F(SmtpE2E, QueuedMessagesArriveInOrderByteForByte)
{
    // A line holding a single period ends the message in SMTP, so the sender must double a leading
    // period and the server takes one off again: "." travels as ".." and ".." as "...".
    const std::vector<std::string> data = {
        "Subject: one\r\n\r\n.\r\n..\r\n",
        "Subject: two\r\n\r\n.leading period\r\n...\r\nlast line\r\n",
        [] {
            std::string large = "Subject: three\r\n\r\n";
            // Each round adds 75 bytes to the 18 of the head, so the loop stops after 8000 rounds
            // at 600018 bytes, with as many lone periods in it.
            while (large.size() < 600000)
                large += std::string(70, 'z') + "\r\n.\r\n";
            return large;
        }(),
    };
    for (const bool pipelining : {true, false}) {
        const std::size_t messages = sink().messageCount();
        SmtpRunOptions o = options();
        o.disablePipelining = !pipelining;
        SmtpRun run(sink().port("main"), o);
        for (const std::string& message : data)
            run.addMessage({"to@example.test", "Second <second@example.test>"}, message);
        ASSERT_TRUE(run.run());
        EXPECT_TRUE(run.listener.errors.empty()) << run.log.all();
        // Without this check both rounds could use the same mode unnoticed.
        EXPECT_TRUE(run.log.has(pipelining ? "Pipelining:TRUE" : "Pipelining:FALSE"));
        ASSERT_TRUE(sink().waitForMessages(messages + data.size())) << run.log.all();
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Compared inside EXPECT_TRUE, so a mismatch names the message and does not print 600
            // kB of it.
            EXPECT_TRUE(sink().message(messages + 1 + i) == data[i])
                << "message " << i << " pipelining " << pipelining;
            // The second recipient was given with a display name; the envelope must hold the bare
            // address.
            EXPECT_NE(
                sink().envelope(messages + 1 + i).find("[\"to@example.test\", \"second@example.test\"]"),
                std::string::npos)
                << sink().envelope(messages + 1 + i);
        }
        EXPECT_TRUE(run.queue->isEmpty());
        EXPECT_TRUE(run.files.names().empty()) << "no temporary file is left";
    }
}

TEST_F(SmtpE2E, HeaderTextBeyondAsciiArrivesAsEncodedWords)
{
    // No single Latin character set holds the umlauts and the Japanese letters together.
    const UString subject(u"Grüße aus Köln – 東京");
    CMIMEMessage mail;
    mail.getHeader().setField("From", UString("from@example.test"));
    mail.getHeader().setField("To", UString("to@example.test"));
    mail.getHeader().setField("Subject", subject);
    mail.setTextContent(UString(u"Schöne Grüße\r\n"), false);
    const std::size_t messages = sink().messageCount();
    SmtpRun run(sink().port("main"), options());
    StringList recipients;
    recipients.add("to@example.test");
    run.job().addMessage(recipients, &mail);
    ASSERT_TRUE(run.run());
    ASSERT_TRUE(sink().waitForMessages(messages + 1));
    const std::string received = sink().message(messages + 1);
    const std::string head = received.substr(0, received.find("\r\n\r\n"));
    // The unsigned type matters: where char is signed, a byte above 0x7F would be negative and
    // pass the comparison.
    for (const unsigned char c : head)
        ASSERT_LT(c, 0x80) << "the head is ASCII: " << head;
    // The character set and the encoding letter of an encoded word may be in either case, so the
    // search is done on a lowered copy.
    std::string lowerHead = head;
    for (char& c : lowerHead)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lowerHead.find("=?utf-8?b?"), std::string::npos) << head;
    // Reading the message back shows that the encoded words still carry the exact subject, which
    // the search for their opening alone does not.
    CMIMEMessage parsed(received.data(), static_cast<std::int64_t>(received.size()));
    UString decoded;
    parsed.getHeader().getDecodedField(decoded, "Subject", true);
    EXPECT_EQ(utf8Of(decoded), utf8Of(subject));
}

} // namespace
} // namespace pelrano
