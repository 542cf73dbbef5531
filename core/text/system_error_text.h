#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The reason of a failed system call as the user reads it, in the program's language: the
// translated text of the failures that a file's write or a folder's creation meets (a full disk,
// a quota, a read-only file system, an input/output error, a refused permission, a name that is
// a folder or no folder...); any other as "system error <number> (<the system's English text>)",
// translated around the number. Never empty. The thread that uses the translation tables.
UString systemErrorText(int error);

} // namespace pelrano
