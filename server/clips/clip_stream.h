#pragma once

#include <cstdint>

#include "server/clips/clip_item.h"

namespace pelrano {

class DataCollection;

// The clip data stream, the body of a "sendClip" envelope (all integers big-endian):
//   int16 object version 3, int16 format version 4 (1 to 4 read),
//   int32 entry count N, N directory entries (type text, name text, int32 data size),
//   then the N data blocks in directory order with nothing between them.
// A text is the DataStream text form. An item longer than the part size travels as parts named
// base "~[" n "]" and the extension ("movie~[0].mp4", "notes~[0]"), joined on receipt in stream
// order. Object versions 0 to 2 are the older layout: a ClipboardDataStream holding one
// ClipboardData.

// The largest data size field, and so the size of the parts of a longer item.
inline constexpr std::int64_t kClipPartSize = 2147483647;
// The most directory entries a received stream may hold.
inline constexpr std::int32_t kMaxClipEntries = 10000;
// The longest type word or name a received stream may hold, in bytes.
inline constexpr std::int32_t kMaxClipNameBytes = 65536;

// The name of part n of an item named `name`.
UString clipPartName(const UString& name, std::int64_t n);

// Replaces the body by the version 3 stream of the clip's items, items longer than partSize
// split into parts. The body takes its bytes by copying the items' slices; the clip is not
// changed.
void writeClipDataStream(ClipboardData& clip, DataCollection& body, std::int64_t partSize = kClipPartSize);

// Replaces the clip's items by those of the stream in body, parts joined. The items of a
// version 3 stream are slices of the clip's own view of body (file parts shared, not copied), so
// nothing of their data is read here; the older layout is read into memory.
//
// Raises: kErrRange for a body too short for a value, a size or text beyond the bytes left ("Load
// buffer fault" for a data block), a text longer than kMaxClipNameBytes; 116 for a format
// version below 1 or above 1004, 133 for 5 to 1004 and for an object version outside 0 to 3;
// 105 for more than kMaxClipEntries entries (10,000,000 in the older layout); 115 for a class
// code other than 76 in the older layout. Nothing is allocated for a count before it is checked
// against the bytes left. After a failure the clip keeps what was read; callers drop it.
void readClipDataStream(DataSource& body, ClipboardData& clip);

} // namespace pelrano
