#include "mail/oauth/oauth_connection.h"

#include <string>
#include <utility>

#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/oauth/oauth_requestors.h"

namespace pelrano {

OAuthConnection::OAuthConnection(EventLoop& loop, OAuthRequestors& requestors,
                                 WatchedPointer<OAuthRequestor> requestor)
    : AutonomousHTTPConnection(loop), m_requestors(requestors), m_requestor(std::move(requestor))
{
}

OAuthConnection::~OAuthConnection()
{
    if (OAuthRequestor* requestor = m_requestor.get())
        requestor->connectionDeleted();
}

void OAuthConnection::handleResponse(const UString&, const UString& status, CMIMEHeader&, DataSource& body)
{
    OAuthRequestor* requestor = m_requestor.get();
    if (requestor == nullptr)
        return;
    m_requestors.log("Received OAuthConnection response");
    if (isReplyTooLarge()) {
        requestor->requestFailed(UString("Invalid response for OAuth authentication"), true);
        return;
    }
    if (!noError()) {
        // A reply cut short is no answer: the request ends as a connection failure does.
        requestor->requestFailed(getErrorText(), false);
        return;
    }
    // One byte past the limit is enough to tell a reply that is too long.
    const std::int64_t length = std::min<std::int64_t>(body.length(), OAuthRequestor::kMaxReplyBytes + 1);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        body.read(bytes.data(), 0, length);
    if (status.equals("200")) {
        requestor->parseTokenReply(bytes);
        return;
    }
    UString text("Error ");
    text += status;
    if (length <= OAuthRequestor::kMaxReplyBytes) {
        UString json;
        json.assignBytes(bytes.data(), length, kCodePageUTF8);
        HashTable reply;
        UString error;
        if (JSONParser().parse(reply, json) && reply.getString(error, "error") && !error.isEmpty()) {
            text += "\r\n";
            text += error;
        }
    }
    requestor->requestFailed(text, true);
}

void OAuthConnection::closeAfterError(const AppException& error)
{
    OAuthRequestor* requestor = m_requestor.get();
    if (requestor == nullptr) {
        AutonomousHTTPConnection::closeAfterError(error);
        return;
    }
    // The requestor deletes this connection as it ends.
    requestor->requestFailed(error.message, false);
}

} // namespace pelrano
