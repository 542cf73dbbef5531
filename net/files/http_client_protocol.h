#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_file_source.h"
#include "core/text/list.h"
#include "net/files/html_doc_dir_list.h"
#include "net/files/http_file_system_protocol.h"

namespace pelrano {

// The remote-folder protocol of web sites whose folders are HTML pages. A folder is the address
// of a page: listing it fetches the page (or takes it from the cache of the last kMaxCachedPages
// parsed pages) and reports the page's pictures as files and its links as subfolders, resolved
// (html_doc_dir_list.h); there are no sizes or dates. Getting a file is a GET of its address
// that resumes an interrupted download with "Range" (setResumeData); sending one is a POST of
// its raw bytes. Every other file request fails at once with "NOT_IMPLEMENTED".
//
// Credentials: the account's Basic credentials go with every request from the first one, but
// only to the account's own server (scheme, host and port); a page reached on another server (a
// link, a redirect) gets none, and a challenge from there fails the request instead of being
// answered (HTTPFileSystemProtocol). A path names a page on the account's server.
//
// Links: a path with CR or LF is refused (AppException kErrUnexpected naming it); the request
// writer percent-encodes the other control bytes, blanks and non-ASCII bytes.
//
// Resume: with resume data held and a Range field sent, a "206" reply is merged into the held
// bytes once its head has arrived, so the job receives the earlier status line and head and
// the whole body. The held bytes are dropped when a get-file exchange ends without a merge.
//
// Thread: the loop's thread of the connection; a completion may delete the client.
class HTTPClientProtocol : public HTTPFileSystemProtocol {
public:
    enum Step : std::int32_t { kGetStep = 100, kListStep = 101, kSendStep = 102 };
    static constexpr std::int32_t kMaxCachedPages = 10;

    // `serverAddress`: "http[s]://host[:port][/path]".
    HTTPClientProtocol(EventLoop& loop, Logger* statusListener, const UString& serverAddress);
    ~HTTPClientProtocol() override;

    const char* protocolName() override { return "HTTPClient"; }
    void handleData(const char* bytes, std::int32_t count) override;
    // Sends nothing: clears the cookies, keeps the credentials and reports the login at once.
    void requestLogin(const char* userName, const char* password) override;
    void requestDirectoryListing(const UString& path) override;
    void requestGetFile(const UString& path, DataSource* target) override;
    void requestSendFile(const UString& path, DataCollection& data, std::int64_t value) override;
    void requestCreateDirectory(const UString& path) override;
    void requestDeleteDirectory(const UString& path) override;
    void requestDeleteFile(const UString& path) override;
    void requestRenameDirectory(const UString& path, const UString& newName) override;
    void requestRenameFile(const UString& path, const UString& newName) override;
    // Takes the data over (a file shared, anything else copied and emptied); null or empty: none.
    void setResumeData(DataSource* data) override;
    // A null table: the challenge-answering table when there is a user name and the request goes
    // to the account's own server, else HTTPJobProtocol::kDefaultResponseTable.
    void sendHTTPRequest(std::unique_ptr<HTTPRequest> request, const ResponseTableEntry* table,
                         std::int64_t expectedSize) override;

    // Pages are kept under their full address (a path is taken on the account's server), so that
    // their links resolve to full addresses.
    UString pageAddress(const UString& path);
    HTMLDocDirList* findCachedPage(const UString& path);
    // Replaces the page of that address, dropping the oldest beyond kMaxCachedPages.
    HTMLDocDirList* cachePage(const UString& path, DataSource& body);
    std::int32_t cachedPageCount() const { return m_pageCache.count(); }
    const UString& requestPath() const { return m_requestPath; }
    DataFileSource* resumeData() const { return m_resumeData.get(); }

protected:
    bool processFileResponse(std::int32_t step, const UString& status, DataSource& response) override;

private:
    void handleGetFileResponse(DataSource& response);
    void handleListingResponse(DataSource& response);
    void handleSendFileResponse();
    void reportPageListing(HTMLDocDirList& page);
    std::unique_ptr<HTTPRequest> newRequest(const UString& path, const char* method, std::int32_t step);
    // Whether a request to that URL (absolute, or a path) goes to the account's own server.
    bool goesToAccountServer(const UString& url);

    List<HTMLDocDirList> m_pageCache{true, 10};
    UString m_requestPath;
    UString m_uploadPath;
    std::unique_ptr<DataFileSource> m_resumeData;
};

} // namespace pelrano
