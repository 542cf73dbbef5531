// The request manager against a fake print queue: print requests waiting for printer
// authorisation and the credentials that release them, the checks' pace and caps, the frame
// limits, replies after the queue's shared sync, and invitations.
#include <gtest/gtest.h>

#include "server/support/request_manager_fixture.h"

namespace pelrano::testing {
namespace {

// A request whose "ts" element is there but empty.
template <class Base> class EmptyProof : public Base {
public:
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        Base::writeElements(out, peer);
        EnvelopeCore::writeString(out, "ts", UString(), peer);
    }
};

// On a server with a password, a request that carries no proof of it ("ts" missing or empty) is
// refused with 132 before its handler runs, whatever it asks: a printer list, a print to a
// printer that needs no authorisation, a print to one that does with the user's right
// credentials (a user's password proves nothing of the server's) and a "pAuth" for a waiting
// batch. Nothing is queued or released; the same requests with the proof pass.
TEST_F(RequestManagerTest, ARequestWithoutThePasswordProofIsRefused)
{
    settings.password = "server-pw";
    Conversation conversation = open();
    auto waiting = printRequest("Secure");
    const Reply needed = request(conversation, *waiting, "server-pw");
    ASSERT_EQ(needed.type, "npAuth");
    enum class Proof { missing, empty, right };
    const auto make = [&](const char* kind, Proof proof) -> std::unique_ptr<Envelope> {
        const bool empty = proof == Proof::empty;
        std::unique_ptr<Envelope> made;
        if (std::string(kind) == "printerList") {
            made = empty ? std::make_unique<EmptyProof<PrinterListRequest>>()
                         : std::make_unique<PrinterListRequest>();
        } else if (std::string(kind) == "pAuth") {
            auto auth = empty ? std::make_unique<EmptyProof<PrintAuthRequest>>()
                              : std::make_unique<PrintAuthRequest>();
            auth->setBatch(needed.batch.c_str());
            auth->setCredentials("anna", "pw-anna");
            made = std::move(auth);
        } else {
            auto print =
                empty ? std::make_unique<EmptyProof<AppPrintRequest>>() : std::make_unique<AppPrintRequest>();
            print->setPrinterName(kind);
            print->setFormat("PDF");
            print->setFilename("doc.pdf");
            DataBuffer data;
            data.appendCString("%PDF-1.4 one page");
            print->setBodyData(data);
            print->setCredentials("anna", "pw-anna");
            made = std::move(print);
        }
        return made;
    };
    for (const char* kind : {"printerList", "Office", "Secure", "pAuth"}) {
        for (const Proof proof : {Proof::missing, Proof::empty}) {
            SCOPED_TRACE(std::string(kind) + (proof == Proof::empty ? ", empty \"ts\"" : ", no \"ts\""));
            const std::size_t queued = queue.documents.size();
            const std::size_t printed = queue.printed.size();
            auto refused = make(kind, proof);
            const Reply reply = request(conversation, *refused);
            EXPECT_EQ(reply.type, "error");
            EXPECT_EQ(reply.status, "132");
            EXPECT_EQ(reply.message, english("ERR_INVALID_PASSWORD"));
            EXPECT_EQ(queue.documents.size(), queued) << "nothing queued";
            EXPECT_EQ(queue.printed.size(), printed);
        }
    }
    for (const char* kind : {"printerList", "Office", "Secure", "pAuth"}) {
        SCOPED_TRACE(std::string(kind) + ", with the proof");
        auto passing = make(kind, Proof::right);
        EXPECT_EQ(request(conversation, *passing, "server-pw").type,
                  std::string(kind) == "printerList" ? "printerList" : "success");
    }
}

TEST_F(RequestManagerTest, UnauthorisedDocumentsWaitAndOnlyRightCredentialsReleaseThem)
{
    Conversation first = open();
    const Reply needed = print(first, "Secure");
    ASSERT_EQ(needed.type, "npAuth");
    const std::string batch = std::to_string(first.manager->authorisationBatch());
    EXPECT_EQ(needed.batch, batch);
    EXPECT_NE(first.manager->authorisationBatch(), first.manager->batchNumber());
    ASSERT_EQ(queue.documents.size(), 1u);
    EXPECT_EQ(queue.documents[0].state, QueueStatus::authorising);
    first.manager->reset();
    EXPECT_TRUE(queue.printed.empty()) << "a refused batch is not completed by the close";

    // An app without the feature "A" gets the error text instead.
    Conversation old = open();
    EXPECT_EQ(print(old, "Secure", "", "", false).message, english("ERR_NO_PRINTER_AUTH"));

    Conversation second = open();
    const std::int32_t ownBatch = second.manager->batchNumber();
    const Reply wrong = printAuth(second, batch, "anna", "wrong");
    EXPECT_EQ(wrong.type, "npAuth");
    EXPECT_EQ(wrong.batch, batch);
    EXPECT_EQ(second.manager->batchNumber(), ownBatch)
        << "no batch is taken over before the credentials pass";
    EXPECT_EQ(queue.documents[0].state, QueueStatus::authorising);

    EXPECT_EQ(printAuth(second, batch, "anna", "pw-anna").type, "success");
    EXPECT_EQ(std::to_string(second.manager->batchNumber()), batch);
    EXPECT_EQ(queue.documents[0].state, QueueStatus::queued);
    EXPECT_EQ(queue.documents[0].request->getUserName(), UString("anna"));
    EXPECT_TRUE(queue.documents[0].request->getPassword().isEmpty());
    second.manager->reset();
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].body, "%PDF-1.4 one page") << "the body was read back and kept";
}

