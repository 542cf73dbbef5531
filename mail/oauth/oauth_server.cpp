/*
 * Receives the browser's redirect at the end of a sign-in and passes its code on. The server makes
 * one talker per connection; the talker replies first, then checks the query and posts the code to
 * the requestor. The server's timer closes idle connections and ends a sign-in that took too long.
 * Server and talkers each hold their own watched pointer to the requestor, so clearing the
 * server's leaves the talkers' in place.
 */
#include "mail/oauth/oauth_server.h"

#include <netinet/in.h>

#include <string>
#include <utility>
#include <vector>

#include "core/lists/key_value_list.h"
#include "core/parsers/url_utils.h"
#include "core/text/app_language.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/oauth/oauth_requestors.h"
#include "net/http/http_response.h"

namespace pelrano {

namespace {

constexpr ResponseTableEntry kOAuthRedirectMethods[] = {
    {"GET", 0, 0, nullptr}, {"PUT", 0, 0, nullptr}, {"POST", 0, 0, nullptr}, kResponseTableEnd};

// The query of the request line ("GET /?code=..&state=.. HTTP/1.1"), undecoded; empty without "?".
UString redirectQuery(DataSource& request)
{
    // Reads no more than the limit for a request head, however long the request is.
    const std::int64_t length = std::min<std::int64_t>(request.length(), HTTPServerTalker::kMaxHeadBytes);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        request.read(text.data(), 0, length);
    // Without a line end, find gives npos and the whole text is kept. "GET /?code=a&state=b
    // HTTP/1.1" ends as "code=a&state=b".
    text = text.substr(0, text.find("\r\n"));
    const std::size_t mark = text.find('?');
    if (mark == std::string::npos)
        return UString();
    std::string query = text.substr(mark + 1);
    const std::size_t version = query.find(" HTTP/");
    if (version != std::string::npos)
        query.erase(version);
    UString out;
    out.assignBytes(query.data(), static_cast<std::int64_t>(query.size()), 0);
    return out;
}

// Answers each connection's first request; the code of a GET goes to the requestor.
class OAuthTalker : public HTTPServerTalker {
public:
    OAuthTalker(EventLoop& loop, Logger* logger, HTTPServerState* state, OAuthRequestors& requestors,
                WatchedPointer<OAuthRequestor> requestor)
        : HTTPServerTalker(loop, logger, kOAuthRedirectMethods, state, "POST GET"), m_requestors(requestors),
          m_requestor(std::move(requestor)), m_openedAt(requestors.now())
    {
    }

    // Still waiting for its first whole request on an open connection.
    bool isWaiting() const { return !m_answered && isConnectionOpen(); }
    double openedAt() const { return m_openedAt; }

