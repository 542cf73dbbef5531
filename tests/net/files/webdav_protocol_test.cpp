/*
 * Checks the WebDAV client at two levels. The first tests call its path, body and reply-parsing
 * helpers directly and compare the text or lists that come back, with no server involved. The
 * later ones put file jobs on a protocol object and play the server through a local peer: take the
 * next request, check it, send a canned reply, and repeat until the jobs end. Those exchanges are
 * strictly ordered, so a request the client adds, drops or reorders shifts the checks after it.
 * Jobs report results by writing into variables owned by the test.
 */
#include "net/files/webdav_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "net/http/http_response_completion_checker.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/http_helpers.h"
#include "net/support/net_helpers.h"
#include "net/support/recording_file_jobs.h"
#include "net/support/test_talker.h"
#include "net/support/webdav_exchange.h"
#include "platform/support/loop_helpers.h"

namespace pelrano {
namespace {

using test::bodyOf;
using test::fileProps;
using test::finalListingReply;
using test::folderProps;
using test::headerValue;
using test::HTTPExchangePeer;
using test::kDate;
using test::NamesJob;
using test::requestLine;
using test::response;

// The protocol picks up its proxy from the environment when it is constructed, so a proxy set on
// the developer's machine would change what the tests see. Both spellings are removed.
void clearProxy()
{
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
}

TEST(WebDAVProtocol, RequestPathsJoinTheBasePathAndAreEncoded)
{
    // Must come before the constructor in the loop below.
    clearProxy();
    struct Row {
        const char* address;
        const char* relative;
        const char* joined;
        const char* encoded;
    };
    // Joining leaves exactly one slash between base and relative path, whichever side brings it. A
    // relative path of "/" adds nothing, so "/dav" stays "/dav", while an empty path on a bare
    // host still gives "/". Encoding works on UTF-8 bytes, so the two bytes C3 A4 become "%C3%A4",
    // and a literal "%" becomes "%25".
    const Row rows[] = {
        {"http://h/dav", "a b.txt", "/dav/a b.txt", "/dav/a%20b.txt"},
        {"http://h/dav/", "/x", "/dav/x", "/dav/x"},
        {"http://h/dav", "/", "/dav", "/dav"},
        {"http://h", "", "/", "/"},
        {"http://h/", "docs/", "/docs/", "/docs/"},
        {"http://h/dav", "[1] 100%#?.txt", "/dav/[1] 100%#?.txt", "/dav/%5B1%5D%20100%25%23%3F.txt"},
        {"http://h/dav", "\xC3\xA4.txt", "/dav/\xC3\xA4.txt", "/dav/%C3%A4.txt"},
    };
    // The loop is never run here: joining paths needs a protocol object for its base address, but
    // no traffic.
    EventLoop loop;
    for (const Row& row : rows) {
        WebDAVProtocol dav(loop, nullptr, row.address, false);
        // The first output receives the plain joined path, the second its percent-encoded form.
        // Rows keep both, so a failure shows which of the two steps went wrong.
        UString work;
        UString out;
        dav.joinRequestPath(work, out, textFromBytes(row.relative));
        EXPECT_EQ(utf8Of(work), row.joined) << row.relative;
        EXPECT_EQ(utf8Of(out), row.encoded) << row.relative;
    }
}

// The new name replaces the last path component and the parent is kept. Both results are plain
// text: "b c.txt" keeps its space at this stage.
TEST(WebDAVProtocol, MoveTargetsStayInTheSameFolder)
{
    struct Row {
        const char* path;
        const char* newName;
        bool folder;
        const char* source;
        const char* destination;
    };
    // For a folder, source and destination both end in exactly one slash, wherever the input had
    // it: "/dav/old" with "new/" and "/dav/old/" with "new" give the same pair. A path without any
    // slash has no parent, so the new name stands alone.
    const Row rows[] = {
        {"/dav/a.txt", "b.txt", false, "/dav/a.txt", "/dav/b.txt"},
        {"/dav/old/", "new", true, "/dav/old/", "/dav/new/"},
        {"/dav/old", "new/", true, "/dav/old/", "/dav/new/"},
        {"a.txt", "b.txt", false, "a.txt", "b.txt"},
        {"/a.txt", "b c.txt", false, "/a.txt", "/b c.txt"},
    };
    for (const Row& row : rows) {
        UString source;
        UString destination;
        WebDAVProtocol::moveTarget(source, destination, row.path, row.newName, row.folder);
        EXPECT_EQ(utf8Of(source), row.source) << row.path;
        EXPECT_EQ(utf8Of(destination), row.destination) << row.path;
    }
}

TEST(WebDAVProtocol, PropfindBodyIsLineFeedEndedWithoutByteOrderMark)
{
    // The property elements appear in the order of the argument list. The comparison covers the
    // whole text, so a carriage return or a byte order mark at the start would fail it.
    EXPECT_EQ(WebDAVProtocol::propfindBody({"resourcetype", "getlastmodified", "getcontentlength"}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:propfind xmlns:D=\"DAV:\">\n<D:prop>\n"
              "<D:resourcetype/>\n<D:getlastmodified/>\n<D:getcontentlength/>\n</D:prop>\n</D:propfind>\n");
}

// One listing entry as "file name size time" or "folder name".
std::vector<std::string> listing(const std::string& xml, const char* listedPath)
{
    // The parser reads from a byte buffer, so the XML is copied in with its exact length and no
    // terminating zero.
    DataBuffer body;
    body.appendBytes(xml.data(), static_cast<std::int64_t>(xml.size()));
    FileDetailsList files;
    StringList folders;
    WebDAVProtocol::parseMultistatus(files, folders, body, listedPath);
    std::vector<std::string> out;
    // Files are written before folders whatever their order in the XML, because the parser returns
    // them in two separate lists. Expected values have to follow that order too.
    for (std::int32_t i = 0; i < files.count(); ++i) {
        const FileDetails& f = *files.get(i);
        // The clock is read after parsing, so a date the parser filled in with the current time
        // lies slightly in the past. The hour of tolerance absorbs that, and real dates are
        // printed as whole seconds.
        const double now = nowAbsoluteTime();
        const std::string time = std::fabs(f.modificationTime - now) < 3600
                                     ? "now"
                                     : std::to_string(static_cast<long long>(f.modificationTime));
        out.push_back("file " + utf8Of(f.name) + " " + std::to_string(f.size) + " " + time);
    }
    for (std::int32_t i = 0; i < folders.count(); ++i)
        out.push_back("folder " + utf8Of(*folders.get(i)));
    return out;
}

// The listings' date (test::kDate) in seconds since 2001.
constexpr const char* kDateSeconds = "-194195423";

// Elements count by the namespace their prefix is bound to, not by the prefix itself. The same
// entries must come out for "D:", "d:", "a:", "lp1:" or no prefix at all, as long as it maps to
// "DAV:".
TEST(WebDAVProtocol, MultistatusIsReadByNamespace)
{
    // The seconds are negative because the date lies before 2001.
    const std::string file = std::string("file a.txt 12 ") + kDateSeconds;
    struct Fixture {
        const char* name;
        std::string xml;
        std::vector<std::string> expected;
    };
    // The response for the listed folder itself yields no entry, even when its href is an absolute
    // URL. An item without a usable length is a folder, and a length inside a propstat with status
    // 404 is not usable. Folder names keep the slash of their href, so "sub/" has one and "plain"
    // has none. The 3 GiB case, 3 * 1024^3 = 3221225472, is above the signed 32-bit maximum of
    // 2147483647 and also has blanks around the number. Truncated XML gives empty lists.
    const Fixture fixtures[] = {
        {"D: prefix",
         "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "/dav/docs/", folderProps("D:")) +
             response("D:", "/dav/docs/a.txt", fileProps("D:", "12")) +
             response("D:", "/dav/docs/sub/", folderProps("D:")) + "</D:multistatus>",
         {file, "folder sub/"}},
        {"d: prefix",
         "<d:multistatus xmlns:d=\"DAV:\">" + response("d:", "/dav/docs/a.txt", fileProps("d:", "12")) +
             "</d:multistatus>",
         {file}},
        {"a: prefix",
         "<a:multistatus xmlns:a=\"DAV:\" xmlns:b=\"urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/\">" +
             response("a:", "/dav/docs/a.txt", fileProps("a:", "12")) + "</a:multistatus>",
         {file}},
        {"lp1: properties of Apache",
         "<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">" +
             response("D:", "/dav/docs/a.txt",
                      "<lp1:resourcetype/><lp1:getcontentlength>12</lp1:getcontentlength>"
                      "<lp1:getlastmodified>" +
                          std::string(kDate) + "</lp1:getlastmodified>",
                      " xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\"") +
             response("D:", "/dav/docs/sub/",
                      "<lp1:resourcetype><D:collection/></lp1:resourcetype><lp1:getlastmodified>" +
                          std::string(kDate) + "</lp1:getlastmodified>",
                      " xmlns:lp1=\"DAV:\"") +
             "</D:multistatus>",
         {file, "folder sub/"}},
        {"default namespace",
         "<multistatus xmlns=\"DAV:\">" + response("", "/dav/docs/a.txt", fileProps("", "12")) +
             "</multistatus>",
         {file}},
        {"other namespace passed over",
         "<D:multistatus xmlns:D=\"DAV:\" xmlns:x=\"urn:other\">" +
             response("x:", "/dav/docs/not.txt", fileProps("x:", "1")) +
             response("D:", "/dav/docs/a.txt", fileProps("D:", "12")) + "</D:multistatus>",
         {file}},
        {"absolute href",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "http://127.0.0.1:8080/dav/docs/a.txt", fileProps("D:", "12")) +
             response("D:", "https://example.invalid/dav/docs/", folderProps("D:")) + "</D:multistatus>",
         {file}},
        {"folder without length or collection",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "/dav/docs/plain",
                      "<D:getlastmodified>" + std::string(kDate) + "</D:getlastmodified>") +
             "</D:multistatus>",
         {"folder plain"}},
        {"UTF-8 escapes and entities",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "/dav/docs/%C3%A4%20100%25%23&amp;.txt", fileProps("D:", "3")) +
             response("D:", "/dav/docs/%C3%A4%20folder/", folderProps("D:")) + "</D:multistatus>",
         {std::string("file \xC3\xA4 100%#&.txt 3 ") + kDateSeconds, "folder \xC3\xA4 folder/"}},
        {"bad and missing dates are now",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "/dav/docs/b.txt", fileProps("D:", "1", "yesterday")) +
             response("D:", "/dav/docs/c.txt", "<D:getcontentlength>2</D:getcontentlength>") +
             "</D:multistatus>",
         {"file b.txt 1 now", "file c.txt 2 now"}},
        {"3 GiB",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             response("D:", "/dav/docs/big.iso", fileProps("D:", " 3221225472 ")) + "</D:multistatus>",
         {std::string("file big.iso 3221225472 ") + kDateSeconds}},
        {"properties of a failed propstat",
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/docs/x/</D:href><D:propstat><D:prop>"
         "<D:getcontentlength>5</D:getcontentlength></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
         "</D:propstat></D:response></D:multistatus>",
         {"folder x/"}},
        {"no response", "<D:multistatus xmlns:D=\"DAV:\"></D:multistatus>", {}},
        {"broken", "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/docs/a", {}},
    };
    // The fixture name is printed on failure, since the lists alone don't tell which XML was read.
    for (const Fixture& fixture : fixtures)
        EXPECT_EQ(listing(fixture.xml, "/dav/docs/"), fixture.expected) << fixture.name;
    // The listed folder named without its trailing "/".
    EXPECT_EQ(listing(fixtures[0].xml, "/dav/docs"), fixtures[0].expected);
}

