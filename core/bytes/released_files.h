#pragma once

#include <cstddef>
#include <string>

#include "core/bytes/unique_fd.h"

namespace pelrano {

// Whether a removed file's data had reached the disk. The pages of a synced file are clean and
// are dropped from the cache before the close; a file whose pages may still be dirty is only
// closed, since asking the system to drop them would first write them out for a file that no
// longer exists, while the last close of a removed file throws them away without a write.
enum class RemovedData { Synced, Unsynced };

// The descriptor of a file that is being removed, given up off the caller's thread. The last
// close of a removed file frees every page the system keeps of it, which takes milliseconds for
// a file of a few megabytes: a thread of its own (made on first use, never stopped: what still
// waits at the program's end is closed with the process) gives the descriptor up, so that the
// caller's own close of the file, before or after, finds little to free. The descriptor given is
// closed in any case: by the caller's thread, at once, when no thread can be started or
// kMaxWaitingReleases descriptors already wait, so that a mass removal never holds more open
// descriptors than that.
//
// Any thread.
inline constexpr std::size_t kMaxWaitingReleases = 64;
void releaseRemovedFile(UniqueFd fd, RemovedData data);

// Removes the file `name` of the open folder `folderFd` (AT_FDCWD: `name` is a path) and gives
// up a descriptor of its own of the file through releaseRemovedFile. Success when the name is
// gone, else the failure of the removal (ENOENT for an empty name; the file, if any, then stays
// as it was).
SystemResult removeAndRelease(int folderFd, const std::string& name, RemovedData data);

} // namespace pelrano
