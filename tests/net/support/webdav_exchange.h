#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "net/files/webdav_protocol.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/http_exchange_peer.h"

// What the WebDAV tests share: listing pieces and a client of the scripted peer.
namespace pelrano::test {

// 1994-11-06 08:49:37 UTC, as a listing gives it.
constexpr const char* kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// A listing job that keeps the names it got.
struct NamesJob : DirectoryListingJob {
    NamesJob(const char* path, std::vector<std::string>& names) : DirectoryListingJob(path), m_names(names) {}
    void gotDirectoryListing(FileDetailsList& files, StringList& folders) override;
    std::vector<std::string>& m_names;
};

// A WebDAV client of the scripted peer, without a proxy from the environment.
struct WebDAVExchange : FileProtocolExchange {
    WebDAVExchange();
    std::unique_ptr<WebDAVProtocol> open(const std::string& path);
    // Runs the job after a log-in (the OPTIONS request answered here) and before a log-out.
    void run(WebDAVProtocol& dav, std::unique_ptr<ProtocolJob> job, const char* base = "/dav");
};

// One <response> of a multistatus listing, its elements under the prefix p ("D:", or "").
inline std::string response(const std::string& p, const std::string& href, const std::string& props,
                            const std::string& declarations = "")
{
    return "<" + p + "response" + declarations + "><" + p + "href>" + href + "</" + p + "href><" + p +
           "propstat><" + p + "prop>" + props + "</" + p + "prop><" + p + "status>HTTP/1.1 200 OK</" + p +
           "status></" + p + "propstat></" + p + "response>\n";
}

inline std::string fileProps(const std::string& p, const std::string& length, const std::string& date = kDate)
{
    return "<" + p + "resourcetype/><" + p + "getcontentlength>" + length + "</" + p + "getcontentlength><" +
           p + "getlastmodified>" + date + "</" + p + "getlastmodified>";
}

inline std::string folderProps(const std::string& p)
{
    return "<" + p + "resourcetype><" + p + "collection/></" + p + "resourcetype><" + p + "getlastmodified>" +
           kDate + "</" + p + "getlastmodified>";
}

// A listing of the one file "a.txt" of 5 bytes, and the 207 reply carrying it.
inline std::string oneFileListing()
{
    return "<D:multistatus xmlns:D=\"DAV:\">" + response("D:", "/dav/docs/a.txt", fileProps("D:", "5")) +
           "</D:multistatus>";
}

inline std::string finalListingReply()
{
    const std::string listing = oneFileListing();
    return "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + std::to_string(listing.size()) +
           "\r\nConnection: close\r\n\r\n" + listing;
}

inline void NamesJob::gotDirectoryListing(FileDetailsList& files, StringList& folders)
{
    for (std::int32_t i = 0; i < files.count(); ++i)
        m_names.push_back(utf8Of(files.get(i)->name));
    for (std::int32_t i = 0; i < folders.count(); ++i)
        m_names.push_back(utf8Of(*folders.get(i)));
}

inline WebDAVExchange::WebDAVExchange()
{
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
}

inline std::unique_ptr<WebDAVProtocol> WebDAVExchange::open(const std::string& path)
{
    auto dav = std::make_unique<WebDAVProtocol>(
        loop, &logger, textFromBytes("http://127.0.0.1:" + std::to_string(peer.port()) + path), false);
    dav->setListener(&listener);
    return dav;
}

inline void WebDAVExchange::run(WebDAVProtocol& dav, std::unique_ptr<ProtocolJob> job, const char* base)
{
    auto login = std::make_unique<FileSystemLoginJob>("me", "pw");
    job->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
    login->setNext(std::move(job));
    dav.setCurrentJob(std::move(login));
    std::string request;
    ASSERT_TRUE(peer.nextRequest(loop, request));
    EXPECT_EQ(requestLine(request), std::string("OPTIONS ") + base + " HTTP/1.1");
    EXPECT_EQ(headerValue(request, "User-Agent"), "WebDAVFS/1.8");
    peer.reply(loop, "200 OK", "DAV: 1,2\r\n", "");
}

} // namespace pelrano::test
