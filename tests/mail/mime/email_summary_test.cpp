/*
 * Whole mail texts go through readMIMEMessage, and the tests check what the EmailSummary then
 * holds: dates, ids, head fields, flags, properties and the list of parts. The marks on the parts
 * feed the later lookups, so kBodyFragment and kInBody are checked together with getBodyPart, the
 * find methods and attachmentNames. Other tests fill one summary twice, send one through a
 * DataStream and watch the log for mails nested too deep. The helpers part and multipart share the
 * fixed boundary b and have to be used together.
 */
#include "mail/mime/email_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/key_value_list.h"
#include "core/search/search_field.h"
#include "core/streams/data_stream.h"
#include "mail/mime/email_part.h"
#include "mail/mime/mime_message.h"
#include "support/log_capture.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

// Reads the mail at kLevelMessage into whatever the summary already holds. A second call on the
// same object is therefore a refill, which SecondFillKeepsPropertiesAndHeadBits depends on.
void fill(EmailSummary& summary, const std::string& mail)
{
    DataBuffer data;
    data.appendBytes(mail.data(), static_cast<std::int64_t>(mail.size()));
    summary.readMIMEMessage(data, EmailSummary::kLevelMessage, nullptr);
}

std::string text(const UString& value)
{
    return utf8Of(value);
}

// The zone +0530 is 5 * 60 + 30 = 330 minutes, the value expected under tzMins.
const char kDate[] = "Date: Tue, 1 Dec 2026 10:00:00 +0530\r\n";
// Supplies both a received date, a day after kDate, and the address expected under the property
// ip.
const char kReceived[] =
    "Received: from a.example ([93.184.216.34]) by b.example; Wed, 2 Dec 2026 10:00:00 +0000\r\n";

TEST(EmailSummary, NewAndEmptyData)
{
    EmailSummary summary;
    EXPECT_EQ(summary.contentLevel, 0);
    EXPECT_EQ(summary.flags, 0u);
    EXPECT_TRUE(summary.parts.empty());
    EXPECT_TRUE(summary.subject.isEmpty());
    EXPECT_TRUE(summary.messageId.isEmpty());
    SearchContext context;
    for (std::int8_t valueType : {0, 1, 2}) {
        SearchField criterion(valueType);
        EXPECT_FALSE(summary.matches(criterion, context));
    }

    DataBuffer empty;
    // Empty data still raises contentLevel to 3, but it makes up no message id, sets no added date
    // and adds no property. A mail with a body and no date, as in the next test, does get an added
    // date and a tzMins entry.
    summary.readMIMEMessage(empty, EmailSummary::kLevelMessage, nullptr);
    EXPECT_EQ(summary.contentLevel, 3);
    EXPECT_TRUE(summary.messageId.isEmpty());
    EXPECT_EQ(summary.addedDate, 0);
    EXPECT_EQ(summary.properties.count(), 0);
}

TEST(EmailSummary, DatesAndZone)
{
    EmailSummary none;
    fill(none, "Subject: x\r\n\r\nbody");
    EXPECT_EQ(none.sentDate, 0);
    EXPECT_EQ(none.receivedDate, 0);
    EXPECT_GT(none.addedDate, 0);
    // find is used instead of valueOf because the entry has to exist and be empty; an empty text
    // from valueOf could not show that the key is there.
    const KeyValue* zone = none.properties.find("tzMins");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->type, KeyValue::kText);
    EXPECT_TRUE(zone->value.isEmpty());
    UString date;
    EXPECT_TRUE(none.getDateText(date, 0, 0x12).isEmpty());
    EXPECT_EQ(none.contentLevel, 3);

    EmailSummary sentOnly;
    fill(sentOnly, std::string(kDate) + "\r\nbody");
    EXPECT_NE(sentOnly.sentDate, 0);
    // A missing date is taken from the one that is present. The same holds the other way round for
    // receivedOnly below, so both fields are 0 only when the mail gives neither.
    EXPECT_EQ(sentOnly.receivedDate, sentOnly.sentDate);
    EXPECT_EQ(text(sentOnly.properties.valueOf("tzMins")), "330");
    EXPECT_FALSE(sentOnly.getDateText(date, 0, 0x12).isEmpty());
    UString again;
    // Asking again with the same arguments has to give the same text and must not add a second
    // entry to dateTextCache.
    EXPECT_EQ(text(sentOnly.getDateText(again, 0, 0x12)), text(date));
    EXPECT_EQ(sentOnly.dateTextCache.count(), 1);

    EmailSummary receivedOnly;
    fill(receivedOnly, std::string(kReceived) + "\r\nbody");
    EXPECT_NE(receivedOnly.receivedDate, 0);
    EXPECT_EQ(receivedOnly.sentDate, receivedOnly.receivedDate);
    EXPECT_EQ(text(receivedOnly.properties.valueOf("ip")), "93.184.216.34");
}

