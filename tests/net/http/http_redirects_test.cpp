#include "net/http/http_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_request.h"

namespace pelrano {
namespace {

DataBuffer redirectTo(const std::string& location, const std::string& more = "")
{
    const std::string reply =
        "HTTP/1.1 302 Found\r\n" + (location.empty() ? "" : "location: " + location + "\r\n") + more + "\r\n";
    DataBuffer data;
    data.appendBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    return data;
}

struct LocationCase {
    const char* location;
    const char* followed;
};

TEST(HTTPRedirects, FixesSchemesAndResolvesRelativeLocations)
{
    const std::vector<LocationCase> cases = {
        {"http://h:443/x", "https://h:443/x"},
        {"http://h:443", "https://h:443"},
        {"http://h:44365/x", "http://h:44365/x"},
        {"http://h:4430/x", "http://h:4430/x"},
        {"https://h:80/x", "https://h/x"},
        {"https://h:80", "https://h"},
        {"https://h:8080/x", "https://h:8080/x"},
        {"http://h:443?q=1", "https://h:443?q=1"},
        {"http://h:8080/a:443/", "http://h:8080/a:443/"},
        {"https://h:80/a:8080", "https://h/a:8080"},
        {"https://h:8443/x:80/", "https://h:8443/x:80/"},
        {"http://[::1]:443/x", "https://[::1]:443/x"},
        {"/top", "http://example.org/top"},
        {"next?b=2", "http://example.org/dir/next?b=2"},
        {"../up", "http://example.org/up"},
        {"//cdn.example.org/a", "http://cdn.example.org/a"},
    };
    for (const LocationCase& c : cases) {
        HTTPProtocol protocol;
        protocol.setServer("example.org", 80, false);
        HTTPRequest request;
        request.url = "/dir/page?a=1";
        request.setMethod("POST");
        DataBuffer reply = redirectTo(c.location);
        EXPECT_EQ(protocol.followRedirect(reply, "GET", 5, &request), &request);
        EXPECT_STREQ(request.url.text8(), c.followed) << c.location;
        EXPECT_STREQ(request.method.text8(), "POST"); // the caller decides on the method
    }
    EXPECT_STREQ(resolveReference("http://a/b/c/d;p?q", "../../g").text8(), "http://a/g");
    EXPECT_STREQ(resolveReference("http://a/b/c/d;p?q", "?y").text8(), "http://a/b/c/d;p?y");
    EXPECT_STREQ(resolveReference("http://a/b/c/d;p?q", "g/./h/../i").text8(), "http://a/b/c/g/i");
}

// RFC 3986 section 5.4: every example, normal and abnormal, against its base URL.
TEST(HTTPRedirects, ReferencesResolveAsTheURISyntaxExamplesSay)
{
    const std::vector<LocationCase> cases = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
        {"//g/x/../y?z#f", "http://g/y?z#f"},
    };
    for (const LocationCase& c : cases)
        EXPECT_STREQ(resolveReference("http://a/b/c/d;p?q", c.location).text8(), c.followed) << c.location;
    EXPECT_STREQ(resolveReference("http://a", "g").text8(), "http://a/g")
        << "a base with an authority and no path";
    EXPECT_STREQ(resolveReference("http://a?q#f", "").text8(), "http://a?q")
        << "the base's fragment is never kept";
}

TEST(HTTPRedirects, CredentialsAndCookiesStayWithTheirServer)
{
    HTTPProtocol protocol;
    protocol.setServer("example.org", 443, true);
    protocol.setBasicAuth("u", "p");
    DataBuffer same = redirectTo("/again", "Set-Cookie: s=1\r\n");
    std::unique_ptr<HTTPRequest> next(protocol.followRedirect(same, "GET", 7, nullptr));
    EXPECT_EQ(next->step, 7);
    EXPECT_STREQ(next->method.text8(), "GET");
    EXPECT_STREQ(next->url.text8(), "https://example.org/again");
    EXPECT_FALSE(protocol.getAuthorization().isEmpty());
    EXPECT_EQ(protocol.getCookies().count(), 1);

    HTTPRequest own;
    own.url = "/x";
    own.header.addField("Authorization", "Bearer t");
    own.header.addField("Cookie", "c=1");
    DataBuffer other = redirectTo("https://elsewhere.example/x");
    protocol.followRedirect(other, "GET", 0, &own);
    EXPECT_TRUE(protocol.getAuthorization().isEmpty());
    EXPECT_EQ(protocol.getCookies().count(), 0);
    EXPECT_EQ(own.header.findField("Authorization"), nullptr);
    EXPECT_EQ(own.header.findField("Cookie"), nullptr);

    // The rule is judged by the redirected request's own URL, not by the protocol's server: a
    // request to another server redirected within it keeps its fields, and one redirected from
    // it to the protocol's server loses them.
    HTTPProtocol elsewhere;
    elsewhere.setServer("example.org", 443, true);
    struct Case {
        const char* from;
        const char* to;
        bool keeps;
    };
    const Case cases[] = {
        {"https://other.example/x", "https://other.example/y", true},
        {"https://other.example/x", "https://example.org/y", false},
        {"https://other.example/x", "http://other.example/y", false},
        {"/x", "https://example.org/y", true},
    };
    for (const Case& c : cases) {
        HTTPRequest away;
        away.url = c.from;
        away.header.addField("Authorization", "Bearer t");
        away.header.addField("Cookie", "c=1");
        DataBuffer reply = redirectTo(c.to);
        elsewhere.followRedirect(reply, "GET", 0, &away);
        EXPECT_EQ(away.header.findField("Authorization") != nullptr, c.keeps) << c.from << " to " << c.to;
        EXPECT_EQ(away.header.findField("Cookie") != nullptr, c.keeps) << c.from << " to " << c.to;
        EXPECT_STREQ(away.url.text8(), c.to);
    }

    // Another port of the same host keeps the cookies but not the credentials.
    HTTPProtocol ported;
    ported.setServer("example.org", 443, true);
    ported.setBasicAuth("u", "p");
    DataBuffer first = redirectTo("/a", "Set-Cookie: s=1\r\n");
    std::unique_ptr<HTTPRequest> kept(ported.followRedirect(first, "GET", 0, nullptr));
    DataBuffer toPort = redirectTo("https://example.org:8443/b");
    std::unique_ptr<HTTPRequest> moved(ported.followRedirect(toPort, "GET", 0, nullptr));
    EXPECT_TRUE(ported.getAuthorization().isEmpty());
    EXPECT_EQ(ported.getCookies().count(), 1);

    // After https led to plain http, Basic credentials are never prepared for that server.
    HTTPProtocol downgraded;
    downgraded.setServer("example.org", 443, true);
    downgraded.setBasicAuth("u", "p");
    DataBuffer toPlain = redirectTo("http://example.org/x");
    std::unique_ptr<HTTPRequest> plain(downgraded.followRedirect(toPlain, "GET", 0, nullptr));
    EXPECT_TRUE(downgraded.getAuthorization().isEmpty());
    downgraded.setServer("example.org", 80, false);
    const std::string challenge = "HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
    DataBuffer reply;
    reply.appendBytes(challenge.data(), static_cast<std::int64_t>(challenge.size()));
    EXPECT_EQ(downgraded.prepareAuthentication(reply, "u", "p"), 0);
}

TEST(HTTPRedirects, AnHttpsOnlyProtocolFollowsNothingButHttps)
{
    struct Case {
        const char* location;
        bool followed;
    };
    const Case cases[] = {
        {"https://elsewhere.example/feed", true},
        {"/moved", true},
        {"http://example.org/feed", false},
        {"//plain.example/feed", true}, // the scheme of the redirected request
        {"ftp://example.org/feed", false},
        {"http://example.org:443/feed", true}, // read as https, as every redirect is
    };
    for (const Case& c : cases) {
        HTTPProtocol protocol;
        protocol.setServer("example.org", 443, true);
        protocol.setHttpsOnly(true);
        HTTPRequest request;
        request.url = "/feed";
        DataBuffer reply = redirectTo(c.location);
        try {
            protocol.followRedirect(reply, "GET", 0, &request);
            EXPECT_TRUE(c.followed) << c.location << " became " << request.url.text8();
            EXPECT_TRUE(request.url.startsWith("https://")) << c.location;
        } catch (const AppException& error) {
            EXPECT_FALSE(c.followed) << c.location;
            EXPECT_EQ(error.code, kErrHttpRedirect);
            EXPECT_STREQ(request.url.text8(), "/feed") << "the request stays as it was";
        }
    }
}

TEST(HTTPRedirects, AReplyWithoutLocationFailsButKeepsItsCookies)
{
    HTTPProtocol protocol;
    protocol.setServer("h", 80, false);
    HTTPRequest request;
    request.url = "/x";
    DataBuffer reply = redirectTo("", "Set-Cookie: k=v\r\n");
    try {
        protocol.followRedirect(reply, "GET", 0, &request);
        ADD_FAILURE() << "no exception";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrHttpRedirect);
    }
    EXPECT_STREQ(request.url.text8(), "/x");
    EXPECT_EQ(protocol.getCookies().count(), 1);

    protocol.setCurrentURL("http://h/page");
    std::unique_ptr<HTTPRequest> made(protocol.makeRequest("http://h/n", "POST", 3, nullptr));
    EXPECT_TRUE(protocol.getCurrentURL().isEmpty());
    EXPECT_STREQ(made->header.findField("Content-Type")->getValue().text8(),
                 "application/x-www-form-urlencoded");
}

} // namespace
} // namespace pelrano
