// The dates and trace fields of mail heads.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/time/date_time.h"
#include "core/time/mail_date.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

bool CMIMEHeader::getFieldDate(double& time, const char* name) const
{
    time = 0;
    const CMIMEField* field = findField(name);
    if (field == nullptr)
        return false;
    std::int32_t zone = 0;
    parseMailDate(utf8Of(field->getValue()).c_str(), time, zone);
    return true;
}

bool CMIMEHeader::getFieldTimeZone(std::int32_t& zoneOffset, const char* name) const
{
    zoneOffset = 0;
    const CMIMEField* field = findField(name);
    if (field == nullptr)
        return false;
    double time = 0;
    parseMailDate(utf8Of(field->getValue()).c_str(), time, zoneOffset);
    return true;
}

bool CMIMEHeader::getReceivedDate(double& time) const
{
    time = 0;
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (std::int32_t i = 0; i < fieldCount(); ++i) {
        const CMIMEField* field = getField(i);
        if (!field->hasName("Received"))
            continue;
        UString value;
        field->decodeValue(value);
        const std::int64_t semicolon = value.indexOfChar(u';', 0, value.length());
        if (semicolon < 0)
            continue;
        for (const char* day : kDays) {
            const std::int64_t at = value.indexOfIgnoreCase(day, semicolon, value.length());
            if (at < 0)
                continue;
            UString date;
            value.substring(date, at, value.length());
            std::int32_t zone = 0;
            parseMailDate(utf8Of(date).c_str(), time, zone);
            if (time != 0)
                return true;
        }
    }
    time = 0;
    return false;
}

bool CMIMEHeader::getSenderAddress(UString& out) const
{
    out.clear();
    for (std::int32_t i = fieldCount() - 1; i >= 0; --i) {
        const CMIMEField* field = getField(i);
        if (!field->hasName("Received"))
            continue;
        UString decoded;
        field->decodeValue(decoded);
        decoded.replaceChar(u'\t', u' ');
        UString value(" ");
        value.append(decoded);
        const std::int64_t by = value.indexOf(" by ");
        const std::int64_t from = value.indexOf(" from ");
        if (by < 0 || from < 0)
            continue;
        std::int64_t at = from + 6;
        while (at < by) {
            const std::int64_t start = value.findNonSpace(at);
            const std::int64_t end = start < 0 || start >= value.length() ? -1 : value.findSpace(start);
            if (start < 0 || start >= value.length() || end < 0 || end >= value.length())
                break;
            UString candidate;
            value.substring(candidate, start, end);
            for (const char* mark : {"(", ")", "[", "]"})
                candidate.replaceAll(mark, "", false);
            if (acceptPublicAddress(out, candidate))
                return true;
            at = end;
        }
    }
    return false;
}

bool acceptPublicAddress(UString& out, UString& candidate)
{
    const char16_t cut = candidate.contains(".") ? u':' : u'%';
    const std::int64_t last = candidate.text().rfind(cut);
    if (last != static_cast<std::int64_t>(std::u16string::npos) && last > 0)
        candidate.truncate(last);
    if (candidate.startsWithIgnoreCase("IPv6:"))
        candidate.removeFirstChars(5);
    if (!(candidate.isIPv4Address() || candidate.isIPv6Address()) || candidate.isReservedAddress())
        return false;
    out = candidate;
    return true;
}

UString& formatMailDate(UString& out, std::time_t time, bool universal)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    if (universal)
        gmtime_r(&time, &parts);
    else
        localtime_r(&time, &parts);
    char zone[32] = "GMT";
    if (!universal) {
        const long minutes = parts.tm_gmtoff / 60;
        std::snprintf(zone, sizeof zone, "%+05ld", (minutes / 60) * 100 + minutes % 60);
    }
    char text[100];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[parts.tm_wday % 7],
                  parts.tm_mday, kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, zone);
    out = text;
    return out;
}

std::unique_ptr<CMIMEField> makeDateField(std::time_t time, bool universal, const char* name)
{
    UString text;
    formatMailDate(text, time != 0 ? time : std::time(nullptr), universal);
    return std::make_unique<CMIMEField>(UString(name), text);
}

std::unique_ptr<CMIMEField> makeUserAgentField()
{
    return std::make_unique<CMIMEField>(UString("User-Agent"), UString("Pelrano"));
}

UString makeMessageId(const UString& domain)
{
    static std::atomic<std::uint64_t> counter{0};
    UString id("<");
    id.appendLongLong(nowMillis());
    id += ".";
    id.appendLongLong(static_cast<std::int64_t>(getpid()));
    id += ".";
    id.appendLongLong(static_cast<std::int64_t>(++counter));
    id += "@";
    id.append(domain);
    id += ">";
    return id;
}

} // namespace pelrano
