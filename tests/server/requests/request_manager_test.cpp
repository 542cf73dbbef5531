// The request manager against a fake print queue: the hello, the peer check, the printer list and
// print requests, their bodies, options and a full disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/support/request_manager_fixture.h"

namespace pelrano::testing {
namespace {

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

// A request that passes the peer check records the time of the app's last contact, which keeps
// the firewall warning from showing while apps reach the server; a printer list (never subject
// to the version gate) and a refused request leave it.
TEST_F(RequestManagerTest, APassingRequestButThePrinterListRecordsTheLastAppContact)
{
    wallNow = 5000.0;
    settings.lastKnownAppHelloTime = 0;
    Conversation conversation = open();
    PrinterListRequest list;
    ASSERT_EQ(request(conversation, list).type, "printerList");
    EXPECT_EQ(settings.lastKnownAppHelloTime, 0.0) << "a printer list";

    auto forged = printRequest("Office");
    RequestClient::sign(*forged, conversation.seq);
    forged->setSeq("0123456789abcdef0123456789abcdef");
    ASSERT_EQ(send(conversation, frames(*forged)).at(0).status, "119");
    EXPECT_EQ(settings.lastKnownAppHelloTime, 0.0) << "a request the peer check refused";

    wallNow = 6000.0;
    ASSERT_EQ(print(conversation, "Office").type, "success");
    EXPECT_EQ(settings.lastKnownAppHelloTime, 6000.0);
    wallNow = 6500.0;
    ASSERT_EQ(print(conversation, "Nowhere").type, "error") << "refused after the peer check";
    EXPECT_EQ(settings.lastKnownAppHelloTime, 6500.0);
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

// The iWork refusal names the help page on the administrator's web host, and no page without one.
TEST_F(RequestManagerTest, IWorkRefusalNamesTheHelpPageOnlyOnTheWebHost)
{
    test::TempFolder home;
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", home.path().c_str());
    const std::string folder = utf8Of(settings.settingsFolder());
    Conversation conversation = open();
    auto pages = printRequest("Office");
    pages->setFormat("DOC");
    pages->setFilename("Budget.pages");
    EXPECT_EQ(
        request(conversation, *pages).message,
        "This is an iWork document and needs to exported as a PDF or Word/Excel document before printing "
        "on a PC.");
    std::filesystem::create_directories(folder);
    test::writeWholeFile(folder + "/WebHost", "www.example.test\n");
    EXPECT_EQ(
        request(conversation, *pages).message,
        "This is an iWork document and needs to exported as a PDF or Word/Excel document before printing "
        "on a PC. For more help, go to https://www.example.test/help/other-apps");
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

// With the state folder closed to writes no temporary file can be made: what needs none (the
// printer list, a small print request up to the queue) is still answered; a frame too large for
// memory is refused with the folder's error, and the conversation goes on.
TEST_F(RequestManagerTest, AFolderClosedToWritesStopsOnlyWhatNeedsAFile)
{
    int attempts = 0;
    services.openTempFile = [&attempts](DataFileSource&) {
        ++attempts;
        raiseTranslated(kErrCantCreateDirectory, "ERR_CANT_CREATE_DIRECTORY");
    };
    Conversation conversation = open();
    PrinterListRequest list;
    EXPECT_EQ(request(conversation, list).type, "printerList");
    EXPECT_EQ(print(conversation, "Office").type, "success");

    PrinterListRequest large;
    DataBuffer body;
    body.appendCString(std::string(EnvelopeManager::kReceiveCacheBytes + 1000, 'x').c_str());
    large.setBodyData(body);
    const Reply refused = request(conversation, large);
    EXPECT_EQ(refused.type, "error");
    EXPECT_EQ(refused.status, std::to_string(kErrCantCreateDirectory));
    EXPECT_EQ(refused.message, english("ERR_CANT_CREATE_DIRECTORY"));
    EXPECT_GT(attempts, 0);
    PrinterListRequest again;
    EXPECT_EQ(request(conversation, again).type, "printerList");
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

// The bytes of frames under way count by the peer's address: a device of the same IPv6 /64 prints
// while another holds its whole share with a body that stops short of its end, and the holder's
// own address, written otherwise, has no room left.
TEST_F(RequestManagerTest, BytesUnderWayCountByThePeersAddress)
{
    settings.serverLimits.arrivingBytesPerPeer = 200000;
    Conversation holder = open("2001:db8:1:2::a");
    auto large = printRequest("Office", std::string(190000, 'P').c_str());
    RequestClient::sign(*large, holder.seq);
    const std::string frame = frames(*large);
    EXPECT_TRUE(send(holder, frame.substr(0, frame.size() - 1)).empty());
    EXPECT_GE(arriving.held("2001:db8:1:2::a"), 190000);

    Conversation neighbour = open("2001:db8:1:2::b");
    auto small = printRequest("Office", std::string(20000, 'S').c_str());
    EXPECT_EQ(request(neighbour, *small).type, "success") << "a share of its own";
    Conversation same = open("2001:DB8:1:2:0:0:0:A");
    auto more = printRequest("Office", std::string(20000, 'M').c_str());
    EXPECT_EQ(request(same, *more).type, "error") << "the holder's share is taken";
    neighbour.manager->reset();
    EXPECT_EQ(queue.printed.size(), 1u);
}

// The copies a print asks for are bounded by the "copies" limit, which the administrator may
// raise to 9999 and no further (a larger value is skipped and the default stays): a count past
// it, however large (past the 32-bit range too), and any text but plain decimal digits, is
// answered error 106 and nothing of it is queued; a count within it is queued as asked, and the
// conversation goes on.
TEST_F(RequestManagerTest, CopiesPastTheLimitAreRefusedAndACountWithinItIsQueuedAsAsked)
{
    class CopiesPrint : public AppPrintRequest {
    public:
        void writeElements(DataSource& out, const PeerFlags& peer) override
        {
            AppPrintRequest::writeElements(out, peer);
            // A later "copies" element is the one read.
            writeString(out, "copies", UString(copies.c_str()), peer);
        }
        std::string copies;
    };
    struct Case {
        const char* limits; // the server-limits.txt line; none: the default 999
        const char* copies;
        std::int32_t queued; // 0: refused
    };
    const Case cases[] = {
        {"", "1", 1},
        {"", "999", 999},
        {"", "1000", 0},
        {"", "2147483647", 0},
        {"", "1000000000", 0},
        {"", "99999999999999999999", 0},
        {"", "0", 0},
        {"", "-1", 0},
        {"", "1e3", 0},
        {"", " 5", 0},
        {"", "5 ", 0},
        {"", "+5", 0},
        {"", "5x", 0},
        {"", "", 0},
        {"", "0007", 7},
        {"copies 5000", "5000", 5000},
        {"copies 5000", "5001", 0},
        {"copies 9999", "9999", 9999},
        {"copies 9999", "10000", 0},
        {"copies 10000", "1000", 0},
        {"copies 2147483647", "10000", 0},
        {"copies 2147483647", "1000", 0},
    };
    Conversation conversation = open();
    const ServerLimits base = settings.serverLimits;
    for (const auto& [limits, copies, queued] : cases) {
        SCOPED_TRACE(std::string(limits) + " / \"" + copies + "\"");
        settings.serverLimits = base;
        static_cast<void>(settings.serverLimits.apply(limits, [](const UString&) {}));
        const std::size_t before = queue.documents.size();
        CopiesPrint print;
        print.setPrinterName("Office");
        print.setFormat("PDF");
        print.setFilename("doc.pdf");
        DataBuffer data;
        data.appendCString("%PDF-1.4 one page");
        print.setBodyData(data);
        print.copies = copies;
        const Reply reply = request(conversation, print);
        if (queued == 0) {
            EXPECT_EQ(reply.status, "106");
            EXPECT_EQ(reply.message, english("ERR_INVALID_HEADER"));
            EXPECT_EQ(queue.documents.size(), before);
        } else {
            EXPECT_EQ(reply.type, "success");
            ASSERT_EQ(queue.documents.size(), before + 1);
            EXPECT_EQ(queue.documents.back().request->getCopies(), queued);
        }
    }
    PrinterListRequest list;
    EXPECT_EQ(request(conversation, list).type, "printerList") << "the conversation goes on";
}

} // namespace
} // namespace pelrano::testing
