// The record of a document's print starts behind its queue file's frame: read back, and made for
// a new file.
#include "printing/queue_file_trailer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_file_io.h"
#include "core/errors/system_result.h"
#include "core/system/log_text.h"
#include "core/text/code_page.h"

namespace pelrano::queuefile {

namespace {

constexpr std::int64_t kLargestInt32 = std::numeric_limits<std::int32_t>::max();

// The four bytes of a mark as a log shows them (one character a byte, control bytes escaped).
UString shownMark(const std::uint8_t* mark)
{
    UString bytes;
    bytes.assignBytes(reinterpret_cast<const char*>(mark), 4, kCodePageBytes);
    return escapeForLog(bytes);
}

// Why the `tail` bytes of a record read do not read as one; empty when they do.
UString recordDamage(const std::uint8_t* record, std::int64_t tail, std::int32_t& starts, std::int32_t& jobId)
{
    const bool full = tail == kStartsTrailerBytes;
    const char* expected = full ? kStartsMark : kCountOnlyMark;
    const std::uint8_t* mark = record + tail - 4;
    UString damage;
    if (std::memcmp(mark, expected, 4) != 0) {
        damage = "its mark is \"";
        damage += shownMark(mark);
        damage += "\", not \"";
        damage += UString(expected, 4);
        damage += "\"";
        return damage;
    }
    starts = loadBigEndian32(record + tail - 8);
    jobId = full ? loadBigEndian32(record) : 0;
    if (starts < 0) {
        damage = "its start count ";
        damage += starts;
        damage += " is below 0";
    } else if (jobId < 0) {
        damage = "its job id ";
        damage += jobId;
        damage += " is below 0";
    }
    return damage;
}

} // namespace

bool readWhole(int fd, void* into, std::int64_t count, std::int64_t at)
{
    const SystemValue<std::int64_t> read = fileio::readAt(fd, into, count, at);
    return read.ok() && read.value() == count;
}

StartsTrailer readStartsTrailer(int fd, std::int64_t size)
{
    StartsTrailer read;
    read.frameEnd = size;
    std::uint8_t total[4];
    if (size <= kFrameHeaderBytes || !readWhole(fd, total, 4, 0))
        return read;
    const std::int64_t framed = loadBigEndian32(total);
    if (framed <= kFrameHeaderBytes || framed >= size)
        return read;
    // The body is the frame's: whatever follows it is the record, read or not.
    read.frameEnd = framed;
    const std::int64_t tail = size - framed;
    if (tail != kStartsTrailerBytes && tail != kCountOnlyTrailerBytes) {
        read.damage = UString(static_cast<std::int32_t>(std::min<std::int64_t>(tail, kLargestInt32)));
        read.damage += " bytes follow its frame, where a start record takes 12 (8 in an older file)";
        return read;
    }
    std::uint8_t record[kStartsTrailerBytes];
    if (!readWhole(fd, record, tail, framed)) {
        read.damage = "its bytes could not be read";
        return read;
    }
    std::int32_t starts = -1;
    std::int32_t jobId = 0;
    read.damage = recordDamage(record, tail, starts, jobId);
    if (!read.damage.isEmpty())
        return read;
    read.starts = starts;
    read.jobId = jobId;
    if (tail == kStartsTrailerBytes)
        read.idAt = framed;
    return read;
}

void fillStartsTrailer(std::uint8_t (&trailer)[kStartsTrailerBytes], const QueueDocument& document)
{
    storeBigEndian32(trailer, document.printJobId);
    storeBigEndian32(trailer + 4, document.printStarts);
    std::memcpy(trailer + 8, kStartsMark, sizeof kStartsMark);
}

} // namespace pelrano::queuefile