TEST(EmailSummary, MadeUpMessageIdsDiffer)
{
    // The mail has no Message-ID, so readMIMEMessage has to make one up.
    const std::string mail = std::string(kReceived) + "\r\nbody";
    // The id is written with a point before the date's hundredths under any locale.
    for (const char* name : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        const test::ScopedLocale locale(name);
        // Stops the test when a locale is absent; otherwise the checks would run under another
        // locale and prove nothing about the decimal point.
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        EmailSummary first;
        EmailSummary second;
        fill(first, mail);
        fill(second, mail);
        const std::string id = text(first.messageId);
        EXPECT_EQ(id.front(), '<');
        EXPECT_EQ(id.back(), '>');
        // The mail is dated on a whole second, so the hundredths are 00. A locale with a decimal
        // comma would give a comma here if the number were written with it.
        const std::string date = "<" + std::to_string(static_cast<long long>(first.receivedDate)) + ".00";
        // rfind from position 0 only matches at the start of the id, so this is a prefix test;
        // what follows the date is left open.
        EXPECT_EQ(id.rfind(date, 0), 0u) << id << " under " << name;
        // Both summaries read the same mail with the same date, so the id needs something besides
        // the mail's content to stay unique.
        EXPECT_NE(id, text(second.messageId));
    }

    // An id given by the mail is kept as written, angle brackets included.
    EmailSummary given;
    fill(given, "Message-ID: <a@b>\r\nIn-Reply-To: <c@d>\r\n\r\nbody");
    EXPECT_EQ(text(given.messageId), "<a@b>");
    EXPECT_EQ(text(given.inReplyTo), "<c@d>");
}

TEST(EmailSummary, HeadFieldsFlagsAndImportance)
{
    struct Case {
        std::string head;
        std::uint8_t importance;
    };
    // X-Priority runs against importance: 1 gives 3, 3 gives 2 and 5 gives 1. A mail that says
    // nothing keeps 0, which stays distinct from the middle value 2.
    const Case cases[] = {
        {"X-Priority: 1\r\n", 3},
        {"X-Priority: 5\r\n", 1},
        {"X-Priority: 3\r\n", 2},
        {"Importance: High\r\n", 3},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EmailSummary summary;
        fill(summary, c.head + "\r\nbody");
        EXPECT_EQ(summary.importance, c.importance);
    }

    // The Subject is decoded from its encoded word, while Return-Path keeps the encoded word as it
    // stands.
    EmailSummary summary;
    fill(summary, "Subject: =?utf-8?B?w6l0w6k=?=\r\nBcc: b@x\r\nReturn-Path: =?utf-8?B?w6k=?=\r\n"
                  "X-ReturnReceiptIndex: 1\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--\r\n");
    EXPECT_EQ(text(summary.subject), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text(summary.bccText), "b@x");
    EXPECT_EQ(text(summary.returnPath), "=?utf-8?B?w6k=?=");
    // The whole flag word is compared, so any further bit, such as kHasAttachments, would fail the
    // test.
    EXPECT_EQ(summary.flags, EmailSummary::kReturnReceipt | EmailSummary::kMultipartBoundary);

    // An alternative container has a boundary as well, yet it does not set kMultipartBoundary; the
    // mixed one above does.
    EmailSummary alternative;
    fill(alternative, "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n");
    EXPECT_FALSE(alternative.testFlag(EmailSummary::kMultipartBoundary));
}

