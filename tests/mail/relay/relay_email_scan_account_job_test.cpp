// The relay mail pass over a recording reader that plays a mailbox, with the request handling's
// test print queue: the header tests, printer-list mails, job mails all or nothing, and what the
// pass memory keeps between passes.
#include "mail/relay/relay_email_scan_account_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/support/text_helpers.h"
#include "core/text/code_page.h"
#include "core/threads/mev_callback.h"
#include "mail/pop/pop_reader.h"
#include "mail/relay/relay_payload.h"
#include "mail/support/imap_script_peer.h"
#include "mail/support/reader_test_jobs.h"
#include "mail/support/recording_reader.h"
#include "mail/support/relay_connection.h"
#include "mail/support/relay_test_queue.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/relay_invite.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::ChainEndListener;
using test::RecordingReader;

constexpr std::int32_t kOwnRelay = 123;

class ScanHost : public RelayScanHost {
public:
    ProxyInvite* findInvite(const UString& invitationText) override
    {
        for (auto& invite : invites) {
            if (invite->codeText() == invitationText)
                return invite.get();
        }
        return nullptr;
    }
    bool noteInviteMessage(const UString& invitationText) override
    {
        ProxyInvite* invite = findInvite(invitationText);
        return invite != nullptr && !invite->isExpired();
    }
    // The fixture's settings hide "Hidden" and ask for authorisation on "Secure".
    bool offersPrinter(const UString& printerName) override { return printerName == "Office"; }
    void log(const UString& line) override { lines.push_back(utf8Of(line)); }
    void mailScanFinished(std::int32_t count) override { counts.push_back(count); }
    void mailScanInterrupted() override { ++interruptions; }

    ProxyInvite& add(std::int32_t code)
    {
        invites.push_back(std::make_unique<ProxyInvite>());
        invites.back()->generate();
        invites.back()->setCode(code);
        return *invites.back();
    }

    std::vector<std::unique_ptr<ProxyInvite>> invites;
    std::vector<std::string> lines;
    std::vector<std::int32_t> counts;
    int interruptions = 0;
};

// The request handling the pass queues through.
struct RelayTestServices {
    Preferences settings;
    test::RelayTestQueue queue;
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    TempFileOpener opener = [](DataFileSource&) {};
    RequestServices services{settings, queue, awaiting, nullptr, opener, {}};
};

// One print request of a job mail as an app writes it.
struct JobItem {
    std::string printer = "Office";
    std::string document = "%PDF-1.4 first";
    std::string type = "print";
};

// A job mail's parts; the defaults make a good mail for invitation 7 of this server.
struct JobMail {
    std::vector<JobItem> items{JobItem{}, JobItem{"Office", "%PDF-1.4 second"}};
    // Documents attached; by default one per item.
    int attachedDocuments = -1;
    bool withPayload = true;
    std::string jid = "7";
    std::string date = "Tue, 15 Dec 2026 10:00:00 +0000";
    // The payload text instead of the items' envelopes, when set.
    std::string plainPayload;
    bool otherPassPhrase = false;
    // The key the requests are signed with; by default invitation 7's.
    std::string signKey;
};

class RelayEmailScanAccountJobTest : public ::testing::Test {
protected:
    RelayEmailScanAccountJobTest()
    {
        fixture.settings.relaySenderNumber = kOwnRelay;
        fixture.queue.printers = {"Office", "Hidden", "Secure"};
        fixture.settings.getPrinterSettings("Hidden")->setFlag(PrinterSettings::kHidden, 1);
        fixture.settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        keyText = utf8Of(host.add(7).randomBytesText());
    }

    static std::string head(const std::string& type, const std::string& jid, const std::string& extra = "")
    {
        return "Subject: Pelrano automated email\r\nX-Pelrano-ID: " + std::to_string(kOwnRelay) +
               "\r\nX-Pelrano-Type: " + type + "\r\nX-Pelrano-JID: " + jid + "\r\n" + extra;
    }

