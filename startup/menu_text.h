#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The shown text of a menu item's text (UTF-8): "@" + an upper-case translation key, optionally
// followed by ":" or "...", becomes the current language's text for the key with "^0" replaced
// by the product name and the ":" or "..." kept (the core library's translateMenuText); any
// other text, and "@" alone, stays as it is.
UString translateMenuText(const char* text);

} // namespace pelrano
