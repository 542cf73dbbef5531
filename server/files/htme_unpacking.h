#pragma once

#include <functional>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// Unpacks a received HTME document (core/htme) into the open folder: its page as
// "<name without extension>.html" (made a valid file name, "-2", "-3"... before the extension
// when the name or its pictures' folder is taken) in UTF-8 behind a byte-order mark, and its
// embedded files in the folder "<page name>.images" beside it, which the page's references
// point at. Nothing existing is overwritten; files are created O_EXCL|O_NOFOLLOW.
//
// An embedded name that is not already a valid single file name (isValidEmbeddedName, and
// unchanged by sanitizeFileName), or that came before in the document, is skipped and logged.
// A document that cannot be read, or a page that cannot be stored, is logged ("Error saving
// HTME file: ...") and answers false: the caller stores the received bytes as they are (the
// bytes are only read). `now` (absolute time) stamps the page. Main thread.
bool unpackHTMEDocument(int folderFd, const std::string& receivedName, DataSource& bytes, double now,
                        const std::function<void(const UString& line)>& log);

} // namespace pelrano
