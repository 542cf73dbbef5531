// The WebDAV client against real servers started by the test: apache2 with mod_dav and Digest,
// nginx with dav-ext and Basic (tests/e2e/dav_server.sh), each on a free loopback port with a
// private folder, stopped by its PID at the end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/digest.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "e2e/private_dav_server.h"
#include "e2e/private_tinyproxy.h"
#include "e2e/program_run.h"
#include "net/accounts/file_system_accessor.h"
#include "net/files/webdav_protocol.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/account_test_support.h"
#include "net/support/http_helpers.h"
#include "net/support/net_helpers.h"
#include "net/support/recording_file_jobs.h"
#include "net/support/test_talker.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "settings/network_server.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using e2e::DavServer;

namespace fs = std::filesystem;

// Unix time counts from 1970, while the listing's modificationTime counts from the start of 2001,
// so the tests subtract this from st_mtime before comparing. It is a double, which holds whole
// seconds of this size exactly, so the later cast to long long loses nothing but a fraction.
constexpr double kSeconds1970To2001 = 978307200;

// A job that asks for one request and completes on whichever completion comes back.
class CallJob : public FileSystemJob {
public:
    // The request is handed in as a function, so one job class serves every protocol call. It runs
    // later, from start(), so whatever the function captures by reference must still be alive
    // then.
    explicit CallJob(std::function<void(FileSystemProtocol&)> call) : m_call(std::move(call)) {}
    void start(ProtocolJobManager& manager) override
    {
        // The base class receives the manager before protocol() is dereferenced on the next line;
        // keep this order.
        FileSystemJob::start(manager);
        m_call(*protocol());
    }
    // Files become "name size time" and folders just their name, so one list of strings holds both
    // and can be compared in a single step. The listing pointer is not checked: a test that
    // expects the listing to arrive has to set it before the run.
    void completedDirectoryListing(FileDetailsList& files, StringList& folders) override
    {
        for (std::int32_t i = 0; i < files.count(); ++i) {
            const FileDetails& f = *files.get(i);
            listing->push_back(utf8Of(f.name) + " " + std::to_string(f.size) + " " +
                               std::to_string(static_cast<long long>(f.modificationTime)));
        }
        for (std::int32_t i = 0; i < folders.count(); ++i)
            listing->push_back(utf8Of(*folders.get(i)));
        // Completion comes last in each handler because the job can be gone afterwards; the
        // results are already in the test's own variables by then.
        complete();
    }
    void completedGetFile(DataSource& data) override
    {
        *fetched = test::stringOf(data);
        complete();
    }
    // Records the name the protocol reports back, which can differ from the requested one when
    // that name was taken.
    void completedSendFile(FileDetails& details) override
    {
        *stored = utf8Of(details.name);
        complete();
    }
    void completedCreateDirectory() override { complete(); }
    void completedDeleteDirectory() override { complete(); }
    void completedDeleteFile() override { complete(); }
    void completedRenameDirectory() override { complete(); }
    void completedRenameFile() override { complete(); }
    // Folds the two flags into one word; isFile counts only when exists is true, so an absent item
    // gives "missing" whatever isFile says.
    void completedItemExists(bool exists, bool isFile) override
    {
        *found = exists ? (isFile ? "file" : "folder") : "missing";
        complete();
    }

    // Where the job writes what it received (the job is deleted when it completes).
    std::vector<std::string>* listing = nullptr;
    // These targets belong to the test and stay null unless it sets them. Jobs that are expected
    // to fail leave them null, since their completion handler is not meant to run.
    std::string* fetched = nullptr;
    std::string* stored = nullptr;
    std::string* found = nullptr;

private:
    std::function<void(FileSystemProtocol&)> m_call;
};

