#pragma once

#include <cstdint>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/lists/key_value_list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

// The description of one HTTP request that a client builds and hands on to be written
// (HTTPProtocol::writeRequest): its entries are the form fields (name, value) in order.
//
// Ownership: whoever holds the request owns it; HTTPConnection::sendHTTPRequest leaves it with
// its caller. One thread at a time.
class HTTPRequest : public KeyValueList {
public:
    explicit HTTPRequest(std::int32_t step = 0) : step(step) {}
    ~HTTPRequest() override = default;

    // Clears keepAlive, stores the method and appends (never replaces) a header field: for
    // exactly "POST" Content-Type "application/x-www-form-urlencoded", for exactly "GET"
    // Content-Type "text/html", for any other method none.
    void setMethod(const char* name);

    UString url; // a server path, a path relative to the last page, or an absolute URL
    UString method;
    std::int32_t step; // the protocol step under which the reply is processed
    // Raw body bytes, sent before the form fields. A file appended to it stays a file part
    // (shared, never read into memory) all the way into the connection's write queue.
    DataCollection body;
    StringList maskTexts;       // texts shown as "****" when the sent request is logged
    CMIMEHeader header;         // the creator's own header fields, written first
    std::int16_t keepAlive = 0; // 0: "Connection: close"; else the Keep-Alive seconds
};

} // namespace pelrano
