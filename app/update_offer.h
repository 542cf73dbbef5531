#pragma once

#include <cstdint>
#include <functional>

#include "core/text/ustring.h"

namespace pelrano {

// After a version change (settings written by another version, not a new install), a desktop
// start offers automatic update checks when they are off: `confirm` asks the text of
// "TURN_ON_AUTOCHECK", and a yes sets the flag autoUpdate (0x800) in `flags`; the next save of
// the settings keeps it. True when it asked. Main thread.
bool offerAutomaticChecks(bool newInstall, bool versionChanged, std::uint32_t& flags,
                          const std::function<bool(const UString&)>& confirm);

} // namespace pelrano