    // The item's print request as an app signs it: the request digest over the invitation's key
    // text, as the app proves it knows it, and no password proof.
    static std::unique_ptr<PrintRequest> signedRequest(const JobItem& item, const std::string& key)
    {
        auto request = std::make_unique<PrintRequest>();
        request->setPrinterName(item.printer.c_str());
        request->setFormat("PDF");
        request->setFilename("doc.pdf");
        DataBuffer body;
        body.appendBytes(item.document.data(), static_cast<std::int64_t>(item.document.size()));
        request->setBodyData(body);
        UString model;
        Envelope::getModel2Text(model);
        request->setModel(model.toMultiByte(kCodePageUTF8));
        Envelope reference("");
        reference.setId(request->getId());
        PeerFlags peer;
        reference.checkPeerApp(request->getModel(), UString(key.c_str()), request->getBodyData(), peer);
        request->setSeq(reference.getSeq());
        return request;
    }

    std::string envelopeXml(const JobItem& item, const std::string& key)
    {
        DataBuffer written;
        signedRequest(item, key)->write(written, false, false, {PeerFlags(), fixture.opener});
        const std::string frame = test::relayTestBytes(written);
        const std::size_t start = frame.find("<header>");
        const std::size_t end = frame.rfind("</header>");
        std::string xml = frame.substr(start, end + 9 - start);
        if (item.type != "print")
            xml.replace(xml.find("<type>print</type>"), 18, "<type>" + item.type + "</type>");
        return xml;
    }

