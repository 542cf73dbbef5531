#pragma once

#include <cstdint>

namespace pelrano {

class UString;
struct SystemTime;

// Texts of dates, times of day and durations, in the user's locale (the LC_TIME of the
// environment: LC_ALL, LC_TIME, LANG), independent of the process locale. Reentrant.

// Date flags: any bit of 0x00F0 asks for the date, 0x0020 in its long form (the full month
// name); any bit of 0x000F asks for the time, a bit of 0x000C with seconds.
inline constexpr std::uint16_t kDateFlagDate = 0x0010;
inline constexpr std::uint16_t kDateFlagLongDate = 0x0020;
inline constexpr std::uint16_t kDateFlagTime = 0x0002;
inline constexpr std::uint16_t kDateFlagSeconds = 0x0004;

// The order of day, month and year in the locale's date format: 0 month-day-year, 1
// day-month-year, 2 year-month-day. `localeName` "" is the user's locale; an unknown name
// falls back to "C".
int dateOrderDigit(const char* localeName);

// The date and/or time of an absolute time. The date follows the order digit: long forms
// "MMMM d yyyy", "d MMMM yyyy", "yyyy MMMM d", short forms "MM/d/yy", "d/MM/yy", "yy/MM/d"
// (MMMM the locale's month name, MM two digits, d the day, yy and yyyy the year). The time
// follows the locale's time format, without seconds unless asked, after a blank when a date
// comes first. Flags 0, or a time outside the calendar, give an empty text. Returns out.
UString& dateTimeText(UString& out, double time, std::uint32_t flags);
UString& dateTimeTextInLocale(UString& out, double time, std::uint32_t flags, const char* localeName);
// dateTimeText with the date and time flags (0x0010, 0x0002) added.
UString& dateAndTimeText(UString& out, double time, std::uint32_t flags);

// The time of day of a local record by the locale's time format, with or without seconds.
UString& formatTimeOfDay(UString& out, const SystemTime& time, bool withSeconds);
UString& formatTimeOfDayInLocale(UString& out, const SystemTime& time, bool withSeconds,
                                 const char* localeName);
// The time of day of an absolute time; empty when it falls outside the calendar.
UString& timeText(UString& out, double time, bool withSeconds);

// Two-digit hours (only when not 0), minutes and, when asked, seconds joined by ":": 3725 s is
// "01:02:05" or "01:02". Fractions are dropped; a negative duration gives an empty text.
UString& durationText(UString& out, double seconds, bool withSeconds);
// Appends the number, after a "0" when it is below 10.
UString& appendTwoDigits(UString& text, std::int32_t value);

// 1 to 12 for the whole text equal to "Jan" .. "Dec" ignoring ASCII case; 1 for anything else.
int monthFromName(const char* text);

} // namespace pelrano
