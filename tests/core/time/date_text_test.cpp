/*
 * Checks the texts made from dates, times of day and durations, the parsing of month names, and
 * the rounding and length conversions. The formatters fill a UString passed by the caller and also
 * return it, so a call can be compared directly. The InLocale forms take a locale by name and can
 * be checked against fixed texts, while the others follow the user's locale and are only compared
 * with each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/text_helpers.h"
#include "core/text/ustring.h"
#include "core/time/date_text.h"
#include "core/time/date_time.h"
#include "core/time/units.h"

namespace pelrano {
namespace {

using test::utf8;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The time is built
// and formatted in the same zone, so the expected texts hold in whatever zone the test runs.
double localTime(int y, int mo, int d, int h, int mi, int s)
{
    double t = 0;
    EXPECT_TRUE(absoluteTimeFromDate(t, y, mo, d, h, mi, s));
    return t;
}

struct DateTextCase {
    const char* locale;
    std::uint32_t flags;
    const char* expected;
};

// The texts depend on the named locale only, never on the process's locale or time zone.
TEST(DateTextTest, DateAndTimeFollowTheLocaleOrder)
{
    EXPECT_EQ(dateOrderDigit("C.UTF-8"), 0);
    EXPECT_EQ(dateOrderDigit("de_DE.UTF-8"), 1);
    const double december = localTime(2026, 12, 4, 15, 30, 5);
    // The flags combine: 0x0010 gives the short date, 0x0020 the long one, which wins when both
    // are set, and 0x0001 adds the time, so 0x0031 is long date and time. An unknown locale gives
    // the same text as the C locale.
    const DateTextCase cases[] = {
        {"C.UTF-8", 0x0030, "December 4 2026"},
        {"C.UTF-8", 0x0010, "12/4/26"},
        {"C.UTF-8", 0x0001, "15:30"},
        {"C.UTF-8", 0x0004, "15:30:05"},
        {"C.UTF-8", 0x0012, "12/4/26 15:30"},
        {"C.UTF-8", 0x001C, "12/4/26 15:30:05"},
        {"C.UTF-8", 0, ""},
        {"C.UTF-8", 0x10000, ""},
        {"de_DE.UTF-8", 0x0030, "4 Dezember 2026"},
        {"de_DE.UTF-8", 0x0040, "4/12/26"},
        {"de_DE.UTF-8", 0x0031, "4 Dezember 2026 15:30"},
        {"no_such_LOCALE", 0x0020, "December 4 2026"},
    };
    for (const DateTextCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.flags));
        // Starts with text so that the cases expecting an empty result show that the old content
        // is removed.
        UString out("old");
        EXPECT_EQ(utf8(dateTimeTextInLocale(out, december, c.flags, c.locale)), c.expected);
    }
    UString out;
    dateTimeTextInLocale(out, localTime(2026, 3, 1, 9, 5, 0), 0x0020, "de_DE.UTF-8");
    EXPECT_EQ(out.text(), u"1 M\u00E4rz 2026");
    // A time too large for the calendar gives an empty text, even though the buffer still held the
    // March date.
    EXPECT_TRUE(dateTimeText(out, 1e300, 0x0031).isEmpty());
    UString both;
    dateAndTimeText(both, december, 0);
    EXPECT_EQ(both.text(), dateTimeText(out, december, 0x0012).text());
}

TEST(DateTextTest, TimeOfDayWithAndWithoutSeconds)
{
    SystemTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 2;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    UString out;
    EXPECT_EQ(utf8(formatTimeOfDayInLocale(out, t, true, "C.UTF-8")), "07:08:09");
    EXPECT_EQ(utf8(formatTimeOfDayInLocale(out, t, false, "de_DE.UTF-8")), "07:08");
    // Whatever the user's locale, the text without seconds is the one with seconds cut short.
    UString withSeconds;
    formatTimeOfDay(withSeconds, t, true);
    formatTimeOfDay(out, t, false);
    EXPECT_FALSE(out.isEmpty());
    // Compares only the first four characters, such as "07:0", because a locale may put more text
    // after the minutes.
    EXPECT_NE(utf8(withSeconds).find(utf8(out).substr(0, 4)), std::string::npos);
}

TEST(DateTextTest, Durations)
{
    // Hours appear only from 3600 seconds on and do not wrap at a day: 360000 s is 100 hours. 3725
    // s is 1 h, 2 min and 5 s. Fractions are cut, not rounded, so 59.9 stays at 59, and a negative
    // duration gives an empty text.
    const struct {
        double seconds;
        const char* withSeconds;
        const char* without;
    } cases[] = {
        {0, "00:00", "00"},
        {65, "01:05", "01"},
        {3725, "01:02:05", "01:02"},
        {36000, "10:00:00", "10:00"},
        {59.9, "00:59", "00"},
        {-1, "", ""},
        {360000, "100:00:00", "100:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        UString out("old");
        EXPECT_EQ(utf8(durationText(out, c.seconds, true)), c.withSeconds);
        EXPECT_EQ(utf8(durationText(out, c.seconds, false)), c.without);
    }
    UString text("x");
    EXPECT_EQ(utf8(appendTwoDigits(text, 7)), "x07");
    EXPECT_EQ(utf8(appendTwoDigits(text, 42)), "x0742");
}

TEST(DateTextTest, MonthNames)
{
    // Only the three-letter form matches, in any case. Everything else, null included, gives 1,
    // which a caller cannot tell from January.
    const struct {
        const char* text;
        int month;
    } cases[] = {{"Jan", 1}, {"dec", 12}, {"SEP", 9},   {"December", 1},
                 {"De", 1},  {"", 1},     {nullptr, 1}, {"mAy", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(monthFromName(c.text), c.month) << (c.text != nullptr ? c.text : "null");
}

TEST(UnitsTest, RoundingAndLengths)
{
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
    EXPECT_EQ(roundHalfAwayFromZero(2.4999), 2);
    EXPECT_EQ(roundHalfAwayFromZero(-2.4999), -2);
    EXPECT_EQ(roundHalfAwayFromZero(0.0), 0);
    EXPECT_DOUBLE_EQ(roundToDecimals(1.2345, 2), 1.23);
    EXPECT_DOUBLE_EQ(roundToDecimals(-1.235, 1), -1.2);
    // 210 / 25.4 is 8.2677, so the result is rounded to two decimals.
    EXPECT_DOUBLE_EQ(millimetresToInches(210), 8.27);
    EXPECT_DOUBLE_EQ(inchesToMillimetres(8.5), 215.9);
    EXPECT_NEAR(millimetresToPoints(25.4), 72.0, 1e-9);
    EXPECT_NEAR(pointsToMillimetres(72), 25.4, 1e-9);
}

} // namespace
} // namespace pelrano