    std::string jobMailText(const JobMail& mail)
    {
        std::string plain = mail.plainPayload;
        if (plain.empty()) {
            for (const JobItem& item : mail.items)
                plain += envelopeXml(item, mail.signKey.empty() ? keyText : mail.signKey);
        }
        const RelayPayloadCodec codec =
            mail.otherPassPhrase
                ? RelayPayloadCodec("another pass phrase",
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                : RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
        DataBuffer plainBuffer;
        plainBuffer.appendBytes(plain.data(), static_cast<std::int64_t>(plain.size()));
        DataBuffer text;
        codec.encrypt(text, plainBuffer);
        std::string out = head("job", mail.jid, mail.date.empty() ? "" : "Date: " + mail.date + "\r\n") +
                          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n"
                          "--b0\r\nContent-Type: text/plain\r\n\r\nPrint job\r\n";
        if (mail.withPayload)
            out += "--b0\r\nContent-Type: application/octet-stream; name=\"printers.info\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\"printers.info\"\r\n\r\n" +
                   std::string(reinterpret_cast<const char*>(text.data()),
                               static_cast<std::size_t>(text.length())) +
                   "\r\n";
        const int documents =
            mail.attachedDocuments < 0 ? static_cast<int>(mail.items.size()) : mail.attachedDocuments;
        for (int i = 0; i < documents; ++i)
            out += "--b0\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"d" +
                   std::to_string(i) + ".pdf\"\r\n\r\n" +
                   mail.items.at(static_cast<std::size_t>(i)).document + "\r\n";
        return out + "--b0--\r\n";
    }

    // Runs one whole pass with a reader of the kind over the mailbox, playing the server, and
    // returns the reader's requests. Deleted mails leave the mailbox.
    std::vector<std::string> pass(std::uint8_t kind = EMailReader::kProtocolIMAP)
    {
        EventLoop loop;
        ChainEndListener listener;
        RecordingReader reader(loop);
        reader.setListener(&listener);
        reader.kind = kind;
        // IMAP deletes by UID.
        if (kind == EMailReader::kProtocolIMAP)
            reader.setFeatures({2, 3});
        else
            reader.setFeatures({2});
        auto job = std::make_unique<ProxyEmailScanAccountJob>(host, fixture.services, codec, memory);
        job->setNext(std::make_unique<LogoutJob>());
        reader.setCurrentJob(std::move(job));
        const bool pop = kind == EMailReader::kProtocolPOP;
        // The numbers a POP listing gives, in mailbox order.
        std::vector<std::string> order;
        for (const auto& [uid, text] : mailbox)
            order.push_back(uid);
        const auto uidOf = [&](const std::string& argument) {
            return pop ? order.at(static_cast<std::size_t>(std::stoi(argument) - 1)) : argument;
        };
        for (std::size_t answered = 0; answered < reader.requests.size(); ++answered) {
            const std::string request = reader.requests[answered];
            const std::size_t space = request.find(' ');
            const std::string verb = request.substr(0, space);
            const std::string argument = space == std::string::npos ? "" : request.substr(space + 1);
            if (verb == "uids") {
                std::string listing;
                for (std::size_t i = 0; i < order.size(); ++i)
                    listing += pop ? std::to_string(i + 1) + " " + order[i] + "\r\n"
                                   : (i == 0 ? "" : " ") + order[i];
                CharString text(listing.c_str());
                reader.completedMessageUIDs(text);
            } else if (verb == "header" || verb == "header-uid") {
                const std::string& text = mailbox.at(uidOf(argument));
                const std::string header = text.substr(0, text.find("\r\n\r\n") + 4);
                DataBuffer buffer;
                buffer.appendBytes(header.data(), static_cast<std::int64_t>(header.size()));
                reader.completedGetHeader(buffer, 1);
            } else if (verb == "get" || verb == "get-uid") {
                // The reader fails on the mail: the pass ends there, without a log-out.
                if (unreadable.count(uidOf(argument)) != 0) {
                    reader.reportFailure(UString("The server's reply is larger than allowed"), UString());
                    return reader.requests;
                }
                const std::string& text = emptyFetch ? std::string() : mailbox.at(uidOf(argument));
                DataBuffer buffer;
                buffer.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
                reader.completedGetMessage(buffer, EMailReader::kMessageWhole);
            } else if (verb == "delete" || verb == "delete-uids") {
                if (deletionsTake)
                    mailbox.erase(uidOf(argument));
                reader.completedDeleteMessage();
            }
        }
        EXPECT_EQ(reader.requests.back(), "logout");
        return reader.requests;
    }

    std::vector<std::string> printedDocuments() const
    {
        std::vector<std::string> bodies;
        for (const auto& printed : fixture.queue.printed)
            bodies.push_back(printed.body);
        return bodies;
    }

    RelayTestServices fixture;
    ScanHost host;
    RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    std::shared_ptr<RelayScanMemory> memory = std::make_shared<RelayScanMemory>();
    std::string keyText;
    // UID -> whole mail, listed in key order.
    std::map<std::string, std::string> mailbox;
    bool emptyFetch = false;
    bool deletionsTake = true;
    // UIDs whose fetch the reader cannot complete.
    std::set<std::string> unreadable;
};

TEST_F(RelayEmailScanAccountJobTest, MailsThatAreNoJobOfThisServerStayUntouched)
{
    const std::string subject = "Subject: Pelrano automated email\r\n";
    const std::string good = head("job", "7");
    const struct {
        std::string header;
        bool logged;
    } rows[] = {
        {"Subject: hello\r\nX-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n", false},
        {subject + "X-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\n", false},
        {subject + "X-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID:\r\n", false},
        {"Subject: Re: Pelrano automated email\r\n" + good.substr(good.find("X-Pelrano-ID")), false},
        {"Subject: PELRANO AUTOMATED EMAIL\r\n" + good.substr(good.find("X-Pelrano-ID")), false},
        {subject + "X-Pelrano-ID: 124\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n", false},
        {subject + "X-Pelrano-ID: none\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n", false},
        {head("Job", "7"), false},
        {head("PrinterList", "7"), false},
        {head("other", "7"), false},
        // A head past the header parser's limits is passed over, with one log line.
        {"X-Big: " + std::string((1 << 20) + 10, 'y') + "\r\n" + good, true},
    };
    for (const auto& row : rows) {
        mailbox = {{"1", row.header + "\r\nbody\r\n"}};
        host.lines.clear();
        *memory = RelayScanMemory();
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 1", "logout"})) << row.header;
        }
        EXPECT_EQ(host.lines.size(), row.logged ? 1U : 0U) << row.header;
        EXPECT_EQ(mailbox.size(), 1U);
    }
    EXPECT_TRUE(fixture.queue.documents.empty());
}