// Keeps the name an upload was finally stored under. The job is handed over to the protocol, so
// the result goes into a string of the test through a reference instead of staying in the job.
class RecordingSendJob : public SendFileJob {
public:
    RecordingSendJob(const UString& path, DataSource& data, std::string& stored)
        : SendFileJob(path, data), m_stored(stored)
    {
    }
    void sent(const FileDetails& details) override { m_stored = utf8Of(details.name); }

private:
    std::string& m_stored;
};

// The exchange helper supplies the loop, the peer, the logger and the listener. The test framework
// builds a new fixture for each test, so none of their state carries over between tests, though it
// does between the cases of one test.
class WebDAVExchangeTest : public testing::Test, public test::WebDAVExchange {};

// An upload asks for the wanted name with PROPFIND at depth 0 first. A 207 means the name is taken
// and the next one is tried, a 404 means it is free and the PUT goes there.
TEST_F(WebDAVExchangeTest, UploadProbesForAFreeName)
{
    struct Case {
        const char* path;
        // Number of probes answered as taken, which is also the index of the free name in the
        // probes. With three slots it can be 2 at most, and slots after that index are never read.
        int taken;
        const char* probes[3];
        const char* stored;
    };
    // Numbering starts at 2 and goes in front of the extension: with two names taken, "/a.txt"
    // leads to "/a 2.txt" and then "/a 3.txt". A dot in a parent folder is no extension, so
    // "/v1.0/readme" gets its number at the end.
    const Case cases[] = {
        {"/a.txt", 2, {"/dav/a.txt", "/dav/a%202.txt", "/dav/a%203.txt"}, "/a 3.txt"},
        {"/notes", 1, {"/dav/notes", "/dav/notes%202", nullptr}, "/notes 2"},
        {"/v1.0/readme", 1, {"/dav/v1.0/readme", "/dav/v1.0/readme%202", nullptr}, "/v1.0/readme 2"},
    };
    for (const Case& c : cases) {
        auto dav = open("/dav");
        DataBuffer bytes;
        bytes.appendBytes("hello", 5);
        std::string stored;
        run(*dav, std::make_unique<RecordingSendJob>(c.path, bytes, stored));
        // Runs once more than the number of taken names, because the last probe is the one
        // answered with 404.
        for (int i = 0; i <= c.taken; ++i) {
            const std::string probe = next();
            EXPECT_EQ(requestLine(probe), std::string("PROPFIND ") + c.probes[i] + " HTTP/1.1");
            EXPECT_EQ(headerValue(probe, "Depth"), "0");
            if (i < c.taken)
                peer.reply(loop, "207 Multi-Status", "", "<D:multistatus xmlns:D=\"DAV:\"/>");
            else
                peer.reply(loop, "404 Not Found", "", "");
        }
        const std::string put = next();
        EXPECT_EQ(requestLine(put), std::string("PUT ") + c.probes[c.taken] + " HTTP/1.1");
        EXPECT_EQ(bodyOf(put), "hello");
        peer.reply(loop, "201 Created", "", "");
        ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
        // The job is told the decoded path without the "/dav" base, unlike the encoded path in the
        // PUT request.
        EXPECT_EQ(stored, c.stored);
        // The listener is shared by the cases, so the events of this one are dropped before the
        // next starts.
        listener.events.clear();
    }
}

