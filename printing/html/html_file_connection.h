#pragma once

#include <cstdint>
#include <functional>

#include "net/http/http_connection.h"

namespace pelrano {

class AppException;
class DataSource;

// The download of a web address that names a PDF file, for one document of the HTML print
// controller: one GET through the program's HTTP client (redirects followed), whose outcome is
// reported once, to `completed` with the final status and body, or to `failed` with the error.
// A body that grows past `limit` bytes while it arrives (its announced length, or the bytes
// received) is refused then and there: the connection closes and `failed` hears kErrFileSave with
// a text that says so, so a hostile server can make the program hold at most about `limit` bytes.
//
// The owner keeps the object for one download and destroys it (never from inside the callbacks)
// to drop a download it no longer wants: nothing is reported after that. Loop thread.
class HTMLFileConnection : public HTTPConnection {
public:
    using Completed = std::function<void(const UString& status, DataSource& body)>;
    using Failed = std::function<void(const AppException& error)>;

    HTMLFileConnection(EventLoop& loop, std::int64_t limit, Completed completed, Failed failed);
    ~HTMLFileConnection() override;

    // Starts the GET; an address that cannot even be asked for is reported to `failed`.
    void fetch(const UString& address);

    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;
    void closeAfterError(const AppException& error) override;
    void handleBytesRead(const char* data, std::int32_t length) override;

private:
    void reportFailure(const AppException& error);

    std::int64_t m_limit;
    std::int64_t m_received = 0;
    bool m_reported = false;
    Completed m_completed;
    Failed m_failed;
    NullLogger m_quietLogger;
};

} // namespace pelrano
