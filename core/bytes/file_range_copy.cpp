/*
 * Splits a copy between open files into planning, which needs the source, and running, which needs
 * only the planned copies. planSourceCopy descends through nested collections to the single
 * sources, and planOneSource turns their bytes into planned copies or writes them at once. The
 * immediate writes may land before lower offsets are filled, which works because each piece
 * carries its own target offset.
 */
#include "core/bytes/file_range_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_source.h"
#include "core/bytes/data_source_errors.h"

namespace pelrano {

namespace {

// The runs of one source that is not a collection: the bytes from the first that lies in no
// file on are written through memory (a file source's cached tail, or a source without a file).
SystemResult planOneSource(DataSource& source, std::int64_t offset, std::int64_t count, int toFd,
                           std::int64_t toOffset, std::vector<FileRangeCopy>& copies)
{
    // Neighbouring runs with the same source descriptor share one duplicate; ownFor remembers
    // which descriptor it was made from.
    std::shared_ptr<UniqueFd> own;
    int ownFor = -1;
    while (count > 0) {
        int fd = -1;
        std::int64_t fileOffset = 0;
        const std::int64_t inFile = source.fileExtent(offset, count, fd, fileOffset);
        if (inFile <= 0)
            return source.writeRangeAt(toFd, offset, count, toOffset);
        if (!own || ownFor != fd) {
            // The duplicate keeps the file open even if the source closes its own descriptor
            // before the copy runs.
            own = std::make_shared<UniqueFd>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            ownFor = fd;
            if (!own->valid())
                return SystemResult::lastError();
        }
        copies.push_back(FileRangeCopy{own, fileOffset, toOffset, inFile});
        offset += inFile;
        toOffset += inFile;
        count -= inFile;
    }
    return SystemResult::success();
}

} // namespace

SystemResult planSourceCopy(DataSource& source, std::int64_t offset, std::int64_t count, int toFd,
                            std::int64_t toOffset, std::vector<FileRangeCopy>& copies)
{
    auto* collection = dynamic_cast<DataCollection*>(&source);
    if (collection == nullptr)
        return planOneSource(source, offset, count, toFd, toOffset, copies);
    const std::int64_t length = collection->length();
    // Subtracting instead of adding offset and count avoids an overflow, and raising here comes
    // before anything is written or planned.
    if (offset < 0 || count < 0 || count > length - offset)
        raiseUnexpectedRange();
    List<DataSource>& parts = collection->getParts();
    // Example: parts of 10 and 20 bytes in a collection of length 25 have 5 dropped bytes, so
    // offset 7 becomes 12; the first part is skipped and the copy starts at byte 2 of the second.
    std::int64_t partsLength = 0;
    for (std::int32_t i = 0; i < parts.count(); ++i)
        partsLength += parts.items()[i]->length();
    // The bytes dropped from the front and not yet taken off the parts lead the first part.
    std::int64_t at = offset + (partsLength - length);
    for (std::int32_t i = 0; i < parts.count() && count > 0; ++i) {
        DataSource& part = *parts.items()[i];
        const std::int64_t partLength = part.length();
        if (at >= partLength) {
            at -= partLength;
            continue;
        }
        const std::int64_t n = std::min(count, partLength - at);
        // A part may itself be a collection, hence the recursion. On failure, the copies already
        // planned and the bytes already written stay.
        const SystemResult planned = planSourceCopy(part, at, n, toFd, toOffset, copies);
        if (!planned.ok())
            return planned;
        toOffset += n;
        count -= n;
        // Only the first part touched can start in its middle.
        at = 0;
    }
    return SystemResult::success();
}

SystemResult runFileRangeCopies(const std::vector<FileRangeCopy>& copies, int toFd)
{
    // The first failure stops the run; what earlier copies wrote stays in toFd.
    for (const FileRangeCopy& copy : copies) {
        const SystemResult copied =
            fileio::copyRangeAt(copy.from->get(), copy.fromOffset, toFd, copy.toOffset, copy.count);
        if (!copied.ok())
            return copied;
    }
    return SystemResult::success();
}

} // namespace pelrano