TEST_F(WebDAVExchangeTest, UploadProbingStopsAtItsBound)
{
    auto dav = open("/dav");
    DataBuffer bytes;
    bytes.appendBytes("x", 1);
    std::string stored;
    run(*dav, std::make_unique<RecordingSendJob>("/a.txt", bytes, stored));
    // Each name is reported as taken, even with an empty reply body. The first probe has no number
    // and the second has 2, so probe n carries the number n and the last name tried is "a
    // 1000.txt".
    for (int i = 0; i < WebDAVProtocol::kMaxUploadNames; ++i) {
        next();
        peer.reply(loop, "207 Multi-Status", "", "");
    }
    // Giving up still ends the job. The stored name stays empty, and the last request the peer
    // received is a probe, so no PUT followed.
    ASSERT_TRUE(done());
    EXPECT_EQ(stored, "");
    EXPECT_TRUE(logger.hasContaining("No free name to store /a.txt"));
    EXPECT_EQ(requestLine(peer.requests.back()), "PROPFIND /dav/a%201000.txt HTTP/1.1");
}

TEST_F(WebDAVExchangeTest, RequestsOfTheFileJobs)
{
    struct ListJob : DirectoryListingJob {
        using DirectoryListingJob::DirectoryListingJob;
        void gotDirectoryListing(FileDetailsList& files, StringList& folders) override
        {
            count = files.count() + folders.count();
        }
        int count = -1;
    };
    // The three jobs run one after the other over the same protocol object, so the replies below
    // must come in the order list, create, delete.
    auto dav = open("/dav/");
    auto chain = std::make_unique<TestWebDAVJob>("docs/");
    chain->setNext(std::make_unique<CreateDirectoryJob>("new", true));
    chain->getNext()->setNext(std::make_unique<DeleteDirectoryJob>("gone"));
    run(*dav, std::move(chain), "/dav/");

    const std::string list = next();
    EXPECT_EQ(requestLine(list), "PROPFIND /dav/docs/ HTTP/1.1");
    EXPECT_EQ(headerValue(list, "Depth"), "1");
    EXPECT_EQ(bodyOf(list),
              WebDAVProtocol::propfindBody({"resourcetype", "getlastmodified", "getcontentlength"}));
    peer.reply(loop, "207 Multi-Status", "", "<D:multistatus xmlns:D=\"DAV:\"></D:multistatus>");

    // Creating a folder probes the name without a trailing slash first. The 404 says it is free,
    // and the MKCOL then names the folder with the slash.
    EXPECT_EQ(requestLine(next()), "PROPFIND /dav/new HTTP/1.1");
    peer.reply(loop, "404 Not Found", "", "");
    EXPECT_EQ(requestLine(next()), "MKCOL /dav/new/ HTTP/1.1");
    peer.reply(loop, "201 Created", "", "");

    const std::string remove = next();
    // The job was given "gone", and the request adds the slash that marks a folder. Depth
    // "infinity" covers the folder's whole content.
    EXPECT_EQ(requestLine(remove), "DELETE /dav/gone/ HTTP/1.1");
    EXPECT_EQ(headerValue(remove, "Depth"), "infinity");
    // Already gone counts as done.
    peer.reply(loop, "404 Not Found", "", "");
    EXPECT_TRUE(done()) << testing::PrintToString(listener.events);
}

