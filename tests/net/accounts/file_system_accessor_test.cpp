#include "net/accounts/file_system_accessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/files/http_client_protocol.h"
#include "net/files/webdav_protocol.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/account_test_support.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "settings/network_server.h"

namespace pelrano {
namespace {

using test::HTTPExchangePeer;
using test::RecordedAlerts;
using test::RecordingStatusUI;
using test::requestLine;

class CountingListJob : public DirectoryListingJob {
public:
    CountingListJob(const UString& path, std::vector<std::string>& events)
        : DirectoryListingJob(path), m_events(events)
    {
    }
    void gotDirectoryListing(FileDetailsList& files, StringList& folders) override
    {
        m_events.push_back("listed:" + utf8Of(path()) + ":" +
                           std::to_string(files.count() + folders.count()));
    }

private:
    std::vector<std::string>& m_events;
};

class TestDialog : public AccountTestDialog {
public:
    explicit TestDialog(std::vector<std::string>& events) : m_events(events) {}
    void showTestResult(bool passed) override { m_events.push_back(passed ? "passed" : "failed"); }
    void testOutgoingAccount() override {}

private:
    std::vector<std::string>& m_events;
};

class FileSystemAccessorTest : public testing::Test {
protected:
    FileSystemAccessorTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        AppLanguage::shared().setLanguage("en-us");
    }
    std::string text(const char* key) { return utf8Of(AppLanguage::lookup(key)); }

