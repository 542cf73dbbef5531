#include "printing/html/html_file_connection.h"

#include <memory>

#include "core/text/app_exception.h"
#include "net/http/http_response_completion_checker.h"

namespace pelrano {

namespace {

// What a response's head may take besides its body.
constexpr std::int64_t kHeadAllowance = 64 * 1024;

AppException tooLarge(std::int64_t limit)
{
    UString message("The download is larger than the ");
    message += limit / (1024 * 1024);
    message += " MiB a document may take";
    return AppException(kErrFileSave, message);
}

} // namespace

HTMLFileConnection::HTMLFileConnection(EventLoop& loop, std::int64_t limit, Completed completed,
                                       Failed failed)
    : HTTPConnection(loop), m_limit(limit), m_completed(std::move(completed)), m_failed(std::move(failed))
{
    setLogger(&m_quietLogger);
}

HTMLFileConnection::~HTMLFileConnection()
{
    // Closing on the way out reports nothing.
    m_reported = true;
    setLogger(nullptr);
}

void HTMLFileConnection::fetch(const UString& address)
{
    auto checker = std::make_unique<HTTPResponseCompletionChecker>(true);
    checker->setLimits(kHeadAllowance, 200, m_limit);
    try {
        sendRequest(address, nullptr, std::move(checker));
    } catch (const CException& error) {
        reportFailure(AppException(error));
    }
}

void HTMLFileConnection::handleBytesRead(const char* data, std::int32_t length)
{
    m_received += length;
    if (m_received > m_limit + kHeadAllowance) {
        handleError(tooLarge(m_limit));
        return;
    }
    HTTPConnection::handleBytesRead(data, length);
}

void HTMLFileConnection::handleResponse(const UString&, const UString& status, CMIMEHeader&, DataSource& body)
{
    if (m_reported)
        return;
    if (!noError()) {
        reportFailure(AppException(kErrUnexpected, getErrorText()));
        return;
    }
    if (body.length() > m_limit) {
        reportFailure(tooLarge(m_limit));
        return;
    }
    m_reported = true;
    m_completed(status, body);
}

void HTMLFileConnection::closeAfterError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    HTTPConnection::closeAfterError(error);
    if (life.alive())
        reportFailure(error);
}

void HTMLFileConnection::reportFailure(const AppException& error)
{
    if (m_reported)
        return;
    m_reported = true;
    m_failed(error);
}

} // namespace pelrano