    bool processRequest(UString& method, UString&, DataSource& request) override
    {
        if (m_answered)
            return true; // one request per connection: later ones get no answer
        // Set before the reply is sent, so from here on the talker no longer counts as waiting and
        // neither the idle limit nor a newcomer closes it.
        m_answered = true;
        m_requestors.log("Received OAuthTalker response");
        OAuthRequestor* requestor = m_requestor.get();
        auto reply = std::make_unique<HTTPResponse>();
        reply->statusCode = "302";
        reply->reasonText = "Found";
        // The browser gets the landing page whatever becomes of the code, since the reply is sent
        // before the query is looked at.
        reply->header.addField("Location", m_requestors.services().config.landingPage);
        // The connection closes once the reply is out: it has no second request to serve.
        sendHTTPResponse(std::move(reply), true, nullptr);
        if (!method.equals("GET")) {
            m_requestors.log("OAuthTalker processRequest invalid method");
            return true;
        }
        const UString query = redirectQuery(request);
        if (query.isEmpty() || requestor == nullptr)
            return true;
        KeyValueList fields;
        parseQueryString(fields, query);
        const UString code = fields.valueOf("code");
        const UString state = fields.valueOf("state");
        // A redirect that does not carry this sign-in's state is dropped. Only this connection is
        // used up by it: the listener goes on, and the right redirect can still come on another
        // one.
        if (!state.equals(requestor->signInState())) {
            m_requestors.log("OAuthTalker processRequest state does not match: code not exchanged");
            return true;
        }
        // The log gets asterisks in place of the code.
        m_requestors.log("OAuthTalker processRequest authCode= ****");
        m_requestors.post(m_requestor, [code](OAuthRequestor& live) { live.exchangeCode(code); });
        return true;
    }

private:
    OAuthRequestors& m_requestors;
    WatchedPointer<OAuthRequestor> m_requestor;
    double m_openedAt;
    bool m_answered = false;
};

// The listed talkers still waiting for their first request, the oldest first.
std::vector<OAuthTalker*> waitingTalkers(const HTTPServer& server)
{
    std::vector<OAuthTalker*> out;
    for (std::size_t i = 0; i < server.talkerCount(); ++i) {
        auto* talker = dynamic_cast<OAuthTalker*>(server.talkerAt(i));
        if (talker != nullptr && talker->isWaiting())
            out.push_back(talker);
    }
    return out;
}

} // namespace

OAuthServer::OAuthServer(OAuthRequestors& requestors, WatchedPointer<OAuthRequestor> requestor)
    : HTTPServer(requestors.services().loop, nullptr, kConnectionLimit, nullptr,
                 std::make_unique<HTTPServerState>()),
      m_requestors(requestors), m_requestor(std::move(requestor)), m_createdAt(requestors.now())
{
    // The base class was given no logger because m_nullLogger is a member and is constructed only
    // after the base.
    setLogger(&m_nullLogger);
    setListenAddress(INADDR_LOOPBACK);
}

OAuthServer::~OAuthServer()
{
    // Members are destroyed before the base class, so the base must let go of m_nullLogger here.
    setLogger(nullptr);
}

std::unique_ptr<HTTPServerTalker> OAuthServer::createTalker()
{
    if (m_requestor.get() == nullptr)
        return nullptr;
    return std::make_unique<OAuthTalker>(loop(), &m_nullLogger, getServerState(), m_requestors, m_requestor);
}

void OAuthServer::startListening(std::uint16_t port)
{
    HTTPServer::startListening(port);
    // Both time limits are checked in handleTimer, so neither would work without the timer.
    enableTimer();
}

void OAuthServer::handleNewServerConnection(int fd)
{
    const std::int32_t limit = getConnectionLimit();
    // With a limit of 3 the fourth connection gets here. A limit of 0, as stopAccepting sets it,
    // closes nothing, and neither does a server whose talkers have all had their request.
    if (limit > 0 && connectionCount() >= limit) {
        const std::vector<OAuthTalker*> waiting = waitingTalkers(*this);
        if (!waiting.empty()) {
            m_requestors.log("OAuthServer closes an idle connection for a new one");
            waiting.front()->closeConnection();
        }
    }
    HTTPServer::handleNewServerConnection(fd);
}

void OAuthServer::handleTimer()
{
    HTTPServer::handleTimer();
    const double now = m_requestors.now();
    // The loop runs over a separate list, so closing a connection cannot disturb the iteration. A
    // connection opened at 100 is kept at 105 and closed at the first tick after that.
    for (OAuthTalker* talker : waitingTalkers(*this)) {
        if (now - talker->openedAt() > kIdleConnectionSeconds)
            talker->closeConnection();
    }
    if (m_requestor.get() == nullptr || m_requestors.now() - m_createdAt <= kTimeoutSeconds)
        return;
    // Copied first, because the next line empties the member. With the member empty later ticks
    // return above, and createTalker makes no more talkers.
    const WatchedPointer<OAuthRequestor> requestor = m_requestor;
    m_requestor.reset(); // told once
    m_requestors.post(requestor, [](OAuthRequestor& live) {
        live.requestFailed(AppLanguage::lookup("NET_ERR_TIMEOUT"), false);
    });
}

void OAuthServer::stopAccepting()
{
    // Cuts the timeout and new talkers off from the requestor.
    m_requestor.reset();
    setConnectionLimit(0);
    close();
}

} // namespace pelrano
