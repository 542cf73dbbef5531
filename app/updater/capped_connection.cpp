#include "app/updater/capped_connection.h"

#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "net/http/http_text.h"

namespace pelrano {

CappedHTTPConnection::CappedHTTPConnection(EventLoop& loop, std::int64_t maxBodyBytes)
    : HTTPConnection(loop), m_maxBodyBytes(maxBodyBytes)
{
}

CappedHTTPConnection::~CappedHTTPConnection() = default;

bool CappedHTTPConnection::isHttpsAddress(const UString& url)
{
    return url.startsWithIgnoreCase("https://") && !splitURLComponents(url).host.isEmpty();
}

void CappedHTTPConnection::sendRequest(const UString& url, DataSource* body,
                                       std::unique_ptr<DataCompletionChecker> checker)
{
    if (!isHttpsAddress(url))
        throwAppException(AppException(kErrUnexpected, kHttpsOnlyText, "sendRequest"));
    // A redirect starts over: only the last answer counts.
    m_received = 0;
    HTTPConnection::sendRequest(url, body, std::move(checker));
}

void CappedHTTPConnection::handleBytesRead(const char* data, std::int32_t length)
{
    m_received += length;
    if (m_received > m_maxBodyBytes + kHeadAllowance) {
        handleError(AppException(kErrUnexpected, kTooLargeText, "handleBytesRead"));
        return;
    }
    HTTPConnection::handleBytesRead(data, length);
}

bool CappedHTTPConnection::bodyWithinCap(DataSource& body) const
{
    return body.length() <= m_maxBodyBytes;
}

} // namespace pelrano
