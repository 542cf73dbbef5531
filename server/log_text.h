#pragma once

#include "core/ustring.h"

namespace pelrano {

// Writes one line to the program's log, with the texts a peer sent made safe to show: control
// characters (line breaks included) become "\xHH" and a backslash becomes "\\", so a client
// text can neither forge a log line nor hide in one. `prefix` is the program's own text.
void logPeerText(const char* prefix, const UString& peerText);
// The escaped form alone.
UString escapeForLog(const UString& peerText);

} // namespace pelrano
