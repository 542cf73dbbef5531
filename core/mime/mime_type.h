#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The content type of an outgoing attachment by its file name (ending compared ignoring case):
// an image name (hasImageExtension) "image/" and its extension in lower case; ".txt" text/plain;
// ".html"/".htm" text/html; ".pdf" application/pdf; ".ics" application/ics; anything else
// application/octet-stream. Returns out.
UString& mimeTypeForExtension(UString& out, const UString& fileName);

} // namespace pelrano
