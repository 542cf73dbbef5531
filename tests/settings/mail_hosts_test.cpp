#include "settings/mail_hosts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/ustring.h"

namespace pelrano {
namespace {

struct HostCase {
    const char* host;
    bool (*test)(const UString&);
    bool expected;
};

TEST(MailHosts, ProvidersByHostOrAccount)
{
    const HostCase cases[] = {
        {"imap.gmail.com", isGoogleHost, true},
        {"someone@googlemail.com", isGoogleHost, true},
        {"www.googleapis.com", isGoogleHost, true},
        {"DOCS.GOOGLE.com", isGoogleHost, true},
        {"imap.example.org", isGoogleHost, false},
        {"outlook.office365.com", isOutlookHost, false},
        {"imap-mail.OUTLOOK.com", isOutlookHost, true},
        {"outlook.com", isOutlookHost, false},
        {"imap.mail.me.com", isAppleMailHost, true},
        {"smtp.ICLOUD.com", isAppleMailHost, true},
        {"icloud.com", isAppleMailHost, false},
        {"yahoo.com", isYahooHost, true},
        {"imap.mail.yahoo.com", isYahooHost, true},
        {"notyahoo.com", isYahooHost, false},
        {"imap.aol.com", isAOLHost, true},
        {"aol.com", isAOLHost, false},
        {"imap.mail.att.net", isATTHost, true},
        {"imap.matt.net", isATTHost, false},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(c.test(UString(c.host)), c.expected);
    }
}

TEST(MailHosts, AddressUtilities)
{
    UString out("kept");
    mailDomainOf(out, UString("relay"));
    EXPECT_EQ(utf8Of(out), "relay");
    mailDomainOf(out, UString("Printer <print@office.example.org>"));
    EXPECT_EQ(utf8Of(out), "office.example.org");
    out = "kept";
    mailDomainOf(out, UString("not @ an address"));
    EXPECT_EQ(utf8Of(out), "kept");
    UString text(": a@example.org");
    bracketEmailAddress(text);
    EXPECT_EQ(utf8Of(text), ": <a@example.org>");
    text = "no address";
    bracketEmailAddress(text);
    EXPECT_EQ(utf8Of(text), "no address");
}

} // namespace
} // namespace pelrano