// What a conversation was answered "success" for prints when it ends, whether a print refused
// for authorisation came after it or before; the refused one waits for its "pAuth", on another
// conversation or on this one.
TEST_F(RequestManagerTest, AcceptedDocumentsPrintAtTheCloseWhateverWasRefused)
{
    const auto printedNames = [this] {
        std::vector<std::string> names;
        for (const auto& p : queue.printed)
            names.push_back(p.printer);
        return names;
    };
    {
        SCOPED_TRACE("refused after the accepted one");
        Conversation conversation = open();
        EXPECT_EQ(print(conversation, "Office").type, "success");
        const Reply needed = print(conversation, "Secure");
        ASSERT_EQ(needed.type, "npAuth");
        EXPECT_EQ(print(conversation, "Secure").batch, needed.batch) << "one batch waits per conversation";
        conversation.manager->reset();
        EXPECT_EQ(printedNames(), (std::vector<std::string>{"Office"}));

        Conversation later = open();
        EXPECT_EQ(printAuth(later, needed.batch, "anna", "pw-anna").type, "success");
        EXPECT_EQ(printedNames(), (std::vector<std::string>{"Office"})) << "not before its close";
        later.manager->reset();
        EXPECT_EQ(printedNames(), (std::vector<std::string>{"Office", "Secure", "Secure"}));
    }
    queue.printed.clear();
    {
        SCOPED_TRACE("refused before the accepted one, released on the same conversation");
        Conversation conversation = open();
        const Reply needed = print(conversation, "Secure");
        ASSERT_EQ(needed.type, "npAuth");
        EXPECT_EQ(print(conversation, "Office").type, "success");
        EXPECT_EQ(printAuth(conversation, needed.batch, "anna", "pw-anna").type, "success");
        EXPECT_EQ(print(conversation, "Office").type, "success");
        EXPECT_TRUE(queue.printed.empty());
        conversation.manager->reset();
        std::vector<std::string> names = printedNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Office", "Office", "Secure"}));
    }
}

TEST_F(RequestManagerTest, APrintAuthCannotTakeOverABatchWithoutWaitingDocuments)
{
    Conversation owner = open();
    EXPECT_EQ(print(owner, "Office").type, "success");
    Conversation other = open();
    const std::string batch = std::to_string(owner.manager->batchNumber());
    EXPECT_EQ(printAuth(other, batch, "anna", "pw-anna").message, english("ERROR_DOCS_MISSING"));
    EXPECT_EQ(printAuth(other, "", "anna", "pw-anna").message, english("ERROR_DOCS_MISSING"));
    EXPECT_NE(other.manager->batchNumber(), owner.manager->batchNumber());
    other.manager->reset();
    EXPECT_TRUE(queue.printed.empty()) << "the owner's batch is still open";
}

TEST_F(RequestManagerTest, OnlyAUserVerifiedOnThisConversationAuthorisesLaterDocuments)
{
    Conversation verified = open();
    EXPECT_EQ(print(verified, "Secure", "anna", "pw-anna").type, "success");
    EXPECT_EQ(print(verified, "Secure").type, "success") << "the batch's user was verified here";

    // Later documents go under the verified user, whatever name they carry.
    EXPECT_EQ(print(verified, "Secure", "mallory", "").type, "success");
    EXPECT_EQ(print(verified, "Office", "mallory", "").type, "success");
    verified.manager->reset();
    ASSERT_EQ(queue.printed.size(), 4u);
    for (const auto& document : queue.printed)
        EXPECT_EQ(document.userName, "anna");

    // Another conversation whose batch holds a queued document has verified nobody.
    Conversation plain = open();
    EXPECT_EQ(print(plain, "Office").type, "success");
    EXPECT_EQ(print(plain, "Secure").type, "npAuth");
}

