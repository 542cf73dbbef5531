#include "core/core_class.h"

#include "core/app_exception.h"

namespace pelrano {

void CoreClass::describe(StringList& /*lines*/) const
{
}

// The text of a description needs the string list, which is not in the library yet. Until it
// is, asking for it fails loudly instead of answering an empty text.
UString& CoreClass::toString(UString& /*out*/, bool /*sorted*/) const
{
    throwAppException(AppException(kErrUnexpected, "Not implemented"));
}

UString& CoreClass::toMD5Hex(UString& out, bool sorted) const
{
    UString text;
    toString(text, sorted);
    return text.md5Hex(out);
}

} // namespace pelrano
