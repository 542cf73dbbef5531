#pragma once

// The end of a queue file, behind its frame: the record of the document's print starts, which a
// start writes in place (QueueFiles). Internal to the queue files.
#include <cstdint>

#include "core/text/ustring.h"
#include "printing/queue_document.h"

namespace pelrano::queuefile {

inline constexpr std::int64_t kFrameHeaderBytes = 8;
// After the frame, a queue file keeps the document's print-start count where a start rewrites
// it in place, and the printing system's id of the job its last start created: the id, the count
// (both big-endian) and this mark. A file of an older program holds the count alone ("qST1": it
// reads as one whose start recorded no job, and is never grown in place, where a crash halfway
// would leave a trailer that reads as neither), or neither (it reads as before, its frame filling
// the file).
inline constexpr std::int64_t kStartsTrailerBytes = 12;
inline constexpr char kStartsMark[4] = {'q', 'S', 'T', '2'};
inline constexpr std::int64_t kCountOnlyTrailerBytes = 8;
inline constexpr char kCountOnlyMark[4] = {'q', 'S', 'T', '1'};

// Set in a count written ahead of the document's turn (QueueFiles::recordPrintStarts): that
// start is no hand-over yet, and the document's own start, when it comes, writes nothing more.
inline constexpr std::int32_t kStartAheadMark = 0x40000000;

// Whether count bytes were read whole at the file offset (a short read ends before them).
bool readWhole(int fd, void* into, std::int64_t count, std::int64_t at);

// What a queue file's trailer holds: where its frame ends (the file's end when it has no
// trailer), its print-start count (-1: none) and the id of the job its last start created (0:
// none recorded). `idAt` is the offset of the id, -1 in a file that keeps none. `damage` says why
// the bytes after the frame read as no trailer (another mark, another length, an id or count no
// start writes); empty when they read, or when the frame fills the file.
struct StartsTrailer {
    std::int64_t frameEnd = 0;
    std::int32_t starts = -1;
    std::int32_t jobId = 0;
    std::int64_t idAt = -1;
    UString damage;
};

// Reads the trailer of an open queue file of `size` bytes. The frame ends where its first word
// says: a frame shorter than the file is followed by its trailer, whatever those bytes hold, so
// they never read as the document's body. A frame that fills the file (or one that says it is
// longer, a file cut within it) has no trailer.
StartsTrailer readStartsTrailer(int fd, std::int64_t size);
// The trailer a new queue file gets after its frame.
void fillStartsTrailer(std::uint8_t (&trailer)[kStartsTrailerBytes], const QueueDocument& document);

} // namespace pelrano::queuefile