// A conversation that takes another's waiting batch over still completes its own documents
// when it closes; a take-over that checked no credentials verifies nobody.
TEST_F(RequestManagerTest, AConversationThatTakesABatchOverCompletesItsOwnToo)
{
    Conversation refused = open();
    const Reply needed = print(refused, "Secure");
    ASSERT_EQ(needed.type, "npAuth");
    const std::string waiting = needed.batch;
    refused.manager->reset();

    Conversation adopter = open();
    EXPECT_EQ(print(adopter, "Office").type, "success");
    EXPECT_EQ(printAuth(adopter, waiting, "anna", "pw-anna").type, "success");
    adopter.manager->reset();
    EXPECT_EQ(queue.printed.size(), 2u) << "the adopted document and the conversation's own";

    Conversation refusedAgain = open();
    const Reply neededAgain = print(refusedAgain, "Secure");
    ASSERT_EQ(neededAgain.type, "npAuth");
    const std::string unprotected = neededAgain.batch;
    settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 0);
    Conversation second = open();
    ASSERT_EQ(printAuth(second, unprotected, "anna", "").type, "success");
    settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    EXPECT_EQ(print(second, "Secure").type, "npAuth") << "the take-over checked no credentials";
}

// Connections that share a check source (a relay's invitation) share one pace of authorisation
// checks, whatever their addresses: once that source has failed at the account, a right password
// from it is not checked while only the account's reserve is left, and is answered "Server busy"
// (never "npAuth"); another source is not held up.
TEST_F(RequestManagerTest, ChecksArePacedPerCheckSource)
{
    checkNow = std::chrono::steady_clock::time_point{};
    Conversation first = open("10.0.0.20");
    const Reply needed = print(first, "Secure");
    ASSERT_EQ(needed.type, "npAuth");
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
        Conversation relayed = open(("10.0.1." + std::to_string(i)).c_str());
        relayed.manager->setCheckSource("relay 7f3e");
        const Reply reply = printAuth(relayed, needed.batch, "anna", i < 3 ? "wrong" : "pw-anna");
        answers.push_back(reply.type == "npAuth" ? "npAuth" : reply.message);
    }
    const std::string busy = english("SERVER_BUSY");
    EXPECT_EQ(answers, (std::vector<std::string>{"npAuth", "npAuth", "npAuth", busy, busy}));
    EXPECT_EQ(
        log.count("Printer authorisation, type=0, result=Busy - too many failed checks of this account, "
                  "from relay 7f3e"),
        2u);
    Conversation other = open("10.0.1.0");
    EXPECT_EQ(printAuth(other, needed.batch, "anna", "pw-anna").type, "success")
        << "its own address is its source";
}

// A check the server does not run is answered "Server busy", never "npAuth": a print keeps
// nothing (no document waits under a batch the app is never told, no bytes are held, so its
// retries never fill the address's share), a "pAuth" leaves its documents waiting, and the
// address is not marked as failed: once the account's reserve may be taken again, its right
// password gets in as any fresh address's.
TEST_F(RequestManagerTest, ACheckTheServerDidNotRunIsAnsweredBusy)
{
    checkNow = std::chrono::steady_clock::time_point{};
    const std::string busy = english("SERVER_BUSY");
    Conversation guesser = open("10.0.0.1");
    const Reply needed = print(guesser, "Secure", "anna", "wrong");
    ASSERT_EQ(needed.type, "npAuth");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(printAuth(guesser, needed.batch, "anna", "wrong").type, "npAuth") << i;
    // Only the reserve is left, which is not for an address that failed.
    EXPECT_EQ(printAuth(guesser, needed.batch, "anna", "pw-anna").message, busy);
    EXPECT_EQ(queue.documents.at(0).state, QueueStatus::authorising);

    Conversation fresh = open("10.0.0.2");
    EXPECT_EQ(print(fresh, "Secure", "anna", "wrong").type, "npAuth")
        << "a fresh address takes a reserve token";
    settings.serverLimits.awaitingDocuments = 2;
    Conversation owner = open("10.0.0.3");
    for (int retry = 0; retry < 4; ++retry)
        EXPECT_EQ(print(owner, "Secure", "anna", "pw-anna").message, busy) << "within the reserve's spacing";
    EXPECT_EQ(queue.documents.size(), 2u) << "a busy print leaves no document behind";
    EXPECT_EQ(awaiting.documentCount("10.0.0.3"), 0);
    EXPECT_EQ(
        log.count("Printer authorisation, type=0, result=Busy - too many failed checks of this account, from "
                  "10.0.0.3"),
        4u);

    *checkNow += AccountPace::kReserveSpacing;
    Conversation again = open("10.0.0.3");
    EXPECT_EQ(print(again, "Secure", "anna", "pw-anna").type, "success")
        << "10.0.0.3 was not marked as failed";
}

