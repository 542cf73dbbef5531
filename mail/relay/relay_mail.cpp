#include "mail/relay/relay_mail.h"

#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "mail/mime/mime_message.h"
#include "mail/relay/relay_payload.h"

namespace pelrano {

const char kRelayMailText[] = "This is a Pelrano Server message.\r\n"
                              "To turn off these emails, change the setting in the Pelrano Settings - Print "
                              "via Mobile Data tab";

namespace {

constexpr std::string_view kRelayEnvelopeEnd = "</header>";

bool holdsLineBreakOrNul(const UString& value)
{
    for (const char16_t c : value.text()) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    }
    return false;
}

[[noreturn]] void raiseRelayFormat(const char* message, const char* source)
{
    throwAppException(AppException(kErrInvalidFormat, UString(message), source));
}

void requireSingleLine(const UString& value)
{
    if (holdsLineBreakOrNul(value))
        raiseRelayFormat("Relay header value refused", "buildAutomatedMail");
}

const CMIMEMessage* findRelayDocumentIn(const CMIMEMessage& part, bool parentAlternative, std::int32_t n,
                                        std::int32_t& counter)
{
    const auto& parts = part.getParts();
    if (!parts.empty()) {
        const bool alternative = part.getHeader().isMultipartAlternative();
        for (const auto& child : parts) {
            if (const CMIMEMessage* found = findRelayDocumentIn(*child, alternative, n, counter))
                return found;
        }
        return nullptr;
    }
    UString name;
    if (!part.getHeader().getAttachmentName(name, parentAlternative) || name == kRelayPayloadFileName)
        return nullptr;
    return ++counter == n ? &part : nullptr;
}

} // namespace

RelayMailHeader::RelayMailHeader(DataSource& rawHeader)
{
    m_header.parseMail(rawHeader, 0, rawHeader.length());
}

const UString& RelayMailHeader::fieldValue(const char* name) const
{
    static const UString kNoValue;
    const CMIMEField* field = m_header.findField(name);
    return field != nullptr ? field->getValue() : kNoValue;
}

std::int64_t RelayMailHeader::relayNumber() const
{
    const std::u16string& text = relayNumberText().text();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value < kSaturated)
            value = value * 10 + (text[i] - u'0');
    }
    return negative ? -value : value;
}

bool RelayMailHeader::isAutomatedMail() const
{
    return !invitationText().isEmpty() && fieldValue("Subject").startsWith(kRelaySubject);
}

RelayMailKind RelayMailHeader::classify(std::int32_t ownRelayNumber) const
{
    if (!isAutomatedMail())
        return RelayMailKind::NotRelay;
    if (holdsLineBreakOrNul(invitationText()) || holdsLineBreakOrNul(relayNumberText()) ||
        holdsLineBreakOrNul(typeText()))
        return RelayMailKind::Refused;
    if (relayNumber() != ownRelayNumber)
        return RelayMailKind::OtherServer;
    if (typeText() == kRelayKindPrinterList)
        return RelayMailKind::PrinterList;
    if (typeText() == kRelayKindJob)
        return RelayMailKind::Job;
    return RelayMailKind::UnknownType;
}

const CMIMEMessage* findRelayPayloadPart(const CMIMEMessage& part, bool parentAlternative)
{
    const auto& parts = part.getParts();
    if (!parts.empty()) {
        const bool alternative = part.getHeader().isMultipartAlternative();
        for (const auto& child : parts) {
            if (const CMIMEMessage* found = findRelayPayloadPart(*child, alternative))
                return found;
        }
        return nullptr;
    }
    UString name;
    if (part.getHeader().getAttachmentName(name, parentAlternative) && name == kRelayPayloadFileName)
        return &part;
    return nullptr;
}

const CMIMEMessage* findRelayDocumentPart(const CMIMEMessage& mail, std::int32_t n)
{
    std::int32_t counter = 0;
    return findRelayDocumentIn(mail, false, n, counter);
}

void decipherRelayPayload(DataBuffer& plain, const CMIMEMessage& mail, const RelayPayloadCodec& codec)
{
    const CMIMEMessage* part = findRelayPayloadPart(mail);
    if (part == nullptr)
        raiseRelayFormat("Invalid format", "decipherRelayPayload");
    auto& body = const_cast<CMIMEMessage*>(part)->getBody();
    if (body.length() > kMaxRelayPayloadBytes)
        raiseRelayFormat("Relay payload too large", "decipherRelayPayload");
    codec.decrypt(plain, body);
}

std::vector<RelayEnvelopeSpan> splitRelayEnvelopes(DataSource& plain)
{
    std::vector<RelayEnvelopeSpan> spans;
    const std::int64_t length = plain.length();
    std::int64_t position = 0;
    while (position < length) {
        const std::int64_t end = plain.offset(kRelayEnvelopeEnd.data(), position, -1);
        if (end < 0)
            break;
        if (spans.size() == kMaxRelayEnvelopes)
            raiseRelayFormat("Too many requests", "splitRelayEnvelopes");
        const std::int64_t next = end + static_cast<std::int64_t>(kRelayEnvelopeEnd.size());
        spans.push_back({position, next - position});
        position = next;
    }
    return spans;
}

void buildAutomatedMail(CMIMEMessage& message, const UString& relayAddress, const UString& relayNumberText,
                        const UString& invitationText, bool printerList)
{
    requireSingleLine(relayAddress);
    requireSingleLine(relayNumberText);
    requireSingleLine(invitationText);
    const std::u16string& address = relayAddress.text();
    const std::size_t at = address.find(u'@');
    UString domain;
    domain.assignWide(at == std::u16string::npos ? address.c_str() : address.c_str() + at + 1);

    CMIMEHeader& header = message.getHeader();
    header.setField("Subject", UString(kRelaySubject));
    header.setField("To", relayAddress);
    header.setField("From", relayAddress);
    const std::unique_ptr<CMIMEField> date = makeDateField(0, false, "Date");
    header.addField("Date", date->getValue());
    header.addField("Message-ID", makeMessageId(domain));
    header.addField("User-Agent", makeUserAgentField()->getValue());
    header.addField("Mime-version", UString("1.0"));
    header.setField("X-Pelrano-ID", relayNumberText);
    header.setField("X-Pelrano-Type", UString(printerList ? kRelayKindPrinterList : kRelayKindJob));
    header.setField("X-Pelrano-JID", invitationText);
    header.setMultipartType("multipart/mixed", nullptr);

    auto text = std::make_unique<CMIMEMessage>();
    text->getHeader().setContentType(UString("text/plain; charset=\"US-ASCII\""));
    text->getHeader().setTransferEncoding(UString("quoted-printable"));
    text->setTextContent(UString(kRelayMailText), false);
    message.addPart(std::move(text));
}

void buildPrinterListMail(CMIMEMessage& message, const UString& relayAddress, std::int32_t relayNumber,
                          std::int32_t invitationNumber, const UString& serverName, DataBuffer& payloadText)
{
    requireSingleLine(serverName);
    buildAutomatedMail(message, relayAddress, UString(relayNumber), UString(invitationNumber), true);
    message.getHeader().setField("X-Pelrano-Name", serverName);

    auto payload = std::make_unique<CMIMEMessage>();
    payload->getHeader().setAttachmentFields(UString(kRelayPayloadFileName), "base64",
                                             "application/octet-stream", false, payloadText.length());
    payload->getBody().appendBytes(payloadText.data(), payloadText.length());
    message.addPart(std::move(payload));
}

} // namespace pelrano