TEST_F(WebDAVExchangeTest, MoveNamesTheAbsoluteDestination)
{
    // Issues a single rename from its start and ends itself when the protocol reports completion.
    // Without that call to complete(), the job would stay current and the final done() would not
    // hold.
    struct RenameJob : FileSystemJob {
        void start(ProtocolJobManager& manager) override
        {
            FileSystemJob::start(manager);
            protocol()->requestRenameDirectory("old/", "new");
        }
        void completedRenameDirectory() override { complete(); }
    };
    auto dav = open("/dav");
    run(*dav, std::make_unique<RenameJob>());
    const std::string move = next();
    EXPECT_EQ(requestLine(move), "MOVE /dav/old/ HTTP/1.1");
    // The header needs the full URL with scheme, host and port, built from the base address and
    // the new name, although the job passed relative names.
    EXPECT_EQ(headerValue(move, "Destination"),
              "http://127.0.0.1:" + std::to_string(peer.port()) + "/dav/new/");
    // "F" tells the server to refuse the move if the destination exists; without the header,
    // WebDAV servers overwrite by default.
    EXPECT_EQ(headerValue(move, "Overwrite"), "F");
    peer.reply(loop, "204 No Content", "", "");
    EXPECT_TRUE(done());
}

TEST_F(WebDAVExchangeTest, RenameOntoAnExistingItemFailsAndReplacesNothing)
{
    // Sets the flag only in the completion callback, so the test can tell a successful rename from
    // a job that merely ended.
    struct RenameFileJob : FileSystemJob {
        explicit RenameFileJob(bool& renamed) : m_renamed(renamed) {}
        void start(ProtocolJobManager& manager) override
        {
            FileSystemJob::start(manager);
            protocol()->requestRenameFile("a.txt", "b.txt");
        }
        void completedRenameFile() override
        {
            m_renamed = true;
            complete();
        }
        bool& m_renamed;
    };
    auto dav = open("/dav");
    bool renamed = false;
    run(*dav, std::make_unique<RenameFileJob>(renamed));
    const std::string move = next();
    EXPECT_EQ(requestLine(move), "MOVE /dav/a.txt HTTP/1.1");
    EXPECT_EQ(headerValue(move, "Overwrite"), "F");
    peer.reply(loop, "412 Precondition Failed", "", "");
    // The loop is stepped until the message is logged, so the flag is checked after the 412 has
    // been processed and not before.
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return logger.hasContaining("An item of that name already exists");
    })) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(renamed);
}