// A device that printed with the account's password before (its address and the run id its
// requests carry) gets in while guesses from ever new addresses of one IPv6 network, or from 100
// IPv4 addresses, flood the account at the highest rate the server takes.
TEST_F(RequestManagerTest, ADeviceThatPrintedBeforeGetsInThroughAFlood)
{
    checkNow = std::chrono::steady_clock::time_point{};
    const auto printAs = [this](const std::string& address, const char* runId, const char* password) {
        Conversation conversation = open(address.c_str());
        auto request = printRequest("Secure");
        request->setId(runId);
        request->setCredentials("anna", password);
        const Reply reply = this->request(conversation, *request);
        return reply.type == "npAuth" || reply.type == "success" ? reply.type : reply.message;
    };
    const std::string ownerAddress = "2001:db8:600d:1::5";
    const char* ownerRun = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(printAs(ownerAddress, ownerRun, "pw-anna"), "success");
    int guess = 0;
    for (int tick = 0; tick < 600; ++tick) {
        for (int i = 0; i < 5; ++i, ++guess) {
            const std::string address = tick < 300 ? "2001:db8:bad:1:" + std::to_string(guess / 1000) + ":" +
                                                         std::to_string(guess % 1000) + "::1"
                                                   : "198.51.100." + std::to_string(guess % 100);
            EXPECT_NE(printAs(address, "fedcba9876543210fedcba9876543210", "wrong"), "success");
        }
        if (tick % 50 == 49) {
            EXPECT_EQ(printAs(ownerAddress, ownerRun, "pw-anna"), "success") << tick * 100 << " ms";
        }
        *checkNow += std::chrono::milliseconds(100);
        now += 0.1;
    }
}

TEST_F(RequestManagerTest, WaitingDocumentsAreCappedPerPeerAddress)
{
    settings.serverLimits.awaitingDocuments = 2;
    std::vector<std::unique_ptr<RequestManager>> managers;
    auto printFrom = [&](const char* address) {
        managers.push_back(std::make_unique<RequestManager>(services));
        RequestManager& manager = *managers.back();
        manager.setPeerAddress(address);
        Conversation conversation;
        conversation.seq = client.read(bytesOf(*manager.createHelloResponse())).at(0).seq.c_str();
        conversation.manager.reset(&manager);
        const Reply reply = print(conversation, "Secure");
        (void)conversation.manager.release();
        return reply;
    };
    EXPECT_EQ(printFrom("10.0.0.7").type, "npAuth");
    EXPECT_EQ(printFrom("10.0.0.7").type, "npAuth");
    EXPECT_EQ(printFrom("10.0.0.7").message, english("ERR_TOO_MANY_WAITING"));
    EXPECT_EQ(printFrom("10.0.0.8").type, "npAuth") << "another address has its own count";
    EXPECT_EQ(queue.documents.size(), 3u);
    EXPECT_EQ(queue.documents.back().request->senderGroup, "10.0.0.8") << "a document knows its sender";
    now += AwaitingAuthorisation::kWaitSeconds + 1;
    EXPECT_EQ(printFrom("10.0.0.7").type, "npAuth") << "the queue has deleted the old ones by now";
    settings.serverLimits.awaitingBytes = 10;
    EXPECT_EQ(printFrom("10.0.0.9").message, english("ERR_TOO_MANY_WAITING")) << "the bytes are capped too";
}

