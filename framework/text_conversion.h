#pragma once

#include <string>

#include <QString>

#include "core/ustring.h"

namespace pelrano {

// Conversions between the program's text and the forms Qt and libcups take.
QString qstringOf(const UString& text);
UString ustringOf(const QString& text);
// The UTF-8 bytes of the text.
std::string utf8Of(const UString& text);
UString ustringOfUtf8(const char* text);

} // namespace pelrano