// Deliberately without testing::Test as a base: the two fixtures below add it themselves, one
// through TestWithParam. If this class derived from it as well, they would contain two Test bases
// and the conversion to Test would be ambiguous.
class WebDAVClientTest {
protected:
    // A proxy set in the developer's environment could otherwise carry the requests for the
    // loopback servers. The proxy test sets http_proxy itself, after this constructor has run.
    WebDAVClientTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
    }

    // Runs log-in, the jobs and log-out; the listener's events.
    std::vector<std::string> run(e2e::DavServer& server, std::vector<CallJob*> jobs,
                                 const char* password = "labpass1")
    {
        // Declared before the protocol object, which keeps a pointer to it, so that it is
        // destroyed after that object.
        test::RecordingJobListener listener;
        auto dav = std::make_unique<WebDAVProtocol>(loop, &logger, textFromBytes(server.url()), false);
        dav->setListener(&listener);
        auto chain = std::make_unique<FileSystemLoginJob>("labuser", password);
        // last points at the tail of the chain while the unique_ptrs own the jobs. For {list, get}
        // the chain becomes log-in, list, get, log-out. The raw pointers passed in are owned by
        // the chain from here on, so callers must not touch or delete them after run().
        ProtocolJob* last = chain.get();
        for (CallJob* job : jobs) {
            last->setNext(std::unique_ptr<ProtocolJob>(job));
            last = job;
        }
        last->setNext(std::make_unique<LogoutJob>());
        dav->setCurrentJob(std::move(chain));
        // The loop is stepped by hand until the newest event is "allJobsDone" or patience runs
        // out. The empty test must come first, as back() on an empty vector is undefined. A
        // timeout is a non-fatal failure that prints both logs, and the events so far are still
        // returned.
        EXPECT_TRUE(test::stepUntil(
            loop, [&] { return !listener.events.empty() && listener.events.back() == "allJobsDone"; },
            e2e::kPatience))
            << testing::PrintToString(logger.lines) << server.log();
        return listener.events;
    }

    EventLoop loop;
    // A member and not a local of run(), so that a test can search the log lines after run() has
    // returned.
    test::RecordingLogger logger;
};

// Takes the server kind as its parameter, so each test body runs once per kind named in the
// instantiation below.
class WebDAVE2ETest : public WebDAVClientTest, public testing::TestWithParam<const char*> {};
class WebDAVProxyE2ETest : public WebDAVClientTest, public testing::Test {};

