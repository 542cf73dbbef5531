// The request manager against a fake print queue: the hello, the peer check, the printer list,
// print requests with and without printer authorisation, and invitations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "core/bytes/data_buffer.h"
#include "core/crypto/secret_compare.h"
#include "core/errors/c_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/awaiting_authorisation.h"
#include "server/hello_response.h"
#include "server/invitation.h"
#include "server/print_request.h"
#include "server/printer_list.h"
#include "server/protocol_constants.h"
#include "server/request_manager.h"
#include "server/support/fake_print_queue.h"
#include "server/support/request_client.h"
#include "server/support/server_test_support.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"

namespace pelrano::testing {
namespace {

// A print request as an app that announces its own feature letters writes it: the later "fet"
// is the one the server reads. `bareOptions` are written as name and value elements with no
// "formatAttr" element around them.
class AppPrintRequest : public PrintRequest {
public:
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrintRequest::writeElements(out, peer);
        for (const auto& [name, value] : bareOptions) {
            writeString(out, "formatAttrName", UString(name.c_str()), peer);
            writeString(out, "formatAttrOption", UString(value.c_str()), peer);
        }
        if (!features.empty())
            writeString(out, "fet", UString(features.c_str()), peer);
        if (!model.empty())
            writeString(out, "model", UString(model.c_str()), peer);
    }
    std::string features = "UA";
    // The app's model, when not the program's own.
    std::string model;
    std::vector<std::pair<std::string, std::string>> bareOptions;
};

class RequestManagerTest : public ::testing::Test {
protected:
    RequestManagerTest()
    {
        queue.printers = {"Office", "Secure", "Hidden"};
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.getPrinterSettings("Hidden")->setFlag(PrinterSettings::kHidden, 1);
        settings.userList.append(new UserAccess("anna", "pw-anna"));
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.serverName = "Lab server";
    }

    // A new conversation: its manager and the hello seq value it sent.
    struct Conversation {
        std::unique_ptr<RequestManager> manager;
        UString seq;
        std::vector<std::string> later;
    };
    Conversation open(const char* peer = "10.0.0.5")
    {
        Conversation conversation;
        conversation.manager = std::make_unique<RequestManager>(services);
        conversation.manager->setPeerAddress(peer);
        const std::vector<Reply> hello = client.read(bytesOf(*conversation.manager->createHelloResponse()));
        conversation.seq = hello.at(0).seq.c_str();
        auto* later = &conversation.later;
        conversation.manager->setReplySink(
            [later](std::unique_ptr<DataSource> frame) { later->push_back(bytesOf(*frame)); });
        return conversation;
    }

    std::string frames(EnvelopeCore& request)
    {
        return writeFrame(request, false, false, PeerFlags(), temp.opener());
    }

    // Sends the frames and reads the replies that came back at once.
    std::vector<Reply> send(Conversation& conversation, const std::string& bytes)
    {
        bool finished = false;
        std::string answers;
        for (auto& frame : conversation.manager->receiveAllData(
                 bytes.data(), static_cast<std::int64_t>(bytes.size()), finished))
            answers += bytesOf(*frame);
        return client.read(answers);
    }

    Reply request(Conversation& conversation, Envelope& envelope, const UString& password = UString())
    {
        RequestClient::sign(envelope, conversation.seq, password);
        const std::vector<Reply> replies = send(conversation, frames(envelope));
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply() : replies[0];
    }

    static std::unique_ptr<AppPrintRequest> printRequest(const char* printer,
                                                         const char* body = "%PDF-1.4 one page")
    {
        auto made = std::make_unique<AppPrintRequest>();
        AppPrintRequest& print = *made;
        print.setPrinterName(printer);
        print.setFormat("PDF");
        print.setFilename("doc.pdf");
        DataBuffer data;
        data.appendCString(body);
        print.setBodyData(data);
        return made;
    }

    Reply print(Conversation& conversation, const char* printer, const char* user = "",
                const char* password = "", bool announcesAuth = true)
    {
        auto print = printRequest(printer);
        print->setCredentials(user, password);
        if (!announcesAuth)
            print->features = "U";
        return request(conversation, *print);
    }

    Reply printAuth(Conversation& conversation, const std::string& batch, const char* user,
                    const char* password)
    {
        PrintAuthRequest auth;
        auth.setBatch(batch.c_str());
        auth.setCredentials(user, password);
        return request(conversation, auth);
    }

