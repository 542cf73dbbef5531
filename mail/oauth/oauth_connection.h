#pragma once

#include "core/threads/life_token.h"
#include "net/http/http_connection.h"

namespace pelrano {

class OAuthRequestor;
class OAuthRequestors;

// The token request of one OAuthRequestor: a self-deleting HTTP connection that hands the reply
// or its failure to its requestor, while that lives and has not let it go.
// A 200 reply goes to parseTokenReply; another status to requestFailed with "Error ", the status
// and, when the JSON body has a non-empty "error", CR LF and that text; a reply past the token
// reply's bound (cut as it arrives) to requestFailed with "Invalid response for OAuth
// authentication"; a connection failure, or
// the connection going away without a reply, ends the request silently. Main thread.
class OAuthConnection : public AutonomousHTTPConnection {
public:
    OAuthConnection(EventLoop& loop, OAuthRequestors& requestors, WatchedPointer<OAuthRequestor> requestor);
    ~OAuthConnection() override;

    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;
    void closeAfterError(const AppException& error) override;
    // The requestor let go of this connection: nothing reaches it any more.
    void detachRequestor() { m_requestor.reset(); }

private:
    OAuthRequestors& m_requestors;
    WatchedPointer<OAuthRequestor> m_requestor;
};

} // namespace pelrano