// Searches for part anywhere in an event, so it serves for prefixes such as "message:" as well as
// for words within a message. No events at all gives false.
bool hasMessage(const std::vector<std::string>& events, const std::string& part)
{
    for (const std::string& event : events)
        if (event.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_P(WebDAVE2ETest, FilesAndFoldersRoundTrip)
{
    e2e::DavServer server(GetParam());
    ASSERT_TRUE(server.ready()) << server.log();
    // Each odd name breaks if it is put into a URL unescaped: a blank is not allowed there, "%"
    // starts an escape, "#" starts a fragment, and the UTF-8 bytes of the last name need
    // percent-encoding.
    const std::vector<std::string> names = {"a.txt", "a b.txt", "100%.txt", "#hash.txt", "\xC3\xA4pfel.txt"};
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        test::writeWholeFile(server.served(name), "content of " + name);
        struct stat info {};
        ASSERT_EQ(::stat(server.served(name).c_str(), &info), 0);
        // The fixed text "content of " has 11 bytes, which is 13 - 2. For "a.txt" the size is 11 +
        // 5 = 16; for the UTF-8 name it is 11 + 10 = 21, since size() counts bytes and not
        // characters.
        expected.push_back(name + " " + std::to_string(13 + name.size() - 2) + " " +
                           std::to_string(static_cast<long long>(info.st_mtime - kSeconds1970To2001)));
    }
    fs::create_directory(server.served("sub"));
    // A folder is listed with a trailing slash and without size or time, matching what CallJob
    // writes for folders.
    expected.push_back("sub/");

    // The listing equals the served folder.
    std::string fetched;
    std::vector<std::string> listed;
    auto* list = new CallJob([](FileSystemProtocol& p) { p.requestDirectoryListing("/"); });
    list->listing = &listed;
    auto* get = new CallJob(
        [](FileSystemProtocol& p) { p.requestGetFile(textFromBytes("\xC3\xA4pfel.txt"), nullptr); });
    get->fetched = &fetched;
    std::vector<std::string> events = run(server, {list, get});
    // The order in which a server lists a folder is not part of the test, so both sides are sorted
    // before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << testing::PrintToString(events);
    EXPECT_EQ(fetched, "content of \xC3\xA4pfel.txt");

    // Upload beside an existing name, names with a blank, "%", "#" and UTF-8, and back.
    const std::string payload(300000, 'x');
    std::string storedBeside;
    std::string storedOdd;
    std::string fetchedOdd;
    DataBuffer bytes;
    bytes.appendBytes(payload.data(), static_cast<std::int64_t>(payload.size()));
    // The function captures bytes by reference and runs inside run(), which returns before bytes
    // goes out of scope. The same holds for odd in the next two jobs.
    auto* beside = new CallJob([&](FileSystemProtocol& p) {
        DataCollection data;
        data.appendSource(bytes);
        p.requestSendFile("a.txt", data, 0);
    });
    beside->stored = &storedBeside;
    const UString odd = textFromBytes("x y%#\xC3\xA4.bin");
    auto* put = new CallJob([&](FileSystemProtocol& p) {
        DataCollection data;
        data.appendSource(bytes);
        p.requestSendFile(odd, data, 0);
    });
    put->stored = &storedOdd;
    auto* back = new CallJob([&](FileSystemProtocol& p) { p.requestGetFile(odd, nullptr); });
    back->fetched = &fetchedOdd;
    // The order matters: back reads the file that put has just stored, within the same log-in.
    events = run(server, {beside, put, back});
    // "a.txt" was already there, so the upload must land beside it under the first free numbered
    // name and report that name, not the requested one.
    EXPECT_EQ(storedBeside, "a 2.txt") << testing::PrintToString(events);
    EXPECT_EQ(test::readWholeFile(server.served("a 2.txt")), payload);
    EXPECT_EQ(storedOdd, "x y%#\xC3\xA4.bin");
    EXPECT_EQ(test::readWholeFile(server.served("x y%#\xC3\xA4.bin")), payload);
    // Compared as a bool so that a failure prints the received size instead of two strings of
    // 300,000 characters.
    EXPECT_TRUE(fetchedOdd == payload) << fetchedOdd.size();

    // Folders, moves, deletes and item tests.
    std::string file;
    std::string folder;
    std::string missing;
    // The nine jobs below run in chain order and depend on it: the folder must be made before it
    // is renamed, and both renames must be done before the item tests ask for the new names.
    auto* mkcol = new CallJob([](FileSystemProtocol& p) { p.requestCreateDirectory("made"); });
    auto* moveFile = new CallJob([](FileSystemProtocol& p) { p.requestRenameFile("a b.txt", "moved.txt"); });
    auto* moveFolder =
        new CallJob([](FileSystemProtocol& p) { p.requestRenameDirectory("made/", "renamed"); });
    auto* isFile = new CallJob([](FileSystemProtocol& p) { p.requestItemExists("moved.txt"); });
    isFile->found = &file;
    auto* isFolder = new CallJob([](FileSystemProtocol& p) { p.requestItemExists("renamed/"); });
    isFolder->found = &folder;
    auto* isMissing = new CallJob([](FileSystemProtocol& p) { p.requestItemExists("nothing.txt"); });
    isMissing->found = &missing;
    auto* remove = new CallJob([](FileSystemProtocol& p) { p.requestDeleteFile("100%.txt"); });
    // This file never existed. Since the run must report no message, deleting something that is
    // already absent has to count as success.
    auto* removeGone = new CallJob([](FileSystemProtocol& p) { p.requestDeleteFile("never.txt"); });
    auto* removeFolder = new CallJob([](FileSystemProtocol& p) { p.requestDeleteDirectory("sub/"); });
    events = run(
        server, {mkcol, moveFile, moveFolder, isFile, isFolder, isMissing, remove, removeGone, removeFolder});
    // A failed request shows up as an event containing "message:", as the repeated folder creation
    // at the end of this test demonstrates. The checks after it look at the served folder itself
    // and so do not rely on the client's own word.
    EXPECT_FALSE(hasMessage(events, "message:")) << testing::PrintToString(events);
    EXPECT_TRUE(fs::is_regular_file(server.served("moved.txt")));
    EXPECT_FALSE(fs::exists(server.served("a b.txt")));
    EXPECT_TRUE(fs::is_directory(server.served("renamed")));
    EXPECT_FALSE(fs::exists(server.served("made")));
    EXPECT_EQ(file, "file");
    EXPECT_EQ(folder, "folder");
    EXPECT_EQ(missing, "missing");
    EXPECT_FALSE(fs::exists(server.served("100%.txt")));
    EXPECT_FALSE(fs::exists(server.served("sub")));

    // A second MKCOL of the same folder fails.
    events = run(server, {new CallJob([](FileSystemProtocol& p) { p.requestCreateDirectory("renamed"); })});
    EXPECT_TRUE(hasMessage(events, "message:")) << testing::PrintToString(events);
}

TEST_P(WebDAVE2ETest, WrongPasswordWalksDownToInvalidUser)
{
    e2e::DavServer server(GetParam());
    ASSERT_TRUE(server.ready()) << server.log();
    // The job gets no listing target, because log-in is expected to fail before a listing can
    // arrive.
    const std::vector<std::string> events =
        run(server, {new CallJob([](FileSystemProtocol& p) { p.requestDirectoryListing("/"); })}, "wrong");
    EXPECT_TRUE(hasMessage(events, "Invalid username or password")) << testing::PrintToString(events);
}

// The strings are handed to DavServer unchanged through GetParam(), so a further value has to be a
// server kind it knows.
INSTANTIATE_TEST_SUITE_P(Servers, WebDAVE2ETest, testing::Values("apache", "nginx"));

TEST_F(WebDAVProxyE2ETest, PlainRequestsAndTLSTunnelsGoThroughTheProxy)
{
    e2e::TinyProxy proxy;
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());

    e2e::DavServer apache("apache");
    ASSERT_TRUE(apache.ready()) << apache.log();
    ::setenv("http_proxy", ("http://" + proxyText).c_str(), 1);
    std::vector<std::string> listed;
    auto* list = new CallJob([](FileSystemProtocol& p) { p.requestDirectoryListing("/"); });
    list->listing = &listed;
    // The variable must be set before run(), which creates the protocol object, and it stays set
    // for the TLS runs below.
    std::vector<std::string> events = run(apache, {list});
    EXPECT_FALSE(hasMessage(events, "message:")) << testing::PrintToString(events) << proxy.log();
    EXPECT_TRUE(logger.hasContaining("Setting HTTP file proxy=" + proxyText));
    EXPECT_TRUE(logger.hasContaining("Using proxy " + proxyText + " SSL=FALSE"));
    // For plain HTTP a client sends the proxy the full URL in the request line, so finding it in
    // the proxy's log shows that the request really passed through.
    EXPECT_NE(proxy.log().find("PROPFIND " + apache.url() + " HTTP/1.1"), std::string::npos) << proxy.log();

    const test::TestCertificates& certificates = test::testCertificates();
    ASSERT_TRUE(certificates.ok);
    e2e::DavServer nginx("nginx-tls",
                         {{"DAV_CERT", certificates.certFile}, {"DAV_KEY", certificates.keyFile}});
    ASSERT_TRUE(nginx.ready()) << nginx.log();
    {
        // Each TrustScope lives in its own block, so this authority's scope has ended before the
        // next block sets up the other one.
        test::TrustScope trust(certificates.caFile);
        test::writeWholeFile(nginx.served("tls.txt"), "over TLS");
        std::string fetched;
        auto* get = new CallJob([](FileSystemProtocol& p) { p.requestGetFile("tls.txt", nullptr); });
        get->fetched = &fetched;
        events = run(nginx, {get});
        EXPECT_EQ(fetched, "over TLS") << testing::PrintToString(events) << proxy.log();
        EXPECT_TRUE(logger.hasContaining("Using proxy " + proxyText + " SSL=TRUE"));
        // For TLS the proxy sees just the host and port of the tunnel; the request for tls.txt
        // travels encrypted inside it. That is why this check looks for CONNECT and not for a URL.
        EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(nginx.port())), std::string::npos)
            << proxy.log();
    }
    {
        // Another authority's certificate is refused, through the tunnel as well.
        test::TrustScope trust(certificates.otherCaFile);
        events =
            run(nginx, {new CallJob([](FileSystemProtocol& p) { p.requestGetFile("tls.txt", nullptr); })});
        // Either kind of event is accepted, so the test does not fix the way in which the refused
        // handshake is reported.
        EXPECT_TRUE(hasMessage(events, "message:") || hasMessage(events, "error:"))
            << testing::PrintToString(events);
    }
    ::unsetenv("http_proxy");
}