    TestTempFiles temp;
    test::TempFolder queueFolder;
    LogCapture log;
    // The clock of the authorisation checks' pace: the real one unless a test holds it.
    std::optional<std::chrono::steady_clock::time_point> checkNow;
    Preferences settings{checkContext()};
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    double now = 1000;

    PreferencesContext checkContext()
    {
        PreferencesContext context;
        context.checkClock = [this] { return checkNow ? *checkNow : std::chrono::steady_clock::now(); };
        return context;
    }
    AwaitingAuthorisation awaiting{[this] { return now; }};
    RequestServices services{settings, queue, awaiting, nullptr, temp.opener(), {}};
    RequestClient client{temp.opener()};
};

TEST_F(RequestManagerTest, HelloCarriesANewSeqAndThePasswordFlags)
{
    struct Case {
        const char* password;
        bool forbidSaving;
        bool needsPwd;
        bool canSavePwd;
    };
    for (const Case& row :
         {Case{"", false, false, false}, Case{"pw", false, true, true}, Case{"pw", true, true, false}}) {
        settings.password = row.password;
        settings.setFlag(PreferencesFlag::savePassword, row.forbidSaving ? 1 : 0);
        RequestManager manager(services);
        const std::vector<Reply> hello = client.read(bytesOf(*manager.createHelloResponse()));
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(hello[0].type, "hello");
        EXPECT_EQ(hello[0].needsPwd, row.needsPwd);
        EXPECT_EQ(hello[0].canSavePwd, row.canSavePwd);
        EXPECT_TRUE(hello[0].serverName.empty()) << "the hello leaves the details out";
    }
    const std::size_t filesBefore = temp.fileCount();
    Conversation first = open();
    Conversation second = open();
    EXPECT_EQ(temp.fileCount(), filesBefore)
        << "a conversation makes its temporary file with its first bytes";
    EXPECT_EQ(first.seq.length(), 32);
    EXPECT_EQ(std::string(first.seq.toMultiByte(kCodePageUTF8)).find_first_not_of("0123456789abcdef"),
              std::string::npos);
    EXPECT_NE(first.seq, second.seq);
    EXPECT_EQ(second.manager->batchNumber(), first.manager->batchNumber() + 1);
}

TEST_F(RequestManagerTest, PeerCheckRefusesInOrderAndExemptsInvitationsAndFeatures)
{
    settings.password = "server-pw";
    Conversation conversation = open();
    struct Case {
        const char* name;
        std::function<void(Envelope&)> spoil;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"wrong key", [](Envelope& e) { e.setSeq("0123456789abcdef0123456789abcdef"); }, "119"},
        {"uppercase key",
         [](Envelope& e) {
             std::string key = e.getSeq().toMultiByte(kCodePageUTF8);
             for (char& c : key)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             e.setSeq(key.c_str());
         },
         "119"},
        {"empty info", [](Envelope& e) { e.setInfo(""); }, "119"},
        {"wrong password proof", [](Envelope& e) { e.setTs("00"); }, "132"},
        {"key and proof wrong",
         [](Envelope& e) {
             e.setSeq("x");
             e.setTs("00");
         },
         "119"},
    };
    for (const Case& row : cases) {
        PrinterListRequest list;
        RequestClient::sign(list, conversation.seq, "server-pw");
        row.spoil(list);
        const std::vector<Reply> replies = send(conversation, frames(list));
        ASSERT_EQ(replies.size(), 1u) << row.name;
        EXPECT_EQ(replies[0].type, "error") << row.name;
        EXPECT_EQ(replies[0].status, row.code) << row.name;
    }
    // A reply tag sent as a request passes the check and has no handler.
    HelloResponse hello;
    EXPECT_EQ(request(conversation, hello, "server-pw").status, "107");

    // "features" is answered without the check, with the details.
    HelloResponse features("features");
    features.setSeq("not a key");
    const std::vector<Reply> answered = send(conversation, frames(features));
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].type, "features");
    EXPECT_EQ(answered[0].seq, conversation.seq.toMultiByte(kCodePageUTF8));
    EXPECT_EQ(answered[0].serverName, "Lab server");

    // The conversation goes on after refusals.
    PrinterListRequest good;
    EXPECT_EQ(request(conversation, good, "server-pw").type, "printerList");
}