TEST(EmailSummary, SecondFillKeepsPropertiesAndHeadBits)
{
    EmailSummary summary;
    fill(summary, std::string(kDate) + kReceived + "X-ReturnReceiptIndex: 1\r\nSubject: one\r\n\r\nbody");
    const double added = summary.addedDate;
    // The second mail has another zone and neither a Received line, a receipt field nor a subject.
    // Properties already present win, so tzMins stays 330 instead of becoming -480, and ip and
    // kReturnReceipt survive. The subject is emptied, the parts are replaced instead of added to,
    // and addedDate keeps its first value.
    fill(summary, "Date: Tue, 1 Dec 2026 10:00:00 -0800\r\n\r\nbody");
    EXPECT_EQ(text(summary.properties.valueOf("tzMins")), "330");
    EXPECT_EQ(text(summary.properties.valueOf("ip")), "93.184.216.34");
    EXPECT_TRUE(summary.testFlag(EmailSummary::kReturnReceipt));
    EXPECT_TRUE(summary.subject.isEmpty());
    EXPECT_EQ(summary.addedDate, added);
    EXPECT_EQ(summary.parts.size(), 1u);
}

// The head brings a CRLF after each of its fields; the CRLF added here is the blank line. An empty
// head therefore gives a part without any fields.
std::string part(const std::string& head, const std::string& body)
{
    return "--b\r\n" + head + "\r\n" + body + "\r\n";
}

// Takes parts already joined by part() and adds the closing delimiter, so the last part ends there
// and not at the end of the text.
std::string multipart(const char* type, const std::string& parts)
{
    return std::string("Content-Type: multipart/") + type + "; boundary=b\r\n\r\n" + parts + "--b--\r\n";
}

TEST(EmailSummary, BodyPartsAndFragments)
{
    EmailSummary plain;
    fill(plain, "Content-Type: text/plain; charset=utf-8\r\n\r\nhello");
    ASSERT_EQ(plain.parts.size(), 1u);
    // The argument true asks for HTML first; with only a plain part to offer, that part is
    // returned.
    EXPECT_EQ(plain.getBodyPart(true), plain.parts[0].get());
    EXPECT_FALSE(plain.testFlag(EmailSummary::kHasAttachments));

    EmailSummary onlyAttachment;
    fill(onlyAttachment,
         "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n%PDF");
    // An attachment is not taken as the body even when the mail has nothing else, so callers have
    // to expect null.
    EXPECT_EQ(onlyAttachment.getBodyPart(true), nullptr);
    EXPECT_TRUE(onlyAttachment.testFlag(EmailSummary::kHasAttachments));
    ASSERT_EQ(onlyAttachment.attachmentNames.count(), 1);
    EXPECT_EQ(text(*onlyAttachment.attachmentNames.get(0)), "a.pdf");

    // The two parts differ in type, so neither is a fragment, and the argument of getBodyPart
    // picks between them: true gives the HTML part, false the plain one.
    EmailSummary alternative;
    fill(alternative, multipart("alternative", part("Content-Type: text/plain\r\n", "plain") +
                                                   part("Content-Type: text/html\r\n", "<p>html</p>")));
    ASSERT_EQ(alternative.parts.size(), 2u);
    EXPECT_FALSE(alternative.parts[0]->testFlag(EmailPart::kBodyFragment));
    EXPECT_FALSE(alternative.parts[1]->testFlag(EmailPart::kBodyFragment));
    EXPECT_EQ(alternative.getBodyPart(true), alternative.parts[1].get());
    EXPECT_EQ(alternative.getBodyPart(false), alternative.parts[0].get());

    // The two HTML parts are fragments although an attachment stands between them and only one
    // names a charset. The part without a type has no sibling of its kind and stays unmarked.
    EmailSummary mixed;
    fill(mixed,
         multipart("mixed", part("Content-Type: text/html\r\n", "<p>a</p>") +
                                part("Content-Type: image/png\r\nContent-Disposition: attachment; "
                                     "filename=p.png\r\n",
                                     "png") +
                                part("Content-Type: text/html; charset=utf-8\r\n", "<p>much longer</p>") +
                                part("", "no type")));
    ASSERT_EQ(mixed.parts.size(), 4u);
    EXPECT_TRUE(mixed.parts[0]->testFlag(EmailPart::kBodyFragment));
    EXPECT_FALSE(mixed.parts[1]->testFlag(EmailPart::kBodyFragment));
    EXPECT_TRUE(mixed.parts[2]->testFlag(EmailPart::kBodyFragment));
    EXPECT_FALSE(mixed.parts[3]->testFlag(EmailPart::kBodyFragment));
    // Among fragments the first is found, though the third part is longer.
    EXPECT_EQ(mixed.findPartOfType("text/html", false), mixed.parts[0].get());
    EXPECT_TRUE(mixed.hasImageAttachment());
    EXPECT_EQ(mixed.findAttachmentByName(UString("p.png")), mixed.parts[1].get());
    // Names are compared with case, so P.png does not find p.png.
    EXPECT_EQ(mixed.findAttachmentByName(UString("P.png")), nullptr);

    EmailSummary related;
    fill(related, multipart("related", part("Content-Type: text/plain\r\n", "short") +
                                           part("Content-Type: text/plain\r\n", "longer") +
                                           part("Content-Type: text/plain\r\n", "sixsix")));
    // Without fragments the longest part is found, and the earlier one wins a tie: "short" has 5
    // bytes, "longer" and "sixsix" both have 6, so the second part is returned.
    EXPECT_EQ(related.findPartOfType("text/plain", false), related.parts[1].get());
    EXPECT_EQ(related.findPartOfType("text/html", false), nullptr);
}

