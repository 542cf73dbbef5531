#pragma once

#include <cstdint>
#include <ctime>

namespace pelrano {

// The program's clocks and time bases, and the conversions between them.
//
// - 1904 seconds: whole seconds since 1904-01-01 00:00:00 local time (dates such as those of
//   mail messages). No zone correction: they count the local calendar.
// - Milliseconds since 1904-01-01 00:00:00.000 local time (`currentTimeMillis`, a time stamp),
//   and `nowMillis`, the clock of intervals and time-outs: the same scale, but advancing with
//   the monotonic clock, so a change of the wall clock or of daylight-saving time never makes
//   an interval jump.
// - Absolute time: seconds since 2001-01-01 00:00:00 universal time, as a double (stored times
//   and file dates).
//
// A `SystemTime` holds calendar fields and a `FileTime` counts 100-ns ticks since 1601-01-01 of
// the same calendar; both are zone-free records (local time wherever the program reads the
// clock). Conversions between absolute time and local records apply the zone offset in force at
// that moment (the system's zone rules, daylight-saving time included), not the offset of today.
//
// Everything here is reentrant, except that `todayStart` shares one cached value (locked).

struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;     // 1-12
    std::uint16_t dayOfWeek = 0; // 0 Sunday .. 6 Saturday
    std::uint16_t day = 0;       // 1-31
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

using FileTime = std::uint64_t;

// The date record of 1904 seconds.
struct DateRecord {
    std::int16_t era = 0;
    std::int16_t year = 0;
    std::int16_t month = 0; // 1-12
    std::int16_t day = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
    std::int16_t dayOfWeek = 0;  // 1 Sunday .. 7 Saturday
    std::int16_t dayOfYear = 0;  // kept 0
    std::int16_t weekOfYear = 0; // kept 0
    std::int16_t afternoon = 0;  // 1 from 12:00 on
};

inline constexpr double kSeconds1601To2001 = 12622780800.0;
inline constexpr std::int64_t kTicksPerSecond = 10000000;

// --- Calendar records ------------------------------------------------------------------------

// False for fields outside the calendar (month 13, 31 April, year before 1601 or after 30827,
// hour 24, ...); the day of week is ignored on input.
bool systemTimeToFileTime(const SystemTime& time, FileTime& out);
// False for ticks beyond the year 30827. The day of week is filled in.
bool fileTimeToSystemTime(FileTime ticks, SystemTime& out);

// The record as C library calendar fields, daylight-saving time left for mktime to decide.
std::tm tmOfSystemTime(const SystemTime& time);

// --- Zone and clocks -------------------------------------------------------------------------

// Minutes of local time ahead of universal time now (positive east of Greenwich), the
// daylight-saving bias included while it is in force.
std::int32_t timeZoneOffsetMinutes();

// The local wall clock.
SystemTime currentLocalTime();

// The local wall clock as milliseconds since 1904 (a time stamp).
std::int64_t currentTimeMillis();
// The interval clock: milliseconds on the 1904 scale, read from the wall clock once and then
// advanced by the monotonic clock. Never goes back.
std::int64_t nowMillis();

// Absolute time now.
double currentAbsoluteTime();
inline double nowAbsoluteTime()
{
    return currentAbsoluteTime();
}

// --- 1904 seconds ----------------------------------------------------------------------------

SystemTime macEpochSystemTime();
bool macSecondsToSystemTime(std::uint64_t seconds, SystemTime& out);
bool macSecondsToDateRecord(std::uint64_t seconds, DateRecord& out);
// Whole seconds: fractions of a second are dropped. 0 for a record outside the calendar.
std::uint64_t systemTimeToMacSeconds(const SystemTime& time);
std::uint64_t fileTimeToMacSeconds(FileTime ticks);
std::uint64_t currentMacSeconds();

// --- Absolute time ---------------------------------------------------------------------------

// A local FileTime as absolute time.
double fileTimeToAbsoluteTime(FileTime localTicks);
// False (out untouched) for a record outside the calendar.
bool systemTimeToAbsoluteTime(const SystemTime& localTime, double& out);
// The local calendar record of an absolute time, to whole milliseconds. False when it falls
// outside the calendar.
bool absoluteTimeToSystemTime(double time, SystemTime& out);
// Through absoluteTimeToSystemTime, so whole milliseconds. False as there.
bool absoluteTimeToFileTime(FileTime& out, double time);

// Absolute time of a local date and time. An impossible date returns false, out untouched.
bool absoluteTimeFromDate(double& out, int year, int month, int day, int hour, int minute, int second);

// Absolute time of the local midnight that begins the day of `time`.
double dayStart(double time);
// dayStart of now, kept until the next local day begins or the zone offset changes (a clock
// set back keeps it).
double todayStart();

} // namespace pelrano
