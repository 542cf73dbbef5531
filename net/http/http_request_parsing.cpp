#include "net/http/http_protocol.h"

#include "core/bytes/data_buffer.h"
#include "core/parsers/xml_text.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_text.h"

namespace pelrano {

void HTTPProtocol::parseRequestLine(UString& method, UString& path, UString& target, DataSource& request)
{
    const std::int64_t lineEnd = findIn(request, "\r\n", 0);
    if (lineEnd < 0)
        return;
    const UString line = textFromBytes(bytesOf(request, 0, lineEnd));
    line.getField(method, u' ', 0);
    line.getField(target, u' ', 1);
    percentDecode(path, target, 0);
}

void HTTPProtocol::parseRequest(UString& method, UString& path, UString& target, CMIMEHeader& header,
                                DataBuffer* body, DataSource& request)
{
    parseRequestLine(method, path, target, request);
    const std::int64_t lineEnd = findIn(request, "\r\n", 0);
    if (lineEnd < 0)
        return;
    const std::int64_t blank = findIn(request, "\r\n\r\n", 0);
    const std::int64_t headEnd = blank < 0 ? request.length() : blank + 4;
    if (headEnd > lineEnd + 2)
        header.parse(request, lineEnd + 2, headEnd);
    if (body == nullptr)
        return;
    body->clear();
    if (blank >= 0) // a head still without its blank line has no body yet
        decodeHTTPBody(*body, header, request, static_cast<std::uint32_t>(headEnd));
}

} // namespace pelrano
