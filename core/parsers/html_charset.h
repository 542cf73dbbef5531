#pragma once

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// The charset that an HTML page declares in its content-type meta element near its start:
// "content-type" within the first 1,024 bytes and before "<body", "text/html" at most 20 bytes
// after it, "charset" at most 20 bytes after that and the closing double quote at most 50 bytes
// further ('<meta http-equiv="Content-Type" content="text/html; charset=utf-8">'). out = the
// charset, empty when there is none; true when one was found. A page that names its charset only
// in '<meta charset=...>' gives false.
bool findHTMLMetaCharset(UString& out, DataSource& page);

} // namespace pelrano