// Every refusal of a frame whose length is sound leaves the bytes after it to the next frame:
// a refused frame and a good one in one write get two answers, however the write is split.
TEST_F(RequestManagerTest, ARefusedFrameLeavesTheFramesAfterItToBeAnswered)
{
    Conversation conversation = open();
    PrinterListRequest badDigest;
    RequestClient::sign(badDigest, conversation.seq);
    badDigest.setSeq("0123456789abcdef0123456789abcdef");
    HelloResponse noHandler;
    RequestClient::sign(noHandler, conversation.seq);
    PrinterListRequest good;
    RequestClient::sign(good, conversation.seq);
    std::string badVersion = frames(good);
    const std::size_t version = badVersion.find("<envVersion>2<");
    ASSERT_NE(version, std::string::npos);
    badVersion[version + 12] = '3';
    struct Case {
        const char* name;
        std::string refused;
        const char* code;
    };
    const Case cases[] = {
        {"bad digest", frames(badDigest), "119"},
        {"no handler", frames(noHandler), "107"},
        {"envelope version 3", badVersion, "116"},
    };
    const std::string goodFrame = frames(good);
    for (const Case& row : cases) {
        const std::string both = row.refused + goodFrame;
        for (std::size_t cut = 0; cut <= both.size(); ++cut) {
            SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(cut));
            std::vector<Reply> replies = send(conversation, both.substr(0, cut));
            for (Reply& reply : send(conversation, both.substr(cut)))
                replies.push_back(std::move(reply));
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(replies[0].status, row.code);
            EXPECT_EQ(replies[1].type, "printerList");
            ASSERT_EQ(conversation.manager->bufferedBytes(), 0);
        }
    }
}

// The digest and the password proof go through the constant-time comparison; a request without
// a run id is refused before its digest is looked at; only a known client app marks the
// settings.
TEST_F(RequestManagerTest, PeerCheckComparesSecretsInConstantTimeAndMarksOnlyKnownApps)
{
    settings.password = "server-pw";
    Conversation conversation = open();
    PrinterListRequest list;
    RequestClient::sign(list, conversation.seq, "server-pw");
    std::int64_t before = secretComparisonCount();
    EXPECT_EQ(send(conversation, frames(list)).at(0).type, "printerList");
    EXPECT_EQ(secretComparisonCount() - before, 2) << "the digest and the password proof";
    list.setSeq("0123456789abcdef0123456789abcdef");
    before = secretComparisonCount();
    EXPECT_EQ(send(conversation, frames(list)).at(0).status, "119");
    EXPECT_EQ(secretComparisonCount() - before, 1);

    PrinterListRequest anonymous;
    RequestClient::sign(anonymous, conversation.seq, "server-pw");
    anonymous.setId("");
    before = secretComparisonCount();
    const Reply refused = send(conversation, frames(anonymous)).at(0);
    EXPECT_EQ(refused.status, "105");
    EXPECT_EQ(refused.message, english("ERR_UNEXPECTED"));
    EXPECT_EQ(secretComparisonCount(), before) << "refused before the digest";

    // A print to a printer that does not exist passes the whole check, then is refused.
    ASSERT_NE(protocolConstants().findApp("tu4"), nullptr);
    ASSERT_FALSE(protocolConstants().isKnownApp("tu4"));
    ASSERT_TRUE(protocolConstants().isKnownApp("pel"));
    settings.setFlag(PreferencesFlag::knownClientAppSeen, 0);
    auto fromTable = printRequest("Nowhere");
    fromTable->model = "tu4/3.0";
    RequestClient::sign(*fromTable, conversation.seq, "server-pw", "tu4/3.0");
    EXPECT_EQ(send(conversation, frames(*fromTable)).at(0).type, "error");
    EXPECT_EQ(settings.testFlag(PreferencesFlag::knownClientAppSeen), 0)
        << "in the table, but not a known app";
    auto own = printRequest("Nowhere");
    RequestClient::sign(*own, conversation.seq, "server-pw");
    EXPECT_EQ(send(conversation, frames(*own)).at(0).type, "error");
    EXPECT_EQ(settings.testFlag(PreferencesFlag::knownClientAppSeen), 1);
}

