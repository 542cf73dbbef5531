#pragma once

#include "core/ustring.h"

namespace pelrano {

// The shown text of a menu item's text: "@" + an upper-case translation key, optionally followed
// by ":" or "...", becomes the current language's text for the key (AppLanguage::lookup) with
// "^0" replaced by the product name and the ":" or "..." kept; any other text stays as it is.
UString translateMenuText(const char* text);

} // namespace pelrano