// Credentials belong to one server, and a different port on the same host already counts as
// another. The chain is login, two listings and logout; both listings are redirected to the second
// peer, which accepts the first and challenges the next.
TEST_F(WebDAVExchangeTest, CredentialsStayWithTheAccountsServer)
{
    test::HTTPExchangePeer other;
    const std::string otherURL = "http://127.0.0.1:" + std::to_string(other.port());
    auto dav = open("/dav/");
    auto login = std::make_unique<FileSystemLoginJob>("alice", "s3cret");
    std::vector<std::string> names;
    login->setNext(std::make_unique<NamesJob>("docs/", names));
    login->getNext()->setNext(std::make_unique<NamesJob>("more/", names));
    // Appends at the end of the chain, after both listings.
    login->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
    dav->setCurrentJob(std::move(login));
    // The header expected wherever the login's name and password are sent with the Basic scheme.
    const std::string basic = "Basic YWxpY2U6czNjcmV0";

    // The account's server asks for Basic and gets it.
    EXPECT_EQ(headerValue(next(), "Authorization"), "");
    peer.reply(loop, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"dav\"\r\n", "");
    EXPECT_EQ(headerValue(next(), "Authorization"), basic);
    peer.reply(loop, "200 OK", "", "");

    // Its redirect to another server is followed without the credentials, for that request.
    EXPECT_EQ(headerValue(next(), "Authorization"), basic);
    peer.reply(loop, "302 Found", "Location: " + otherURL + "/elsewhere/\r\n", "");
    std::string moved;
    ASSERT_TRUE(other.nextRequest(loop, moved));
    EXPECT_EQ(requestLine(moved), "PROPFIND /elsewhere/ HTTP/1.1");
    EXPECT_EQ(headerValue(moved, "Authorization"), "");
    other.reply(loop, finalListingReply());

    // The next request goes to the account's server again, with its authorization.
    const std::string back = next();
    // The path is built from the account's base again: a redirect of the previous request does not
    // move the base to "/elsewhere/".
    EXPECT_EQ(requestLine(back), "PROPFIND /dav/more/ HTTP/1.1");
    EXPECT_EQ(headerValue(back, "Authorization"), basic);
    peer.reply(loop, "302 Found", "Location: " + otherURL + "/ask/\r\n", "");

    // The other server's challenge is not answered: the request fails.
    ASSERT_TRUE(other.nextRequest(loop, moved));
    EXPECT_EQ(headerValue(moved, "Authorization"), "");
    other.reply(loop, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"other\"\r\n", "");
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return logger.hasContaining("Not answering a challenge from another server than the account's");
    })) << testing::PrintToString(logger.lines);
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        // Either the message key or its English text is accepted.
        return logger.hasContaining("READER_INVALID_USER_OR_PASSWORD_ERR") ||
               logger.hasContaining("Invalid username or password");
    })) << testing::PrintToString(logger.lines);
    // A retry with credentials would show up as a further connection to the other server.
    EXPECT_FALSE(other.hasPendingConnection());
    // Searches the entire request text, so the credentials would be found in any header or in the
    // body, not just under Authorization.
    for (const std::string& request : other.requests)
        EXPECT_EQ(request.find("YWxpY2U6czNjcmV0"), std::string::npos) << request;
    // The first listing delivered its name through the redirect; the failed second one added
    // nothing.
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