TEST_F(RelayEmailScanAccountJobTest, PrinterListMailsOfLiveInvitationsAreCountedEveryPass)
{
    host.add(8).setCreated(1.0); // expired long ago
    mailbox = {
        {"1", head("printerList", "7") + "\r\n"}, {"2", head("printerList", "8") + "\r\n"},
        {"3", head("printerList", "9") + "\r\n"}, {"4", head("printerList", "7") + "\r\n"},
        {"5", "Subject: other mail\r\n\r\n"},
    };
    // Newest first; mails of expired or unknown invitations are deleted after the walk, without
    // a log line; their bodies are never fetched.
    EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 5", "header-uid 4", "header-uid 3",
                                                "header-uid 2", "header-uid 1", "delete-uids 2",
                                                "delete-uids 3", "logout"}));
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"uids", "header-uid 5", "header-uid 4", "header-uid 1", "logout"}));
    EXPECT_EQ(host.counts, (std::vector<std::int32_t>{2, 2}));
    EXPECT_TRUE(host.lines.empty());

    mailbox.clear();
    pass();
    EXPECT_EQ(host.counts.back(), 0);
}

TEST_F(RelayEmailScanAccountJobTest, JobMailPrintsItsDocumentsAsOneBatchAndIsDeleted)
{
    mailbox = {{"1", head("printerList", "7") + "\r\n"}, {"2", jobMailText(JobMail{})}};
    EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 2", "get-uid 2", "header-uid 1",
                                                "delete-uids 2", "logout"}));
    EXPECT_EQ(printedDocuments(), (std::vector<std::string>{"%PDF-1.4 first", "%PDF-1.4 second"}));
    ASSERT_EQ(fixture.queue.printed.size(), 2U);
    EXPECT_EQ(fixture.queue.printed[0].batch, fixture.queue.printed[1].batch);
    EXPECT_EQ(fixture.queue.printed[0].printer, "Office");
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(host.counts, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(mailbox.size(), 1U);
}

// A relayed job is never asked for the server password (the app that relays it proves the
// invitation's key, not the password); the same signed request on a connection is refused.
TEST_F(RelayEmailScanAccountJobTest, AServerPasswordIsNotAskedOfRelayedJobs)
{
    fixture.settings.password = "server-pw";
    EXPECT_EQ(test::answerOnConnection(fixture.services, *signedRequest(JobItem{}, keyText),
                                       UString(keyText.c_str())),
              "error 132");
    mailbox = {{"1", jobMailText(JobMail{})}};
    pass();
    EXPECT_EQ(printedDocuments(), (std::vector<std::string>{"%PDF-1.4 first", "%PDF-1.4 second"}))
        << ::testing::PrintToString(host.lines);
    EXPECT_TRUE(mailbox.empty());
}

TEST_F(RelayEmailScanAccountJobTest, OverPOPMailsAreFetchedAndDeletedByNumber)
{
    mailbox = {{"a", head("printerList", "9") + "\r\n"}, {"b", jobMailText(JobMail{})}};
    EXPECT_EQ(pass(EMailReader::kProtocolPOP),
              (std::vector<std::string>{"uids", "header 2", "get 2", "header 1", "delete 1", "delete 2",
                                        "logout"}));
    EXPECT_EQ(printedDocuments().size(), 2U);
    EXPECT_TRUE(mailbox.empty());
}

