#pragma once

#include <cstdint>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// The run-time envelope keys: pass phrases that the program never stores as such. One stored
// encoded text (the "envelopeKeys" entry of the protocol constants, 195 characters) is turned
// into a text of several lines, each line trimmed becoming one key, in order:
//   0  enciphering 'x'-marked envelopes and queue files
//   1  the request check value of request envelopes
//   2  the cloud relay's pass phrase
//   3  the cloud relay's credential digest (through envelopeKeyToUString)
//   4  the cloud account link
// The unscrambling: the stored text read backwards is standard Base64 (padding optional); each
// decoded byte XOR 0x2C is one byte of the UTF-8 key lines, separated by LF.
//
// The list is built once, on the first use after start or after new constants were installed;
// every caller then sees the same texts. Any thread: the texts are never changed once built
// (their 8-bit forms are fixed), so a worker and the loop read the same key at once.

// Decodes a stored text into its key lines.
std::vector<UString> decodeEnvelopeKeys(const UString& stored);
// The inverse, for tools and tests: the stored text of the given key lines.
UString encodeEnvelopeKeys(const std::vector<UString>& keys);

// The key at index (the list is built first when needed). An index outside the list raises
// AppException kErrRange (translated "ERR_UNEXPECTED"). The reference stays valid for the rest
// of the run, also after new constants were installed (later calls then give the new keys).
const UString& buildEnvelopeKey(std::int32_t index);
// out := the key at index, put into key mode (compares and hashes its 8-bit form). Returns out.
UString& envelopeKeyToUString(UString& out, std::int32_t index);
// Drops the built list so the next use builds it from the constants in force.
void forgetEnvelopeKeys();
// How many times the list was built in this run (for tests).
std::int32_t envelopeKeyBuildCount();

inline constexpr std::int32_t kEnvelopeCipherKey = 0;
inline constexpr std::int32_t kRequestCheckKey = 1;

} // namespace pelrano