// The apps show the refusal's text to the user: each is a translated text of its own, also for
// an XML part the server cannot decipher.
TEST_F(RequestManagerTest, RefusalsCarryTheTextsTheAppsShow)
{
    const std::pair<const char*, const char*> texts[] = {
        {"ERR_INVALID_AUTH_KEY", "Access denied"},
        {"ERR_INVALID_INFO", "Access invalid"},
        {"ERR_INVALID_VERSION", "The data version is incompatible. Please upgrade"},
        {"SERVER_BUSY", "Server busy"},
    };
    for (const auto& [key, text] : texts)
        EXPECT_EQ(english(key), text) << key;

    Conversation conversation = open();
    const std::string junk = "seventeen bytes!!";
    const std::string undecipherable = bigEndian(static_cast<std::uint32_t>(4 + 4 + 1 + junk.size())) +
                                       bigEndian(static_cast<std::uint32_t>(junk.size())) + "x" + junk;
    PrinterListRequest good;
    RequestClient::sign(good, conversation.seq);
    const std::vector<Reply> replies = send(conversation, undecipherable + frames(good));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, "106");
    EXPECT_EQ(replies[0].message, english("ERR_INVALID_HEADER"));
    EXPECT_EQ(replies[1].type, "printerList");
}

TEST_F(RequestManagerTest, PrinterListLeavesHiddenPrintersOutAndReportsTheFlagWords)
{
    queue.printers.push_back("Plain");
    settings.getPrinterSettings("Office"); // an entry with flags 0
    Conversation conversation = open();
    for (const bool forbidSaving : {false, true}) {
        settings.setFlag(PreferencesFlag::savePassword, forbidSaving ? 1 : 0);
        PrinterListRequest list;
        const Reply reply = request(conversation, list);
        ASSERT_EQ(reply.type, "printerList");
        ASSERT_EQ(reply.printers.size(), 3u);
        EXPECT_EQ(reply.printers[0].name, UString("Office"));
        EXPECT_EQ(reply.printers[0].attr, forbidSaving ? 0 : 4);
        EXPECT_EQ(reply.printers[1].name, UString("Secure"));
        EXPECT_EQ(reply.printers[1].attr, forbidSaving ? 2 : 6);
        EXPECT_EQ(reply.printers[2].name, UString("Plain"));
        EXPECT_EQ(reply.printers[2].attr, 0) << "a printer without settings";
        EXPECT_EQ(reply.serverName, "Lab server");
        EXPECT_EQ(settings.findPrinterSettings("Secure")->testFlag(PrinterSettings::kClientsMaySavePassword),
                  forbidSaving ? 0 : 1)
            << "the entry keeps the bit";
    }
}

TEST_F(RequestManagerTest, PrintRequestsAreRefusedOrQueuedAndPrintOnlyAfterTheClose)
{
    Conversation conversation = open();
    EXPECT_EQ(print(conversation, "Hidden").message, english("ERR_NO_PRINTER"));
    EXPECT_EQ(print(conversation, "Nowhere").message, english("ERR_NO_PRINTER"));
    auto pages = printRequest("Office");
    pages->setFormat("DOC");
    pages->setFilename("Budget.NUMBERS");
    EXPECT_NE(request(conversation, *pages).message.find("iWork document"), std::string::npos);
    auto unknown = printRequest("Office");
    unknown->setFormat("XYZ");
    EXPECT_EQ(request(conversation, *unknown).message, english("ERR_DOC_NOT_SUPPORTED"));
    EXPECT_TRUE(queue.documents.empty());

    EXPECT_EQ(print(conversation, "Office").type, "success");
    ASSERT_EQ(queue.documents.size(), 1u);
    EXPECT_EQ(queue.documents[0].batch, conversation.manager->batchNumber());
    EXPECT_TRUE(queue.printed.empty()) << "nothing prints while the connection is open";
    conversation.manager->reset();
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].body, "%PDF-1.4 one page");
}

