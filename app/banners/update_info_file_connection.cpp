/*
 * Limits one archive download: redirects and incoming bytes are checked here before the base class
 * handles them, while the answer and the closing go to the manager, whose downloadClosed deletes
 * the object.
 */
#include "app/banners/update_info_file_connection.h"

#include "app/banners/update_info_manager.h"
#include "core/text/app_exception.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_protocol.h"

namespace pelrano {

UpdateInfoFileConnection::UpdateInfoFileConnection(EventLoop& loop, UpdateInfoManager& manager,
                                                   std::int64_t maxBytes)
    : HTTPConnection(loop), m_manager(manager), m_maxBytes(maxBytes)
{
    setLogger(&m_nullLogger);
    setAutoDelete(true);
}

UpdateInfoFileConnection::~UpdateInfoFileConnection()
{
    // m_nullLogger is destroyed before the base class's destructor runs, so the base must not keep
    // a pointer to it.
    setLogger(nullptr);
}

void UpdateInfoFileConnection::destroy()
{
    m_manager.downloadClosed(this);
}

bool UpdateInfoFileConnection::handleRedirect(CMIMEHeader& header)
{
    const CMIMEField* field = header.findField("Location");
    if (field == nullptr)
        return false;
    // Resolved first, so a relative Location such as "/b.zip" is judged by the scheme of the
    // current URL.
    const UString next = resolveReference(getURL(), field->getValue());
    if (next.indexOfIgnoreCase("https://", 0, 8) != 0)
        return false;
    return HTTPConnection::handleRedirect(header);
}

void UpdateInfoFileConnection::handleBytesRead(const char* data, std::int32_t length)
{
    m_received += length;
    // Exactly m_maxBytes still passes. Closing can end in destroy, which deletes this object,
    // hence the immediate return.
    if (m_received > m_maxBytes) {
        closeAfterError(AppException(kErrZip, "Banner archive too large", ""));
        return;
    }
    HTTPConnection::handleBytesRead(data, length);
}

void UpdateInfoFileConnection::handleResponse(const UString&, const UString& status, CMIMEHeader&,
                                              DataSource& body)
{
    m_manager.archiveReceived(status, body);
}

} // namespace pelrano
