#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class CMIMEHeader;
class DataSource;

// The text of a received body part. With codePage 0 the charset is the Content-Type's "charset",
// else for text/html the page's own content-type declaration (findHTMLMetaCharset); the bytes are
// read in that charset (a byte-order mark honoured; no known charset: UTF-8 when the bytes are
// UTF-8, else one byte per character). A failing conversion falls back to that detection, then
// to UTF-8. Never raises; false only when every conversion failed.
bool bodyTextFromData(UString& out, DataSource& body, const CMIMEHeader& header, std::int32_t codePage);

} // namespace pelrano
