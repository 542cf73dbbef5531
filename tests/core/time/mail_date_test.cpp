/*
 * Checks parseMailDate through its two out parameters, since it is expected to return 1 for good
 * and bad text alike: a table of readable dates compares time and zone, and a list of unreadable
 * ones, with a null pointer, expects a time of 0.
 */
#include "core/time/mail_date.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pelrano {
namespace {

// 2026-12-15 19:03:45 UTC in seconds since 2001-01-01 UTC.
constexpr double kDecember15 = 819054225.0;

struct MailDateCase {
    const char* text;
    double time;
    // Minutes east of UTC, while time is already converted: 20:33:45 +0130 gives zone 90 and the
    // instant 19:03:45 UTC.
    std::int32_t zone;
};

TEST(MailDate, ReadsDatesInTheirWrittenZone)
{
    // EST counts as offset 0, not five hours behind. Two-digit years span the century: 26 is 2026,
    // 99 is 1999, whose 15 December was no Sunday, so the weekday isn't checked.
    const MailDateCase cases[] = {
        {"Tue, 15 Dec 2026 19:03:45 GMT", kDecember15, 0},
        {"15 Dec 2026 19:03:45 GMT", kDecember15, 0},
        {"Tue, 15 Dec 2026 20:33:45 +0130", kDecember15, 90},
        {"Tue, 15 Dec 2026 17:33:45 -0130", kDecember15, -90},
        {"Tue, 15 dec 26 19:03:45", kDecember15, 0},
        {"Tue,\r\n 15 Dec 2026 19:03:45 GMT (comment)", kDecember15, 0},
        {"Tue, 15 Dec 2026 19:03 GMT", kDecember15 - 45, 0},
        {"Tue, 15 Dec 2026 19:03:45 EST", kDecember15, 0},
        // A full month name is not a month name: January.
        {"15 December 2026 19:03:45 GMT", 790196625.0, 0},
        {"Sat, 01 Jan 2000 00:00:00 GMT", -31622400.0, 0},
        {"Thu, 29 Feb 2024 00:00:00 GMT", 730857600.0, 0},
        {"Sun, 15 Dec 99 00:00:00 GMT", -33091200.0, 0},
    };
    for (const MailDateCase& c : cases) {
        // Neither -1 is an expected result, so a parser that leaves an output unwritten fails.
        double time = -1;
        std::int32_t zone = -1;
        EXPECT_EQ(parseMailDate(c.text, time, zone), 1);
        EXPECT_DOUBLE_EQ(time, c.time) << c.text;
        EXPECT_EQ(zone, c.zone) << c.text;
    }
}

TEST(MailDate, TextsThatNameNoDayGiveZero)
{
    // An hour of 24 or a day of 0 voids the whole date; nothing rolls over to a neighbouring day.
    for (const char* text :
         {"", "not a date", "Mon, 31 Apr 2026 10:00:00 GMT", "Tue, 29 Feb 2025 00:00:00 GMT",
          "Tue, 15 Dec 2026 24:00:00 GMT", "0 Dec 2026 10:00:00 GMT"}) {
        double time = -1;
        std::int32_t zone = 0;
        EXPECT_EQ(parseMailDate(text, time, zone), 1);
        EXPECT_EQ(time, 0) << text;
    }
    double time = -1;
    std::int32_t zone = 0;
    EXPECT_EQ(parseMailDate(nullptr, time, zone), 1);
    EXPECT_EQ(time, 0);
}

} // namespace
} // namespace pelrano
