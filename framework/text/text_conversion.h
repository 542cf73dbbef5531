#pragma once

#include <string>

#include <QString>

#include "core/text/ustring.h"

namespace pelrano {

// Conversions between the program's text and the forms Qt and libcups take.
QString qstringOf(const UString& text);
UString ustringOf(const QString& text);
// utf8Of (UTF-8 bytes of a text) is the core text's own, in core/text/ustring.h.
UString ustringOfUtf8(const char* text);

} // namespace pelrano
