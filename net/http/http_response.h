#pragma once

#include <cstdint>

#include "core/bytes/data_collection.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

// A reply the program sends as an HTTP server, written by HTTPProtocol::writeResponse. The body is
// a list of parts; a file part is shared, not copied. Whoever is handed a reply to send owns it.
class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;

    CMIMEHeader header; // its own fields, written first in their order
    DataCollection body;
    UString statusCode;         // "200"
    UString reasonText;         // "OK"
    std::int16_t keepAlive = 0; // 0: "Connection: close"; else the "Keep-Alive" seconds
};

} // namespace pelrano
