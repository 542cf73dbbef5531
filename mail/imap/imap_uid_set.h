#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelrano {

class CStringList;

// No IMAP command names more than this many UIDs; longer lists go out in chunks, one reply apart.
inline constexpr std::int32_t kMaxUIDsPerCommand = 500;

// The IMAP sequence-set text (RFC 3501 9, "1:4,9,10,12") of `count` UIDs from `first` on (count
// below 0 or past the end: to the end). Each text is read as a decimal number (0 without one);
// numbers of 0 or below are left out; the numbers are sorted; a run of three or more consecutive
// numbers is written "a:b", shorter runs number by number; repeats are written again.
std::string formatUIDSet(const CStringList& uids, std::int32_t first = 0, std::int32_t count = -1);

// The set texts of the list's blocks of kMaxUIDsPerCommand UIDs, in list order.
std::vector<std::string> buildUIDSetChunks(const CStringList& uids);

} // namespace pelrano
