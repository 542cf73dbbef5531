/*
 * Turns dates, times of day and durations into text, and a month name back into its number. A
 * locale object opened for the call supplies formats and names, so the process locale is neither
 * read nor changed. Dates are drawn from fixed pictures picked by the field order of the locale's
 * date format, while times run the locale's own time format through strftime_l. Absolute times
 * first become a local record through absoluteTimeToSystemTime, and the text stays empty when that
 * fails. The functions without a locale parameter forward to those that have one; durations need
 * no locale.
 */
#include "core/time/date_text.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <memory>
#include <string>

#include "core/text/byte_text.h"
#include "core/text/ustring.h"
#include "core/time/date_time.h"

namespace pelrano {

namespace {

// Lets LocaleHandle free the locale object on each way out of a function; unique_ptr skips the
// call for a null handle.
struct LocaleFree {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

LocaleHandle openLocale(const char* localeName)
{
    const char* name = localeName != nullptr ? localeName : "";
    locale_t locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    // newlocale returns null for a name the system does not know, so the "C" locale takes its
    // place and the callers still get usable formats.
    if (locale == static_cast<locale_t>(nullptr))
        locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return LocaleHandle(locale);
}

// Locale texts come in the locale's character set; UTF-8 is recognised, anything else is taken
// byte by byte.
UString localeText(const std::string& bytes)
{
    return UString(bytes.c_str());
}

// The format with the shorthands that hold seconds spelled out.
std::string expandTimeFormat(const std::string& format, locale_t locale)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end has no letter to go with it and is copied as it is, which also
        // keeps the read of the next character inside the string.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        // The conversion is taken as a pair, so in "%%T" the second "%" cannot start a new one and
        // the T stays plain text.
        const char c = format[++i];
        if (c == 'T')
            out += "%H:%M:%S";
        else if (c == 'R')
            out += "%H:%M";
        else if (c == 'r')
            out += nl_langinfo_l(T_FMT_AMPM, locale);
        else
            out += {'%', c};
    }
    return out;
}

// Drops "%S" and the separator in front of it ("%H:%M:%S" -> "%H:%M", "%I:%M:%S %p" ->
// "%I:%M %p").
std::string withoutSeconds(const std::string& format)
{
    const std::size_t at = format.find("%S");
    if (at == std::string::npos)
        return format;
    // Walks back over the separator until just behind the previous conversion: in "%H:%M:%S" from
    // goes from 6 to 5 and stops, because the M at 4 follows a "%".
    std::size_t from = at;
    while (from > 0 && format[from - 1] != '%' && (from < 2 || format[from - 2] != '%'))
        --from;
    return format.substr(0, from) + format.substr(at + 2);
}

std::string twoDigits(int value)
{
    // The year 2005 leaves 5 and gives "05"; 2024 gives "24".
    std::string text = std::to_string(value % 100);
    return text.size() < 2 ? "0" + text : text;
}

// Renders one of the date pictures: runs of "M", "d" and "y"; other characters are copied.
std::string renderDatePicture(const char* picture, const SystemTime& date, locale_t locale)
{
    std::string out;
    for (const char* p = picture; *p != '\0';) {
        const char c = *p;
        // The terminator differs from c and so ends the count, and a run is at least 1 long, so
        // the outer loop moves on each time.
        std::size_t run = 0;
        while (p[run] == c)
            ++run;
        p += run;
        // The month becomes an offset from MON_1, so it must be 1 to 12; records filled by
        // absoluteTimeToSystemTime keep to that.
        if (c == 'M' && run >= 4)
            out += nl_langinfo_l(static_cast<nl_item>(MON_1 + date.month - 1), locale);
        else if (c == 'M')
            out += twoDigits(date.month);
        else if (c == 'd')
            out += run >= 2 ? twoDigits(date.day) : std::to_string(date.day);
        else if (c == 'y')
            out += run >= 4 ? std::to_string(date.year) : twoDigits(date.year);
        else
            out.append(run, c);
    }
    return out;
}

// The first conversion that tells the order decides, and others such as a weekday are passed over:
// "%a %d %b %Y" gives 1, "%m/%d/%Y" gives 0. The result indexes the picture tables of
// dateTimeTextInLocale, so it must stay within 0 to 2.
int orderDigitOf(locale_t locale)
{
    std::string format = nl_langinfo_l(D_FMT, locale);
    for (std::size_t at = 0; (at = format.find('%', at)) != std::string::npos && at + 1 < format.size();
         at += 2) {
        const char c = format[at + 1];
        if (c == 'y' || c == 'Y' || c == 'C' || c == 'F' || c == 'G')
            return 2;
        if (c == 'd' || c == 'e')
            return 1;
        if (c == 'm' || c == 'b' || c == 'B' || c == 'h' || c == 'D')
            return 0;
    }
    return 0;
}

std::string timeOfDayText(const SystemTime& time, bool withSeconds, locale_t locale)
{
    // Expansion has to come first: withoutSeconds looks for a literal "%S" and would find none in
    // "%T".
    std::string format = expandTimeFormat(nl_langinfo_l(T_FMT, locale), locale);
    if (!withSeconds)
        format = withoutSeconds(format);
    const std::tm tm = tmOfSystemTime(time);
    char buffer[256];
    // A text that does not fit makes strftime_l return 0, and the result is then empty, with
    // nothing read from the buffer.
    const std::size_t length = strftime_l(buffer, sizeof buffer, format.c_str(), &tm, locale);
    return std::string(buffer, length);
}

} // namespace

