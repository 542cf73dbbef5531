#include "net/http/http_protocol.h"

#include <string>
#include <string_view>

#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_request.h"
#include "net/http/http_response.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

struct URLParts {
    std::string scheme;    // without ":"; empty when absent
    std::string authority; // without "//"
    bool hasAuthority = false;
    std::string path;
    std::string query; // without "?"
    bool hasQuery = false;
    std::string fragment;
    bool hasFragment = false;
};

URLParts splitURL(const std::string& text)
{
    URLParts parts;
    std::string rest = text;
    const std::size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        parts.fragment = rest.substr(hash + 1);
        parts.hasFragment = true;
        rest.resize(hash);
    }
    const std::size_t colon = rest.find(':');
    const std::size_t firstDelimiter = rest.find_first_of("/?");
    if (colon != std::string::npos && colon > 0 &&
        (firstDelimiter == std::string::npos || colon < firstDelimiter)) {
        parts.scheme = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    if (rest.rfind("//", 0) == 0) {
        const std::size_t end = rest.find_first_of("/?", 2);
        parts.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        parts.hasAuthority = true;
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string::npos) {
        parts.query = rest.substr(question + 1);
        parts.hasQuery = true;
        rest.resize(question);
    }
    parts.path = rest;
    return parts;
}

// RFC 3986 section 5.2.4. The input is walked by an index instead of being cut from the front,
// so a path of many segments costs time linear in its length.
std::string removeDotSegments(const std::string& input)
{
    std::string output;
    const std::size_t n = input.size();
    std::size_t i = 0;
    const auto startsWith = [&](std::string_view prefix) {
        return std::string_view(input).substr(i, prefix.size()) == prefix;
    };
    const auto restIs = [&](std::string_view text) { return std::string_view(input).substr(i) == text; };
    const auto dropLastSegment = [&] {
        const std::size_t cut = output.rfind('/');
        output.resize(cut == std::string::npos ? 0 : cut);
    };
    while (i < n) {
        if (startsWith("../")) {
            i += 3;
        } else if (startsWith("./") || startsWith("/./")) {
            i += 2;
        } else if (restIs("/.")) {
            output += '/';
            i = n;
        } else if (startsWith("/../")) {
            i += 3;
            dropLastSegment();
        } else if (restIs("/..")) {
            dropLastSegment();
            output += '/';
            i = n;
        } else if (restIs(".") || restIs("..")) {
            i = n;
        } else {
            std::size_t next = input.find('/', input[i] == '/' ? i + 1 : i);
            if (next == std::string::npos)
                next = n;
            output.append(input, i, next - i);
            i = next;
        }
    }
    return output;
}

std::string mergePaths(const URLParts& base, const std::string& reference)
{
    if (base.hasAuthority && base.path.empty())
        return "/" + reference;
    const std::size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? reference : base.path.substr(0, slash + 1) + reference;
}

} // namespace

UString resolveReference(const UString& baseText, const UString& referenceText)
{
    const URLParts base = splitURL(utf8Of(baseText));
    const URLParts ref = splitURL(utf8Of(referenceText));
    // RFC 3986 section 5.2.2: a reference with a scheme or an authority brings its own
    // authority, path and query; otherwise they come from the base, and the reference's path
    // (merged with the base's) or query replaces what it gives.
    const bool ownAuthority = !ref.scheme.empty() || ref.hasAuthority;
    URLParts target = ownAuthority ? ref : base;
    if (ownAuthority) {
        target.path = removeDotSegments(ref.path);
    } else if (!ref.path.empty() || ref.hasQuery) {
        if (!ref.path.empty())
            target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(base, ref.path));
        target.query = ref.query;
        target.hasQuery = ref.hasQuery;
    }
    if (ref.scheme.empty())
        target.scheme = base.scheme;
    target.fragment = ref.fragment;
    target.hasFragment = ref.hasFragment;

    std::string out;
    if (!target.scheme.empty())
        out += target.scheme + ":";
    if (target.hasAuthority)
        out += "//" + target.authority;
    out += target.path;
    if (target.hasQuery)
        out += "?" + target.query;
    if (target.hasFragment)
        out += "#" + target.fragment;
    return textFromBytes(out);
}