// Documents waiting for authorisation from many peers together take at most their share of the
// queue: past it they are told "Server busy", and prints that need no authorisation, or whose
// credentials pass, still find room. A queue of twelve documents stands for queue-bytes here.
TEST_F(RequestManagerTest, WaitingDocumentsFromAllPeersShareOneTotal)
{
    const std::int64_t documentBytes = std::char_traits<char>::length("%PDF-1.4 one page");
    settings.serverLimits.queueBytes = 12 * documentBytes;
    queue.beforeQueueing = [this, documentBytes] {
        if (static_cast<std::int64_t>(queue.documents.size() + 1) * documentBytes >
            settings.serverLimits.queueBytes)
            throwAppException(AppException(kErrFileSave, "The print queue is full"));
    };
    std::vector<std::string> answers;
    for (int i = 1; i <= 20; ++i) {
        Conversation flood = open(("10.0.3." + std::to_string(i)).c_str());
        const Reply reply = print(flood, "Secure");
        answers.push_back(reply.type == "npAuth" ? "npAuth" : reply.message);
    }
    std::vector<std::string> expected(20, english("SERVER_BUSY"));
    std::fill_n(expected.begin(), 3, "npAuth");
    EXPECT_EQ(answers, expected) << "a quarter of the queue: three documents";

    Conversation app = open("10.0.4.1");
    EXPECT_EQ(print(app, "Office").type, "success");
    EXPECT_EQ(print(app, "Secure", "anna", "pw-anna").type, "success");
    EXPECT_EQ(queue.documents.size(), 5u);

    settings.serverLimits.awaitingAuthorisationBytes = 5 * documentBytes;
    Conversation more = open("10.0.4.2");
    EXPECT_EQ(print(more, "Secure").type, "npAuth") << "the administrator's total holds";
    now += AwaitingAuthorisation::kWaitSeconds + 1;
    for (int i = 0; i < 5; ++i) {
        Conversation later = open(("10.0.5." + std::to_string(i)).c_str());
        EXPECT_EQ(print(later, "Secure").type, "npAuth") << "the waiting ones are gone by now";
    }
}

// A peer counts by its address, as for its connections, IPv4 and IPv6 alike: another device of
// its network (its IPv6 /64, its IPv4 /24) has a share of its own while the first holds all of
// its own. The same address written otherwise, or mapped into IPv6, is the same peer.
TEST_F(RequestManagerTest, WaitingDocumentsCountByThePeersAddress)
{
    settings.serverLimits.awaitingDocuments = 2;
    const std::pair<const char*, const char*> cases[] = {
        {"2001:db8:1:2::1", "npAuth"},
        {"2001:DB8:1:2:0:0:0:1", "npAuth"},
        {"2001:db8:1:2::1", "ERR_TOO_MANY_WAITING"},
        {"2001:db8:1:2::2", "npAuth"},
        {"fe80::1", "npAuth"},
        {"fe80::2", "npAuth"},
        {"192.0.2.7", "npAuth"},
        {"::ffff:192.0.2.7", "npAuth"},
        {"192.0.2.7", "ERR_TOO_MANY_WAITING"},
        {"192.0.2.8", "npAuth"},
    };
    for (const auto& [address, answer] : cases) {
        SCOPED_TRACE(address);
        Conversation conversation = open(address);
        const Reply reply = print(conversation, "Secure");
        EXPECT_EQ(reply.type == "npAuth" ? "npAuth" : reply.message,
                  std::string(answer) == "npAuth" ? "npAuth" : english(answer));
    }
}

// The frame reader's limits are the settings': a frame within the defaults is refused once the
// settings lower the limit it passes; a body past its bound, which the frame can never fit, is
// told so for good, as a frame too large by its length words is.
TEST_F(RequestManagerTest, FrameLimitsComeFromTheSettings)
{
    struct Case {
        const char* name;
        std::int64_t ServerLimits::*limit;
        bool compressed;
        // The refusal's status: a code, or the lasting text of a frame that can never fit.
        std::string status;
    };
    const std::string tooLarge = english("ERR_FRAME_TOO_LARGE");
    const Case cases[] = {
        {"XML part", &ServerLimits::frameXmlBytes, false, "114"},
        {"inflated size", &ServerLimits::inflatedBytes, true, "145"},
        {"body", &ServerLimits::bodyBytes, false, tooLarge},
        {"body inflated", &ServerLimits::bodyBytes, true, tooLarge},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        settings.serverLimits = ServerLimits();
        PrinterListRequest list;
        const std::string bodyText = "a body of some forty bytes";
        DataBuffer body;
        body.appendCString(bodyText.c_str());
        list.setBodyData(body);
        // The lower limit is one byte short of the body.
        const auto shortOfBody = static_cast<std::int64_t>(bodyText.size()) - 1;
        for (const std::int64_t limit : {std::int64_t{1} << 20, shortOfBody}) {
            settings.serverLimits.*row.limit = limit;
            Conversation conversation = open();
            RequestClient::sign(list, conversation.seq);
            PeerFlags writer;
            writer.peerAcceptsCompressed = row.compressed;
            const std::vector<Reply> replies =
                send(conversation, writeFrame(list, row.compressed, false, writer, temp.opener()));
            ASSERT_EQ(replies.size(), 1u);
            if (limit > shortOfBody)
                EXPECT_EQ(replies[0].type, "printerList");
            else
                EXPECT_EQ(replies[0].status, row.status);
            EXPECT_EQ(conversation.manager->bufferedBytes(), 0);
        }
    }
}

