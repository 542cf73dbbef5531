// The relay mail account end to end, in this process: the relay manager checks a private
// Dovecot account (IMAP, then POP3), publishes its invitation through the SMTP sink (whose
// "save" listener puts each mail into the relay mailbox), and the job mails that the reference
// app (relay_app.py, written from the relay formats alone) leaves there print through the
// program's printer manager to the private cupsd's cups-pdf queue. The relay clock is stepped;
// the loop runs until each session has ended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_cups.h"
#include "e2e/private_dovecot.h"
#include "e2e/private_smtp_sink.h"
#include "e2e/program_home.h"
#include "framework/printing/print_system.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/relay/relay_email_scan_account_job.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/relay/remote_print_display.h"
#include "net/sockets/tls_binding.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "printing/conditional_logger.h"
#include "printing/cups/cups_spooler.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_manager.h"
#include "printing/print_queue_adapter.h"
#include "printing/printer_manager.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/request_manager.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "support/scoped_locale.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using e2e::PrivateDovecot;
using e2e::PrivateSmtpSink;

// This one user is the relay's login, its sender address and the owner of the mailbox that the
// tests inspect, so what the manager sends comes back to where it reads.
constexpr const char* kRelayUser = "relay@example.test";
constexpr const char* kRelayPassword = "relaypass1";

PrivateSmtpSink& relaySink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

// The program's one Dovecot, with the relay account, and its Qt application.
class RelayEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for its whole life, so both are static
        // rather than locals of this function.
        static int argc = 1;
        static char name[] = "relay_e2e_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        PrivateDovecot::Options options;
        options.users = {{kRelayUser, kRelayPassword}};
        dovecot = std::make_unique<PrivateDovecot>();
        dovecot->start(options);
    }
    void TearDown() override
    {
        // Both pointers are static, so without these resets the mail server and the Qt application
        // would live on until static destruction, after main has returned.
        dovecot.reset();
        application.reset();
    }
    static inline std::unique_ptr<PrivateDovecot> dovecot;
    static inline std::unique_ptr<QApplication> application;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The registration runs
// during static initialisation, before the tests start.
testing::Environment* const relayEnvironment = testing::AddGlobalTestEnvironment(new RelayEnvironment);

// Keeps the log in memory as evidence: the tests read the outcome of a mail from the lines that
// its check added.
class RelayLog : public ConditionalLogger {
public:
    using Logger::log;
    void log(const UString& line) override { lines.push_back(line.toMultiByte(65001)); }
    // The lines logged since `from` that contain the text.
    std::size_t count(const std::string& text, std::size_t from = 0) const
    {
        // Counts logged entries, not occurrences: an entry that holds the text twice counts once.
        // `from` must not exceed lines.size(). With 12 entries before a check, from = 12 looks at
        // index 12 onwards, and gives 0 if nothing was added.
        return static_cast<std::size_t>(
            std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                          [&](const std::string& l) { return l.find(text) != l.npos; }));
    }
    // Every line, for a failure's message (a printed vector stops at its 32nd element).
    std::string all() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
    std::vector<std::string> lines;
};

// A display that ignores updates and reports its panel as not shown, so the manager runs without
// any user interface.
class RelayDisplay : public RemotePrintDisplay {
public:
    void setRemotePrintStatus(const UString&) override {}
    void setRemotePrintBusy(bool) override {}
    void refreshRemotePrintPane() override {}
    bool isServicePanelShown() override { return false; }
};

