/*
 * Joins the lines an object describes into one text and hashes that text, so overriding describe
 * alone changes both the text and the MD5 fingerprint.
 */
#include "core/text/core_class.h"

#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

void CoreClass::describe(StringList& /*lines*/) const
{
}

UString& CoreClass::toString(UString& out, bool sorted) const
{
    StringList lines;
    describe(lines);
    if (sorted)
        lines.sortAscending(false);
    lines.join(out, nullptr);
    return out;
}

UString& CoreClass::toMD5Hex(UString& out, bool sorted) const
{
    UString text;
    toString(text, sorted);
    return text.md5Hex(out);
}

} // namespace pelrano