TEST_F(RelayEmailScanAccountJobTest, FailingJobMailStaysQueuesNothingAndLogsItsStep)
{
    const auto withItems = [](std::vector<JobItem> items, int attached = -1) {
        JobMail mail;
        mail.items = std::move(items);
        mail.attachedDocuments = attached;
        return mail;
    };
    JobMail noPayload;
    noPayload.withPayload = false;
    JobMail unknownInvitation;
    unknownInvitation.jid = "99";
    JobMail otherKey;
    otherKey.otherPassPhrase = true;
    // A fixed payload, so a fixed ciphertext: a payload holding the invitation's random key would
    // pass the other pass phrase's padding check in about one run of 256.
    otherKey.plainPayload = "<header></header>";
    JobMail wrongSeq;
    wrongSeq.signKey = "not the invitation's key";
    JobMail noDate;
    noDate.date.clear();
    noDate.items[1].printer = "Hidden";
    std::string many;
    for (int i = 0; i < 1001; ++i)
        many += "<header></header>";
    JobMail tooMany;
    tooMany.plainPayload = many;
    const std::string date = "Tue, 15 Dec 2026 10:00:00 +0000";
    const struct {
        JobMail mail;
        std::string line;
    } rows[] = {
        {noPayload, date + "\nfAtt 138 0"},
        {otherKey, date + "\ndec " + std::to_string(EBADMSG) + " -1"},
        {tooMany, date + "\nproc 138 0"},
        {withItems({JobItem{}, JobItem{"Office", "%PDF-1.4 second", "printerList"}}), date + "\npars 138 0"},
        {withItems({JobItem{}, JobItem{"Office", "%PDF-1.4 second"}}, 1), date + "\nff 138 0"},
        {unknownInvitation, date + "\ninv 140 0"},
        {withItems({JobItem{}, JobItem{"Hidden", "%PDF-1.4 second"}}), date + "\npenv 131 0"},
        {withItems({JobItem{}, JobItem{"Secure", "%PDF-1.4 second"}}), date + "\npenv 131 0"},
        {withItems({JobItem{}, JobItem{"Nowhere", "%PDF-1.4 second"}}), date + "\npenv 131 0"},
        // The peer check fails at the first request: nothing stays queued.
        {wrongSeq, date + "\npenv 119 0"},
        {noDate, "\npenv 131 0"},
    };
    for (const auto& row : rows) {
        mailbox = {{"1", jobMailText(row.mail)}};
        host.lines.clear();
        *memory = RelayScanMemory();
        EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 1", "get-uid 1", "logout"}))
            << row.line;
        ASSERT_EQ(host.lines.size(), 1U) << row.line;
        EXPECT_EQ(host.lines[0], "Error processing print job:" + row.line);
        EXPECT_TRUE(fixture.queue.documents.empty()) << row.line;
        EXPECT_TRUE(fixture.queue.printed.empty()) << row.line;
        EXPECT_EQ(mailbox.size(), 1U);
    }
}

TEST_F(RelayEmailScanAccountJobTest, RefusedRequestTakesTheQueuedOnesOutAgain)
{
    // The first request queues; by then no controller takes the second one's format any more:
    // the handler refuses it without an error, and the batch leaves the queue.
    JobMail mail;
    mailbox = {{"1", jobMailText(mail)}};
    fixture.queue.beforeQueueing = [this] { fixture.queue.formats.clear(); };
    pass();
    EXPECT_TRUE(fixture.queue.documents.empty());
    EXPECT_TRUE(fixture.queue.printed.empty());
    ASSERT_EQ(host.lines.size(), 1U);
    EXPECT_EQ(host.lines[0].substr(host.lines[0].find('\n')), "\npenv 131 0");
    EXPECT_EQ(mailbox.size(), 1U);
}

TEST_F(RelayEmailScanAccountJobTest, EmptyFetchOrPayloadWithoutRequests)
{
    // A mail whose whole content comes back empty stays, without a line.
    mailbox = {{"1", jobMailText(JobMail{})}};
    emptyFetch = true;
    EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 1", "get-uid 1", "logout"}));
    emptyFetch = false;
    EXPECT_TRUE(host.lines.empty());

    // A payload without any request completes an empty batch and the mail goes.
    JobMail empty;
    empty.plainPayload = "no requests here";
    mailbox = {{"2", jobMailText(empty)}};
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"uids", "header-uid 2", "get-uid 2", "delete-uids 2", "logout"}));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(fixture.queue.printed.empty());
    EXPECT_EQ(fixture.queue.completedBatches.size(), 1U);
    EXPECT_TRUE(mailbox.empty());
}

TEST_F(RelayEmailScanAccountJobTest, FailingMailIsPassedOverAfterThreeFailedPasses)
{
    JobMail mail;
    mail.attachedDocuments = 1;
    mailbox = {{"1", jobMailText(mail)}};
    const std::vector<std::string> fetched{"uids", "header-uid 1", "get-uid 1", "logout"};
    const std::vector<std::string> passedOver{"uids", "header-uid 1", "logout"};
    for (int round = 0; round < RelayScanMemory::kMaxFailedPasses; ++round)
        EXPECT_EQ(pass(), fetched);
    EXPECT_EQ(pass(), passedOver);
    EXPECT_EQ(pass(), passedOver);
    ASSERT_EQ(host.lines.size(), 4U);
    EXPECT_EQ(host.lines[3], "Relay job mail passed over after failing 3 times; it stays in the account");

    // The same UID now naming another mail (another Message-ID) is a new mail.
    mailbox["1"] = jobMailText(JobMail{});
    mailbox["1"].insert(0, "Message-ID: <new@example.org>\r\n");
    pass();
    EXPECT_EQ(printedDocuments().size(), 2U);
}