int dateOrderDigit(const char* localeName)
{
    // The temporary handle lives until the end of the statement, so the locale is still open while
    // its format is read.
    return orderDigitOf(openLocale(localeName).get());
}

UString& dateTimeTextInLocale(UString& out, double time, std::uint32_t flags, const char* localeName)
{
    // Cleared before the tests, so that an early return leaves an empty text and not the caller's
    // old one.
    out.clear();
    flags &= 0xFFFF;
    SystemTime local;
    if ((flags & 0x00FF) == 0 || !absoluteTimeToSystemTime(time, local))
        return out;
    const LocaleHandle locale = openLocale(localeName);
    std::string text;
    if ((flags & 0x00F0) != 0) {
        static constexpr const char* kLong[] = {"MMMM d yyyy", "d MMMM yyyy", "yyyy MMMM d"};
        static constexpr const char* kShort[] = {"MM/d/yy", "d/MM/yy", "yy/MM/d"};
        // With order 0, 5 March 2024 gives "03/5/24" in the short form: MM is padded, a single d
        // is not.
        const int order = orderDigitOf(locale.get());
        text = renderDatePicture((flags & kDateFlagLongDate) != 0 ? kLong[order] : kShort[order], local,
                                 locale.get());
    }
    if ((flags & 0x000F) != 0) {
        if (!text.empty())
            text += ' ';
        text += timeOfDayText(local, (flags & 0x000C) != 0, locale.get());
    }
    out = localeText(text);
    return out;
}

UString& dateTimeText(UString& out, double time, std::uint32_t flags)
{
    return dateTimeTextInLocale(out, time, flags, "");
}

UString& dateAndTimeText(UString& out, double time, std::uint32_t flags)
{
    // The bits are added to the caller's, so a request for the long date survives: 0x0020 becomes
    // 0x0032.
    return dateTimeText(out, time, flags | kDateFlagDate | kDateFlagTime);
}

UString& formatTimeOfDayInLocale(UString& out, const SystemTime& time, bool withSeconds,
                                 const char* localeName)
{
    out = localeText(timeOfDayText(time, withSeconds, openLocale(localeName).get()));
    return out;
}

UString& formatTimeOfDay(UString& out, const SystemTime& time, bool withSeconds)
{
    return formatTimeOfDayInLocale(out, time, withSeconds, "");
}

UString& timeText(UString& out, double time, bool withSeconds)
{
    SystemTime local;
    if (!absoluteTimeToSystemTime(time, local)) {
        out.clear();
        return out;
    }
    return formatTimeOfDay(out, local, withSeconds);
}

UString& appendTwoDigits(UString& text, std::int32_t value)
{
    if (value < 10)
        text += "0";
    text += value;
    return text;
}

UString& durationText(UString& out, double seconds, bool withSeconds)
{
    out.clear();
    // Written as a negated comparison so that NaN is refused along with negative values; the upper
    // bound keeps the cast to 64 bits in range.
    if (!(seconds >= 0) || seconds > 9.2e18)
        return out;
    const auto total = static_cast<std::int64_t>(seconds);
    const std::int64_t hours = total / 3600;
    const auto minutes = static_cast<std::int32_t>((total - 3600 * hours) / 60);
    const auto rest = static_cast<std::int32_t>(total % 60);
    // Hours have no upper limit: 360000 s with seconds gives "100:00:00". For 3725 s the hours are
    // 1, the minutes 125 / 60 = 2 and the rest 5.
    if (hours != 0) {
        if (hours < 10)
            out += "0";
        out += hours;
        out += ":";
    }
    appendTwoDigits(out, minutes);
    if (withSeconds) {
        out += ":";
        appendTwoDigits(out, rest);
    }
    return out;
}

int monthFromName(const char* text)
{
    if (text == nullptr)
        return 1;
    for (int month = 1; month <= 12; ++month) {
        const char* name = monthName(month - 1);
        std::size_t i = 0;
        while (name[i] != '\0' && toLowerAscii(name[i]) == toLowerAscii(text[i]))
            ++i;
        // Both strings must end together, so neither a longer word nor a mere beginning of a name
        // matches.
        if (name[i] == '\0' && text[i] == '\0')
            return month;
    }
    return 1;
}

} // namespace pelrano
