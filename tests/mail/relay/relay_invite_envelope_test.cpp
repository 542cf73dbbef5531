/*
 * Checks what a ProxyInviteEnvelope puts into its invitation payload and what the envelope parser
 * gets back from the same XML. invitePayloadXml runs the writing side and undoes the cipher, and
 * readInvite runs the reading side on plain XML. The first test chains the two into a round trip.
 * The second covers an envelope with nothing set and hand-written XML whose element names differ
 * in case.
 */
#include "mail/relay/relay_invite_envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"
#include "mail/relay/relay_payload.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {
namespace {

// The XML part of the deciphered invitation payload.
std::string invitePayloadXml(ProxyInviteEnvelope& envelope)
{
    // The same codec is handed to the writer and used to decipher, so a failure here points at the
    // payload and not at differing constants.
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    DataBuffer text;
    writeInvitePayload(text, envelope, codec, [](DataFileSource&) {});
    DataBuffer frame;
    codec.decrypt(frame, text);
    const std::string bytes(reinterpret_cast<const char*>(frame.data()),
                            static_cast<std::size_t>(frame.length()));
    const std::size_t start = bytes.find("<header>");
    const std::size_t end = bytes.rfind("</header>");
    // With either marker missing the result is empty, so searches for expected elements fail and
    // print a blank text.
    if (start == std::string::npos || end == std::string::npos)
        return {};
    // The 9 is the length of "</header>", which keeps the closing tag in the result. Searching
    // forward for the start and backward for the end drops whatever surrounds the XML in the
    // deciphered bytes.
    return bytes.substr(start, end + 9 - start);
}

std::unique_ptr<ProxyInviteEnvelope> readInvite(const std::string& xml)
{
    EnvelopeFactory factory;
    // This factory is new for each call and knows one type, "pei", so the text must carry that
    // type to come back as an invitation.
    factory.registerType("pei", [] { return std::make_unique<ProxyInviteEnvelope>(); });
    EnvelopeParser parser(factory, nullptr);
    std::unique_ptr<EnvelopeCore> parsed =
        parser.parseEnvelope(xml.data(), static_cast<std::int64_t>(xml.size()));
    return std::unique_ptr<ProxyInviteEnvelope>(dynamic_cast<ProxyInviteEnvelope*>(parsed.release()));
}

TEST(ProxyInviteEnvelope, PayloadCarriesTheKeyPrintersAndFileTypesAndReadsBack)
{
    ProxyInviteEnvelope envelope;
    envelope.setSeq(UString("invitation key text"));
    envelope.addPrinter(UString("Office"));
    // One name covers two concerns: the two-byte é must stay UTF-8, and the angle brackets must be
    // escaped on writing and restored on reading.
    envelope.addPrinter(test::fromUtf8("Caf\xc3\xa9 <2>"));
    envelope.addExtraType(UString("pdf"));
    const std::string xml = invitePayloadXml(envelope);
    EXPECT_NE(xml.find("<type>pei</type>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<seq>invitation key text</seq>"), std::string::npos) << xml;
    // Texts in UTF-8 whatever the conversation's peer takes.
    EXPECT_NE(
        xml.find("<printers><printer>Office</printer><printer>Caf\xc3\xa9 &lt;2&gt;</printer></printers>"
                 "<exdt>pdf</exdt>"),
        std::string::npos)
        << xml;

    const auto read = readInvite(xml);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(test::texts(read->printerNames()), (std::vector<std::string>{"Office", "Caf\xc3\xa9 <2>"}));
    EXPECT_EQ(test::texts(read->extraTypes()), std::vector<std::string>{"pdf"});
    EXPECT_EQ(test::utf8(read->getSeq()), "invitation key text");
}

TEST(ProxyInviteEnvelope, EmptyListsWriteTheBarePrintersElementAndNamesCompareExactly)
{
    ProxyInviteEnvelope empty;
    const std::string xml = invitePayloadXml(empty);
    EXPECT_NE(xml.find("<printers></printers>"), std::string::npos) << xml;
    // Unlike the printers element, the file type element is left out when there is nothing to
    // list.
    EXPECT_EQ(xml.find("<exdt>"), std::string::npos) << xml;

    // The printer elements stand directly under the header here, without a <printers> wrapper, and
    // are still collected. <Printer> and <EXDT> differ by case alone and are passed over, leaving
    // A, C and pdf.
    const auto read = readInvite("<header><type>pei</type><version>1</version><printer>A</printer>"
                                 "<Printer>B</Printer><printer>C</printer><exdt>pdf</exdt><EXDT>doc</EXDT>"
                                 "<serverName>Office</serverName></header>");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(test::texts(read->printerNames()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(test::texts(read->extraTypes()), std::vector<std::string>{"pdf"});
    EXPECT_EQ(test::utf8(read->serverName), "Office");
}

} // namespace
} // namespace pelrano
