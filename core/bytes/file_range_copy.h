#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"

namespace pelrano {

class DataSource;

// A copy of a byte range of one open file into another, made out on the thread that owns the
// source and run on any thread: it reads through a descriptor of its own (a duplicate of the
// source's), so it still reads the same bytes after the source is gone or its file was removed
// by name. Copies of one source's runs share that descriptor.
struct FileRangeCopy {
    std::shared_ptr<UniqueFd> from;
    std::int64_t fromOffset = 0;
    std::int64_t toOffset = 0;
    std::int64_t count = 0;
};

// Sends count bytes of source's content at offset to toOffset onward of the open file toFd: the
// runs that lie in an open file (DataSource::fileExtent; a DataCollection part by part) are
// appended to `copies`, to be run by runFileRangeCopies; the others are written into toFd now,
// through memory. On the source's thread. A range outside the content raises as the source's
// reads do; a failed write or duplicate answers the system's error.
SystemResult planSourceCopy(DataSource& source, std::int64_t offset, std::int64_t count, int toFd,
                            std::int64_t toOffset, std::vector<FileRangeCopy>& copies);

// Runs the copies into toFd in order, each inside the kernel (copy_file_range), or through
// memory where the kernel refuses the pair of files (another file system, an older kernel:
// fileio::copyRangeAt). The error of the first that fails; EIO when a source file ends early.
// Any thread.
SystemResult runFileRangeCopies(const std::vector<FileRangeCopy>& copies, int toFd);

} // namespace pelrano
