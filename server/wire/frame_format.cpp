#include "server/wire/frame_format.h"

#include <algorithm>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

constexpr std::int64_t kFrameCopyChunk = 65536;

} // namespace

std::uint32_t frameWordAt(DataSource& source, std::int64_t offset)
{
    std::int32_t value = 0;
    source.readInt32At(value, offset);
    return static_cast<std::uint32_t>(value);
}

void copyFrameRange(DataSource& from, std::int64_t offset, std::int64_t count, DataSource& to)
{
    DataBuffer chunk;
    while (count > 0) {
        const std::int64_t n = std::min(count, kFrameCopyChunk);
        chunk.resize(n);
        from.read(chunk.data(), offset, n);
        to.appendBytes(chunk.data(), n);
        offset += n;
        count -= n;
    }
}

void raiseFrameError()
{
    throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED")));
}

std::int64_t appendFrameLengthWords(DataSource& out, std::int64_t total)
{
    if (total <= kMaxShortFrame) {
        out.appendInt32(static_cast<std::int32_t>(total));
        return total;
    }
    out.appendInt32(static_cast<std::int32_t>(kLongFormMarker));
    total += 4; // the end word
    std::int64_t covered = kMaxShortFrame;
    while (covered < total) {
        total += 4; // this part's word
        const std::int64_t part = std::min(total - covered, kMaxShortFrame);
        out.appendInt32(static_cast<std::int32_t>(part));
        covered += part;
    }
    out.appendInt32(0);
    return total;
}

} // namespace pelrano
