#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelrano {

class DataSource;

// One response element of a WebDAV multistatus reply (RFC 4918 section 14.16), with the
// properties of its propstat whose status is 200.
struct WebDAVEntry {
    std::string href; // as written, XML entities decoded, still percent-encoded
    bool hasLength = false;
    std::string length;
    bool collection = false;
    std::string lastModified;
};

// Reads a multistatus body by namespace: DAV: elements are found under any prefix or as the
// default namespace. Elements of other namespaces are passed over, and so are properties in a
// propstat whose status is not 200. Bounded as the XML scanner is (xml_parser.h); a broken
// body gives the entries read before the break.
std::vector<WebDAVEntry> parseWebDAVMultistatus(DataSource& body);

} // namespace pelrano
