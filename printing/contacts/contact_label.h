#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The printed caption of a contact field's label: the translation of "PRINT_CONTACT_" + the
// label with blanks turned into "_", upper-cased (current language, then English), else the
// label itself; then the first letter and every letter after a blank upper-cased. An empty
// label gives an empty caption.
void translateContactFieldLabel(UString& caption, const UString& label);

} // namespace pelrano