TEST_F(RequestManagerTest, ALaterAuthorisationAnswerSendsTheReplyThenTheFramesThatWaited)
{
    std::function<void(bool)> pendingDone;
    services.authorise = [&](const UString&, const UString&, std::function<void(bool)> done) {
        pendingDone = std::move(done);
    };
    Conversation conversation = open();
    auto secure = printRequest("Secure");
    secure->setCredentials("anna", "system-pw");
    RequestClient::sign(*secure, conversation.seq);
    PrinterListRequest list;
    RequestClient::sign(list, conversation.seq);
    EXPECT_TRUE(send(conversation, frames(*secure) + frames(list)).empty()) << "both wait for the answer";
    ASSERT_TRUE(pendingDone);
    EXPECT_TRUE(queue.documents.empty());

    pendingDone(true);
    ASSERT_EQ(conversation.later.size(), 2u);
    EXPECT_EQ(client.read(conversation.later[0]).at(0).type, "success");
    EXPECT_EQ(client.read(conversation.later[1]).at(0).type, "printerList");
    ASSERT_EQ(queue.documents.size(), 1u);
    EXPECT_EQ(queue.documents[0].state, QueueStatus::queued);

    // An answer that arrives after the conversation has gone changes nothing.
    auto again = printRequest("Secure");
    again->setCredentials("bob", "system-pw");
    Conversation gone = open();
    RequestClient::sign(*again, gone.seq);
    send(gone, frames(*again));
    gone.manager.reset();
    pendingDone(true);
    EXPECT_EQ(queue.documents.size(), 1u);
}

// While the queue's files wait for a sync that several requests share, no reply that tells of
// them leaves: the "success" of each conversation, and a reply pipelined behind it, go out
// once the one sync is done; a sync that fails is answered with the readable disk error and
// the documents do not stay queued.
TEST_F(RequestManagerTest, RepliesAfterQueueingWaitForTheQueuesSharedSync)
{
    queue.syncsLater = true;
    Conversation first = open();
    Conversation second = open("10.0.0.6");
    auto office = printRequest("Office");
    RequestClient::sign(*office, first.seq);
    PrinterListRequest list;
    RequestClient::sign(list, first.seq);
    EXPECT_TRUE(send(first, frames(*office) + frames(list)).empty()) << "both wait for the sync";
    auto other = printRequest("Office", "%PDF-1.4 other");
    RequestClient::sign(*other, second.seq);
    EXPECT_TRUE(send(second, frames(*other)).empty());
    EXPECT_EQ(queue.syncWaiters(), 2u);
    EXPECT_EQ(queue.documents.size(), 2u);
    EXPECT_TRUE(first.later.empty());

    queue.finishSync(true);
    ASSERT_EQ(first.later.size(), 2u);
    EXPECT_EQ(client.read(first.later[0]).at(0).type, "success");
    EXPECT_EQ(client.read(first.later[1]).at(0).type, "printerList");
    ASSERT_EQ(second.later.size(), 1u);
    EXPECT_EQ(client.read(second.later[0]).at(0).type, "success");

    // Nothing written since: a reply goes at once.
    EXPECT_EQ(request(first, list).type, "printerList");
    auto lost = printRequest("Office", "%PDF-1.4 lost");
    RequestClient::sign(*lost, second.seq);
    EXPECT_TRUE(send(second, frames(*lost)).empty());
    queue.finishSync(false);
    ASSERT_EQ(second.later.size(), 2u);
    const Reply failed = client.read(second.later[1]).at(0);
    EXPECT_EQ(failed.type, "error");
    EXPECT_EQ(failed.message, english("ERR_CANT_SAVE_TO_DISC"));
    EXPECT_EQ(queue.documents.size(), 2u) << "the unsaved document left the queue";
    second.manager->reset();
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].body, "%PDF-1.4 other");

    // A conversation gone before the sync hears nothing and breaks nothing.
    auto orphan = printRequest("Office");
    Conversation gone = open();
    RequestClient::sign(*orphan, gone.seq);
    send(gone, frames(*orphan));
    gone.manager.reset();
    queue.finishSync(true);
}