// Parts are body fragments when an earlier or later sibling of a mixed or alternative container
// has the same bare type; blanks and case around it do not count, attachments never do.
TEST(EmailSummary, FragmentsShareTheirBareType)
{
    // In the row marked 1101 the last text/plain belongs to the first two although text/html
    // stands between, so siblings need not be adjacent. text/html and text/htmlx show that a
    // common beginning is not enough. With the attachment left out, a lone text/plain has no
    // partner and stays 0.
    const struct {
        const char* name;
        const char* container;
        std::vector<std::string> heads;
        std::string marked; // one '1' or '0' per part
    } cases[] = {
        {"case and blanks",
         "mixed",
         {"Content-Type: TEXT/html ; charset=x\r\n", "Content-Type: text/HTML\r\n"},
         "11"},
        {"types differ", "mixed", {"Content-Type: text/html\r\n", "Content-Type: text/htmlx\r\n"}, "00"},
        {"three of a type",
         "mixed",
         {"Content-Type: text/plain\r\n", "Content-Type: text/plain\r\n", "Content-Type: text/html\r\n",
          "Content-Type: text/plain\r\n"},
         "1101"},
        {"attachment left out",
         "mixed",
         {"Content-Type: text/plain\r\n",
          "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n",
          "Content-Type: text/html\r\n"},
         "000"},
        {"related marks none",
         "related",
         {"Content-Type: text/plain\r\n", "Content-Type: text/plain\r\n"},
         "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string parts;
        for (const std::string& head : c.heads)
            parts += part(head, "x");
        EmailSummary summary;
        fill(summary, multipart(c.container, parts));
        // Ends the case early when the parser gives another number of parts, since the digits
        // below are matched to the heads by position.
        ASSERT_EQ(summary.parts.size(), c.heads.size());
        std::string marked;
        for (const auto& filled : summary.parts)
            marked += filled->testFlag(EmailPart::kBodyFragment) ? '1' : '0';
        EXPECT_EQ(marked, c.marked);
    }
}

// A mixed mail of 20,000 text parts and as many of another type, each marked once.
TEST(EmailSummary, ManyPartsAreMarkedInOnePass)
{
    // Comparing each of the 40,000 parts with each other one would take about 800 million
    // comparisons, so the marking has to work in a single pass to stay quick.
    constexpr int kPairs = 20000;
    std::string parts;
    for (int i = 0; i < kPairs; ++i) {
        parts += part("Content-Type: text/plain\r\n", "p" + std::to_string(i));
        parts += part("Content-Type: application/x-" + std::to_string(i) + "\r\n", "o");
    }
    EmailSummary summary;
    fill(summary, multipart("mixed", parts));
    ASSERT_EQ(summary.parts.size(), 2u * kPairs);
    int plain = 0;
    int other = 0;
    for (const auto& filled : summary.parts) {
        // The conditional picks which counter to raise. Each of the other types occurs once, so a
        // mark on one of them is an error and shows up in other.
        if (filled->testFlag(EmailPart::kBodyFragment))
            ++(filled->hasContentType("text/plain") ? plain : other);
    }
    EXPECT_EQ(plain, kPairs);
    EXPECT_EQ(other, 0);
    // The first fragment is the body, not the longest: "p0" is chosen although "p19999" has more
    // bytes.
    EXPECT_EQ(summary.getBodyPart(true), summary.parts[0].get());
}

TEST(EmailSummary, AttachmentsShownByTheHtmlBody)
{
    EmailSummary summary;
    // The HTML refers to the logo without the angle brackets that its Content-ID has, and the
    // reference still has to match.
    fill(summary,
         multipart(
             "related",
             part("Content-Type: text/html\r\n", "<img src=\"cid:logo@x\">") +
                 part("Content-Type: image/png\r\nContent-ID: <logo@x>\r\n"
                      "Content-Disposition: attachment; filename=logo.png\r\n",
                      "png") +
                 part("Content-Type: image/gif\r\nContent-ID: other@x\r\nContent-Location: http://x/o.gif\r\n"
                      "Content-Disposition: attachment; filename=o.gif\r\n",
                      "gif")));
    ASSERT_EQ(summary.parts.size(), 3u);
    EXPECT_TRUE(summary.parts[1]->testFlag(EmailPart::kInBody));
    // The flag stays set because o.gif is not shown by the body; logo.png is, and so it is left
    // out of attachmentNames.
    EXPECT_TRUE(summary.testFlag(EmailSummary::kHasAttachments));
    ASSERT_EQ(summary.attachmentNames.count(), 1);
    EXPECT_EQ(text(*summary.attachmentNames.get(0)), "o.gif");
    EXPECT_EQ(summary.findAttachmentByContentId(UString("<logo@x>")), summary.parts[1].get());
    // Lookup by id compares the field as written. The logo's id has brackets and is not found
    // without them, and the other id lacks them and is not found with them.
    EXPECT_EQ(summary.findAttachmentByContentId(UString("logo@x")), nullptr);
    EXPECT_EQ(summary.findAttachmentByContentId(UString("<other@x>")), nullptr);
    EXPECT_EQ(summary.findAttachmentByContentLocation(UString("http://x/o.gif")), summary.parts[2].get());
}

TEST(EmailSummary, StreamRoundTrip)
{
    EmailSummary summary;
    fill(summary,
         std::string(kDate) + kReceived +
             "Subject: s\r\nTo: t@x\r\nX-Priority: 1\r\n"
             "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n%PDF");
    DataStream out(1, false);
    out.writeObject(summary);
    DataStream in(1, false);
    // The second stream starts with a copy of the written bytes and needs prepareRead before an
    // object can be read from it.
    in.buffer().appendBytes(out.buffer().data(), out.buffer().length());
    in.prepareRead();
    EmailSummary back;
    in.readObject(back);
    EXPECT_EQ(back.flags, summary.flags);
    EXPECT_EQ(back.contentLevel, summary.contentLevel);
    EXPECT_EQ(back.importance, 3);
    EXPECT_EQ(back.sentDate, summary.sentDate);
    EXPECT_EQ(back.receivedDate, summary.receivedDate);
    EXPECT_EQ(text(back.subject), "s");
    EXPECT_EQ(text(back.to), "t@x");
    // The mail has no Message-ID, and made-up ids differ at each fill, so equal texts show that
    // the id was stored and not made again.
    EXPECT_EQ(text(back.messageId), text(summary.messageId));
    EXPECT_EQ(back.attachmentNames.count(), 1);
    ASSERT_EQ(back.parts.size(), 1u);
    EXPECT_EQ(text(back.parts[0]->getName()), "a.pdf");
    EXPECT_TRUE(back.properties.isEqual(&summary.properties));
    EXPECT_EQ(back.classCode(), EmailSummary::kClassCode);
}

TEST(EmailSummary, LogsPartsNestedTooDeep)
{
    // The id is given so that the log line below can be compared word for word. The loop then
    // opens three containers more than kMaxDepth and closes none of them.
    std::string deep = "Message-ID: <deep@x>\r\n";
    for (int i = 0; i < CMIMEMessage::kMaxDepth + 3; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    deep += "\r\nleaf\r\n";
    test::LogCapture log;
    EmailSummary summary;
    fill(summary, deep);
    ASSERT_EQ(summary.parts.size(), 1u);
    // The text below the cut has to survive in the one remaining part. It is searched for and not
    // compared, since other text may surround it.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(summary.parts[0]->getData().data()),
                          static_cast<std::size_t>(summary.parts[0]->getData().length()))
                  .find("leaf"),
              std::string::npos);
    // The 64 is written out here while the loop uses kMaxDepth, so a change of that constant needs
    // a change of this text too.
    EXPECT_EQ(log.count("Mail <deep@x>: 1 part(s) nested deeper than 64 levels"), 1u);

    EmailSummary shallow;
    fill(shallow, "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n");
    // The capture is still running, so a count of 1 means that the shallow mail logged nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
} // namespace pelrano
