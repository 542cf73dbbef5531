/*
 * Builds an envelope from the bytes of an XML part, within a memory budget that grows with the
 * part's length. The text of the type element picks the envelope through the factory, so it has to
 * come before the other texts, which that envelope reads. Failures leave as exceptions.
 */
#include "server/wire/envelope_parser.h"

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/format_elements.h"

namespace pelrano {

std::unique_ptr<EnvelopeCore> EnvelopeParser::parseEnvelope(const void* bytes, std::int64_t count)
{
    UString text;
    text.assignBytes(static_cast<const char*>(bytes), count, kCodePageBytes);
    m_envelope.reset();
    m_kept = 0;
    m_keepable = count * kKeptBytesPerXmlByte + kKeptAllowanceBytes;
    parse(text);
    if (!m_envelope)
        logCoreLine(UString("EP: envelope == NULL"));
    if (!m_envelope || !m_envelope->isValid())
        raiseTranslated(kErrInvalidHeader, "ERR_INVALID_HEADER");
    // The envelope can outlive the peer it read into: on a worker that is the read's own copy, and
    // answerRead moves the envelope out of it.
    m_envelope->setReadingPeer(nullptr);
    return std::move(m_envelope);
}

void EnvelopeParser::keep(std::int64_t bytes)
{
    m_kept += bytes;
    if (m_kept > m_keepable)
        raiseTranslated(kErrMemory, "ERR_FRAME_TOO_LARGE");
}

void EnvelopeParser::startElement(const UString& name, const UString& tag)
{
    // The start of type itself, and of what encloses it, comes before there is an envelope.
    if (!m_envelope)
        return;
    keep(formatElementBytes(name));
    m_envelope->startElement(name, tag);
}

void EnvelopeParser::elementText(const UString& name, const UString& text)
{
    if (name == "type") {
        // A second type replaces the envelope, while m_kept goes on counting.
        m_envelope = m_factory.create(text);
        if (!m_envelope)
            raiseTranslated(kErrInvalidRequestType, "ERR_INVALID_REQUEST_TYPE");
        m_envelope->setReadingPeer(m_peer);
        return;
    }
    if (name == "header")
        return;
    if (!m_envelope)
        raiseTranslated(kErrUnknownHeaderTag, "ERR_UNKNOWN_TAG");
    if (m_envelope->readElement(name, text)) {
        // A text taken is a string of two bytes a character, perhaps in a list's slot.
        constexpr std::int64_t kStringBytes = 2 * static_cast<std::int64_t>(sizeof(UString)) + 16;
        // Only a text that was taken is charged: ten characters add 20 bytes to kStringBytes, an
        // empty text none.
        keep(kStringBytes + 2 * static_cast<std::int64_t>(text.length()));
    }
}

void EnvelopeParser::endElement(const UString& name)
{
    if (m_envelope)
        m_envelope->endElement(name);
}

} // namespace pelrano
