#pragma once

#include <string>

namespace pelrano {

// The folder picker of the settings dialog's CHOOSE: a folder dialog (Qt's own widgets, object
// name "folderDialog") run in the framework's modal loop, starting at `folder` (UTF-8). True with
// `folder` replaced by the chosen folder; false, `folder` unchanged, when the user cancelled or
// there is no application. Main thread.
bool chooseFolderWithDialog(std::string& folder);

} // namespace pelrano