TEST_F(RelayEmailScanAccountJobTest, CompletedMailWhoseDeletionDidNotTakeIsOnlyDeletedAgain)
{
    mailbox = {{"1", "Message-ID: <job@example.org>\r\n" + jobMailText(JobMail{})}};
    deletionsTake = false;
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"uids", "header-uid 1", "get-uid 1", "delete-uids 1", "logout"}));
    EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 1", "delete-uids 1", "logout"}));
    EXPECT_EQ(printedDocuments().size(), 2U);
    EXPECT_EQ(memory->completedCount(), 1U);

    // Once a pass no longer finds it, it is forgotten.
    mailbox.clear();
    pass();
    EXPECT_EQ(memory->completedCount(), 0U);
}

TEST_F(RelayEmailScanAccountJobTest, AMailTheReaderCannotReadIsPassedOverByThePassThatGoesOn)
{
    mailbox = {{"1", "Message-ID: <valid@example.org>\r\n" + jobMailText(JobMail{})},
               {"2", "Message-ID: <huge@example.org>\r\n" + jobMailText(JobMail{})}};
    unreadable = {"2"};
    const std::vector<std::string> stopped{"uids", "header-uid 2", "get-uid 2"};
    // The pass ends at the mail, and the host hears of it once: it goes on with a new pass, which
    // passes over that mail and prints the one after it.
    EXPECT_EQ(pass(), stopped);
    EXPECT_EQ(host.interruptions, 1);
    EXPECT_TRUE(host.counts.empty()) << "an ended pass reports nothing";
    EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid 2", "header-uid 1", "get-uid 1",
                                                "delete-uids 1", "logout"}));
    EXPECT_EQ(printedDocuments().size(), 2U);
    EXPECT_EQ(host.interruptions, 1);
    EXPECT_EQ(host.counts.size(), 1U);

    // Later checks try it again, each failure counted, until it is passed over without a fetch.
    const std::vector<std::string> passedOver{"uids", "header-uid 2", "logout"};
    for (int round = 1; round < RelayScanMemory::kMaxFailedPasses; ++round) {
        EXPECT_EQ(pass(), stopped);
        EXPECT_EQ(pass(), passedOver);
    }
    EXPECT_EQ(host.interruptions, RelayScanMemory::kMaxFailedPasses);
    EXPECT_EQ(pass(), passedOver);
    EXPECT_EQ(host.interruptions, RelayScanMemory::kMaxFailedPasses);
    EXPECT_EQ(printedDocuments().size(), 2U);
    ASSERT_EQ(host.lines.size(), 1U) << "logged once";
    EXPECT_EQ(host.lines[0], "Relay job mail could not be read; passed over, it stays in the account");
}

