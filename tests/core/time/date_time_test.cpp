/*
 * Checks the conversions between calendar records, ticks of 100 ns counted from 1601, whole
 * seconds counted from 1904, and seconds from 2001 held in a double. The first three carry local
 * calendar fields as they are. Only the last depends on the time zone, so tests with fixed values
 * for it set a zone first. A conversion returns false for an impossible input, and the tests that
 * check the output then find it unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/support/scoped_time_zone.h"
#include "core/time/date_time.h"

namespace pelrano {
namespace {

// Leaves dayOfWeek unset. The casts would wrap a negative number, so negative fields are tested
// through absoluteTimeFromDate instead.
SystemTime record(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SystemTime t;
    t.year = static_cast<std::uint16_t>(y);
    t.month = static_cast<std::uint16_t>(mo);
    t.day = static_cast<std::uint16_t>(d);
    t.hour = static_cast<std::uint16_t>(h);
    t.minute = static_cast<std::uint16_t>(mi);
    t.second = static_cast<std::uint16_t>(s);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// Leaves out dayOfWeek, which the samples made by record() do not fill in.
void expectRecord(const SystemTime& t, int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    EXPECT_EQ(t.year, y);
    EXPECT_EQ(t.month, mo);
    EXPECT_EQ(t.day, d);
    EXPECT_EQ(t.hour, h);
    EXPECT_EQ(t.minute, mi);
    EXPECT_EQ(t.second, s);
    EXPECT_EQ(t.milliseconds, ms);
}

FileTime ticksOf(const SystemTime& t)
{
    FileTime ticks = 0;
    EXPECT_TRUE(systemTimeToFileTime(t, ticks));
    return ticks;
}

TEST(DateTimeTest, CalendarRecordsAndTicks)
{
    EXPECT_EQ(ticksOf(record(1601, 1, 1)), 0u);
    // 400 years are 146097 days, times 86400 seconds, times 10000000 ticks.
    EXPECT_EQ(ticksOf(record(2001, 1, 1)), 126227808000000000u);
    EXPECT_EQ(ticksOf(record(1970, 1, 1)), 116444736000000000u);
    // The remainder is the part below one second: 999 ms at 10000 ticks each.
    EXPECT_EQ(ticksOf(record(2024, 2, 29, 23, 59, 59, 999)) % 10000000, 9990000u);

    const SystemTime samples[] = {record(1601, 1, 1), record(1904, 1, 1), record(2000, 2, 29, 12, 0, 1, 5),
                                  record(2026, 12, 31, 23, 59, 59, 999),
                                  record(30827, 12, 31, 23, 59, 59, 999)};
    for (const SystemTime& sample : samples) {
        SystemTime back;
        ASSERT_TRUE(fileTimeToSystemTime(ticksOf(sample), back));
        expectRecord(back, sample.year, sample.month, sample.day, sample.hour, sample.minute, sample.second,
                     sample.milliseconds);
    }
    SystemTime monday;
    ASSERT_TRUE(fileTimeToSystemTime(ticksOf(record(2001, 1, 1)), monday));
    // Here Monday is 1, counting from Sunday as 0. DateRecord counts from Sunday as 1, so the two
    // must not be mixed.
    EXPECT_EQ(monday.dayOfWeek, 1);

    // 1900 is divisible by 100 but not by 400 and has no 29 February, unlike 2000 in the samples
    // above. The last day of 1600 lies just before tick 0, and the other entries step just outside
    // the range of one field.
    const SystemTime impossible[] = {record(1900, 2, 29),       record(2023, 2, 29),
                                     record(2026, 4, 31),       record(2026, 13, 1),
                                     record(2026, 0, 1),        record(2026, 1, 0),
                                     record(2026, 1, 1, 24),    record(1600, 12, 31),
                                     record(2026, 1, 1, 0, 60), record(2026, 1, 1, 0, 0, 0, 1000)};
    for (const SystemTime& bad : impossible) {
        FileTime ticks = 42;
        EXPECT_FALSE(systemTimeToFileTime(bad, ticks));
        EXPECT_EQ(ticks, 42u);
    }
}

TEST(DateTimeTest, MacSecondsCountTheLocalCalendarFrom1904)
{
    SystemTime t;
    ASSERT_TRUE(macSecondsToSystemTime(0, t));
    expectRecord(t, 1904, 1, 1, 0, 0, 0);
    ASSERT_TRUE(macSecondsToSystemTime(86400, t));
    expectRecord(t, 1904, 1, 2, 0, 0, 0);
    // Milliseconds are dropped, not rounded up to the next second.
    EXPECT_EQ(systemTimeToMacSeconds(record(1904, 1, 1, 0, 0, 0, 999)), 0u);
    // From 1904 to 2001 there are 97 years with 25 leap days, which makes 35430 days of 86400
    // seconds.
    EXPECT_EQ(systemTimeToMacSeconds(record(2001, 1, 1)), 3061152000u);

    // 1904-01-03 was a Sunday.
    DateRecord date;
    ASSERT_TRUE(macSecondsToDateRecord(2 * 86400 + 15 * 3600 + 30 * 60, date));
    EXPECT_EQ(date.year, 1904);
    EXPECT_EQ(date.day, 3);
    EXPECT_EQ(date.dayOfWeek, 1);
    EXPECT_EQ(date.afternoon, 1);
    // One minute before noon is still morning, while 15:30 above counts as afternoon.
    ASSERT_TRUE(macSecondsToDateRecord(2 * 86400 + 11 * 3600 + 59 * 60, date));
    EXPECT_EQ(date.afternoon, 0);
    ASSERT_TRUE(macSecondsToDateRecord(8 * 86400, date));
    EXPECT_EQ(date.dayOfWeek, 7);
}

TEST(DateTimeTest, AbsoluteTimeAppliesTheZoneOffsetOfThatMoment)
{
    {
        test::ScopedTimeZone zone("UTC");
        EXPECT_EQ(fileTimeToAbsoluteTime(ticksOf(record(2001, 1, 1))), 0.0);
        SystemTime t;
        ASSERT_TRUE(absoluteTimeToSystemTime(0.0, t));
        expectRecord(t, 2001, 1, 1, 0, 0, 0);
        // Negative times round down: half a second before the start of 2001 is 23:59:59.500 of the
        // day before. Cutting toward zero would land in the wrong year.
        ASSERT_TRUE(absoluteTimeToSystemTime(-0.5, t));
        expectRecord(t, 2000, 12, 31, 23, 59, 59, 500);
    }
    test::ScopedTimeZone zone("Europe/Berlin");
    // Midnight in Berlin comes an hour before midnight UTC, hence the negative value.
    EXPECT_EQ(fileTimeToAbsoluteTime(ticksOf(record(2001, 1, 1))), -3600.0);
    // Summer time: two hours ahead, whatever the season of today.
    EXPECT_EQ(fileTimeToAbsoluteTime(ticksOf(record(2001, 7, 1))), 181 * 86400.0 - 7200.0);
    double absolute = 0;
    // The clocks went forward that morning, so noon is already two hours ahead of UTC. The day
    // begins 9218 days after the start of 2001, which is 796435200 seconds.
    ASSERT_TRUE(absoluteTimeFromDate(absolute, 2026, 3, 29, 12, 0, 0));
    EXPECT_EQ(absolute, 796435200.0 + 12 * 3600 - 7200);

    // The samples cover winter, summer, the first moment after a spring change and a year beyond
    // the range of 32-bit seconds from 1970. None lies in the hour that repeats in autumn, where
    // one local time stands for two moments and could not be sure to come back the same.
    const SystemTime samples[] = {record(2026, 1, 15, 8, 30, 0, 250), record(2026, 7, 15, 20, 5, 9),
                                  record(1990, 10, 28, 1, 59, 59), record(2040, 3, 25, 3, 0, 0)};
    for (const SystemTime& sample : samples) {
        double t = 0;
        ASSERT_TRUE(systemTimeToAbsoluteTime(sample, t));
        SystemTime back;
        ASSERT_TRUE(absoluteTimeToSystemTime(t, back));
        expectRecord(back, sample.year, sample.month, sample.day, sample.hour, sample.minute, sample.second,
                     sample.milliseconds);
        FileTime ticks = 0;
        ASSERT_TRUE(absoluteTimeToFileTime(ticks, t));
        EXPECT_EQ(ticks, ticksOf(sample));
    }
    double untouched = 7;
    EXPECT_FALSE(absoluteTimeFromDate(untouched, 2026, 2, 30, 0, 0, 0));
    EXPECT_FALSE(absoluteTimeFromDate(untouched, 2026, -1, 1, 0, 0, 0));
    EXPECT_EQ(untouched, 7);
    SystemTime ignored;
    // NaN makes every ordered comparison false, so a range check has to be written to refuse it.
    EXPECT_FALSE(absoluteTimeToSystemTime(std::nan(""), ignored));
    EXPECT_FALSE(absoluteTimeToSystemTime(1e300, ignored));
}

TEST(DateTimeTest, DayStartIsTheLocalMidnight)
{
    for (const char* zoneName : {"UTC", "Europe/Berlin", "America/New_York"}) {
        SCOPED_TRACE(zoneName);
        test::ScopedTimeZone zone(zoneName);
        // Ordinary days, both ends of a summer-time change and a day before 2001.
        const int days[][3] = {{2026, 12, 14}, {2026, 3, 29}, {2026, 10, 25}, {2026, 3, 8}, {1999, 6, 30}};
        for (const auto& d : days) {
            double midnight = 0;
            double lastSecond = 0;
            ASSERT_TRUE(absoluteTimeFromDate(midnight, d[0], d[1], d[2], 0, 0, 0));
            ASSERT_TRUE(absoluteTimeFromDate(lastSecond, d[0], d[1], d[2], 23, 59, 59));
            // On a day of change the last second is not 86399 after midnight. In Berlin on 29
            // March 2026 it is 82799, so the start of a day cannot be found by cutting the time to
            // a multiple of 86400.
            EXPECT_EQ(dayStart(lastSecond), midnight);
            EXPECT_EQ(dayStart(midnight), midnight);
            EXPECT_EQ(dayStart(midnight + 0.5), midnight);
        }
        const double today = todayStart();
        EXPECT_EQ(today, dayStart(currentAbsoluteTime()));
        EXPECT_EQ(todayStart(), today);
    }
}

TEST(DateTimeTest, ClocksAgree)
{
    const SystemTime local = currentLocalTime();
    const std::int64_t millis = currentTimeMillis();
    const auto seconds = static_cast<std::int64_t>(systemTimeToMacSeconds(local));
    // The millisecond clock and the 1904 seconds share one starting point, so they compare
    // directly. The margin allows for the clocks being read one after another.
    EXPECT_LE(std::llabs(millis / 1000 - seconds), 2);
    EXPECT_LE(std::llabs(static_cast<std::int64_t>(currentMacSeconds()) - seconds), 2);

    double fromLocal = 0;
    ASSERT_TRUE(systemTimeToAbsoluteTime(local, fromLocal));
    EXPECT_LE(std::fabs(currentAbsoluteTime() - fromLocal), 2.0);
    EXPECT_LE(std::llabs(nowMillis() - currentTimeMillis()), 2000);

    std::int64_t previous = nowMillis();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t next = nowMillis();
        // Equal values are allowed, since many reads fall within the same millisecond, but the
        // clock must not step back.
        EXPECT_GE(next, previous);
        previous = next;
    }
}

} // namespace
} // namespace pelrano