// A release after authorisation waits for the queue's shared sync like a print: when that sync
// fails, the app hears the disk error, the released documents wait for their authorisation again,
// the batch never became the conversation's, and nothing prints when it closes; a release whose
// sync holds takes the batch over.
TEST_F(RequestManagerTest, AReleaseWhoseSyncFailsLeavesItsDocumentsAwaiting)
{
    Conversation first = open();
    ASSERT_EQ(print(first, "Secure").type, "npAuth");
    const std::string batch = std::to_string(first.manager->authorisationBatch());
    first.manager->reset();
    queue.syncsLater = true;
    struct Row {
        bool durable;
        const char* reply;
        QueueStatus state;
        bool takenOver;
        std::size_t printed;
    } const rows[] = {
        {false, "error", QueueStatus::authorising, false, 0},
        {true, "success", QueueStatus::queued, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.durable ? "the sync holds" : "the sync fails");
        Conversation second = open();
        const std::int32_t ownBatch = second.manager->batchNumber();
        PrintAuthRequest release;
        release.setBatch(batch.c_str());
        release.setCredentials("anna", "pw-anna");
        RequestClient::sign(release, second.seq);
        EXPECT_TRUE(send(second, frames(release)).empty()) << "the reply waits for the sync";
        queue.finishSync(r.durable);
        ASSERT_EQ(second.later.size(), 1u);
        const Reply reply = client.read(second.later[0]).at(0);
        EXPECT_EQ(reply.type, r.reply);
        if (!r.durable) {
            EXPECT_EQ(reply.message, english("ERR_CANT_SAVE_TO_DISC"));
        }
        ASSERT_EQ(queue.documents.size(), 1u);
        EXPECT_EQ(queue.documents[0].state, r.state);
        EXPECT_EQ(second.manager->batchNumber() != ownBatch, r.takenOver);
        second.manager->reset();
        EXPECT_EQ(queue.printed.size(), r.printed);
    }
}

// The invitation is stored for the app's address, of which each holds a share.
TEST_F(RequestManagerTest, AnInvitationPrintsOnceWithTheAppendedDocument)
{
    Conversation conversation = open("2001:db8:7:8:1:2:3:4");
    CreatePrintInviteRequest announce;
    announce.setPrinterName("Office");
    announce.setFormat("JPEG");
    announce.setFilename("photo.jpg");
    const std::string document(1000, 'J');
    announce.dataLength = static_cast<std::int32_t>(document.size());
    const Reply head = request(conversation, announce);
    ASSERT_EQ(head.type, "iairp");
    EXPECT_EQ(queue.lastInviteGroup, "2001:db8:7:8:1:2:3:4");
    ASSERT_GE(head.body.size(), 8u);
    EXPECT_EQ(bigEndian(static_cast<std::uint32_t>(head.body.size() + document.size())),
              head.body.substr(0, 4));

    // "iai" needs no peer check: the head and the document are the whole request.
    const std::string frame = head.body + document;
    bool finished = false;
    auto answers =
        conversation.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(bytesOf(*answers[0]), "OK");
    answers =
        conversation.manager->receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(bytesOf(*answers[0]), english("ERR_NO_FILE")) << "redeemed already";
    conversation.manager->reset();
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].body, document);
    EXPECT_EQ(queue.printed[0].filename, "photo.jpg");
}

// An "iai" whose document is still arriving uses its invitation from the moment its head is
// there until its frame ends: answered, or cut short by the conversation's end. Other frames,
// and an "iai" that comes whole, use none.
TEST_F(RequestManagerTest, AnInvitationIsInUseWhileItsDocumentArrives)
{
    Conversation conversation = open();
    CreatePrintInviteRequest announce;
    announce.setPrinterName("Office");
    announce.setFormat("JPEG");
    announce.dataLength = 1000;
    const std::string document(1000, 'J');
    for (const bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "cut short" : "answered");
        queue.inviteUses.clear();
        const Reply head = request(conversation, announce);
        ASSERT_EQ(head.type, "iairp");
        const std::string frame = head.body + document;
        const std::size_t headLength = head.body.size();
        bool finished = false;
        EXPECT_TRUE(conversation.manager
                        ->receiveData(frame.data(), static_cast<std::int64_t>(headLength - 1), finished)
                        .empty());
        EXPECT_TRUE(queue.inviteUses.empty()) << "its head is not all there";
        EXPECT_TRUE(conversation.manager->receiveData(frame.data() + headLength - 1, 501, finished).empty());
        ASSERT_EQ(queue.inviteUses.size(), 1u);
        const std::string id = queue.inviteUses[0].first;
        EXPECT_EQ(id.size(), 32u);
        EXPECT_TRUE(queue.inviteUses[0].second);
        if (cutShort) {
            conversation.manager->reset();
        } else {
            const auto answers = conversation.manager->receiveData(
                frame.data() + headLength + 500, static_cast<std::int64_t>(document.size() - 500), finished);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(bytesOf(*answers[0]), "OK");
        }
        ASSERT_EQ(queue.inviteUses.size(), 2u);
        EXPECT_EQ(queue.inviteUses[1], std::make_pair(id, false));
    }
    // Whole at once: nothing to protect while it arrives.
    queue.inviteUses.clear();
    const Reply head = request(conversation, announce);
    const std::string whole = head.body + document;
    bool finished = false;
    const auto answers =
        conversation.manager->receiveData(whole.data(), static_cast<std::int64_t>(whole.size()), finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(bytesOf(*answers[0]), "OK");
    EXPECT_TRUE(queue.inviteUses.empty());
    // Another request arriving in pieces uses none.
    PrinterListRequest list;
    DataBuffer body;
    body.appendCString("some body bytes");
    list.setBodyData(body);
    RequestClient::sign(list, conversation.seq);
    const std::string listFrame = frames(list);
    EXPECT_TRUE(conversation.manager
                    ->receiveData(listFrame.data(), static_cast<std::int64_t>(listFrame.size() - 1), finished)
                    .empty());
    EXPECT_EQ(conversation.manager->receiveData(listFrame.data() + listFrame.size() - 1, 1, finished).size(),
              1u);
    EXPECT_TRUE(queue.inviteUses.empty());
}

