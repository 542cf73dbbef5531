/*
 * Reads the system clocks and converts between calendar records, 100-ns ticks since 1601, seconds
 * since 1904 and absolute time. FileTime is the hub: records are checked and turned into ticks
 * with day-count arithmetic, and the other scales are reached by shifting the epoch. Those steps
 * know no time zone; the offset comes in only where universal time meets local time, looked up by
 * instant in one direction and by local calendar time in the other. Functions that return false
 * leave their output untouched, which some callers rely on.
 */
#include "core/time/date_time.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>

namespace pelrano {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 (a Monday) to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134774;
// 24107 days of 86400 seconds.
constexpr std::int64_t kSeconds1904To1970 = 2082844800;
// 11323 days. Together with kDays1601To1970 in seconds, 11644473600, it makes 12622780800, the
// value of kSeconds1601To2001; the three must stay in step.
constexpr std::int64_t kSeconds1970To2001 = 978307200;
constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr int kLastYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithms).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so the leap day comes last and does not shift the other
    // months. January and February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are moved down first to get the floor. An era
    // is 400 years, or 146097 days.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61 and
    // so on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day number of 1970-01-01 in this count: era 4 gives 584388, day 135080 of the
    // era is added, and the result is 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil, with the same March-based year and the same 719468; a change to
// one needs the matching change in the other.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days before dividing by 365, so that the last day of a
    // leap year does not spill into the next year.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year, undoing the shift made in
    // daysFromCivil.
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; validRecord tests it before calling here.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool validRecord(const SystemTime& t)
{
    return t.year >= 1601 && t.year <= kLastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
           t.milliseconds < 1000;
}

// Seconds of the local calendar since 1970 (zone-free).
std::int64_t calendarSeconds(const SystemTime& t)
{
    return daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

// Zone offset in seconds in force at a universal instant.
std::int64_t offsetAtInstant(std::time_t instant)
{
    // tm_gmtoff is in seconds east of Greenwich. If the instant cannot be converted, today's
    // offset stands in.
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return static_cast<std::int64_t>(timeZoneOffsetMinutes()) * 60;
    return local.tm_gmtoff;
}

// Zone offset in seconds in force at a local calendar time. A time that the clock skips (the
// hour lost to daylight-saving time) takes the offset that mktime chooses for it.
std::int64_t offsetAtLocal(const SystemTime& t)
{
    std::tm local = tmOfSystemTime(t);
    // mktime also returns -1 for the valid instant one second before 1970, so errno is cleared
    // first and tells that case from a failure.
    errno = 0;
    const std::time_t instant = std::mktime(&local);
    if (instant == static_cast<std::time_t>(-1) && errno != 0)
        return static_cast<std::int64_t>(timeZoneOffsetMinutes()) * 60;
    // Local reading minus universal instant: noon in a zone two hours ahead is 10:00 universal,
    // which gives 43200 - 36000 = 7200.
    return calendarSeconds(t) - static_cast<std::int64_t>(instant);
}

SystemTime recordOfTm(const std::tm& tm, long nanoseconds)
{
    SystemTime t;
    t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    t.day = static_cast<std::uint16_t>(tm.tm_mday);
    t.hour = static_cast<std::uint16_t>(tm.tm_hour);
    t.minute = static_cast<std::uint16_t>(tm.tm_min);
    // A leap second can arrive as 60, which validRecord refuses; it is held at 59 so the record
    // stays convertible.
    t.second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    t.milliseconds = static_cast<std::uint16_t>(nanoseconds / 1000000);
    return t;
}

timespec wallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::int64_t monotonicMillis()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

std::tm tmOfSystemTime(const SystemTime& time)
{
    std::tm tm{};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_wday = time.dayOfWeek;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // With -1 mktime works out for itself whether daylight-saving time applies; a fixed 0 or 1
    // would shift times in the other half of the year.
    tm.tm_isdst = -1;
    return tm;
}

bool systemTimeToFileTime(const SystemTime& time, FileTime& out)
{
    if (!validRecord(time))
        return false;
    // validRecord has ruled out years before 1601, so the sum is not negative and the cast to
    // unsigned keeps its value. 1601-01-01 00:00:01.500 becomes 15000000 ticks.
    const std::int64_t seconds = calendarSeconds(time) + kDays1601To1970 * kSecondsPerDay;
    out = static_cast<FileTime>(seconds) * kTicksPerSecond + time.milliseconds * kTicksPerMillisecond;
    return true;
}

bool fileTimeToSystemTime(FileTime ticks, SystemTime& out)
{
    const auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t rest = seconds % kSecondsPerDay;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days - kDays1601To1970, year, month, day);
    // Tested before out is written and before the year is narrowed to 16 bits.
    if (year > kLastYear)
        return false;
    out.year = static_cast<std::uint16_t>(year);
    out.month = static_cast<std::uint16_t>(month);
    out.day = static_cast<std::uint16_t>(day);
    out.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    out.hour = static_cast<std::uint16_t>(rest / 3600);
    out.minute = static_cast<std::uint16_t>(rest % 3600 / 60);
    out.second = static_cast<std::uint16_t>(rest % 60);
    out.milliseconds = static_cast<std::uint16_t>(ticks % kTicksPerSecond / kTicksPerMillisecond);
    return true;
}

