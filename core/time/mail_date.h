#pragma once

#include <cstdint>

namespace pelrano {

// Reads an RFC 822 date text ("Tue, 15 Dec 2026 19:03:45 +0100", day name optional) into absolute
// time (seconds since 2001-01-01 UTC), corrected by the zone written in the text, and that zone
// as minutes east of UTC. Independent of the machine's zone.
//
// Lenient as mail dates must be: CR LF pairs are dropped, an unknown month name is January, a
// two-digit year below 70 is 20xx, one of 70 to 1899 gets 1900 added, a missing time part is 0,
// a zone name without digits ("EST", "GMT") is offset 0. A date that names no real day (day 0,
// 31 April, hour 24) leaves the time 0: callers take 0 for "not a date". Always returns 1.
int parseMailDate(const char* text, double& time, std::int32_t& zoneOffset);

} // namespace pelrano
