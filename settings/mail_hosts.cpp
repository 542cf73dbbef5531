#include "settings/mail_hosts.h"

#include "core/parsers/url_utils.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

enum class HostProvider { Google, Outlook, Apple, Yahoo, AOL, ATT };

enum class HostMatch {
    Contains,   // anywhere in the text
    EndsWith,   // at its end (the pattern starts with ".")
    StartsWith, // at its start
};

struct ProviderPattern {
    HostProvider provider;
    HostMatch match;
    const char* pattern;
};

// The providers' public mail domains.
constexpr ProviderPattern kProviderPatterns[] = {
    {HostProvider::Google, HostMatch::Contains, "gmail.com"},
    {HostProvider::Google, HostMatch::Contains, "googlemail.com"},
    {HostProvider::Google, HostMatch::Contains, "google.com"},
    {HostProvider::Google, HostMatch::Contains, "googleapis.com"},
    {HostProvider::Google, HostMatch::Contains, "docs.google"},
    {HostProvider::Outlook, HostMatch::EndsWith, ".outlook.com"},
    {HostProvider::Apple, HostMatch::EndsWith, ".icloud.com"},
    {HostProvider::Apple, HostMatch::EndsWith, ".me.com"},
    {HostProvider::Yahoo, HostMatch::Contains, ".yahoo."},
    {HostProvider::Yahoo, HostMatch::StartsWith, "yahoo."},
    {HostProvider::AOL, HostMatch::Contains, ".aol."},
    {HostProvider::ATT, HostMatch::Contains, ".att."},
};

// How Microsoft's consumer mail servers name their service in a greeting.
constexpr char kOutlookServiceMarker[] = "outlook.com";

bool isProviderHost(HostProvider provider, const UString& host)
{
    for (const ProviderPattern& entry : kProviderPatterns) {
        if (entry.provider != provider)
            continue;
        const bool found = entry.match == HostMatch::Contains   ? host.containsIgnoreCase(entry.pattern)
                           : entry.match == HostMatch::EndsWith ? host.endsWithIgnoreCase(entry.pattern)
                                                                : host.startsWithIgnoreCase(entry.pattern);
        if (found)
            return true;
    }
    return false;
}

} // namespace

bool isGoogleHost(const UString& host)
{
    return isProviderHost(HostProvider::Google, host);
}

bool isOutlookHost(const UString& host)
{
    return isProviderHost(HostProvider::Outlook, host);
}

bool mentionsOutlookService(const UString& text)
{
    return text.containsIgnoreCase(kOutlookServiceMarker);
}

bool isAppleMailHost(const UString& host)
{
    return isProviderHost(HostProvider::Apple, host);
}

bool isYahooHost(const UString& host)
{
    return isProviderHost(HostProvider::Yahoo, host);
}

bool isAOLHost(const UString& host)
{
    return isProviderHost(HostProvider::AOL, host);
}

bool isATTHost(const UString& host)
{
    return isProviderHost(HostProvider::ATT, host);
}

void mailDomainOf(UString& out, const UString& text)
{
    const std::int64_t at = text.indexOf("@");
    if (at < 0) {
        out = text;
        return;
    }
    int start = 0;
    int end = 0;
    if (findEmailAddress(start, end, text, nullptr, true) && end > at)
        text.substring(out, at + 1, end);
}

void bracketEmailAddress(UString& text)
{
    int start = 0;
    int end = 0;
    if (!findEmailAddress(start, end, text, nullptr, true))
        return;
    text.insert(">", end);
    text.insert("<", start);
}

} // namespace pelrano
