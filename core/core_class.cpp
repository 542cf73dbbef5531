#include "core/core_class.h"

#include "core/app_exception.h"

namespace pelrano {

void CoreClass::describe(StringList& /*lines*/) const
{
}

// The text and fingerprint of a description need the string list and the MD5 digest, which
// are not in the library yet. Until they are, asking for them fails loudly instead of
// answering an empty text.
UString& CoreClass::toString(UString& /*out*/, bool /*sorted*/) const
{
    throwAppException(AppException(kErrUnexpected, "Not implemented"));
}

UString& CoreClass::toMD5Hex(UString& /*out*/, bool /*sorted*/) const
{
    throwAppException(AppException(kErrUnexpected, "Not implemented"));
}

} // namespace pelrano
