/*
 * Checks how relay mails are recognised, taken apart and composed. A job mail goes through the
 * code in stages: RelayMailHeader sorts it by its header fields, decipherRelayPayload finds and
 * deciphers the "printers.info" part, splitRelayEnvelopes cuts the plain text into envelopes, and
 * findRelayDocumentPart fetches the documents by number. In the other direction
 * buildPrinterListMail composes a mail around an encrypted payload, which the tests write out,
 * parse and decipher again. The last test swaps one side for an external Python script, so that a
 * mistake shared by our writer and reader would still show.
 */
#include "mail/relay/relay_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "mail/mime/mime_message.h"
#include "mail/relay/relay_payload.h"
#include "server/wire/protocol_constants.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

DataBuffer relayBuffer(const std::string& text)
{
    DataBuffer buffer;
    buffer.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    return buffer;
}

// Takes the length from the buffer instead of looking for a terminator, so zero bytes survive and
// the text can be compared whole.
std::string relayText(DataBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.length()));
}

// Runs the body and requires an AppException with the invalid-format code and exactly this
// message. The code is the same for all these refusals, so the message is what tells one cause
// from another. Another exception type is not caught here and fails the test in gtest itself.
template <typename Body> void expectRelayFormatError(const Body& body, const char* message)
{
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrInvalidFormat);
        EXPECT_EQ(utf8Of(e.message), message);
    }
}