// The account manager of stored servers (FileSystemAccessor) against the same servers.
class RecordingAccessor : public FileSystemAccessor {
public:
    // The status UI and the accessor write to the same vector, which keeps their events in true
    // order. The tests rely on this when they take events.back() as the way the run ended.
    RecordingAccessor(EventLoop& loop, NetworkServer& server, std::vector<std::string>& events)
        : FileSystemAccessor(loop, server, std::make_unique<test::RecordingStatusUI>(events)),
          m_events(events)
    {
    }
    void runCompleted() override { m_events.push_back("runCompleted"); }
    void runEndedEarly() override { m_events.push_back("runEndedEarly"); }

private:
    // A reference, so the vector must outlive the accessor; the fixture's member does.
    std::vector<std::string>& m_events;
};

class AccountE2ETest : public testing::Test {
protected:
    AccountE2ETest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
    }
    NetworkServer account(std::uint8_t kind, const std::string& address, const char* password = "labpass1")
    {
        // Returned by value, and each test keeps the result in a local declared before its
        // accessor, which takes the server by reference.
        NetworkServer server(kind);
        server.setUserName("labuser");
        server.setToken(password, true);
        server.setAddress(textFromBytes(address));
        return server;
    }
    // Hands the jobs to the accessor (the first interactively) and waits for the run to end.
    void run(RecordingAccessor& accessor, std::vector<std::unique_ptr<ProtocolJob>> jobs)
    {
        // True for the first job alone, so later jobs join the run that is already set up. Each
        // addJob must accept its job, or the test fails.
        bool first = true;
        for (auto& job : jobs) {
            EXPECT_TRUE(accessor.addJob(std::move(job), first));
            first = false;
        }
        // The accessor having no job manager is the sign that the run is over, whether it
        // completed or ended early; the tests tell the two apart by the last event.
        EXPECT_TRUE(test::stepUntil(
            loop, [&] { return !accessor.hasJobManager(); }, e2e::kPatience));
    }
    std::string logOf(RecordingAccessor& accessor)
    {
        return test::RecordingStatusUI::bytesOfLog(accessor.logger().text());
    }
    // Comparing hex digests keeps a failure message short where the data is megabytes long.
    static std::string sha256Of(const std::string& bytes)
    {
        SHA256Bytes digest{};
        SHA256Digest(digest, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        UString hex;
        return utf8Of(sha256DigestToHex(hex, digest));
    }
    // Splits at the first blank line. In "HTTP/1.1 200 OK\r\n\r\nabc" it is found at 15, so the
    // body starts at 19 and is "abc". A reply without a blank line gives an empty string, which
    // then fails the comparison.
    static std::string bodyAfterHead(const std::string& reply)
    {
        const std::size_t end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : reply.substr(end + 4);
    }

    // The accessors are locals of the tests and refer to both members, which therefore outlive
    // them.
    EventLoop loop;
    std::vector<std::string> events;
};

