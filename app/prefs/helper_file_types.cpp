#include "app/prefs/helper_file_types.h"

#include "core/text/ustring.h"

namespace pelrano {

AddedFileType addHelperFileType(List<HelperApp>& helperApps, const UString& typed)
{
    UString type = typed;
    type.trim();
    if (type.startsWith("."))
        type.removeFirstChar();
    if (type.isEmpty())
        return AddedFileType::Empty;
    for (std::int32_t i = 0; i < helperApps.count(); ++i) {
        if (helperApps.get(i)->fileType().equalsIgnoreCase(type))
            return AddedFileType::Known;
    }
    helperApps.append(new HelperApp(type, UString()));
    return AddedFileType::Added;
}

} // namespace pelrano
