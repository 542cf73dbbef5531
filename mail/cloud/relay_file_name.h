#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

// Names of the files that the server and the apps leave in the cloud relay folder:
//
//     <kind prefix> (<time>) [<id>].mevpl
//
// The prefix is "Pelrano Job" for a job file (written by an app) or "Pelrano Info" for an info
// file (the server's printer list of one invitation). The time is the absolute time of making
// with one decimal. The id is the server's relay number and the invitation number, each a
// signed 32-bit big-endian number, in standard Base64 (12 characters, the last "=") with every
// "/" turned into "_" ("+" stays).
//
// Free functions without state; any thread.

struct RelayFileName {
    UString kind; // "job" or "printerList"
    std::int32_t relayNumber = 0;
    std::int32_t invitationNumber = 0;
};

// A new name made at `absoluteTime` (seconds since 2001-01-01, nowAbsoluteTime()); `info`
// makes an info file's name, else a job file's.
UString makeRelayFileName(std::int32_t relayNumber, std::int32_t invitationNumber, bool info,
                          double absoluteTime);

// Reads a name (the last component of a path, never a whole path). Nothing for a name that is
// no relay file's: it must end in ".mevpl" exactly, begin with one of the two prefixes (only the
// prefix is compared; what lies between it and the id is not read), hold a "[" before the first
// "]", and the text between the first "[" and the first "]" must decode (lenient Base64, "_"
// read as "/") to at least eight bytes; bytes beyond the eighth are ignored.
std::optional<RelayFileName> parseRelayFileName(const UString& name);
std::optional<RelayFileName> parseRelayFileName(std::u16string_view name);

} // namespace pelrano