std::int32_t HTTPProtocol::getLocation(UString& out, DataSource& reply)
{
    CMIMEHeader header;
    if (!parseHTTPHeader(header, reply))
        header.parse(reply, 0, -1);
    const CMIMEField* field = header.findField("Location");
    if (field == nullptr)
        return 0;
    out = field->getValue();
    return 1;
}

HTTPRequest* HTTPProtocol::followRedirect(DataSource& reply, const char* method, std::int32_t step,
                                          HTTPRequest* request)
{
    storeResponseCookies(reply);
    UString location;
    if (!getLocation(location, reply))
        throwAppException(
            AppException(kErrHttpRedirect, AppLanguage::lookup("ERR_HTTP_REDIRECT"), "followRedirect"));
    // An http Location on port 443 is fetched over TLS, and an https Location loses its ":80" so
    // that TLS goes to its own port. Only the port that ends the host part counts: 44365, 8080 or
    // a ":443" in the path change nothing.
    const bool https = location.startsWith("https://");
    if (https || location.startsWith("http://")) {
        const std::int64_t hostFrom = https ? 8 : 7;
        std::int64_t hostEnd = location.indexOfAny("/?#", hostFrom);
        if (hostEnd < 0)
            hostEnd = location.length();
        const auto hostEndsWith = [&](const char* port, std::int64_t size) {
            return hostEnd - size >= hostFrom &&
                   location.indexOf(port, hostEnd - size, hostEnd) == hostEnd - size;
        };
        if (!https && hostEndsWith(":443", 4))
            location.insert("s", 4);
        else if (https && hostEndsWith(":80", 3))
            location.remove(hostEnd - 3, hostEnd);
    }

    // A relative Location is resolved against the URL of the request that was redirected.
    UString base;
    if (request != nullptr)
        getRequestURL(base, *request);
    else if (!m_pageURL.isEmpty())
        base = m_pageURL;
    else
        getServerURL(base);
    location = resolveReference(base, location);

    // What may follow the redirect is judged by the redirected request's own URL (which may name
    // another server than the one set here), not by the protocol's server.
    const URLComponents origin = splitURLComponents(base);
    const URLComponents target = splitURLComponents(location);
    if (m_httpsOnly && !target.secure)
        throwAppException(
            AppException(kErrHttpRedirect, UString("Only https addresses are fetched"), "followRedirect"));
    const bool downgrade = origin.secure && !target.secure;
    if (!redirectKeepsCredentials(origin, target)) {
        clearAuthorization();
        if (request != nullptr) {
            while (const CMIMEField* field = request->header.findField("Authorization"))
                request->header.removeField(field);
        }
    }
    if (!redirectKeepsCookies(origin, target)) {
        clearCookies();
        if (request != nullptr) {
            while (const CMIMEField* field = request->header.findField("Cookie"))
                request->header.removeField(field);
        }
    }
    if (downgrade)
        m_leftTLS = true;
    return makeRequest(location, method, step, request);
}

HTTPRequest* HTTPProtocol::makeRequest(const UString& url, const char* method, std::int32_t step,
                                       HTTPRequest* request)
{
    m_pageURL.clear();
    if (request == nullptr) {
        auto* made = new HTTPRequest(step);
        made->url = url;
        made->setMethod(method);
        return made;
    }
    request->url = url;
    return request;
}

HTTPResponse* HTTPProtocol::makeRedirectResponse(const UString& location)
{
    auto* reply = new HTTPResponse;
    reply->statusCode = "302";
    httpStatusText(reply->reasonText, "302");
    reply->header.addField("Location", location);
    return reply;
}

} // namespace pelrano
