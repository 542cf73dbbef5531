#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// A scripted HTTP server on 127.0.0.1 port 0 for clients that open one connection per request:
// nextRequest accepts the next connection and reads one whole request (head and a
// Content-Length body); reply sends the bytes and closes that connection. With `sameConnection`
// and `keepOpen`, a client that keeps its connection can be served several requests on one.
class HTTPExchangePeer {
public:
    HTTPExchangePeer();
    int port() const;
    // False when no whole request arrived in time.
    bool nextRequest(EventLoop& loop, std::string& request, bool sameConnection = false);
    void reply(EventLoop& loop, const std::string& bytes, bool keepOpen = false);
    // Whether a new connection is waiting (the client reconnected).
    bool hasPendingConnection();
    // Sends `head`, then `block` again and again on the request's connection while the client
    // reads, until `stop` answers true, the client closed, or `maxBytes` went out (from a thread
    // of its own while the loop steps the client). Answers the bytes sent.
    std::int64_t feed(EventLoop& loop, const std::string& head, const std::string& block,
                      const std::function<bool()>& stop, std::int64_t maxBytes);
    // A reply with that status line, the fields (each ending in CR LF) and body.
    void reply(EventLoop& loop, const std::string& status, const std::string& fields,
               const std::string& body);

    std::vector<std::string> requests; // every request read, in order

private:
    UniqueFd m_listen;
    UniqueFd m_peer;
};

// What a test of a file protocol against a scripted HTTP peer holds: the loop, the protocol's
// log and job listener, and the peer.
struct FileProtocolExchange {
    // The next whole request (a failure names the log and the listener's events when none came).
    std::string next();
    // Steps the loop until the chain ended (allJobsDone); false when it did not in time.
    bool done();
    // Answers the request with `head` and then `block` again and again, as long as the client
    // reads, until the client refuses the reply as larger than allowed (a failure when it does
    // not, or when maxBytes went out first); the bytes sent. The log is cleared after.
    std::int64_t feedUntilRefused(const std::string& head, const std::string& block,
                                  std::int64_t maxBytes = std::int64_t{1} << 30);

    EventLoop loop;
    RecordingLogger logger;
    RecordingJobListener listener;
    HTTPExchangePeer peer;
};

// The request line of a raw request ("PUT /dav/a.txt HTTP/1.1").
std::string requestLine(const std::string& request);
// The value of the named header field of a raw request or reply; empty when absent.
std::string headerValue(const std::string& message, const std::string& name);
// The bytes after the blank line.
std::string bodyOf(const std::string& message);

} // namespace pelrano::test
