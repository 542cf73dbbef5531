#pragma once

#include <cstdint>
#include <memory>

#include "core/parsers/xml_parser.h"
#include "server/wire/envelope_core.h"

namespace pelrano {

class EnvelopeFactory;
struct PeerFlags;

// Turns the XML part of a frame into its envelope object. The text of "type" makes the object
// through the factory (a later "type" replaces it); every other element with text, except
// "header", goes to the object's readElement, start and end tags to its hooks. Elements whose
// text is empty or white space are never delivered.
//
// Errors (AppException, translated): kErrInvalidRequestType "ERR_INVALID_REQUEST_TYPE" for a type
// the factory does not know, kErrUnknownHeaderTag "ERR_UNKNOWN_TAG" for element text before
// "type", kErrInvalidHeader "ERR_INVALID_HEADER" when no envelope came out or it is not valid (no
// version read). What the envelope keeps is counted as it is made (the objects a start tag adds,
// the texts it takes with their strings) against kKeptBytesPerXmlByte per byte of the part and
// kKeptAllowanceBytes besides: a part that would make more, such as one of many empty option
// elements, is refused kErrMemory with "ERR_FRAME_TOO_LARGE" (its objects are dropped), since its
// size can never hold them. Errors of the XML scanner (kErrUnexpected for nesting deeper than its bound) and
// of the envelope pass on; the partly built envelope is dropped. One parse per object.
class EnvelopeParser : public XMLParser {
public:
    static constexpr std::int64_t kKeptBytesPerXmlByte = 2;
    static constexpr std::int64_t kKeptAllowanceBytes = 64 * 1024;

    // `peer` (may be null) is the conversation whose flags the header reader updates.
    EnvelopeParser(const EnvelopeFactory& factory, PeerFlags* peer) : m_factory(factory), m_peer(peer) {}

    // Decodes the bytes (byte-order mark, else UTF-8 when they are UTF-8, else one byte per
    // character) and parses them. The caller owns the result.
    std::unique_ptr<EnvelopeCore> parseEnvelope(const void* bytes, std::int64_t count);

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;
    void endElement(const UString& name) override;

private:
    const EnvelopeFactory& m_factory;
    // Counts `bytes` more as kept; raises past m_keepable.
    void keep(std::int64_t bytes);

    PeerFlags* m_peer;
    std::int64_t m_kept = 0;
    std::int64_t m_keepable = 0;
    std::unique_ptr<EnvelopeCore> m_envelope;
};

} // namespace pelrano