// The server offers Digest alone. The first request goes out bare, the second answers the
// challenge, and a second 401 ends the attempts with the invalid user message.
TEST_F(WebDAVExchangeTest, RefusedPasswordWalksDownToTheInvalidUserMessage)
{
    auto dav = open("/dav");
    dav->setListener(&listener);
    auto login = std::make_unique<FileSystemLoginJob>("me", "wrong");
    login->setNext(std::make_unique<LogoutJob>());
    dav->setCurrentJob(std::move(login));
    const std::string challenge = "WWW-Authenticate: Digest realm=\"dav\", nonce=\"abc\", qop=\"auth\"\r\n";
    EXPECT_EQ(headerValue(next(), "Authorization"), "");
    peer.reply(loop, "401 Unauthorized", challenge, "");
    // The scheme is all that is compared, because with qop "auth" the rest depends on a nonce
    // chosen by the client.
    EXPECT_EQ(headerValue(next(), "Authorization").substr(0, 7), "Digest ");
    peer.reply(loop, "401 Unauthorized", challenge, "");
    // Basic is not offered: nothing is left to try.
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        return logger.hasContaining("READER_INVALID_USER_OR_PASSWORD_ERR") ||
               logger.hasContaining("Invalid username or password");
    })) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(peer.hasPendingConnection());
}

