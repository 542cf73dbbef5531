#include "net/http/http_protocol.h"

#include <cstdio>
#include <string>

#include "core/bytes/data_buffer.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_response.h"
#include "net/http/http_text.h"

namespace pelrano {

std::int32_t HTTPProtocol::isAuthorizationFailure(const UString& status)
{
    return (status == "403" || status == "401") ? 1 : 0;
}

std::int32_t HTTPProtocol::isRedirect(const UString& status)
{
    return (status == "301" || status == "302") ? 1 : 0;
}

void HTTPProtocol::getStatusCode(UString& out, const UString& statusLine)
{
    statusLine.getField(out, u' ', 1);
}

void HTTPProtocol::getStatusCode(UString& out, DataSource& reply)
{
    out.clear();
    const std::int64_t lineEnd = findIn(reply, "\r\n", 0);
    if (lineEnd <= 0)
        return;
    getStatusCode(out, textFromBytes(bytesOf(reply, 0, lineEnd)));
}

void HTTPProtocol::writeResponse(DataSource& out, HTTPResponse& reply)
{
    writeResponseHead(out, reply);
    if (!reply.body.isEmpty())
        out.appendSource(reply.body);
}

void HTTPProtocol::writeResponseHead(DataSource& out, HTTPResponse& reply)
{
    CMIMEHeader header(reply.header);
    out.clear();
    const std::string line = "HTTP/1.1 " + utf8Of(reply.statusCode) + " " + utf8Of(reply.reasonText) + "\r\n";
    out.appendBytes(line.data(), static_cast<std::int64_t>(line.size()));
    if (header.findField("Server") == nullptr)
        header.addField("Server", "Pelrano");
    UString coding;
    header.getDecodedField(coding, "Transfer-Encoding", false);
    if (!(coding == "chunked") && header.findField("Content-Length") == nullptr) {
        UString length;
        length.assignLongLong(reply.body.length());
        header.addField("Content-Length", length);
    }
    if (header.findField("Date") == nullptr) {
        UString date;
        header.addField("Date", makeHTTPDate(date, m_wallClock()));
    }
    if (header.findField("Connection") == nullptr)
        addConnectionHeaders(header, reply.keepAlive);
    header.writeFields(out);
    out.appendBytes("\r\n\r\n", 4);
}

void HTTPProtocol::appendResponseBody(HTTPResponse& reply, DataSource& data)
{
    UString coding;
    reply.header.getDecodedField(coding, "Transfer-Encoding", false);
    if (!(coding == "chunked")) {
        reply.body.appendSource(data);
        return;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(data.length()));
    DataBuffer chunk;
    chunk.appendCString(size);
    chunk.appendSource(data);
    chunk.appendBytes("\r\n", 2);
    reply.body.appendSource(chunk);
}

} // namespace pelrano
