#pragma once

#include <cstdint>
#include <memory>

#include "core/system/logger.h"
#include "core/threads/life_token.h"
#include "net/http/http_server.h"

namespace pelrano {

class OAuthRequestor;
class OAuthRequestors;

// The loopback listener of one browser sign-in: an HTTP server on 127.0.0.1 with at most 3
// connections, logging nothing of its traffic, whose talkers answer every request with a 302 to
// the landing page and hand the "code" of the first GET whose "state" is the sign-in's to the
// requestor's code exchange (after the current callback, through OAuthRequestors::post).
// kTimeoutSeconds after it was made (on the requestors' clock; activity does not renew it) it ends
// the request silently. It reaches its requestor only while that lives; detachRequestor cuts the link.
// Idle local connections do not keep the browser out: a connection that has not sent a whole
// request kIdleConnectionSeconds after it opened is closed, and a connection that comes while all
// slots are taken takes the slot of the oldest one still waiting for its request.
// Owned by its requestor, then by OAuthRequestors once retired. Main thread.
class OAuthServer : public HTTPServer {
public:
    static constexpr double kTimeoutSeconds = 300;
    static constexpr std::int32_t kConnectionLimit = 3;
    static constexpr double kIdleConnectionSeconds = 5;

    OAuthServer(OAuthRequestors& requestors, WatchedPointer<OAuthRequestor> requestor);
    ~OAuthServer() override;

    std::unique_ptr<HTTPServerTalker> createTalker() override;
    void startListening(std::uint16_t port) override;
    void handleTimer() override;
    void handleNewServerConnection(int fd) override;
    void detachRequestor() { m_requestor.reset(); }
    // Closes the listening socket and refuses peers; the open connections finish their replies.
    void stopAccepting();

private:
    OAuthRequestors& m_requestors;
    WatchedPointer<OAuthRequestor> m_requestor;
    double m_createdAt;
    NullLogger m_nullLogger;
};

} // namespace pelrano