// An invitation counts for the app's address (not its IPv4 /24 or IPv6 /64, which the other
// devices of its network share) and as authenticated once its conversation proved the server
// password or a user's credentials.
TEST_F(RequestManagerTest, AnInvitationCountsForTheAppsAddressAndWhatItProved)
{
    struct Case {
        const char* peer;
        const char* serverPassword;
        bool userFirst;
        const char* group;
        bool authenticated;
    };
    for (const Case& row : {Case{"192.0.2.7", "", false, "192.0.2.7", false},
                            Case{"::ffff:198.51.100.200", "", false, "198.51.100.200", false},
                            Case{"2001:db8:7:8:1:2:3:4", "", false, "2001:db8:7:8:1:2:3:4", false},
                            Case{"192.0.2.7", "secret", false, "192.0.2.7", true},
                            Case{"192.0.2.7", "", true, "192.0.2.7", true}}) {
        SCOPED_TRACE(row.peer);
        settings.password = row.serverPassword;
        Conversation conversation = open(row.peer);
        if (row.userFirst) {
            ASSERT_EQ(print(conversation, "Secure", "anna", "pw-anna").type, "success");
        }
        CreatePrintInviteRequest announce;
        announce.setPrinterName("Office");
        announce.setFormat("JPEG");
        announce.dataLength = 10;
        ASSERT_EQ(request(conversation, announce, row.serverPassword).type, "iairp");
        EXPECT_EQ(queue.lastInviteGroup, row.group);
        EXPECT_EQ(queue.lastInviteAuthenticated, row.authenticated);
        conversation.manager->reset();
    }
    settings.password = "";
}

// A hidden printer is answered as one that does not exist.
TEST_F(RequestManagerTest, InvitationsAreRefusedForUnknownPrintersAndOutOfRangeLengths)
{
    Conversation conversation = open();
    struct Case {
        const char* printer;
        std::int32_t length;
        const char* status;
    };
    for (const Case& row : {Case{"Nowhere", 10, ""}, Case{"Hidden", 10, ""}, Case{"Office", -1, "114"},
                            Case{"Office", kMaxInviteDataLength + 1, "114"}}) {
        CreatePrintInviteRequest announce;
        announce.setPrinterName(row.printer);
        announce.setFormat("JPEG");
        announce.dataLength = row.length;
        const Reply reply = request(conversation, announce);
        EXPECT_EQ(reply.type, "error") << row.printer << " " << row.length;
        if (*row.status != '\0')
            EXPECT_EQ(reply.status, row.status);
        else
            EXPECT_EQ(reply.message, english("ERR_NO_PRINTER"));
    }
    EXPECT_EQ(queue.inviteCount(), 0u);

    // A redeemed invitation for a printer that became hidden meanwhile answers with the refusal.
    CreatePrintInviteRequest announce;
    announce.setPrinterName("Office");
    announce.setFormat("JPEG");
    const Reply head = request(conversation, announce);
    settings.getPrinterSettings("Office")->setFlag(PrinterSettings::kHidden, 1);
    bool finished = false;
    auto answers = conversation.manager->receiveData(head.body.data(),
                                                     static_cast<std::int64_t>(head.body.size()), finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(bytesOf(*answers[0]), english("ERR_NO_PRINTER"));
}

} // namespace
} // namespace pelrano::testing