TEST_F(RelayEmailScanAccountJobTest, APOPServerMailTooLargeToReadEndsThePassAndTheNextPrintsTheRest)
{
    // The newest mail's reply passes the reader's cap: the reader ends the connection, the host
    // goes on with a new pass on a new one, which passes over that mail and prints the older one.
    const std::string valid = "Message-ID: <valid@example.org>\r\n" + jobMailText(JobMail{});
    JobMail large;
    large.items = {JobItem{"Office", "%PDF-1.4 " + std::string(96 * 1024, 'x')}};
    const std::string huge = "Message-ID: <huge@example.org>\r\n" + jobMailText(large);
    const auto headOf = [](const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n") + 4); };
    const std::vector<test::IMAPPeerStep> login = {{"USER anna", "+OK\r\n"},
                                                   {"PASS ", "+OK logged in\r\n"},
                                                   {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
                                                   {"TOP 2 0", "+OK\r\n" + headOf(huge) + ".\r\n"}};
    std::vector<test::IMAPPeerStep> steps = login;
    steps.push_back({"RETR 2", "+OK\r\n" + huge + ".\r\n", false, false, false, true});
    steps.insert(steps.end(), login.begin(), login.end());
    steps.insert(steps.end(), {{"TOP 1 0", "+OK\r\n" + headOf(valid) + ".\r\n"},
                               {"RETR 1", "+OK\r\n" + valid + ".\r\n"},
                               {"DELE 1", "+OK\r\n"},
                               {"QUIT", "+OK bye\r\n", false, true}});
    test::IMAPScriptPeer peer("+OK POP3 ready\r\n", steps);

    EventLoop loop;
    test::RecordingLogger log;
    const auto runPass = [&] {
        POPReader::Options options;
        options.stlsAllowed = false;
        options.replyCap = 64 * 1024;
        POPReader reader(loop, &log, "localhost", static_cast<std::uint16_t>(peer.port()), options);
        ChainEndListener ended;
        reader.setListener(&ended);
        reader.setCurrentJob(test::loginChain(
            "anna", "pw", std::make_unique<ProxyEmailScanAccountJob>(host, fixture.services, codec, memory)));
        EXPECT_TRUE(test::stepUntil(loop, [&] {
            runPendingCallbacks(0);
            return !ended.events.empty() && ended.events.back() == "done";
        })) << testing::PrintToString(log.lines);
    };
    runPass();
    EXPECT_EQ(host.interruptions, 1) << testing::PrintToString(log.lines);
    EXPECT_TRUE(printedDocuments().empty());
    runPass();
    peer.finish();
    EXPECT_EQ(printedDocuments(), (std::vector<std::string>{"%PDF-1.4 first", "%PDF-1.4 second"}))
        << testing::PrintToString(peer.received());
    EXPECT_EQ(host.interruptions, 1);
    EXPECT_EQ(peer.received().back(), "QUIT");
    EXPECT_EQ(host.lines, std::vector<std::string>{
                              "Relay job mail could not be read; passed over, it stays in the account"});
}

TEST_F(RelayEmailScanAccountJobTest, ACopyOfAPrintedJobMailSentAgainIsRefusedAndDeleted)
{
    // The same mail under another UID and Message-ID, after the first was printed and deleted;
    // and then once more, after the program started again with the digests' file.
    test::TempFolder folder;
    const std::string digestsFile = folder.file("printed");
    *memory = RelayScanMemory(std::make_unique<RelayPrintedDigests>(digestsFile));
    const std::string job = jobMailText(JobMail{});
    mailbox = {{"1", "Message-ID: <first@example.org>\r\n" + job}};
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"uids", "header-uid 1", "get-uid 1", "delete-uids 1", "logout"}));
    EXPECT_EQ(printedDocuments().size(), 2U);
    EXPECT_TRUE(host.lines.empty());

    const struct {
        const char* name;
        const char* uid;
        bool restarted;
    } cases[] = {{"resent in the same run", "2", false}, {"resent after a restart", "3", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.restarted)
            *memory = RelayScanMemory(std::make_unique<RelayPrintedDigests>(digestsFile));
        host.lines.clear();
        mailbox = {{row.uid, "Message-ID: <copy" + std::string(row.uid) + "@example.org>\r\n" + job}};
        const std::string uid = row.uid;
        EXPECT_EQ(pass(), (std::vector<std::string>{"uids", "header-uid " + uid, "get-uid " + uid,
                                                    "delete-uids " + uid, "logout"}));
        EXPECT_EQ(printedDocuments().size(), 2U) << "nothing printed again";
        ASSERT_EQ(host.lines.size(), 1U);
        EXPECT_NE(host.lines[0].find("Relay job mail refused"), std::string::npos) << host.lines[0];
        EXPECT_TRUE(mailbox.empty());
    }
}

TEST_F(RelayEmailScanAccountJobTest, APrintedJobMailWhoseRecordCannotBeSavedIsLogged)
{
    test::TempFolder folder;
    *memory = RelayScanMemory(std::make_unique<RelayPrintedDigests>(folder.file("gone") + "/printed"));
    mailbox = {{"1", "Message-ID: <first@example.org>\r\n" + jobMailText(JobMail{})}};
    EXPECT_EQ(pass(),
              (std::vector<std::string>{"uids", "header-uid 1", "get-uid 1", "delete-uids 1", "logout"}));
    EXPECT_EQ(printedDocuments().size(), 2U);
    ASSERT_EQ(host.lines.size(), 1U);
    EXPECT_NE(host.lines[0].find("record of printed mails could not be saved"), std::string::npos)
        << host.lines[0];
}

} // namespace
} // namespace pelrano
