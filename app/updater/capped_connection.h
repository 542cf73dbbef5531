#pragma once

#include <cstdint>
#include <memory>

#include "net/http/http_connection.h"

namespace pelrano {

// An HTTP client connection for what the updater fetches from the maker (the update list, a
// release's package and its signature): https addresses only, redirects included, and a bound on
// the size of the answer. A fetch that passes the bound fails as a read failure does
// (handleError, AppException kErrUnexpected "The download is larger than its limit"), as soon
// as the bytes received pass the bound plus kHeadAllowance for the head and the chunk framing;
// bodyWithinCap tells whether a whole decoded body keeps to it. Lifetime and thread as
// HTTPConnection.
class CappedHTTPConnection : public HTTPConnection {
public:
    static constexpr std::int64_t kHeadAllowance = 64 * 1024;
    // The failures' messages: an answer past the bound, an address that is not https.
    static constexpr const char* kTooLargeText = "The download is larger than its limit";
    static constexpr const char* kHttpsOnlyText = "Only https addresses are fetched";

    CappedHTTPConnection(EventLoop& loop, std::int64_t maxBodyBytes);
    ~CappedHTTPConnection() override;

    // Raises AppException kErrUnexpected "Only https addresses are fetched" for any other
    // address, before anything is sent.
    void sendRequest(const UString& url, DataSource* body,
                     std::unique_ptr<DataCompletionChecker> checker) override;
    void handleBytesRead(const char* data, std::int32_t length) override;

    bool bodyWithinCap(DataSource& body) const;
    std::int64_t maxBodyBytes() const { return m_maxBodyBytes; }

    // True for "https://" (any case) and a host.
    static bool isHttpsAddress(const UString& url);

private:
    std::int64_t m_maxBodyBytes;
    std::int64_t m_received = 0;
};

} // namespace pelrano