TEST_F(AccountE2ETest, WebDAVAccountRunsJoinedJobsAndReportsFailuresInTheUsersWords)
{
    e2e::DavServer server("apache");
    ASSERT_TRUE(server.ready()) << server.log();
    fs::create_directory(server.served("sub"));
    test::writeWholeFile(server.served("sub/x.txt"), "x");

    NetworkServer good = account(4, server.url());
    RecordingAccessor accessor(loop, good, events);
    std::vector<std::string> listed;
    // Filled with push_back because a braced list hands out copies, and a unique_ptr cannot be
    // copied.
    std::vector<std::unique_ptr<ProtocolJob>> jobs;
    jobs.push_back(std::make_unique<test::RecordingListJob>("/", listed));
    jobs.push_back(std::make_unique<test::RecordingListJob>("sub/", listed));
    run(accessor, std::move(jobs));
    EXPECT_EQ(events.back(), "runCompleted") << testing::PrintToString(events) << logOf(accessor);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "folder sub/"), listed.end())
        << testing::PrintToString(listed);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "file x.txt"), listed.end())
        << testing::PrintToString(listed);
    // One login for both jobs.
    EXPECT_EQ(server.awaitAccessLines({"\"OPTIONS ", "\" 200 "}, 1), 1)
        << test::readWholeFile(server.served("../logs/access.log"));

    // Events pile up over the runs of a test, so they are cleared to keep the searches below from
    // matching an earlier run.
    events.clear();
    NetworkServer wrong = account(4, server.url(), "wrongpass7");
    RecordingAccessor refused(loop, wrong, events);
    std::vector<std::unique_ptr<ProtocolJob>> one;
    one.push_back(std::make_unique<test::RecordingListJob>("/", listed));
    run(refused, std::move(one));
    // Both conditions must hold for the same event, which two separate searches over the list
    // would not prove.
    const bool shown = std::any_of(events.begin(), events.end(), [](const std::string& event) {
        return event.starts_with("error:") && event.find("Invalid username or password") != std::string::npos;
    });
    EXPECT_TRUE(shown) << testing::PrintToString(events);
    EXPECT_EQ(events.back(), "runEndedEarly");
    // The password is a distinctive word, so finding it in either log could only mean that it was
    // written there.
    EXPECT_EQ(logOf(refused).find("wrongpass7"), std::string::npos);
    EXPECT_EQ(test::RecordingStatusUI::lastLog.find("wrongpass7"), std::string::npos);

    events.clear();
    // Nothing listens on this port, so the connection itself fails, and the expected event is the
    // one for a wrong port instead of a refused log-in.
    NetworkServer stopped =
        account(4, "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/dav/");
    RecordingAccessor nobody(loop, stopped, events);
    std::vector<std::unique_ptr<ProtocolJob>> another;
    another.push_back(std::make_unique<test::RecordingListJob>("/", listed));
    run(nobody, std::move(another));
    const bool wrongPort = std::any_of(events.begin(), events.end(), [](const std::string& event) {
        return event.starts_with("error:wrongPort:");
    });
    EXPECT_TRUE(wrongPort) << testing::PrintToString(events);
}

