#include "server/frame_format.h"

#include <algorithm>

#include "core/bytes/data_source.h"

namespace pelrano {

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