TEST(RelayMailHeader, ClassifiesByTheAutomatedSubjectAndTheRelayFields)
{
    // Rows starting with this text already have an accepted subject and ID, so their outcome
    // depends on the type and invitation fields that follow.
    const std::string ours = "Subject: Pelrano automated email\r\nX-Pelrano-ID: 123\r\n";
    // Each row pairs header lines with the kind expected for a server whose number is 123. The
    // spacing in the type rows matters: one space after the colon is dropped, but a second one, or
    // one at the end, stays in the value, which then no longer equals "job". The ID is more
    // lenient: "00123", "123abc" and " +123" all read as 123. The value 4294967419 is 2^32 + 123,
    // so it would pass as 123 if it were cut to 32 bits; it has to count as another server's.
    const struct {
        std::string head;
        RelayMailKind kind;
    } rows[] = {
        {ours + "X-Pelrano-Type: job\r\nX-Pelrano-JID: 77\r\n", RelayMailKind::Job},
        {ours + "X-Pelrano-Type: printerList\r\nX-Pelrano-JID: 77\r\n", RelayMailKind::PrinterList},
        // Without an invitation number a mail is no relay mail, whatever else it says.
        {ours + "X-Pelrano-Type: job\r\n", RelayMailKind::NotRelay},
        {ours + "X-Pelrano-Type: job\r\nX-Pelrano-JID:\r\n", RelayMailKind::NotRelay},
        // The subject begins with the automated text, exactly.
        {"Subject: Re: Pelrano automated email\r\nX-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::NotRelay},
        {"Subject: pelrano automated email\r\nX-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::NotRelay},
        {"Subject: =?utf-8?Q?Pelrano_automated_email?=\r\nX-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\n"
         "X-Pelrano-JID: 7\r\n",
         RelayMailKind::NotRelay},
        {"Subject: Pelrano automated email (2)\r\nX-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::Job},
        // Field names in any case; values exactly.
        {"subject: Pelrano automated email\r\nx-pelrano-id: 123\r\nx-pelrano-type: job\r\nx-pelrano-jid: "
         "7\r\n",
         RelayMailKind::Job},
        {ours + "X-Pelrano-Type: PrinterList\r\nX-Pelrano-JID: 77\r\n", RelayMailKind::UnknownType},
        {ours + "X-Pelrano-Type:  job\r\nX-Pelrano-JID: 77\r\n", RelayMailKind::UnknownType},
        {ours + "X-Pelrano-Type: job \r\nX-Pelrano-JID: 77\r\n", RelayMailKind::UnknownType},
        // The ID is read as a decimal number.
        {"Subject: Pelrano automated email\r\nX-Pelrano-ID: 00123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::Job},
        {"Subject: Pelrano automated email\r\nX-Pelrano-ID: 123abc\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::Job},
        {"Subject: Pelrano automated email\r\nX-Pelrano-ID:  +123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::Job},
        {"Subject: Pelrano automated email\r\nX-Pelrano-ID: -123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: "
         "7\r\n",
         RelayMailKind::OtherServer},
        {"Subject: Pelrano automated email\r\nX-Pelrano-ID: 4294967419\r\nX-Pelrano-Type: "
         "job\r\nX-Pelrano-JID: 7\r\n",
         RelayMailKind::OtherServer},
        {"Subject: Pelrano automated email\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n",
         RelayMailKind::OtherServer},
        // A relay value folded over two lines is refused, not read in part.
        {ours + "X-Pelrano-Type: job\r\nX-Pelrano-JID: 77\r\n 78\r\n", RelayMailKind::Refused},
        {ours + "X-Pelrano-Type: job\r\n\tjob\r\nX-Pelrano-JID: 77\r\n", RelayMailKind::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.head);
        // The extra line break makes the blank line that ends a mail header.
        DataBuffer raw = relayBuffer(row.head + "\r\n");
        const RelayMailHeader header(raw);
        EXPECT_EQ(header.classify(123), row.kind);
    }

    // A missing ID reads as 0. For server 123 that is another server's mail, as in the table, but
    // a server numbered 0 would take it as its own.
    DataBuffer noId =
        relayBuffer("Subject: Pelrano automated email\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n\r\n");
    EXPECT_EQ(RelayMailHeader(noId).relayNumber(), 0);
    EXPECT_EQ(RelayMailHeader(noId).classify(0), RelayMailKind::Job);
}

// A job mail as an app writes it: the payload inside multipart/related, documents around it.
std::string jobMail(const std::string& payloadText)
{
    return "Subject: Pelrano automated email\r\n"
           "X-Pelrano-ID: 123\r\nX-Pelrano-Type: job\r\nX-Pelrano-JID: 7\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "--outer\r\nContent-Type: text/plain\r\n\r\nbody text\r\n"
           "--outer\r\nContent-Type: application/pdf; name=\"one.pdf\"\r\nContent-Transfer-Encoding: "
           "base64\r\n\r\n"
           "b25l\r\n"
           "--outer\r\nContent-Type: multipart/related; boundary=\"inner\"\r\n\r\n"
           "--inner\r\nContent-Type: application/octet-stream; name=\"printers.info\"\r\n"
           "Content-Disposition: attachment; filename=\"printers.info\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           payloadText +
           "\r\n--inner\r\nContent-Type: application/octet-stream; name=\"Printers.info\"\r\n\r\ncase\r\n"
           "--inner--\r\n"
           "--outer\r\nContent-Type: application/octet-stream; name=\"printers.info\"\r\n\r\nsecond\r\n"
           "--outer\r\nContent-Type: image/png; name=\"three.png\"\r\n\r\nthree\r\n"
           "--outer--\r\n";
}

// Both lookups walk the same nested tree, so a change in the walking order or in the name match
// can shift the payload and the document numbers together.
TEST(RelayMailParts, FindsThePayloadDepthFirstAndCountsEveryOtherAttachmentAsADocument)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    DataBuffer plain = relayBuffer("<header><type>print</type></header><header><type>print</type></header>");
    DataBuffer payload;
    codec.encrypt(payload, plain);
    const std::string text = jobMail(relayText(payload));
    CMIMEMessage mail(text.data(), static_cast<std::int64_t>(text.size()));

    // Depth first means the part inside multipart/related is met before the later outer part of
    // the same name. Picking that outer one would hand "second" to the codec instead of the real
    // payload.
    const CMIMEMessage* info = findRelayPayloadPart(mail);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->getHeader().contentTypeContains("application/octet-stream"));
    DataBuffer deciphered;
    decipherRelayPayload(deciphered, mail, codec);
    EXPECT_EQ(relayText(deciphered), relayText(plain));

    // Documents: one.pdf, then "Printers.info" (another name by case), then three.png; the
    // second "printers.info" is no document.
    const char* documents[] = {"one", "case", "three"};
    // Documents are numbered from 1 across nesting levels, hence the n - 1 for the array. The
    // unnamed text part takes no number, or document 1 would be "body text".
    for (std::int32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const CMIMEMessage* part = findRelayDocumentPart(mail, n);
        ASSERT_NE(part, nullptr);
        DataBuffer body;
        part->getDecodedBody(body);
        EXPECT_EQ(relayText(body), documents[n - 1]);
    }
    // Numbers on both sides of the range 1 to 3 give null and do not throw, so a caller can count
    // upwards until null.
    EXPECT_EQ(findRelayDocumentPart(mail, 4), nullptr);
    EXPECT_EQ(findRelayDocumentPart(mail, 0), nullptr);

    const std::string plainMail = "Subject: hi\r\nContent-Type: text/plain\r\n\r\nno parts\r\n";
    CMIMEMessage without(plainMail.data(), static_cast<std::int64_t>(plainMail.size()));
    // The lookup reports a missing payload as null, while decipherRelayPayload turns the same case
    // into an exception.
    EXPECT_EQ(findRelayPayloadPart(without), nullptr);
    expectRelayFormatError([&] { decipherRelayPayload(deciphered, without, codec); }, "Invalid format");
}

TEST(RelayMailParts, RefusesAPayloadPastItsBoundBeforeDecipheringIt)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    CMIMEMessage mail;
    // One byte past the limit is the smallest payload that must be refused. Composing happens
    // outside the error check, so the limit is expected from the reading side and not from
    // buildPrinterListMail.
    DataBuffer payload = relayBuffer(std::string(static_cast<std::size_t>(kMaxRelayPayloadBytes) + 1, 'A'));
    buildPrinterListMail(mail, UString("relay@example.org"), 1, 2, UString("Office"), payload);
    DataBuffer plain = relayBuffer("untouched");
    expectRelayFormatError([&] { decipherRelayPayload(plain, mail, codec); }, "Relay payload too large");
    // The output buffer still holds its earlier text, which shows that the refusal came before
    // anything was written to it.
    EXPECT_EQ(relayText(plain), "untouched");
}

TEST(RelayEnvelopes, SplitAfterEveryHeaderCloseUpToTheBound)
{
    // A span runs from the end of the previous one through the next "</header>". For the fourth
    // row that gives offset 0, length 18, then offset 18, length 18, and the 8 bytes of "trailing"
    // belong to no span. An opening tag is not required, so two bare closes make two envelopes.
    // The close must match in case.
    const struct {
        std::string plain;
        std::vector<std::string> envelopes;
    } rows[] = {
        {"", {}},
        {"no close at all", {}},
        {"<header>a</header>", {"<header>a</header>"}},
        {"<header>a</header><header>b</header>trailing", {"<header>a</header>", "<header>b</header>"}},
        {"</header></header>", {"</header>", "</header>"}},
        {"<header>a</HEADER>", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        DataBuffer plain = relayBuffer(row.plain);
        std::vector<std::string> got;
        for (const RelayEnvelopeSpan& span : splitRelayEnvelopes(plain))
            got.push_back(row.plain.substr(static_cast<std::size_t>(span.offset),
                                           static_cast<std::size_t>(span.length)));
        EXPECT_EQ(got, row.envelopes);
    }

    std::string many;
    for (std::size_t i = 0; i < kMaxRelayEnvelopes; ++i)
        many += "<header></header>";
    DataBuffer atBound = relayBuffer(many);
    EXPECT_EQ(splitRelayEnvelopes(atBound).size(), kMaxRelayEnvelopes);
    // One bare close is enough to go past the bound, because envelopes are counted by their
    // closing tags. Exactly kMaxRelayEnvelopes is still accepted, and going over throws instead of
    // returning a shortened list.
    DataBuffer pastBound = relayBuffer(many + "</header>");
    expectRelayFormatError([&] { splitRelayEnvelopes(pastBound); }, "Too many requests");
}

TEST(RelayMailComposer, WritesThePrinterListMailThatTheScanReadsBack)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    DataBuffer invite = relayBuffer("<header><type>pei</type></header>");
    DataBuffer payload;
    codec.encrypt(payload, invite);
    CMIMEMessage mail;
    buildPrinterListMail(mail, UString("Relay <relay@example.org>"), 123, 77, UString("Office server"),
                         payload);
    DataBuffer written;
    mail.write(written);

    // Parsing the written bytes into a new message makes the checks below cover what would be
    // sent, not the state of the composed object.
    CMIMEMessage read;
    read.parse(written);
    const CMIMEHeader& head = read.getHeader();
    // The position of each field is part of the check. A field added to or moved in the composed
    // header needs a matching change here and in the count.
    const char* order[] = {
        "Subject",      "To",           "From",           "Date",          "Message-ID",   "User-Agent",
        "Mime-version", "X-Pelrano-ID", "X-Pelrano-Type", "X-Pelrano-JID", "Content-Type", "X-Pelrano-Name"};
    // This has to stop the test on a mismatch, since the loop dereferences fields 0 to 11.
    ASSERT_EQ(head.fieldCount(), 12);
    for (std::int32_t i = 0; i < 12; ++i)
        EXPECT_TRUE(head.getField(i)->hasName(order[i])) << order[i];
    EXPECT_EQ(utf8Of(head.findField("To")->getValue()), "Relay <relay@example.org>");
    // The Message-ID domain comes from the address inside the angle brackets, not from the display
    // name in front of it.
    EXPECT_TRUE(head.findField("Message-ID")->getValue().contains("@example.org>"));
    EXPECT_EQ(utf8Of(head.findField("User-Agent")->getValue()), "Pelrano");
    EXPECT_EQ(utf8Of(head.findField("X-Pelrano-Name")->getValue()), "Office server");
    EXPECT_TRUE(head.isMultipartMixed());

    // The composed mail must also pass the classification used for incoming mail, with the numbers
    // 123 and 77 given to the builder.
    const RelayMailHeader relay(head);
    EXPECT_EQ(relay.classify(123), RelayMailKind::PrinterList);
    EXPECT_EQ(utf8Of(relay.invitationText()), "77");

    ASSERT_EQ(read.getParts().size(), 2U);
    const CMIMEMessage& textPart = *read.getParts()[0];
    EXPECT_TRUE(textPart.getHeader().contentTypeContains("text/plain"));
    EXPECT_TRUE(textPart.getHeader().contentTypeContains("US-ASCII"));
    EXPECT_EQ(utf8Of(textPart.getHeader().getTransferEncoding()), "quoted-printable");
    EXPECT_EQ(textPart.getHeader().findField("Content-Disposition"), nullptr);
    DataBuffer textBody;
    textPart.getDecodedBody(textBody);
    EXPECT_EQ(relayText(textBody), kRelayMailText);
    // The comparison above follows the constant wherever it goes, so this fixed length is what
    // catches an edit to the text itself.
    EXPECT_EQ(textBody.length(), 131);

    const CMIMEMessage& infoPart = *read.getParts()[1];
    UString size;
    infoPart.getHeader().findField("Content-Disposition")->getParameter(size, "size", false, 0);
    // The size parameter gives the length of the encrypted payload text as passed in, not that of
    // the invitation inside it.
    EXPECT_EQ(utf8Of(size), std::to_string(payload.length()));
    EXPECT_EQ(utf8Of(infoPart.getHeader().getTransferEncoding()), "base64");
    DataBuffer back;
    decipherRelayPayload(back, read, codec);
    EXPECT_EQ(relayText(back), relayText(invite));
}

TEST(RelayMailComposer, WritesTheKindAndDomainAndRefusesLineBreaksInValues)
{
    CMIMEMessage job;
    // The final false selects the kind "job". An address without "@" serves whole as the
    // Message-ID domain.
    buildAutomatedMail(job, UString("localrelay"), UString("5"), UString("6"), false);
    EXPECT_EQ(utf8Of(job.getHeader().findField("X-Pelrano-Type")->getValue()), "job");
    EXPECT_TRUE(job.getHeader().findField("Message-ID")->getValue().contains("@localrelay>"));

    // A line break inside a value would end its header field and start another, such as Bcc or a
    // second X-Pelrano-Type. The rows cover CR LF and a lone LF, in the address as well as in the
    // server name.
    const struct {
        const char* what;
        UString address;
        UString name;
    } rows[] = {
        {"address", UString("relay@example.org\r\nBcc: all@example.org"), UString("Office")},
        {"address with LF", UString("relay@example.org\nX: y"), UString("Office")},
        {"server name", UString("relay@example.org"), UString("Office\r\nX-Pelrano-Type: job")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CMIMEMessage mail;
        DataBuffer payload = relayBuffer("text");
        expectRelayFormatError([&] { buildPrinterListMail(mail, row.address, 1, 2, row.name, payload); },
                               "Relay header value refused");
    }
}

// The reference app (Python's email package and python3-cryptography) writes a job mail that we
// read, and reads the printer-list mail that we write.
TEST(RelayMailComposer, ReferenceAppJobMailReadsHereAndOurListMailReadsThere)
{
    const std::string relayApp = std::string(PELRANO_TEST_DATA_DIR) + "/../../e2e/relay_app.py";
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    test::TempFolder folder;
    const std::string headers = "<header><type>print</type></header><header><type>print</type></header>";
    // The script reads these files by path, so they must be written before the command runs.
    test::writeWholeFile(folder.file("headers"), headers);
    test::writeWholeFile(folder.file("one.pdf"), "first document");
    test::writeWholeFile(folder.file("two.txt"), "second document");
    const std::string mailText =
        test::commandOutput("/usr/bin/python3 '" + relayApp + "' job-mail --relay 123 --jid 7 --headers '" +
                            folder.file("headers") + "' --doc '" + folder.file("one.pdf") + "' --doc '" +
                            folder.file("two.txt") + "'");
    // This local hides the jobMail() helper for the rest of the test; the mail here comes from the
    // script.
    CMIMEMessage jobMail(mailText.data(), static_cast<std::int64_t>(mailText.size()));
    EXPECT_EQ(RelayMailHeader(jobMail.getHeader()).classify(123), RelayMailKind::Job);
    DataBuffer plain;
    decipherRelayPayload(plain, jobMail, codec);
    EXPECT_EQ(relayText(plain), headers);
    EXPECT_EQ(splitRelayEnvelopes(plain).size(), 2U);
    const char* documents[] = {"first document", "second document"};
    // The documents must come back in the order of the --doc arguments, which is what ties a
    // document number to its file.
    for (std::int32_t n = 1; n <= 2; ++n) {
        const CMIMEMessage* part = findRelayDocumentPart(jobMail, n);
        ASSERT_NE(part, nullptr) << n;
        DataBuffer body;
        part->getDecodedBody(body);
        EXPECT_EQ(relayText(body), documents[n - 1]);
    }

    DataBuffer invite = relayBuffer("<header><type>pei</type><seq>key</seq></header>");
    DataBuffer payload;
    codec.encrypt(payload, invite);
    CMIMEMessage listMail;
    buildPrinterListMail(listMail, UString("relay@example.org"), 123, 7, UString("Office"), payload);
    DataBuffer written;
    listMail.write(written);
    test::writeWholeFile(folder.file("list.eml"), relayText(written));
    // The script gets the mail on standard input and must print the deciphered invitation exactly,
    // with nothing before or after it in the captured text.
    EXPECT_EQ(test::commandOutput("/usr/bin/python3 '" + relayApp + "' read-list < '" +
                                  folder.file("list.eml") + "'"),
              relayText(invite));
}

} // namespace
} // namespace pelrano