TEST_F(AccountE2ETest, HTMLSiteListsFromItsCacheAndResumesDownloads)
{
    e2e::DavServer server("nginx");
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string site = server.siteURL();
    test::writeWholeFile(server.site("index.html"),
                         "<html><body><img src=\"a.png\"><img src='/site/b.png'><a href=\"p1.html\">1</a>"
                         "<a href=\"http://elsewhere.invalid/x\">x</a></body></html>");
    for (int i = 1; i <= 11; ++i)
        test::writeWholeFile(server.site("p" + std::to_string(i) + ".html"), "<p>page</p>");
    std::string big;
    // The value depends on the position, so misplaced bytes change the digest. i * 13 repeats
    // every 256 bytes, and i / 4096 shifts each block by one: byte 0 is 0, byte 4096 is 1. The
    // largest product, about 40.9 million, fits in an int.
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        big += static_cast<char>((i * 13 + i / 4096) & 0xFF);
    test::writeWholeFile(server.site("big.bin"), big);

    NetworkServer record = account(7, site);
    RecordingAccessor accessor(loop, record, events);
    // All calls share one accessor but start a new run each time. The jobs write into the local
    // listed by reference, which is sound because run() waits for the end before the list is
    // returned.
    const auto listOnce = [&](std::vector<std::string> paths) {
        std::vector<std::string> listed;
        std::vector<std::unique_ptr<ProtocolJob>> jobs;
        for (const std::string& path : paths)
            jobs.push_back(std::make_unique<test::RecordingListJob>(textFromBytes(path), listed));
        run(accessor, std::move(jobs));
        EXPECT_EQ(events.back(), "runCompleted") << testing::PrintToString(events) << logOf(accessor);
        return listed;
    };
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    // The client keeps its pages for the run: listing again sends nothing.
    const std::vector<std::string> once = {"file " + site + "a.png", "file " + origin + "/site/b.png",
                                           "folder " + site + "p1.html", "folder http://elsewhere.invalid/x"};
    // The cached page is still parsed for the second job, so its entries appear twice although it
    // is fetched once.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(listOnce({"/site/index.html", "/site/index.html"}), twice);
    EXPECT_EQ(server.awaitAccessLines({"GET /site/index.html ", "\" 200 "}, 1), 1);
    // An eleventh page pushes the first one out.
    std::vector<std::string> pages = {"/site/index.html"};
    for (int i = 1; i <= 11; ++i)
        pages.push_back("/site/p" + std::to_string(i) + ".html");
    pages.push_back("/site/index.html");
    listOnce(pages);
    // Three fetches in total: one from the first run, one at the start of this run, which shows
    // that pages do not carry over, and one at its end. The index and p1 to p9 make ten pages, so
    // p10 pushes the index out.
    EXPECT_EQ(server.awaitAccessLines({"GET /site/index.html ", "\" 200 "}, 3), 3);
    EXPECT_EQ(server.awaitAccessLines({"GET /site/p1.html ", "\" 200 "}, 1), 1);

    // A reply cut after the head and 1,000,000 body bytes resumes with Range.
    std::string whole;
    std::vector<std::unique_ptr<ProtocolJob>> jobs;
    jobs.push_back(std::make_unique<test::RecordingFetchJob>("/site/big.bin", whole));
    run(accessor, std::move(jobs));
    // Fatal on failure, because the head length and the offsets below are computed from this
    // reply.
    ASSERT_EQ(sha256Of(bodyAfterHead(whole)), sha256Of(big));
    // The fetch job delivers head and body together. As the body was just shown to equal big, the
    // difference in size is the length of the head.
    const std::size_t head = whole.size() - big.size();
    DataBuffer partial;
    // Keeps 1,000,000 of the 3,145,728 body bytes, which leaves 2,145,728 for the server to send.
    partial.appendBytes(whole.data(), static_cast<std::int64_t>(head + 1000000));
    std::string resumed;
    auto resume = std::make_unique<test::RecordingFetchJob>("/site/big.bin", resumed);
    // The job is given a pointer, so partial has to stay alive until run() returns.
    resume->setPartialResponse(&partial);
    // Moving jobs into run() left the vector empty, so this is the one job of the new run.
    jobs.push_back(std::move(resume));
    run(accessor, std::move(jobs));
    EXPECT_EQ(sha256Of(bodyAfterHead(resumed)), sha256Of(big));
    // The joined reply must start with the head of the first reply, not with that of the 206
    // answer.
    EXPECT_EQ(resumed.substr(0, head), whole.substr(0, head));
    EXPECT_EQ(server.awaitAccessLines({"GET /site/big.bin ", "\" 206 "}, 1), 1);

    // A range past the end: 416, the log line and the whole file.
    DataBuffer past;
    // The complete reply plus ten bytes looks like a body of 3,145,738 bytes, so the resume
    // position lies beyond the file's 3,145,728.
    past.appendBytes(whole.data(), static_cast<std::int64_t>(whole.size()));
    past.appendBytes("0123456789", 10);
    std::string again;
    auto beyond = std::make_unique<test::RecordingFetchJob>("/site/big.bin", again);
    beyond->setPartialResponse(&past);
    jobs.push_back(std::move(beyond));
    run(accessor, std::move(jobs));
    EXPECT_EQ(sha256Of(bodyAfterHead(again)), sha256Of(big));
    EXPECT_EQ(server.awaitAccessLines({"GET /site/big.bin ", "\" 416 "}, 1), 1);
    EXPECT_NE(logOf(accessor).find("Removing resume download field for error: 416"), std::string::npos)
        << logOf(accessor);
}

