#pragma once

#include "core/bytes/unique_fd.h"

namespace pelrano {

// The descriptor of a file that is being removed, given up off the caller's thread. The last
// close of a removed file frees every page the system keeps of it, which takes milliseconds for
// a file of a few megabytes: a thread of its own drops the file's cached pages and closes the
// descriptor, so that the caller's own close of the file, before or after, finds little to free.
// The descriptor given is closed in any case (at once when no thread can be started); what is
// still waiting at the program's end is closed then.
//
// Any thread.
void releaseRemovedFile(UniqueFd fd);

} // namespace pelrano
