/*
 * Reads the date line of a mail message, such as "Tue, 05 Mar 2024 14:07:09 +0100", into an
 * absolute time and a zone offset in minutes. The line is unfolded, stripped of its weekday and
 * split at single blanks into day, month, year, clock and zone. The fields are converted as a
 * zone-free calendar record, and the offset is then subtracted; the zone of the computer plays no
 * part.
 */
#include "core/time/mail_date.h"

#include <algorithm>
#include <string>

#include "core/time/date_text.h"
#include "core/time/date_time.h"

namespace pelrano {
namespace {

// UString::toInt's reading: leading white space, an optional sign, decimal digits; stops at the
// first other character; 0 without digits.
std::int64_t mailDateNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // The bound ends the reading after at most nine significant digits, so the value cannot
    // overflow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// Fields count from 0, and two separators in a row enclose an empty one. A missing field is empty
// too and reads as 0, so "14:07" has 0 seconds.
std::string mailDateField(const std::string& text, char separator, std::size_t n)
{
    std::size_t start = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string::npos)
            return {};
        start = next + 1;
    }
    const std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// The result is 1 on each path. When the fields do not make a date, time stays 0, while zoneOffset
// may already be set.
int parseMailDate(const char* text, double& time, std::int32_t& zoneOffset)
{
    time = 0;
    zoneOffset = 0;
    std::string line;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Only the line break of a folded line is dropped; the blank that follows it stays and
        // still separates the fields.
        if (p[0] == '\r' && p[1] == '\n')
            ++p;
        else
            line += *p;
    }
    const std::size_t comma = line.find(',');
    if (comma != std::string::npos)
        line.erase(0, comma + 1);
    // Field 0 must start at the day. For a line of blanks the search gives npos, and min turns
    // that into erasing everything.
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));

    const std::int64_t day = mailDateNumber(mailDateField(line, ' ', 0));
    const std::int64_t month = monthFromName(mailDateField(line, ' ', 1).c_str());
    std::int64_t year = mailDateNumber(mailDateField(line, ' ', 2));
    // 24 becomes 2024 and 70 becomes 1970; a three-digit 124 also gives 2024.
    if (year < 70)
        year += 2000;
    else if (year < 1900)
        year += 1900;
    const std::string clock = mailDateField(line, ' ', 3);
    const std::int64_t hour = mailDateNumber(mailDateField(clock, ':', 0));
    const std::int64_t minute = mailDateNumber(mailDateField(clock, ':', 1));
    const std::int64_t second = mailDateNumber(mailDateField(clock, ':', 2));
    const std::string zone = mailDateField(line, ' ', 4);
    if (!zone.empty() && zone != "GMT") {
        const std::int64_t hhmm = mailDateNumber(zone);
        // Quotient and remainder both take the sign of the number: "-0530" is read as -530 and
        // gives -300 - 30 = -330 minutes. A zone name without digits gives 0.
        zoneOffset = static_cast<std::int32_t>((hhmm / 100) * 60 + hhmm % 100);
    }

    // The fields name a universal time: the zone-free calendar record gives its seconds.
    const auto field = [](std::int64_t value) { return value >= 0 && value <= 0xFFFF; };
    // month is not tested because monthFromName gives 1 to 12.
    if (!field(year) || !field(day) || !field(hour) || !field(minute) || !field(second))
        return 1;
    SystemTime fields;
    fields.year = static_cast<std::uint16_t>(year);
    fields.month = static_cast<std::uint16_t>(month);
    fields.day = static_cast<std::uint16_t>(day);
    fields.hour = static_cast<std::uint16_t>(hour);
    fields.minute = static_cast<std::uint16_t>(minute);
    fields.second = static_cast<std::uint16_t>(second);
    FileTime ticks = 0;
    if (!systemTimeToFileTime(fields, ticks))
        return 1;
    // Local time ahead of universal time is later on the clock, so the offset is taken off:
    // 14:07:09 +0100 becomes 13:07:09 universal.
    time =
        static_cast<double>(ticks / kTicksPerSecond) - kSeconds1601To2001 - std::int64_t{zoneOffset} * 60.0;
    return 1;
}

} // namespace pelrano
