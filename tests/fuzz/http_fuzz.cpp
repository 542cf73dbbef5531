// Feeds arbitrary bytes to the HTTP readers of outside input, without sockets. The first byte
// chooses the case and its options, the second where the rest is split into two arrivals:
//   0  a request as the server reads it: completion, request line and head, body, and the
//      Authorization fields checked against credentials (Basic and Digest, also a right Digest
//      answer made for the request with the input's nonce count and client nonce);
//   1  a response as the client reads it: completion (close-delimited or not, a HEAD reply or
//      not), status, head and decoded body, handed to the client connection; its challenges
//      answered as the client would;
//   2  a redirect: "base URL LF reply", the reply's Location resolved against the base URL and
//      followed, its cookies stored;
//   3  cookies: the input as a head with Set-Cookie fields and as a Cookie text, stored and
//      read back.
// Each must end on every input normally or with the program's own exception, never a crash, a
// sanitizer report, a hang or a leak.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_connection.h"
#include "net/http/http_message.h"
#include "net/http/http_protocol.h"
#include "net/http/http_request.h"
#include "net/http/http_response_completion_checker.h"
#include "net/http/http_text.h"
#include "net/sockets/connection_clock.h"
#include "platform/event_loop.h"

namespace {

using namespace pelrano;

template <class F> void guarded(F&& f)
{
    try {
        f();
    } catch (const CException&) {
        // The program's own refusal of bad input is a clean end.
    }
}

// A clock that stands still, so a nonce never expires in the middle of a run.
class StillClock : public ConnectionClock {
public:
    std::int64_t nowMillis() const override { return 1000; }
};

StillClock& stillClock()
{
    static StillClock clock;
    return clock;
}

EventLoop& fuzzLoop()
{
    static int argc = 1;
    static char name[] = "http_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    static EventLoop* events = new EventLoop;
    (void)application;
    return *events;
}

void readAll(DataSource& source)
{
    if (source.length() > 0)
        (void)bytesOf(source, 0, source.length());
}

void touchHeader(const CMIMEHeader& header)
{
    UString value;
    for (std::int32_t i = 0; i < header.fieldCount(); ++i)
        header.getField(i)->decodeValue(value);
}

// Feeds the bytes to the checker in two arrivals, as a connection receives them; true once
// the checker finds the message whole.
bool arrive(HTTPResponseCompletionChecker& checker, DataBuffer& message, const std::string& bytes,
            std::size_t split)
{
    message.clear();
    message.appendBytes(bytes.data(), static_cast<std::int64_t>(split));
    bool complete = checker.isComplete(message);
    if (!complete && split < bytes.size()) {
        message.appendBytes(bytes.data() + split, static_cast<std::int64_t>(bytes.size() - split));
        complete = checker.isComplete(message);
    }
    return complete;
}

void serverRequest(const std::string& bytes, std::size_t split)
{
    HTTPResponseCompletionChecker checker(false);
    DataBuffer request;
    arrive(checker, request, bytes, split);
    if (checker.completedLength() >= 0)
        request.setLength(checker.completedLength());

    HTTPProtocol protocol;
    protocol.setClock(stillClock());
    UString method;
    UString path;
    UString target;
    guarded([&] {
        CMIMEHeader header;
        DataBuffer body;
        protocol.parseRequest(method, path, target, header, &body, request);
        touchHeader(header);
        readAll(body);
    });

    for (const char* qop : {"auth", "auth-int"}) {
        DigestRecord record;
        protocol.initServerDigest(record, UString("user"), UString("secret"), "Pelrano");
        record.qop = qop;
        record.nonce = "n0";
        record.opaque = "o0";
        guarded([&] { (void)protocol.verifyAuthorization(record, request); });

        // A right answer for this request, with the nonce count and client nonce the input's
        // last line gives, put in front of its own fields.
        const std::size_t lineEnd = bytes.find("\r\n");
        if (lineEnd == std::string::npos)
            continue;
        const std::size_t lastLine = bytes.rfind('\n');
        const std::string tail = bytes.substr(lastLine + 1);
        const std::string nc = tail.substr(0, 8);
        const std::string cnonce = tail.size() > 8 ? tail.substr(8) : std::string();
        guarded([&] {
            UString answer;
            DataBuffer body;
            if (record.qop == "auth-int") {
                UString m, p, t;
                CMIMEHeader h;
                protocol.parseRequest(m, p, t, h, &body, request);
            }
            protocol.computeDigestAuthorization(answer, record, target, method, &body, textFromBytes(cnonce),
                                                textFromBytes(nc));
            std::string signedRequest = bytes.substr(0, lineEnd + 2) + "Authorization: " + utf8Of(answer) +
                                        "\r\n" + bytes.substr(lineEnd + 2);
            DataBuffer again;
            again.appendBytes(signedRequest.data(), static_cast<std::int64_t>(signedRequest.size()));
            (void)protocol.verifyAuthorization(record, again);
            (void)protocol.verifyAuthorization(record, again); // the same answer again: a replay
        });
    }
}

// The client connection up to the hand-over, with redirects left unfollowed (they would
// connect); the body is read as a user would.
class FuzzConnection : public HTTPConnection {
public:
    FuzzConnection() : HTTPConnection(fuzzLoop()) {}
    bool handleRedirect(CMIMEHeader&) override { return false; }
    void handleResponse(const UString&, const UString&, CMIMEHeader& header, DataSource& body) override
    {
        touchHeader(header);
        readAll(body);
    }
    void handleError(const AppException&) override {}
};

void clientResponse(const std::string& bytes, std::size_t split, std::uint8_t flags)
{
    {
        FuzzConnection connection;
        auto checker = std::make_unique<HTTPResponseCompletionChecker>((flags & 1) != 0);
        checker->setHeadRequest((flags & 2) != 0);
        connection.beginRequest(std::move(checker));
        connection.handleBytesRead(bytes.data(), static_cast<std::int32_t>(split));
        connection.handleBytesRead(bytes.data() + split, static_cast<std::int32_t>(bytes.size() - split));
        connection.handleCompletion(); // the server closed the connection
    }

    DataBuffer reply;
    reply.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    guarded([&] {
        CMIMEHeader header;
        DataBuffer body;
        splitHTTPMessage(header, body, reply);
        readAll(body);
    });
    guarded([&] {
        HTTPProtocol protocol;
        protocol.setServer("127.0.0.1", 8080, (flags & 4) != 0);
        UString status;
        protocol.getStatusCode(status, reply);
        (void)protocol.isRedirect(status);
        (void)protocol.isAuthorizationFailure(status);
        while (protocol.prepareAuthentication(reply, UString("user"), UString("secret")) == 1) {
            if (protocol.getAuthKind() == HTTPProtocol::AuthDigest) {
                UString answer;
                DataBuffer body;
                body.appendBytes("x", 1);
                protocol.makeDigestAuthorization(answer, protocol.getDigest(), UString("/a?b=1"),
                                                 UString("POST"), &body);
            }
            protocol.lowerAuthKind();
        }
    });
}

void redirect(const std::string& bytes, std::uint8_t flags)
{
    const std::size_t newline = bytes.find('\n');
    const std::string base = newline == std::string::npos ? std::string() : bytes.substr(0, newline);
    const std::string rest = newline == std::string::npos ? bytes : bytes.substr(newline + 1);
    const UString baseURL = textFromBytes(base);
    const UString resolved = resolveReference(baseURL, textFromBytes(rest));
    (void)splitURLComponents(resolved);

    DataBuffer reply;
    reply.appendBytes(rest.data(), static_cast<std::int64_t>(rest.size()));
    guarded([&] {
        HTTPProtocol protocol;
        protocol.setServer("127.0.0.1", 8080, (flags & 1) != 0);
        protocol.setCurrentURL(baseURL);
        HTTPRequest request;
        request.url = "/start/page?x=1";
        request.setMethod("GET");
        request.header.addField("Cookie", UString("a=1"));
        request.header.addField("Authorization", UString("Basic dTpw"));
        HTTPRequest* followed =
            protocol.followRedirect(reply, "GET", 0, (flags & 2) != 0 ? &request : nullptr);
        const URLComponents parts = splitURLComponents(followed->url);
        DataBuffer written;
        followed->url = parts.path.isEmpty() ? UString("/") : parts.path;
        protocol.writeRequest(written, *followed, 0);
        if (followed != &request)
            delete followed;
    });
}

void cookies(const std::string& bytes)
{
    DataBuffer head;
    head.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    HTTPProtocol protocol;
    guarded([&] {
        CMIMEHeader header;
        header.parse(head, 0, -1);
        protocol.storeHeaderCookies(header);
    });
    guarded([&] { protocol.storeResponseCookies(head); });
    protocol.setCookies(textFromBytes(bytes));
    UString value;
    KeyValueList& jar = protocol.getCookies();
    for (std::int32_t i = 0; i < jar.count(); ++i)
        protocol.getCookie(value, jar.keyAt(i).text8());
    (void)protocol.hasCookieValues();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t selector = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    // The second byte places the split between the two arrivals anywhere in the message.
    const std::size_t split = data[1] * (bytes.size() + 1) / 256;
    switch (selector & 3) {
    case 0:
        serverRequest(bytes, split);
        break;
    case 1:
        clientResponse(bytes, split, static_cast<std::uint8_t>(selector >> 2));
        break;
    case 2:
        redirect(bytes, static_cast<std::uint8_t>(selector >> 2));
        break;
    default:
        cookies(bytes);
        break;
    }
    return 0;
}
