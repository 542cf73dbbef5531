#pragma once

#include "core/text/list.h"
#include "settings/helper_app.h"

namespace pelrano {

class UString;

// What ADD of the settings dialog's APPS page did with the typed file type.
enum class AddedFileType {
    // Added to the list: the field is emptied and the table rebuilt.
    Added,
    // Nothing typed: the "ENTER_FILE_TYPE" alert.
    Empty,
    // The list has the type already: nothing changes, the field keeps its text.
    Known,
};

// Adds the typed file type to the helper applications, with the desktop's application for it
// (an empty path): blanks around it and one leading "." are dropped, and every character typed is
// kept. A type is known when the list holds it ignoring case, as the print path looks types up
// ("PDF" and "pdf" are one type). Main thread.
AddedFileType addHelperFileType(List<HelperApp>& helperApps, const UString& typed);

} // namespace pelrano
