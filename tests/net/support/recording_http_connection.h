#pragma once

#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_connection.h"

namespace pelrano::test {

// What an HTTP client connection handed on.
struct HTTPAnswer {
    std::string url;
    std::string status;
    std::string body;
    bool noError = true;
};

// An HTTP client connection that records its answers and errors.
class RecordingHTTPConnection : public HTTPConnection {
public:
    explicit RecordingHTTPConnection(EventLoop& loop) : HTTPConnection(loop) {}
    void handleResponse(const UString& url, const UString& status, CMIMEHeader&, DataSource& body) override
    {
        std::string bytes(static_cast<std::size_t>(body.length()), '\0');
        if (!bytes.empty())
            body.read(bytes.data(), 0, body.length());
        answers.push_back({url.text8(), status.text8(), bytes, noError()});
    }
    void handleError(const AppException& error) override
    {
        errors.push_back(error);
        HTTPConnection::handleError(error);
    }

    std::vector<HTTPAnswer> answers;
    std::vector<AppException> errors;
};

} // namespace pelrano::test
