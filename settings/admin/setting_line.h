#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The first line of the file `fileName` in the settings folder, blanks (spaces, tabs, carriage
// returns) trimmed at both ends; empty without the file or with an empty first line. Raises
// nothing.
std::string readSettingLine(const UString& settingsFolder, const char* fileName);

} // namespace pelrano