std::int32_t timeZoneOffsetMinutes()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

SystemTime currentLocalTime()
{
    // Seconds and milliseconds come from one reading; two could straddle a second and give a time
    // that is off by almost one.
    const timespec now = wallClock();
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return recordOfTm(local, now.tv_nsec);
}

std::int64_t currentTimeMillis()
{
    const timespec now = wallClock();
    const std::int64_t local = static_cast<std::int64_t>(now.tv_sec) + offsetAtInstant(now.tv_sec);
    return (local + kSeconds1904To1970) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t nowMillis()
{
    // Set once, on the first call, and initialised safely even if threads race for it. The result
    // is the wall clock of that first call plus the monotonic time passed since.
    static const std::int64_t anchor = currentTimeMillis() - monotonicMillis();
    return anchor + monotonicMillis();
}

double currentAbsoluteTime()
{
    const timespec now = wallClock();
    return static_cast<double>(static_cast<std::int64_t>(now.tv_sec) - kSeconds1970To2001) +
           static_cast<double>(now.tv_nsec / 1000000) / 1000.0;
}

SystemTime macEpochSystemTime()
{
    SystemTime epoch;
    epoch.year = 1904;
    epoch.month = 1;
    epoch.day = 1;
    return epoch;
}

bool macSecondsToSystemTime(std::uint64_t seconds, SystemTime& out)
{
    FileTime epoch = 0;
    systemTimeToFileTime(macEpochSystemTime(), epoch);
    // Keeps the sum below from wrapping around 64 bits, which would turn a huge count into a
    // plausible early date. Years past kLastYear are then refused by fileTimeToSystemTime.
    if (seconds > (~FileTime{0} - epoch) / kTicksPerSecond)
        return false;
    return fileTimeToSystemTime(epoch + seconds * kTicksPerSecond, out);
}

bool macSecondsToDateRecord(std::uint64_t seconds, DateRecord& out)
{
    SystemTime t;
    if (!macSecondsToSystemTime(seconds, t))
        return false;
    // Resets the fields that are not filled in below. The largest year, 30827, fits a signed
    // 16-bit field.
    out = DateRecord{};
    out.year = static_cast<std::int16_t>(t.year);
    out.month = static_cast<std::int16_t>(t.month);
    out.day = static_cast<std::int16_t>(t.day);
    out.hour = static_cast<std::int16_t>(t.hour);
    out.minute = static_cast<std::int16_t>(t.minute);
    out.second = static_cast<std::int16_t>(t.second);
    // Sunday is 0 in SystemTime but 1 here.
    out.dayOfWeek = static_cast<std::int16_t>(t.dayOfWeek + 1);
    out.afternoon = t.hour >= 12 ? 1 : 0;
    return true;
}

std::uint64_t systemTimeToMacSeconds(const SystemTime& time)
{
    FileTime ticks = 0;
    if (!systemTimeToFileTime(time, ticks))
        return 0;
    return fileTimeToMacSeconds(ticks);
}

std::uint64_t fileTimeToMacSeconds(FileTime ticks)
{
    FileTime epoch = 0;
    systemTimeToFileTime(macEpochSystemTime(), epoch);
    // Each side is cut to whole seconds before the subtraction, so fractions of a second are
    // dropped.
    return ticks / kTicksPerSecond - epoch / kTicksPerSecond;
}

std::uint64_t currentMacSeconds()
{
    return systemTimeToMacSeconds(currentLocalTime());
}

double fileTimeToAbsoluteTime(FileTime localTicks)
{
    SystemTime local;
    const std::int64_t offset = fileTimeToSystemTime(localTicks, local)
                                    ? offsetAtLocal(local)
                                    : std::int64_t{timeZoneOffsetMinutes()} * 60;
    // Local midnight of 2001-01-01 in a zone one hour ahead gives 12622780800 - (12622780800 +
    // 3600) = -3600, an hour before the universal epoch.
    return static_cast<double>(localTicks) * 0.0000001 - (kSeconds1601To2001 + static_cast<double>(offset));
}

bool systemTimeToAbsoluteTime(const SystemTime& localTime, double& out)
{
    FileTime ticks = 0;
    if (!systemTimeToFileTime(localTime, ticks))
        return false;
    out = fileTimeToAbsoluteTime(ticks);
    return true;
}

bool absoluteTimeToSystemTime(double time, SystemTime& out)
{
    // NaN and infinities must go first, and the bound of 1e15 follows, because casting a double
    // that does not fit an integer is undefined.
    if (!std::isfinite(time))
        return false;
    // floor, not truncation, so that -0.5 belongs to the second before the epoch and not to the
    // one after it.
    const double instant = std::floor(time) + static_cast<double>(kSeconds1970To2001);
    if (std::fabs(instant) > 1e15)
        return false;
    const std::int64_t offset = offsetAtInstant(static_cast<std::time_t>(instant));
    const double ticks =
        std::trunc((time + kSeconds1601To2001 + static_cast<double>(offset)) * kTicksPerSecond);
    // Below 0 lies before 1601; the upper limit keeps the cast in range, and fileTimeToSystemTime
    // still checks the year.
    if (!(ticks >= 0.0 && ticks < 9.2e18))
        return false;
    // Whole milliseconds, as the calendar record keeps them.
    const auto whole = static_cast<FileTime>(ticks) / kTicksPerMillisecond * kTicksPerMillisecond;
    return fileTimeToSystemTime(whole, out);
}

bool absoluteTimeToFileTime(FileTime& out, double time)
{
    SystemTime local;
    return absoluteTimeToSystemTime(time, local) && systemTimeToFileTime(local, out);
}

bool absoluteTimeFromDate(double& out, int year, int month, int day, int hour, int minute, int second)
{
    // The range is checked before narrowing to 16 bits, where a month of 65537 would turn into a
    // valid 1.
    auto field = [](int value) { return value >= 0 && value <= 0xFFFF; };
    if (!field(year) || !field(month) || !field(day) || !field(hour) || !field(minute) || !field(second))
        return false;
    SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    return systemTimeToAbsoluteTime(t, out);
}

double dayStart(double time)
{
    SystemTime local;
    if (!absoluteTimeToSystemTime(time, local))
        return time;
    local.hour = 0;
    local.minute = 0;
    local.second = 0;
    local.milliseconds = 0;
    // Preset to the input, so a failed conversion returns time itself, like the early return
    // above.
    double start = time;
    systemTimeToAbsoluteTime(local, start);
    return start;
}

double todayStart()
{
    static std::mutex lock;
    static double start = 0;
    static double next = 0;
    static std::int32_t zone = 0;
    const double now = currentAbsoluteTime();
    const std::int32_t currentZone = timeZoneOffsetMinutes();
    // Held through the recalculation, so start, next and zone change together and no thread sees a
    // new start with an old limit.
    std::lock_guard<std::mutex> guard(lock);
    // The zone is compared too, because a changed offset moves local midnight even within the same
    // day.
    if (now < next && zone == currentZone)
        return start;
    zone = currentZone;
    // From a normal midnight 26 hours lead to 02:00 of the next day, and after a 25-hour day to
    // 01:00, so the second dayStart finds the next midnight.
    start = dayStart(now);
    // The next local midnight: a day may last 23 or 25 hours.
    next = dayStart(start + 26 * 3600);
    return start;
}

} // namespace pelrano