// A large print body is received where the queue asks (in a file of its choice, after room it
// keeps for itself), in plain and in enciphered frames, and arrives there whole; the large body
// of another request, and a print body when the queue declines, go to a temporary file.
TEST_F(RequestManagerTest, ALargePrintBodyIsReceivedWhereTheQueueAsks)
{
    const std::string body(EnvelopeManager::kReceiveCacheBytes + 12345, 'b');
    const std::string room = "room for the head";
    for (const bool encipher : {false, true}) {
        for (const bool accepts : {true, false}) {
            SCOPED_TRACE(std::string(encipher ? "enciphered" : "plain") + (accepts ? "" : ", declined"));
            std::vector<std::int64_t> asked;
            std::string bodyPath;
            queue.openBody = [&](DataFileSource& file, std::int64_t length) {
                asked.push_back(length);
                if (!accepts)
                    return false;
                bodyPath = queueFolder.dir() + "received-body";
                file.open(UString(bodyPath.c_str()), 1, true, true);
                file.appendBytes(room.data(), static_cast<std::int64_t>(room.size()));
                file.writeCache();
                file.setStartOffset(static_cast<std::int64_t>(room.size()));
                return true;
            };
            // The file holds the whole body when the request is queued.
            std::string stored;
            queue.beforeQueueing = [&] {
                std::ifstream in(bodyPath, std::ios::binary);
                stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            };
            Conversation conversation = open();
            auto print = printRequest("Office");
            DataBuffer data;
            data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
            print->setBodyData(data);
            RequestClient::sign(*print, conversation.seq, UString());
            const std::string frame = writeFrame(*print, false, encipher, PeerFlags(), temp.opener());
            std::vector<Reply> replies;
            // In pieces, as a connection delivers it: the body is diverted while it arrives.
            for (std::size_t at = 0; at < frame.size(); at += 65536) {
                const std::string piece = frame.substr(at, 65536);
                bool finished = false;
                for (auto& answer : conversation.manager->receiveAllData(
                         piece.data(), static_cast<std::int64_t>(piece.size()), finished))
                    for (const Reply& reply : client.read(bytesOf(*answer)))
                        replies.push_back(reply);
            }
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].type, "success");
            EXPECT_EQ(asked, std::vector<std::int64_t>{static_cast<std::int64_t>(body.size())});
            if (accepts) {
                EXPECT_EQ(stored.substr(0, room.size()), room);
                EXPECT_TRUE(stored.substr(room.size()) == body);
            }
            conversation.manager->reset();
            ASSERT_FALSE(queue.printed.empty());
            EXPECT_TRUE(queue.printed.back().body == body);
        }
    }
    queue.beforeQueueing = nullptr;
    std::vector<std::int64_t> asked;
    queue.openBody = [&](DataFileSource&, std::int64_t length) {
        asked.push_back(length);
        return false;
    };
    Conversation conversation = open();
    auto list = std::make_unique<PrinterListRequest>();
    DataBuffer data;
    data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    list->setBodyData(data);
    RequestClient::sign(*list, conversation.seq, UString());
    const std::string frame = frames(*list);
    for (std::size_t at = 0; at < frame.size(); at += 65536) {
        const std::string piece = frame.substr(at, 65536);
        bool finished = false;
        conversation.manager->receiveAllData(piece.data(), static_cast<std::int64_t>(piece.size()), finished);
    }
    EXPECT_TRUE(asked.empty());
}

// A queue file that cannot be written because the disk is full is answered with a text the
// user can read, not a bare number; the conversation goes on.
TEST_F(RequestManagerTest, AFullDiskIsAnsweredWithAReadableText)
{
    Conversation conversation = open();
    queue.beforeQueueing = [] { throwFailure(ENOSPC, -1); };
    const Reply full = print(conversation, "Office");
    EXPECT_EQ(full.type, "error");
    EXPECT_EQ(full.status, std::to_string(ENOSPC));
    EXPECT_EQ(full.message, english("ERR_CANT_SAVE_TO_DISC") + ": No space left on device");
    queue.beforeQueueing = nullptr;
    EXPECT_EQ(print(conversation, "Office").type, "success");
}