// Wires the real relay manager, settings and printing classes to private mail and print servers. A
// test puts a mail into the mailbox, calls check(), then compares CUPS jobs, log entries and
// remaining mails. The servers are shared between tests, so jobs are compared with a count taken
// beforehand and the inbox is emptied in SetUp.
class RelayE2E : public testing::Test {
protected:
    void SetUp() override
    {
        AppLanguage::shared().setLanguage("en-us");
        cups = &cupslab::sharedCups();
        PELRANO_NEED_PEER(RelayEnvironment::dovecot->startError(), RelayEnvironment::dovecot->skipReason());
        PELRANO_NEED_PEER(relaySink().startError(), relaySink().skipReason());
        PELRANO_NEED_PEER(cups->startError, cups->skipReason);
        // A printer the relay must never offer: hidden, and one that needs authorisation.
        const std::string client = "CUPS_SERVER='" + cups->server + "' ";
        // For CUPS these two are ordinary queues. What should keep them out of the invitation are
        // the flags set on the program's own printer settings further down.
        cupslab::run(client + "lpadmin -p labhidden -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        cupslab::run(client + "lpadmin -p labsecure -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
        // The Dovecot server outlives a single test, and mail left by an earlier one would upset
        // the exact mailbox counts.
        dovecot().emptyInbox(kRelayUser);
        // The trust location takes one file here, so the authorities of both servers are joined
        // into it: the same process talks to Dovecot and to the SMTP sink.
        test::writeWholeFile(authorities.file("ca.pem"), test::readWholeFile(dovecot().caFile()) +
                                                             test::readWholeFile(relaySink().caFile()));
        setTLSTrustLocation(authorities.file("ca.pem"), "");
        // Closes the circle: a mail that the manager sends through the sink is stored in the same
        // INBOX that it reads on its next check.
        relaySink().setSaveCommand(dovecot().saveCommand(kRelayUser, "INBOX"));

        home = std::make_unique<e2e::ProgramHome>();
        PreferencesContext context;
        // The lambda reads the member at the time of the call, so raising `clock` moves the
        // program's time on without any waiting.
        context.absoluteTime = [this] { return clock; };
        settings = std::make_unique<Preferences>(context);
        settings->setFlag(PreferencesFlag::proxyEmail, 1);
        settings->proxyCheckMins = 15;
        // The reference app gets the same number through --relay, and the handwritten mails carry
        // it in X-Pelrano-ID. Change them together.
        settings->relaySenderNumber = 5150;
        settings->serverName = UString("Relay lab");
        settings->getPrinterSettings("labhidden")->setFlag(PrinterSettings::kHidden, 1);
        settings->getPrinterSettings("labsecure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        useAccount(EmailAccountInfo::kProtocolIMAP);
        SMTPAccount& smtp = settings->relayMailAccount.getOutgoing();
        smtp.setServer("localhost");
        smtp.setPort(relaySink().port("save"));
        smtp.setFromAddress(kRelayUser);
        smtp.setUseAuthentication(1);
        smtp.setUserName(UString(PrivateSmtpSink::kUser));
        smtp.setPassword(UString(PrivateSmtpSink::kPassword));

        system = std::make_unique<SpoolerPrintSystem>(spooler, logger, *settings);
        // This registers a plain pointer to an object the fixture owns, so TearDown clears it
        // before `system` is destroyed.
        setPrintSystem(system.get());
        dispatcher = std::make_unique<PreviewManager>(*settings);
        PrinterManagerContext c;
        c.logger = &logger;
        c.spooler = &spooler;
        c.preferences = settings.get();
        c.previewManager = dispatcher.get();
        printers = std::make_unique<PrinterManager>(c);
        // The preview manager and the printer manager need each other. The first is built without
        // the link, handed to the second through its context, and gets the pointer back here.
        dispatcher->printerManager = printers.get();
        printers->printerList().buildPrinterList();
        queue = std::make_unique<PrintQueueAdapter>(*printers);
        awaiting = std::make_unique<AwaitingAuthorisation>([this] { return clock; });
        // Settings, queue and awaiting are dereferenced here, so all three must exist by now.
        services = std::make_unique<RequestServices>(
            RequestServices{*settings,
                            *queue,
                            *awaiting,
                            nullptr,
                            [this](DataFileSource& source) { settings->openTempFile(source, "tmp"); },
                            {}});

        ProxyPrintServerManager::Services s;
        s.loop = &loop;
        s.settings = settings.get();
        s.logger = &logger;
        s.display = &display;
        s.payloadCodec = [] {
            return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
        };
        s.openTempFile = services->openTempFile;
        // The scan jobs made here share one `memory`, so it outlasts a single job and carries over
        // from check to check. `services` is dereferenced when a job is made, so it has to outlive
        // the manager.
        s.makeMailScanJob = [this](ProxyPrintServerManager& manager) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<ProxyEmailScanAccountJob>(manager, *services, memory);
        };
        manager = std::make_unique<ProxyPrintServerManager>(std::move(s));
    }
    void TearDown() override
    {
        // Takes things down from the user to the used: the manager's callbacks reach into services
        // and settings, so it goes first. Resetting an empty pointer does nothing, so this also
        // works when SetUp stopped early.
        manager.reset();
        services.reset();
        queue.reset();
        printers.reset();
        dispatcher.reset();
        setPrintSystem(nullptr);
        system.reset();
        settings.reset();
        home.reset();
        setTLSTrustLocation("", "");
        // The sink is shared and lives on after the test, so the command is replaced here. After a
        // skip, SetUp may have ended before it set one.
        if (!IsSkipped())
            relaySink().setSaveCommand("");
    }

    static PrivateDovecot& dovecot() { return *RelayEnvironment::dovecot; }

    // Changes the account inside the live settings, so a test can switch protocol between two
    // checks while the manager, its invitation and its memory stay as they are.
    void useAccount(std::uint8_t protocol)
    {
        EmailAccountInfo& account = settings->relayMailAccount;
        account.setName(UString("Relay"));
        account.setProtocol(protocol);
        account.setServer("localhost");
        account.setPort(static_cast<std::uint16_t>(
            protocol == EmailAccountInfo::kProtocolIMAP ? dovecot().imapPort() : dovecot().pop3Port()));
        account.setSSL(0);
        account.setUserName(kRelayUser);
        account.setPassword(UString(kRelayPassword));
    }

    // One check a quarter of an hour after the last, run until the reader and the sender are
    // done; the documents of completed batches then print.
    void check()
    {
        // 16 * 60 is 960 seconds, just over the 900 of the 15 minutes in proxyCheckMins. The first
        // check thus runs at 800000960.
        clock += 16 * 60;
        manager->checkNow();
        const bool ended = test::stepUntil(
            loop,
            [&] {
                // Callbacks posted to this thread are run here on each poll; the sessions may wait
                // on them to finish. The reader and the sender can both still be null, hence the
                // tests before hasJobManager().
                runPendingCallbacks(0);
                const bool reading = manager->reader() != nullptr && manager->reader()->hasJobManager();
                const bool sending = manager->sender() != nullptr && manager->sender()->hasJobManager();
                return !reading && !sending;
            },
            e2e::kPatience);
        // A fatal assertion leaves only this helper: the calling test goes on, with the print
        // queue not processed.
        ASSERT_TRUE(ended);
        // The limit of 50 steps lets a document that never leaves the queue show up as a failed
        // expectation instead of a hang.
        for (int i = 0; i < 50 && printers->printerList().countQueuedDocuments() > 0; ++i)
            printers->step().processQueue();
    }

    // The messages of the relay mailbox (a deletion marked but not expunged counts).
    std::vector<std::string> mailbox() const
    {
        std::vector<std::string> messages;
        // The search prints one line per message with the UID as its last word, so a line "3f2a 7"
        // gives "7". No output gives an empty list.
        const std::string uids = dovecot().doveadm(kRelayUser, "search mailbox INBOX ALL");
        std::size_t from = 0;
        for (std::size_t end; (end = uids.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = uids.substr(from, end - from);
            const std::string uid = line.substr(line.rfind(' ') + 1);
            messages.push_back(dovecot().doveadm(kRelayUser, "fetch text mailbox INBOX uid " + uid));
        }
        return messages;
    }

    std::string relayApp(const std::string& arguments) const
    {
        // The arguments go to a shell as they stand, so callers put single quotes round paths and
        // keys.
        return test::commandOutput("cd '" PELRANO_E2E_DATA_DIR "' && /usr/bin/python3 relay_app.py " +
                                   arguments);
    }

    // A job mail of the reference app for the published invitation.
    std::string jobMail(const std::vector<std::string>& printerNames, int documents,
                        const std::string& extra = "") const
    {
        // With no invitation the mail is still built, with job ID 0 and an empty key, so the test
        // fails at its own expectations rather than on a null pointer.
        ProxyInvite* invite = manager->invites().count() > 0 ? manager->invites().get(0) : nullptr;
        std::string arguments = "job-mail --relay 5150 --jid " + (invite ? utf8Of(invite->codeText()) : "0") +
                                " --key '" + (invite ? utf8Of(invite->randomBytesText()) : "") + "' " + extra;
        // Printers and documents are passed as separate lists whose lengths may differ; the "ff"
        // row of the faulty mails uses this with three printers and two documents.
        for (const std::string& printer : printerNames)
            arguments += " --printer " + printer;
        for (int n = 0; n < documents; ++n) {
            const std::string path = folder.file("doc" + std::to_string(n) + ".pdf");
            writeOnePagePdf(path, "Relay document " + std::to_string(n + 1));
            arguments += " --doc '" + path + "'";
        }
        return relayApp(arguments);
    }

    static void writeOnePagePdf(const std::string& path, const std::string& text)
    {
        // The painter is declared after the writer, so it is destroyed first. That ends the
        // painting and completes the PDF before the reference app opens it.
        QPdfWriter writer(QString::fromStdString(path));
        QPainter painter(&writer);
        painter.drawText(200, 400, QString::fromStdString(text));
    }

    static int labpdfJobs()
    {
        cups_job_t* jobs = nullptr;
        // Asks for finished jobs too, and for those of all users, so a job that completes quickly
        // still counts. The tests therefore compare with an earlier count rather than with a fixed
        // number.
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "labpdf", 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(count, jobs);
        return count;
    }

    // The first check publishes the invitation: its list mail is the only mail.
    std::string publishInvitation()
    {
        check();
        EXPECT_EQ(logger.count("Found invite messages: 0"), 1U);
        const std::vector<std::string> messages = mailbox();
        EXPECT_EQ(messages.size(), 1U);
        // GoogleTest's ASSERT macros need a void function, so the checks above don't stop this one
        // and an empty mailbox must be handled here.
        return messages.empty() ? std::string() : messages[0];
    }

    double clock = 800000000.0;
    cupslab::PrivateCups* cups = nullptr;
    test::TempFolder authorities;
    test::TempFolder folder;
    EventLoop loop;
    RelayLog logger;
    RelayDisplay display;
    CupsSpooler spooler;
    std::unique_ptr<e2e::ProgramHome> home;
    std::unique_ptr<Preferences> settings;
    std::unique_ptr<SpoolerPrintSystem> system;
    std::unique_ptr<PreviewManager> dispatcher;
    std::unique_ptr<PrinterManager> printers;
    std::unique_ptr<PrintQueueAdapter> queue;
    std::unique_ptr<AwaitingAuthorisation> awaiting;
    std::unique_ptr<RequestServices> services;
    std::shared_ptr<RelayScanMemory> memory = std::make_shared<RelayScanMemory>();
    std::unique_ptr<ProxyPrintServerManager> manager;
};

TEST_F(RelayE2E, InvitationThenAJobMailPrintsAndGoes)
{
    const std::string list = publishInvitation();
    // The fetched message starts with doveadm's own label "text:" and a line break, 6 characters
    // in all. They are cut off so that the reference app gets a plain mail.
    test::writeWholeFile(folder.file("list.eml"), list.substr(list.find("text:\n") + 6));
    const std::string pei = relayApp("read-list < '" + folder.file("list.eml") + "'");
    ProxyInvite* invite = manager->invites().get(0);
    ASSERT_NE(invite, nullptr);
    // The key the reference app reads from the mail must be the one the manager holds, or job
    // mails encrypted with it could not be opened.
    EXPECT_NE(pei.find("<seq>" + utf8Of(invite->randomBytesText()) + "</seq>"), std::string::npos);
    EXPECT_NE(pei.find("<printer>labpdf</printer>"), std::string::npos);
    EXPECT_EQ(pei.find("<printer>labhidden</printer>"), std::string::npos);
    EXPECT_EQ(pei.find("<printer>labsecure</printer>"), std::string::npos);

    const int before = labpdfJobs();
    dovecot().save(kRelayUser, "INBOX", jobMail({"labpdf", "labpdf"}, 2));
    check();
    EXPECT_EQ(labpdfJobs(), before + 2) << ::testing::PrintToString(logger.lines);
    // The job mail is gone after printing, while the printer list must stay: it is the published
    // invitation.
    const std::vector<std::string> left = mailbox();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_NE(left[0].find("X-Pelrano-Type: printerList"), std::string::npos);
    EXPECT_EQ(logger.count("Error processing print job:"), 0U);
}

// A Russian user's relay (every category of the C library's locale Russian: a decimal comma, its
// own day and month names): the answer mail that publishes the invitation goes out with a "Date"
// that an RFC 5322 reader (Python's email.utils) reads as the moment it was sent, and a job mail
// for it still prints.
TEST_F(RelayE2E, UnderARussianLocaleTheAnswerMailHasADateAnRfc5322ReaderParses)
{
    // Set before the invitation is published, so the date is formatted under this locale, and kept
    // to the end of the test so that the job mail is handled under it too.
    const test::ScopedLocale russian("ru_RU.UTF-8", LC_ALL);
    ASSERT_TRUE(russian.ok()) << "ru_RU.UTF-8 is not installed (scripts/deps.sh generates it)";
    // This is real time, not the fixture's stepped clock: the Date header is expected to follow
    // the system's clock.
    const std::time_t sent = std::time(nullptr);
    const std::string list = publishInvitation();
    const std::size_t at = list.find("\nDate: ");
    ASSERT_NE(at, std::string::npos) << list;
    // "\nDate: " is 7 characters long. With `at` 100 and the next line break at 138, the value
    // starts at 107 and has 138 - 107 = 31 characters, the last of them possibly the carriage
    // return removed below.
    std::string date = list.substr(at + 7, list.find('\n', at + 7) - at - 7);
    if (!date.empty() && date.back() == '\r')
        date.pop_back();
    // Error output is merged in, so a date that Python refuses puts its traceback into the failure
    // message. atoll turns such text into 0, which is far outside the 600 seconds allowed.
    const std::string read =
        test::commandOutput("/usr/bin/python3 -c 'import email.utils, sys; "
                            "print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp()))' '" +
                            date + "' 2>&1");
    const long long seconds = std::atoll(read.c_str());
    EXPECT_LE(std::llabs(seconds - static_cast<long long>(sent)), 600) << date << ": " << read;

    const int before = labpdfJobs();
    dovecot().save(kRelayUser, "INBOX", jobMail({"labpdf"}, 1));
    check();
    EXPECT_EQ(labpdfJobs(), before + 1) << ::testing::PrintToString(logger.lines);
}

TEST_F(RelayE2E, FaultyJobMailsStayAndQueueNothing)
{
    publishInvitation();
    // Each label is the code that the log must show for that mail: an unknown invitation, no
    // attachments, fewer documents than printers, a key that does not fit, and a printer that was
    // not offered.
    const struct {
        std::string label;
        std::string mail;
    } rows[] = {
        {"inv", jobMail({"labpdf"}, 1)},
        {"fAtt", "Subject: Pelrano automated email\r\nX-Pelrano-ID: 5150\r\nX-Pelrano-Type: job\r\n"
                 "X-Pelrano-JID: 1\r\n\r\nno attachments\r\n"},
        {"ff", jobMail({"labpdf", "labpdf", "labpdf"}, 2)},
        {"dec", jobMail({"labpdf"}, 1, "--pass-phrase 'another key'")},
        {"penv", jobMail({"labpdf", "labhidden"}, 2)},
    };
    const int before = labpdfJobs();
    for (const auto& row : rows) {
        std::string mail = row.mail;
        if (row.label == "inv") {
            const std::string jid = "X-Pelrano-JID: " + utf8Of(manager->invites().get(0)->codeText());
            // Only the header changes, so the rest of the mail stays valid. If the header were not
            // found, replace would throw std::out_of_range.
            mail.replace(mail.find(jid), jid.size(), "X-Pelrano-JID: 99");
        }
        dovecot().save(kRelayUser, "INBOX", mail);
        const std::size_t from = logger.lines.size();
        check();
        // A refusal is logged as one entry of several lines. The leading line break and trailing
        // space match the code only as the first word of a line inside it, and `from` leaves out
        // earlier rows.
        EXPECT_EQ(logger.count("\n" + row.label + " ", from), 1U) << row.label << "\n" << logger.all();
        EXPECT_EQ(printers->printerList().countQueuedDocuments(), 0) << row.label;
        // The printer list and the refused mail: a faulty mail must not be deleted.
        EXPECT_EQ(mailbox().size(), 2U) << row.label << "\n" << row.mail.substr(0, 600);
        // Leaves just the printer list, so the next row starts with one mail again and its
        // expected count of 2 holds.
        dovecot().doveadm(kRelayUser, "expunge mailbox INBOX NOT HEADER X-Pelrano-Type printerList");
    }
    EXPECT_EQ(labpdfJobs(), before);
}

TEST_F(RelayE2E, TheSameJobOverPOP3)
{
    publishInvitation();
    // The invitation went out while the account used IMAP; the same manager now fetches the job
    // for it over POP3.
    useAccount(EmailAccountInfo::kProtocolPOP);
    const int before = labpdfJobs();
    dovecot().save(kRelayUser, "INBOX", jobMail({"labpdf", "labpdf"}, 2));
    check();
    EXPECT_EQ(labpdfJobs(), before + 2) << ::testing::PrintToString(logger.lines);
    EXPECT_EQ(mailbox().size(), 1U);
}

TEST_F(RelayE2E, AMailWithALineOver1MiBStopsNoJobOverIMAPOrPOP3)
{
    publishInvitation();
    const std::string jid = utf8Of(manager->invites().get(0)->codeText());
    // The body is one line of 1100 * 1024 = 1126400 characters, above the 1048576 of 1 MiB. The
    // job ID is the real one, so the mail is expected to fail for its missing attachments ("fAtt")
    // and not for its invitation.
    const std::string oversize = "Subject: Pelrano automated email\r\nX-Pelrano-ID: 5150\r\n"
                                 "X-Pelrano-Type: job\r\nX-Pelrano-JID: " +
                                 jid + "\r\n\r\n" + std::string(1100 * 1024, 'x') + "\r\n";
    for (const std::uint8_t protocol : {EmailAccountInfo::kProtocolIMAP, EmailAccountInfo::kProtocolPOP}) {
        SCOPED_TRACE(protocol == EmailAccountInfo::kProtocolIMAP ? "IMAP" : "POP3");
        useAccount(protocol);
        // The valid job first, the oversize mail after it: newest first, the oversize one is read first.
        dovecot().save(kRelayUser, "INBOX", jobMail({"labpdf"}, 1));
        dovecot().save(kRelayUser, "INBOX", oversize);
        // Taken afresh for each protocol, because the job printed in the IMAP round stays in the
        // count.
        const int before = labpdfJobs();
        const std::size_t from = logger.lines.size();
        check();
        EXPECT_EQ(labpdfJobs(), before + 1) << ::testing::PrintToString(logger.lines);
        EXPECT_EQ(logger.count("\nfAtt ", from), 1U) << ::testing::PrintToString(logger.lines);
        // The printer list and the oversize mail stay.
        EXPECT_EQ(mailbox().size(), 2U);
        // Removes the oversize mail, or the POP3 round would find it a second time and its counts
        // would be off.
        dovecot().doveadm(kRelayUser, "expunge mailbox INBOX NOT HEADER X-Pelrano-Type printerList");
    }
}

TEST_F(RelayE2E, AJobMailSentAgainAfterItWentPrintsOnce)
{
    publishInvitation();
    // Kept as a string so that the second delivery has exactly the same content; another call to
    // jobMail would build a new mail.
    const std::string job = jobMail({"labpdf"}, 1);
    const int before = labpdfJobs();
    dovecot().save(kRelayUser, "INBOX", job);
    check();
    // Fatal, because the repeat proves nothing unless the first delivery printed.
    ASSERT_EQ(labpdfJobs(), before + 1) << ::testing::PrintToString(logger.lines);
    ASSERT_EQ(mailbox().size(), 1U);

    dovecot().save(kRelayUser, "INBOX", job);
    check();
    EXPECT_EQ(labpdfJobs(), before + 1) << ::testing::PrintToString(logger.lines);
    // Counts over the whole log, so it also shows that the first delivery was not refused.
    EXPECT_EQ(logger.count("Relay job mail refused"), 1U) << ::testing::PrintToString(logger.lines);
    EXPECT_EQ(mailbox().size(), 1U) << "the repeat is deleted";
}

} // namespace
} // namespace pelrano