TEST_F(AccountE2ETest, AnUntrustedCertificateIsReportedAsSuch)
{
    const test::TestCertificates& certificates = test::testCertificates();
    ASSERT_TRUE(certificates.ok);
    e2e::DavServer server("nginx-tls",
                          {{"DAV_CERT", certificates.certFile}, {"DAV_KEY", certificates.keyFile}});
    ASSERT_TRUE(server.ready()) << server.log();
    // The server's certificate comes from the authority in caFile, while this run trusts the other
    // one, so the certificate check has to fail.
    test::TrustScope trust(certificates.otherCaFile);
    NetworkServer record = account(4, server.url());
    RecordingAccessor accessor(loop, record, events);
    std::vector<std::string> listed;
    std::vector<std::unique_ptr<ProtocolJob>> jobs;
    jobs.push_back(std::make_unique<test::RecordingListJob>("/", listed));
    run(accessor, std::move(jobs));
    // The text is looked up and not spelled out, so the test follows the app's language and
    // wording; the code before it is fixed.
    const std::string shown = "error:e9807:" + utf8Of(AppLanguage::lookup("ERR_INVALID_CERT"));
    const bool reported = std::any_of(events.begin(), events.end(),
                                      [&](const std::string& event) { return event.starts_with(shown); });
    EXPECT_TRUE(reported) << testing::PrintToString(events);
    // The connection must be refused before a listing is delivered, not merely reported
    // afterwards.
    EXPECT_TRUE(listed.empty());
}

} // namespace
} // namespace pelrano