TEST_F(RequestManagerTest, PrintOptionsComeInTheirOwnElementsAndBareOnesAreRefused)
{
    Conversation conversation = open();
    // Name and value elements with no "formatAttr" around them are an unknown field: the
    // request is refused, nothing is queued, and the conversation goes on.
    auto bare = printRequest("Office");
    bare->bareOptions = {{"Print from page", "2"}, {"Print to page", "4"}};
    const Reply refused = request(conversation, *bare);
    EXPECT_EQ(refused.type, "error");
    EXPECT_EQ(refused.status, std::to_string(kErrUnknownTag));
    EXPECT_EQ(refused.message, english("ERR_UNKNOWN_TAG"));
    EXPECT_TRUE(queue.documents.empty());

    // One "formatAttr" element per option: the queued document answers for each by name.
    auto ranged = printRequest("Office");
    ranged->addFormatAttribute("Print from page", "2");
    ranged->addFormatAttribute("Print to page", "4");
    EXPECT_EQ(request(conversation, *ranged).type, "success");
    ASSERT_EQ(queue.documents.size(), 1u);
    PrintRequest& queued = *queue.documents[0].request;
    UString value;
    EXPECT_TRUE(queued.getFormatAttribute(value, "Print from page"));
    EXPECT_EQ(value, UString("2"));
    EXPECT_TRUE(queued.getFormatAttribute(value, "Print to page"));
    EXPECT_EQ(value, UString("4"));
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
    EXPECT_EQ(queue.documents[0].state, PrintQueueAccess::kStateAuthorising);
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
    EXPECT_EQ(queue.documents[0].state, PrintQueueAccess::kStateAuthorising);

    EXPECT_EQ(printAuth(second, batch, "anna", "pw-anna").type, "success");
    EXPECT_EQ(std::to_string(second.manager->batchNumber()), batch);
    EXPECT_EQ(queue.documents[0].state, PrintQueueAccess::kStateQueued);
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
// checks, whatever their addresses; another source is not held up.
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
        answers.push_back(printAuth(relayed, needed.batch, "anna", i < 3 ? "wrong" : "pw-anna").type);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"npAuth", "npAuth", "npAuth", "npAuth", "npAuth"}))
        << "the right password came after the source's pace was spent";
    EXPECT_EQ(log.count("Printer authorisation, type=0, result=Failed - too many checks from this address"),
              2u);
    Conversation other = open("10.0.1.0");
    EXPECT_EQ(printAuth(other, needed.batch, "anna", "pw-anna").type, "success")
        << "its own address is its source";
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
    now += AwaitingAuthorisation::kWaitSeconds + 1;
    EXPECT_EQ(printFrom("10.0.0.7").type, "npAuth") << "the queue has deleted the old ones by now";
    settings.serverLimits.awaitingBytes = 10;
    EXPECT_EQ(printFrom("10.0.0.9").message, english("ERR_TOO_MANY_WAITING")) << "the bytes are capped too";
}

// The frame reader's limits are the settings': a frame within the defaults is refused once the
// settings lower the limit it passes.
TEST_F(RequestManagerTest, FrameLimitsComeFromTheSettings)
{
    struct Case {
        const char* name;
        std::int64_t ServerLimits::*limit;
        bool compressed;
    };
    const Case cases[] = {
        {"XML part", &ServerLimits::frameXmlBytes, false},
        {"inflated size", &ServerLimits::inflatedBytes, true},
        {"body", &ServerLimits::bodyBytes, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        settings.serverLimits = ServerLimits();
        PrinterListRequest list;
        DataBuffer body;
        body.appendCString("a body of some forty bytes, well beyond 30");
        list.setBodyData(body);
        for (const std::int64_t limit : {std::int64_t{1} << 20, std::int64_t{30}}) {
            settings.serverLimits.*row.limit = limit;
            Conversation conversation = open();
            RequestClient::sign(list, conversation.seq);
            PeerFlags writer;
            writer.peerAcceptsCompressed = row.compressed;
            const std::vector<Reply> replies =
                send(conversation, writeFrame(list, row.compressed, false, writer, temp.opener()));
            ASSERT_EQ(replies.size(), 1u);
            if (limit > 30)
                EXPECT_EQ(replies[0].type, "printerList");
            else
                EXPECT_EQ(replies[0].status, row.compressed ? "145" : "114");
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
    EXPECT_EQ(queue.documents[0].state, PrintQueueAccess::kStateQueued);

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

TEST_F(RequestManagerTest, AnInvitationPrintsOnceWithTheAppendedDocument)
{
    Conversation conversation = open();
    CreatePrintInviteRequest announce;
    announce.setPrinterName("Office");
    announce.setFormat("JPEG");
    announce.setFilename("photo.jpg");
    const std::string document(1000, 'J');
    announce.dataLength = static_cast<std::int32_t>(document.size());
    const Reply head = request(conversation, announce);
    ASSERT_EQ(head.type, "iairp");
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

TEST_F(RequestManagerTest, InvitationsAreRefusedForUnknownPrintersAndOutOfRangeLengths)
{
    Conversation conversation = open();
    struct Case {
        const char* printer;
        std::int32_t length;
        const char* status;
    };
    for (const Case& row : {Case{"Nowhere", 10, ""}, Case{"Office", -1, "114"},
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
