#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"
#include "support/scoped_locale.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

CMIMEHeader traceHead(const std::string& text)
{
    CMIMEHeader header;
    header.parseMail(text.data(), static_cast<std::int64_t>(text.size()));
    return header;
}

// Seconds since 2001-01-01 UTC of a UTC wall-clock time.
double absoluteOf(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<double>(timegm(&parts)) - 978307200.0;
}

const char* const kTrace =
    "Received: from mx.example.org (mx.example.org [10.0.0.5])\r\n"
    "\tby in.example.net; Tue, 15 Dec 2026 19:03:45 +0100\r\n"
    "Received: from [IPv6:2001:db8::1] by mx.example.org; Tue, 15 Dec 2026 18:00:00 +0000\r\n"
    "Received: from client (client.example.com [93.184.216.34]:4711)\r\n"
    " by mx.example.org; Tue, 15 Dec 2026 17:59:00 -0130\r\n"
    "Date: Tue, 15 Dec 2026 08:12:31 -0130\r\n\r\n";

TEST(MailTraceFields, DatesReadAlikeInEveryZone)
{
    for (const char* zone : {"UTC", "Pacific/Chatham", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        test::ScopedEnv tz("TZ", zone);
        tzset();
        const CMIMEHeader header = traceHead(kTrace);
        double time = 0;
        EXPECT_TRUE(header.getFieldDate(time, "date"));
        EXPECT_EQ(time, absoluteOf(2026, 12, 15, 9, 42, 31));
        std::int32_t offset = 0;
        EXPECT_TRUE(header.getFieldTimeZone(offset, "Date"));
        EXPECT_EQ(offset, -90);
        EXPECT_TRUE(header.getReceivedDate(time));
        EXPECT_EQ(time, absoluteOf(2026, 12, 15, 18, 3, 45));
        EXPECT_FALSE(header.getFieldDate(time, "Deferred-Delivery"));
        EXPECT_EQ(time, 0);
    }
    tzset();
}

TEST(MailTraceFields, SenderIsTheFirstPublicAddressOfTheOldestEntry)
{
    UString address;
    EXPECT_TRUE(traceHead(kTrace).getSenderAddress(address));
    EXPECT_EQ(utf8Of(address), "93.184.216.34");
    EXPECT_TRUE(traceHead("Received: from [IPv6:2606:4700::1111] by mx; x\r\n").getSenderAddress(address));
    EXPECT_EQ(utf8Of(address), "2606:4700::1111");
    EXPECT_FALSE(
        traceHead("Received: from host (10.1.2.3) by mx; x\r\nSubject: y\r\n").getSenderAddress(address));
    EXPECT_TRUE(address.isEmpty());
}

// Mail and HTTP dates have English day and month names and a numeric zone, and message ids only
// digits and points before the domain, whatever the locale's names and number form.
TEST(MailTraceFields, DatesAreWritten)
{
    for (const auto& [category, locale] : test::kMachineFormLocales) {
        SCOPED_TRACE(locale);
        const test::ScopedLocale scoped(locale, category);
        ASSERT_TRUE(scoped.ok()) << locale << " is not installed (scripts/deps.sh generates it)";
        {
            test::ScopedEnv tz("TZ", "Pacific/Chatham");
            tzset();
            UString out;
            const std::time_t time = 1797015225; // 2026-12-11 18:53:45 UTC
            EXPECT_EQ(utf8Of(formatMailDate(out, time, true)), "Fri, 11 Dec 2026 18:53:45 GMT");
            EXPECT_EQ(utf8Of(formatMailDate(out, time, false)), "Sat, 12 Dec 2026 08:38:45 +1345");
            EXPECT_EQ(utf8Of(makeHTTPDate(out, 784887151)), "Tue, 15 Nov 1994 08:12:31 GMT");
            const CMIMEHeader header =
                traceHead("Date: " + utf8Of(formatMailDate(out, time, false)) + "\r\n\r\n");
            double read = 0;
            EXPECT_TRUE(header.getFieldDate(read, "Date"));
            EXPECT_EQ(read, absoluteOf(2026, 12, 11, 18, 53, 45));
        }
        tzset();
        const UString first = makeMessageId(UString("example.org"));
        EXPECT_NE(first, makeMessageId(UString("example.org")));
        EXPECT_TRUE(first.endsWith("@example.org>"));
        const std::string id = utf8Of(first);
        EXPECT_EQ(id.find_first_not_of("<0123456789."), id.find('@')) << id;
    }
}

TEST(MailTraceFields, DateAndUserAgentFields)
{
    const std::unique_ptr<CMIMEField> date = makeDateField(1797015225, true, "Resent-Date");
    EXPECT_EQ(utf8Of(date->getName()), "Resent-Date");
    EXPECT_EQ(utf8Of(date->getValue()), "Fri, 11 Dec 2026 18:53:45 GMT");
    // Time 0 is now: the field reads back within a few seconds of the clock.
    const std::time_t before = std::time(nullptr);
    const std::unique_ptr<CMIMEField> now = makeDateField(0, false, "Date");
    CMIMEHeader header;
    header.addField("Date", now->getValue());
    double time = 0;
    ASSERT_TRUE(header.getFieldDate(time, "Date"));
    EXPECT_LE(std::abs(static_cast<double>(before) - 978307200.0 - time), 5.0) << utf8Of(now->getValue());

    const std::unique_ptr<CMIMEField> agent = makeUserAgentField();
    EXPECT_EQ(utf8Of(agent->getName()), "User-Agent");
    EXPECT_EQ(utf8Of(agent->getValue()), "Pelrano");
}

} // namespace
} // namespace pelrano