TEST_F(WebDAVExchangeTest, GetFileHandsOverTheBodyAlone)
{
    // Copies the data inside the callback, so the test can compare the bytes after the job has
    // ended.
    struct BodyJob : GetFileJob {
        BodyJob(std::string& body) : GetFileJob("big.bin", nullptr), m_body(body) {}
        void gotFile(DataSource& data) override
        {
            DataBuffer copy;
            copy.appendSource(data);
            m_body.assign(reinterpret_cast<const char*>(copy.data()),
                          static_cast<std::size_t>(copy.length()));
        }
        std::string& m_body;
    };
    // Past the talker's memory limit a reply is spooled, and its body is handed over from the
    // spool file; small and chunked bodies are decoded as before.
    std::string large(ProtocolTalker::kResponseCacheLimit * 3 / 2, '\0');
    // The i * 7 part repeats after 256 bytes, and i / 251 shifts it as it goes: byte 0 is 0, while
    // byte 256 is 1792 + 1, which wraps to 1. A block that is lost, doubled or misplaced therefore
    // changes the content.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 251);
    char restSize[16];
    // Chunk sizes are hexadecimal. The first chunk takes 0x10000 bytes, written as "10000", and
    // this is the size of the remainder. The body must be longer than 65536 bytes, or the
    // subtraction would wrap around.
    std::snprintf(restSize, sizeof restSize, "%zx", large.size() - 0x10000);
    const std::string chunked = "10000\r\n" + large.substr(0, 0x10000) + "\r\n" + restSize + "\r\n" +
                                large.substr(0x10000) + "\r\n0\r\n\r\n";
    // Shared by the cases; each adds its own length or transfer coding and the blank line that
    // ends the headers.
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    struct Case {
        const char* name;
        std::string reply;
        // A reference, so the large body is not copied for the comparison. It must be bound to a
        // string that outlives the list of cases.
        const std::string& body;
    };
    // Needs to be a named string: a literal given in the list would create a temporary, and the
    // reference in the case would dangle.
    const std::string hello = "hello";
    const std::vector<Case> cases{
        {"small", head + "Content-Length: 5\r\n\r\n" + hello, hello},
        {"spooled", head + "Content-Length: " + std::to_string(large.size()) + "\r\n\r\n" + large, large},
        {"spooled chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked, large},
    };
    for (const Case& item : cases) {
        auto dav = open("/dav/");
        std::string body;
        run(*dav, std::make_unique<BodyJob>(body), "/dav/");
        EXPECT_EQ(requestLine(next()), "GET /dav/big.bin HTTP/1.1") << item.name;
        peer.reply(loop, item.reply);
        EXPECT_TRUE(done()) << item.name << testing::PrintToString(listener.events);
        // Compared as a plain condition so that a failure prints the size and not the whole binary
        // body.
        EXPECT_TRUE(body == item.body) << item.name << ": " << body.size() << " bytes";
        listener.events.clear();
    }
}

TEST_F(WebDAVExchangeTest, ProxyCarriesAbsoluteRequests)
{
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
    // Built directly rather than with open(), because the address must name a host other than the
    // peer. The proxy variable has to be set before this line.
    auto dav = std::make_unique<WebDAVProtocol>(loop, &logger, "http://dav.example.invalid:8080/dav", false);
    // Cleared at once so later tests don't inherit it. The request below still reaches the peer,
    // which shows that the protocol keeps the proxy it read at construction.
    clearProxy();
    dav->setListener(&listener);
    // Both messages are there before any job is set, so the proxy is chosen in the constructor.
    EXPECT_TRUE(logger.hasContaining("Setting HTTP file proxy=127.0.0.1:" + std::to_string(peer.port())));
    EXPECT_TRUE(logger.hasContaining("Using proxy 127.0.0.1:" + std::to_string(peer.port()) + " SSL=FALSE"));
    auto login = std::make_unique<FileSystemLoginJob>("me", "pw");
    login->setNext(std::make_unique<LogoutJob>());
    dav->setCurrentJob(std::move(login));
    // Names under ".invalid" are reserved and never resolve, so the request can arrive here only
    // by way of the proxy.
    const std::string request = next();
    // A proxy needs the absolute URL in the request line to know where to forward. The Host header
    // names the target server too, not the proxy.
    EXPECT_EQ(requestLine(request), "OPTIONS http://dav.example.invalid:8080/dav HTTP/1.1");
    EXPECT_EQ(headerValue(request, "Host"), "dav.example.invalid:8080");
    peer.reply(loop, "200 OK", "", "");
    // The one reply is enough for both jobs: the server asked for no credentials, and the logout
    // needs no further reply.
    EXPECT_TRUE(done());
}

} // namespace
} // namespace pelrano