    EventLoop loop;
    std::vector<std::string> events;
};

TEST_F(FileSystemAccessorTest, EachKindChecksWhatItNeeds)
{
    const struct {
        std::uint8_t kind;
        const char* user;
        const char* token;
        const char* address;
        const char* alert; // null: the checks pass
    } rows[] = {
        {4, "", "", "", "USERNAME_REQUIRED"},
        {4, "me", "", "http://h", "PASSWORD_REQUIRED"},
        {4, "me", "pw", "", "INVALID_SERVER"},
        {12, "", "pw", "http://h", "USERNAME_REQUIRED"},
        {7, "", "", "", "INVALID_SERVER"},
        {7, "", "", "http://h", nullptr},
        {2, "", "", "", "INVALID_SERVER"},
        {13, "me", "", "", nullptr},
        {13, "", "", "http://h", "USERNAME_REQUIRED"},
        {36, "me", "", "", nullptr},
        {40, "me", "tok", "", nullptr},
        {40, "me", "", "", "PASSWORD_REQUIRED"},
        {8, "", "", "", nullptr},
        {23, "", "", "", nullptr},
        {99, "me", "pw", "", "INVALID_SERVER"},
    };
    for (const auto& row : rows) {
        RecordedAlerts alerts;
        NetworkServer server(row.kind);
        server.setUserName(row.user);
        server.setToken(row.token, true);
        server.setAddress(row.address);
        FileSystemAccessor accessor(loop, server, nullptr);
        accessor.setQuiet(true);
        EXPECT_EQ(accessor.checkSettings(), row.alert == nullptr) << int(row.kind);
        EXPECT_EQ(RecordedAlerts::texts(), row.alert != nullptr ? std::vector<std::string>({text(row.alert)})
                                                                : std::vector<std::string>())
            << int(row.kind);
    }
}

TEST_F(FileSystemAccessorTest, RunsWithoutAProtocolFailBeforeConnecting)
{
    RecordedAlerts alerts;
    // A Dropbox server passes the checks and has no protocol here.
    NetworkServer dropbox(13);
    dropbox.setUserName("me");
    dropbox.setAddress("https://dropbox.example");
    FileSystemAccessor accessor(loop, dropbox, nullptr);
    try {
        accessor.runJob(std::make_unique<CountingListJob>("/", events));
        ADD_FAILURE() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(utf8Of(e.message), "Unknown server type");
        EXPECT_EQ(utf8Of(e.codeText), "105");
    }
    EXPECT_FALSE(accessor.hasJobManager());
    // The cloud relay passes the checks without an address; prepare refuses it.
    NetworkServer relay(40);
    relay.setUserName("me");
    relay.setToken("tok", true);
    FileSystemAccessor relayAccessor(loop, relay, nullptr);
    EXPECT_FALSE(relayAccessor.runJob(std::make_unique<CountingListJob>("/", events)));
    EXPECT_EQ(RecordedAlerts::texts(), std::vector<std::string>({text("EMAIL_SERVER_REQUIRED")}));
    EXPECT_TRUE(events.empty());
}

TEST_F(FileSystemAccessorTest, KindsGetTheirProtocols)
{
    NetworkServer dav(24);
    dav.setUserName("me");
    dav.setToken("pw", true);
    dav.setAddress("http://127.0.0.1:9/dav");
    FileSystemAccessor davAccessor(loop, dav, nullptr);
    davAccessor.createProtocol();
    EXPECT_NE(dynamic_cast<WebDAVProtocol*>(davAccessor.engine()), nullptr);
    NetworkServer site(7);
    site.setAddress("http://127.0.0.1:9/");
    FileSystemAccessor siteAccessor(loop, site, nullptr);
    siteAccessor.createProtocol();
    EXPECT_NE(dynamic_cast<HTTPClientProtocol*>(siteAccessor.engine()), nullptr);
}

TEST_F(FileSystemAccessorTest, AJobGivenWhileRunningJoinsTheChain)
{
    HTTPExchangePeer peer;
    NetworkServer server(4);
    server.setUserName("me");
    server.setToken("pw", true);
    server.setAddress(textFromBytes("http://127.0.0.1:" + std::to_string(peer.port()) + "/dav"));
    TestDialog dialog(events);
    SettingsProxyAccessor accessor(loop, server, std::make_unique<RecordingStatusUI>(events), dialog);
    ASSERT_TRUE(accessor.addJob(std::make_unique<CountingListJob>("a/", events), true));
    ASSERT_TRUE(accessor.addJob(std::make_unique<CountingListJob>("b/", events), false));
    EXPECT_FALSE(accessor.isQuiet());
    const std::string empty = "<D:multistatus xmlns:D=\"DAV:\"></D:multistatus>";
    std::string request;
    ASSERT_TRUE(peer.nextRequest(loop, request));
    EXPECT_EQ(requestLine(request), "OPTIONS /dav HTTP/1.1");
    peer.reply(loop, "200 OK", "", "");
    for (const char* path : {"/dav/a/", "/dav/b/"}) {
        ASSERT_TRUE(peer.nextRequest(loop, request));
        EXPECT_EQ(requestLine(request), std::string("PROPFIND ") + path + " HTTP/1.1");
        peer.reply(loop, "207 Multi-Status", "", empty);
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !accessor.hasJobManager(); }));
    EXPECT_EQ(std::count(events.begin(), events.end(), "listed:a/:0"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "listed:b/:0"), 1);
    EXPECT_EQ(events.back(), "passed");
    EXPECT_EQ(peer.requests.size(), 3u);
}

TEST_F(FileSystemAccessorTest, ARunThatEndsEarlyShowsAFailedTest)
{
    // Nothing listens on the port: the connection is refused and the listing never completes.
    NetworkServer server(4);
    server.setUserName("me");
    server.setToken("pw", true);
    server.setAddress("http://127.0.0.1:1/dav");
    TestDialog dialog(events);
    SettingsProxyAccessor accessor(loop, server, std::make_unique<RecordingStatusUI>(events), dialog);
    ASSERT_TRUE(accessor.addJob(std::make_unique<CountingListJob>("", events), true));
    ASSERT_TRUE(test::stepUntil(loop, [&] { return !accessor.hasJobManager(); }));
    EXPECT_EQ(std::count(events.begin(), events.end(), "passed"), 0);
    EXPECT_EQ(events.back(), "failed");
}

} // namespace
} // namespace pelrano
